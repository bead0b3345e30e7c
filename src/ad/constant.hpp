// A plain double taking part in an expression: it has no node and
// contributes no parent.
#pragma once

#include "ad/forward.hpp"

namespace jorvane::ad {

// Held as the plain number, which stands for T with zero tangents.
template <class T>
struct Const {
  double constant;

  explicit Const(double c) : constant(c) {}
  T fwd() const { return T(constant); }
  JV_AD_INLINE double operand() const { return constant; }
  double value() const { return constant; }
  template <class Pending, class W>
  void push_adj(Pending&, const W&) const {}
};

}  // namespace jorvane::ad
