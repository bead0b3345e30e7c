/*
 * The constructor takes the snapshot that the destructor restores, so nested scopes must end
 * innermost first.
 */
#include "ad/tapescope.hpp"

namespace jorvane::ad {

TapeScope::TapeScope()
    : snapshot_(TapeHolder<Fwd2>::with_tape([](Tape<Fwd2>& t) { return t.snapshot(); })) {}

TapeScope::~TapeScope() {
  TapeHolder<Fwd2>::with_tape([this](Tape<Fwd2>& t) { t.restore(snapshot_); });
}

}  // namespace jorvane::ad
