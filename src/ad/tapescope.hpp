// A guard that puts the calling thread's tape back as it was when the scope
// began: the nodes recorded within are dropped, and the mark and the
// recording flag restored. Valuations, scripts and claim conversions record
// on the thread's tape and must leave it as they found it.
#pragma once

#include "ad/forward.hpp"
#include "ad/tape.hpp"

namespace jorvane::ad {

class TapeScope {
 public:
  TapeScope();
  ~TapeScope();
  TapeScope(const TapeScope&) = delete;
  TapeScope& operator=(const TapeScope&) = delete;

 private:
  Tape<Fwd2>::Snapshot snapshot_;
};

}  // namespace jorvane::ad
