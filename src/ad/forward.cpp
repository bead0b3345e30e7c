// The calling thread's tape: created on first use, destroyed at thread exit.
#include "ad/forward.hpp"

#include <memory>

#include "ad/tape.hpp"
#include "utils/errors.hpp"

namespace jorvane::ad {

namespace {

thread_local bool tape_torn_down = false;

struct ThreadTape {
  std::unique_ptr<Tape<Fwd2>> tape = std::make_unique<Tape<Fwd2>>();
  Tape<Fwd2>*& fast;

  explicit ThreadTape(Tape<Fwd2>*& fast_pointer) : fast(fast_pointer) { fast = tape.get(); }
  ~ThreadTape() {
    tape_torn_down = true;
    fast = nullptr;
  }
};

}  // namespace

Tape<Fwd2>& TapeHolder<Fwd2>::acquire() {
  if (tape_torn_down) utils::abandon("differentiation tape used during thread teardown");
  thread_local ThreadTape TAPE_FWD(thread_tape);
  return *TAPE_FWD.tape;
}

}  // namespace jorvane::ad
