// The per-thread differentiation tape: the nodes recorded while recording is
// on, the mark that Monte Carlo runs keep their set-up below, and the
// backward sweep that carries adjoints from a result down to the inputs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "ad/blocklist.hpp"
#include "ad/forward.hpp"
#include "ad/node.hpp"

namespace jorvane::ad {

template <class T>
struct TapeHolder;

namespace detail {
// A number never seen before, for each tape made in the process.
[[nodiscard]] std::uint32_t next_tape_serial();
[[noreturn]] void abandon_tape_too_long();
}  // namespace detail

// Where a number's node was recorded: the node, its position and the serial
// number of the tape it is on. The serial tells a tape that ended (another
// thread's, whose memory the allocator may hand out again) from the one that
// now holds a node at the same address.
// The position and the serial share one word, the serial above, so that one
// subtraction and one comparison check both (see Tape::holds).
template <class N>
struct TapeEntry {
  N* node = nullptr;
  std::uint64_t key = 0;  // 0: no tape

  std::uint32_t index() const { return static_cast<std::uint32_t>(key); }
  std::uint32_t serial() const { return static_cast<std::uint32_t>(key >> 32); }
};

// The tape's nodes in creation order: the few operations of a list, with the
// append that every recorded statement makes inlined.
template <class N>
class NodeList {
 public:
  std::size_t size() const { return size_; }
  N* operator[](std::size_t i) const { return items_[i]; }
  void clear() { size_ = 0; }
  // Cuts the list to at most n; the room stays for reuse.
  void truncate(std::size_t n) { size_ = n < size_ ? n : size_; }
  // Gives back the room beyond the items and `floor` more.
  void shrink_to(std::size_t floor) {
    const std::size_t kept = size_ > floor ? size_ : floor;
    if (capacity_ <= kept) return;
    auto items = kept == 0 ? nullptr : std::make_unique_for_overwrite<N*[]>(kept);
    for (std::size_t i = 0; i < size_; ++i) items[i] = items_[i];
    items_ = std::move(items);
    capacity_ = kept;
  }
  std::size_t capacity() const { return capacity_; }
  static constexpr std::size_t first_capacity = 4096;
  [[gnu::always_inline]] void push_back(N* node) {
    if (size_ == capacity_) [[unlikely]] grow();
    items_[size_++] = node;
  }

 private:
  [[gnu::noinline]] void grow() {
    const std::size_t capacity = capacity_ == 0 ? first_capacity : 2 * capacity_;
    auto items = std::make_unique_for_overwrite<N*[]>(capacity);
    for (std::size_t i = 0; i < size_; ++i) items[i] = items_[i];
    items_ = std::move(items);
    capacity_ = capacity;
  }

  std::unique_ptr<N*[]> items_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

template <class T = Fwd2>
class Tape {
 public:
  using Node = TapeNode<T>;
  static constexpr std::size_t block_size = 4096;

  // Positions are kept in 32 bits beside the serial: a tape that long would
  // take a terabyte.
  static constexpr std::size_t max_len = std::numeric_limits<std::uint32_t>::max();

  Tape() : arena_(block_size), base_key_(std::uint64_t{detail::next_tape_serial()} << 32) {}
  Tape(const Tape&) = delete;
  Tape& operator=(const Tape&) = delete;

  // Controls of the calling thread's tape.
  static void start_recording_fwd();
  static void stop_recording_fwd();
  static void rewind_to_init_fwd();
  static void set_mark_fwd();
  static void reset_mark_fwd();
  static void rewind_to_mark_fwd();
  static void propagate_mark_to_start_fwd();
  static void clear_adjoints_fwd(std::size_t begin, std::size_t end);
  // A fresh parentless node while the thread's tape records, else no node.
  static TapeEntry<Node> new_leaf();

  void start_recording();
  void stop_recording() { recording_ = false; }
  // Records on top of the nodes already there (start_recording empties the tape).
  void resume_recording() { recording_ = true; }
  void rewind_to_init();
  void set_mark() { mark_ = nodes_.size(); }
  void reset_mark() { mark_ = 0; }
  void rewind_to_mark();
  // Propagates the nodes from the last one down to the mark, inclusive.
  void propagate_to_mark();
  // Propagates the nodes below the mark, from mark - 1 down to 0.
  void propagate_mark_to_start();
  // Sets the adjoints of the nodes at positions [begin, end) to zero, so that
  // a new sweep over nodes an earlier one reached does not add onto it; the
  // range is cut to the tape's length.
  void clear_adjoints(std::size_t begin, std::size_t end);
  void clear_adjoints() { clear_adjoints(0, nodes_.size()); }

  // What a piece of work that records on top of the tape puts back after it.
  struct Snapshot {
    std::size_t length = 0;
    std::size_t mark = 0;
    bool recording = false;
  };
  Snapshot snapshot() const { return {nodes_.size(), mark_, recording_}; }
  // Drops the nodes recorded since the snapshot and puts back its mark and
  // recording flag; numbers recorded since then become constants. A tape
  // emptied in between is not filled again.
  void restore(const Snapshot& snapshot);

  // What a tape holds at its most with `nodes` nodes recorded at once, of
  // which statements hold `overflow_parents` parents past their inline
  // ones: the arena's whole blocks, and the node list as it grows by
  // doubling, the old list held while it is copied.
  // A count past what any machine holds, as a saturated one, is the most.
  static constexpr std::size_t bytes_for(std::size_t nodes, std::size_t overflow_parents = 0) {
    constexpr std::size_t most = std::size_t{1} << 48;
    if (nodes > most || overflow_parents > most) return std::numeric_limits<std::size_t>::max();
    const std::size_t blocks = (nodes + block_size - 1) / block_size;
    const std::size_t list =
        std::bit_ceil(nodes > NodeList<Node>::first_capacity ? nodes : NodeList<Node>::first_capacity);
    const std::size_t growing = list > NodeList<Node>::first_capacity ? list / 2 : 0;
    return blocks * (block_size * sizeof(Node) + 2 * sizeof(void*)) + (list + growing) * sizeof(Node*) +
           overflow_parents * (sizeof(Node*) + sizeof(T));
  }

  // Gives back the room a long recording grew beyond the nodes held and
  // one block (and the node list's first room): a long-lived thread, such
  // as a pool's worker, keeps a small floor between runs rather than the
  // most it ever held.
  void release_room();

  bool recording() const { return recording_; }
  std::size_t len() const { return nodes_.size(); }
  // The most nodes the tape has held before a rewind or a release.
  std::size_t peak_len() const { return peak_len_ > nodes_.size() ? peak_len_ : nodes_.size(); }
  std::size_t mark() const { return mark_; }
  std::size_t block_count() const { return arena_.block_count(); }
  // Counts the rewinds: a number recorded at one generation may refer to a
  // reused slot at a later one, so caches of recorded numbers key on it.
  std::size_t generation() const { return generation_; }
  // A number no other tape of the process has had: tells this tape from an
  // ended one whose memory it may now occupy.
  std::uint32_t serial() const { return static_cast<std::uint32_t>(base_key_ >> 32); }

  // Whether a number recorded as (node, index, serial) still refers to the
  // node at that position of this tape; checks the serial and the position
  // before anything reads the node. A key of another serial lies at least
  // 2^32 from this tape's base: past any length it can have.
  JV_AD_INLINE bool holds(const TapeEntry<Node>& entry) const {
    const std::uint64_t index = entry.key - base_key_;
    return index < nodes_.size() && nodes_[index] == entry.node;
  }

  // Recording: a node is built in its arena slot, filled with its parents,
  // then entered in the node list.
  JV_AD_INLINE Node* begin_node() { return arena_.emplace(); }
  JV_AD_INLINE TapeEntry<Node> commit(Node* node) {
    const std::size_t index = nodes_.size();
    if (index >= max_len) [[unlikely]] detail::abandon_tape_too_long();
    node->set_index(index);
    nodes_.push_back(node);
    return {node, base_key_ + index};
  }

 private:
  friend struct TapeHolder<T>;

  BlockList<Node> arena_;
  NodeList<Node> nodes_;
  std::size_t mark_ = 0;
  std::size_t generation_ = 0;
  std::size_t peak_len_ = 0;
  std::uint64_t base_key_;  // the serial above the position bits
  bool recording_ = false;
  bool busy_ = false;
};

namespace detail {
[[noreturn]] void abandon_conflicting_tape_access();
}

// How number code reaches the tape of its inner type: one step at a time,
// with exclusive use of the calling thread's tape.
template <>
struct TapeHolder<Fwd2> {
  using TapeType = Tape<Fwd2>;

  // The thread's tape, or null before its first use and after teardown.
  static TapeType* current() { return thread_tape; }

  // Whether the calling thread's tape exists and records.
  static bool recording() {
    TapeType* t = thread_tape;
    return t != nullptr && t->recording_;
  }

  template <class F>
  JV_AD_INLINE static decltype(auto) with_tape(F&& step) {
    TapeType& t = thread_tape != nullptr ? *thread_tape : acquire();
    if (t.busy_) detail::abandon_conflicting_tape_access();
    struct Release {
      TapeType& t;
      ~Release() { t.busy_ = false; }
    } release{t};
    t.busy_ = true;
    return step(t);
  }

 private:
  // Creates the thread's tape on first use; abandons during thread teardown.
  static TapeType& acquire();

  // Read by every operation on a number: the initial-exec model reaches it
  // without a call, also from the extension module (one word of the
  // static TLS room every loader keeps for such modules).
  [[gnu::tls_model("initial-exec")]] static inline thread_local TapeType* thread_tape = nullptr;
};

template <class T>
TapeEntry<typename Tape<T>::Node> Tape<T>::new_leaf() {
  if (!TapeHolder<T>::recording()) return {};
  return TapeHolder<T>::with_tape([](Tape& tape) { return tape.commit(tape.begin_node()); });
}

extern template class Tape<Fwd2>;
extern template class BlockList<TapeNode<Fwd2>>;

}  // namespace jorvane::ad
