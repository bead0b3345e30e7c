// A plain double taking part in an expression: it has no node and
// contributes no parent.
#pragma once

#include "ad/forward.hpp"

namespace jorvane::ad {

template <class T>
struct Const {
  T val;

  explicit Const(double c) : val(c) {}
  const T& fwd() const { return val; }
  double value() const { return plain_value(val); }
  template <class Pending>
  void push_adj(Pending&, const T&) const {}
};

}  // namespace jorvane::ad
