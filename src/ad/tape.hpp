// The per-thread differentiation tape: the nodes recorded while recording is
// on, the mark that Monte Carlo runs keep their set-up below, and the
// backward sweep that carries adjoints from a result down to the inputs.
#pragma once

#include <cstddef>
#include <vector>

#include "ad/blocklist.hpp"
#include "ad/forward.hpp"
#include "ad/node.hpp"

namespace jorvane::ad {

template <class T>
struct TapeHolder;

template <class T = Fwd2>
class Tape {
 public:
  using Node = TapeNode<T>;
  static constexpr std::size_t block_size = 4096;

  Tape() : arena_(block_size) {}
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
  // A fresh parentless node while the thread's tape records, else null.
  static Node* new_leaf();

  void start_recording();
  void stop_recording() { recording_ = false; }
  void rewind_to_init();
  void set_mark() { mark_ = nodes_.size(); }
  void reset_mark() { mark_ = 0; }
  void rewind_to_mark();
  // Propagates the nodes from the last one down to the mark, inclusive.
  void propagate_to_mark();
  // Propagates the nodes below the mark, from mark - 1 down to 0.
  void propagate_mark_to_start();

  bool recording() const { return recording_; }
  std::size_t len() const { return nodes_.size(); }
  std::size_t mark() const { return mark_; }
  std::size_t block_count() const { return arena_.block_count(); }
  // Counts the rewinds: a number recorded at one generation may refer to a
  // reused slot at a later one, so caches of recorded numbers key on it.
  std::size_t generation() const { return generation_; }

  // Whether a number recorded as (node, index) still refers to the node at
  // that position; checks the position before anything reads the node.
  bool holds(const Node* node, std::size_t index) const {
    return index < nodes_.size() && nodes_[index] == node;
  }

  // Recording: a node is built in its arena slot, filled with its parents,
  // then entered in the node list.
  JV_AD_INLINE Node* begin_node() { return arena_.emplace(); }
  JV_AD_INLINE void commit(Node* node) {
    node->set_index(nodes_.size());
    nodes_.push_back(node);
  }

 private:
  friend struct TapeHolder<T>;

  BlockList<Node> arena_;
  std::vector<Node*> nodes_;
  std::size_t mark_ = 0;
  std::size_t generation_ = 0;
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

  static inline thread_local TapeType* thread_tape = nullptr;
};

template <class T>
typename Tape<T>::Node* Tape<T>::new_leaf() {
  if (!TapeHolder<T>::recording()) return nullptr;
  return TapeHolder<T>::with_tape([](Tape& tape) {
    Node* node = tape.begin_node();
    tape.commit(node);
    return node;
  });
}

extern template class Tape<Fwd2>;
extern template class BlockList<TapeNode<Fwd2>>;

}  // namespace jorvane::ad
