// A fresh differentiation tape on the calling thread, for a test that reads
// what a run leaves on the tape (its block count): the blocks of earlier
// tests stay for reuse and would hide the run's own. No thread is started,
// so such a test needs no ThreadSanitizer run.
#pragma once

#include <memory>

#include "ad/tape.hpp"

namespace jorvane::testing {

// Replaces the calling thread's tape by a new one in its place: empty, not
// recording, with no blocks and a serial of its own, so that numbers
// recorded on the old one read as constants, as a foreign tape's would.
// Call it outside any use of the tape.
inline void renew_thread_tape() {
  using Holder = ad::TapeHolder<ad::Fwd2>;
  Holder::with_tape([](ad::Tape<ad::Fwd2>&) {});  // creates the tape if the thread has none yet
  ad::Tape<ad::Fwd2>* tape = Holder::current();
  std::destroy_at(tape);
  std::construct_at(tape);
}

}  // namespace jorvane::testing
