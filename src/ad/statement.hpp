// A statement whose partials were worked out by hand, recorded in place as
// one node of its leaves: the inline form of record_statement, for hot
// statements of a fixed, small shape. The partials and the value are plain
// numbers, so the result carries no tangent: a caller takes this road only
// where no leaf carries one.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "ad/dual.hpp"

namespace jorvane::ad {

template <std::size_t N>
struct HandStatement {
  std::array<const Dual*, N> leaves;
  std::array<double, N> partials;
  Fwd2 val;

  JV_AD_INLINE const Fwd2& fwd() const { return val; }
  JV_AD_INLINE const Fwd2& operand() const { return val; }
  JV_AD_INLINE double value() const { return plain_value(val); }

  template <class Pending, class W>
  JV_AD_INLINE void push_adj(Pending& node, const W& w) const {
    for (std::size_t i = 0; i < N; ++i) leaves[i]->push_adj(node, w * partials[i]);
  }
};

template <std::size_t N>
struct is_expr<HandStatement<N>> : std::true_type {};

// `value` with the partial to each leaf: one node while the tape records,
// else a constant. A leaf may repeat; each occurrence is a parent.
template <std::size_t N>
JV_AD_INLINE Dual hand_statement(double value, const std::array<const Dual*, N>& leaves,
                                 const std::array<double, N>& partials) {
  if (!TapeHolder<Fwd2>::recording()) return Dual::constant(value);
  return flatten(HandStatement<N>{leaves, partials, Fwd2(value)});
}

}  // namespace jorvane::ad
