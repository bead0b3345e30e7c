/*
 * Rewinds, sweeps and clears the differentiation tape, and hands out tape serials. The node list
 * and the arena are cut to the same length together, and each cut raises the generation so that
 * caches of recorded numbers can tell. The two sweeps split at the mark: the nodes above it go
 * first, then those below. The static forms run the same steps on the calling thread's tape
 * through TapeHolder.
 */
#include "ad/tape.hpp"

#include <algorithm>
#include <atomic>

#include "utils/errors.hpp"

namespace jorvane::ad {

template <class T>
void Tape<T>::start_recording() {
  rewind_to_init();
  recording_ = true;
}

template <class T>
void Tape<T>::rewind_to_init() {
  // Taken before the list is cut, since peak_len() compares the stored peak with the current size.
  peak_len_ = peak_len();
  nodes_.clear();
  arena_.rewind_to(0);
  mark_ = 0;
  ++generation_;
}

template <class T>
void Tape<T>::rewind_to_mark() {
  peak_len_ = peak_len();
  nodes_.truncate(mark_);
  arena_.rewind_to(mark_);
  ++generation_;
}

template <class T>
void Tape<T>::restore(const Snapshot& snapshot) {
  // A tape emptied since the snapshot keeps what it holds now.
  const std::size_t length = std::min(snapshot.length, nodes_.size());
  peak_len_ = peak_len();
  nodes_.truncate(length);
  arena_.rewind_to(length);
  ++generation_;
  // The mark may not pass the end: a snapshot of length 10 and mark 6, restored on a tape of 3
  // nodes, leaves both at 3.
  mark_ = std::min(snapshot.mark, length);
  recording_ = snapshot.recording;
}

template <class T>
void Tape<T>::release_room() {
  peak_len_ = peak_len();
  arena_.release_beyond(1);
  nodes_.shrink_to(NodeList<Node>::first_capacity);
}

template <class T>
void Tape<T>::propagate_to_mark() {
  // Parents are recorded before their children, so going backwards completes a node's adjoint
  // before it is passed on. With 5 nodes and mark 2 this visits 4, 3, 2.
  for (std::size_t i = nodes_.size(); i > mark_; --i) nodes_[i - 1]->propagate_into();
}

template <class T>
void Tape<T>::propagate_mark_to_start() {
  for (std::size_t i = mark_; i > 0; --i) nodes_[i - 1]->propagate_into();
}

template <class T>
void Tape<T>::clear_adjoints(std::size_t begin, std::size_t end) {
  end = std::min(end, nodes_.size());
  for (std::size_t i = begin; i < end; ++i) nodes_[i]->set_adjoint(T{});
}

template <class T>
void Tape<T>::start_recording_fwd() {
  // The step calls the member form: a static one would enter with_tape again and abandon on the
  // busy flag.
  TapeHolder<T>::with_tape([](Tape& t) { t.start_recording(); });
}
template <class T>
void Tape<T>::stop_recording_fwd() {
  TapeHolder<T>::with_tape([](Tape& t) { t.stop_recording(); });
}
template <class T>
void Tape<T>::rewind_to_init_fwd() {
  TapeHolder<T>::with_tape([](Tape& t) { t.rewind_to_init(); });
}
template <class T>
void Tape<T>::set_mark_fwd() {
  TapeHolder<T>::with_tape([](Tape& t) { t.set_mark(); });
}
template <class T>
void Tape<T>::reset_mark_fwd() {
  TapeHolder<T>::with_tape([](Tape& t) { t.reset_mark(); });
}
template <class T>
void Tape<T>::rewind_to_mark_fwd() {
  TapeHolder<T>::with_tape([](Tape& t) { t.rewind_to_mark(); });
}
template <class T>
void Tape<T>::propagate_mark_to_start_fwd() {
  TapeHolder<T>::with_tape([](Tape& t) { t.propagate_mark_to_start(); });
}

template <class T>
void Tape<T>::clear_adjoints_fwd(std::size_t begin, std::size_t end) {
  TapeHolder<T>::with_tape([&](Tape& t) { t.clear_adjoints(begin, end); });
}

template class Tape<Fwd2>;
template class BlockList<TapeNode<Fwd2>>;

namespace detail {
std::uint32_t next_tape_serial() {
  static std::atomic<std::uint32_t> last{0};
  // Relaxed order is enough, as only the count's atomicity keeps serials distinct.
  std::uint32_t g = last.fetch_add(1, std::memory_order_relaxed) + 1;
  // 0 marks a number without a tape; after 2^32 tapes the count wraps past it.
  while (g == 0) g = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return g;
}

void abandon_tape_too_long() { utils::abandon("differentiation tape longer than 2^32 - 1 nodes"); }

void abandon_conflicting_tape_access() {
  utils::abandon("conflicting access to the thread's differentiation tape");
}
}  // namespace detail

}  // namespace jorvane::ad
