// Expression templates over the sensitivity number: arithmetic builds a
// small tree of values, and turning it back into a Dual records one tape
// node for the whole statement, whose parents are the Dual leaves with the
// chained partial of each.
#pragma once

#include <compare>
#include <type_traits>

#include "ad/constant.hpp"
#include "ad/forward.hpp"

namespace jorvane::ad {

class Dual;

template <class T, class L, class R, class Op>
struct BinExpr;
template <class T, class A, class Op>
struct UnExpr;

template <class E>
struct is_expr : std::false_type {};
template <>
struct is_expr<Dual> : std::true_type {};
template <class T>
struct is_expr<Const<T>> : std::true_type {};
template <class T, class L, class R, class Op>
struct is_expr<BinExpr<T, L, R, Op>> : std::true_type {};
template <class T, class A, class Op>
struct is_expr<UnExpr<T, A, Op>> : std::true_type {};

// Everything that can stand in a template: Dual, Const and template nodes.
template <class E>
concept Expression = is_expr<std::remove_cvref_t<E>>::value;

template <class E>
inline constexpr bool is_const_v = false;
template <class T>
inline constexpr bool is_const_v<Const<T>> = true;

// Operation tags: the value of a node and its partial to each operand, all
// in second-order forward arithmetic. A constant operand arrives as a plain
// double and partials known to be plain (1, -1, a constant, an indicator)
// are plain doubles: their tangents are zero, and the value parts come out
// the same as with full forward numbers.
namespace detail {
JV_AD_INLINE const Fwd2& as_fwd(const Fwd2& x) { return x; }
JV_AD_INLINE Fwd2 as_fwd(double x) { return Fwd2(x); }
}  // namespace detail

struct AddOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    return x + y;
  }
  template <class X, class Y>
  JV_AD_INLINE static double left(const X&, const Y&, const Fwd2&) {
    return 1.0;
  }
  template <class X, class Y>
  JV_AD_INLINE static double right(const X&, const Y&, const Fwd2&) {
    return 1.0;
  }
};
struct SubOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    return x - y;
  }
  template <class X, class Y>
  JV_AD_INLINE static double left(const X&, const Y&, const Fwd2&) {
    return 1.0;
  }
  template <class X, class Y>
  JV_AD_INLINE static double right(const X&, const Y&, const Fwd2&) {
    return -1.0;
  }
};
struct MulOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    return x * y;
  }
  template <class X, class Y>
  JV_AD_INLINE static Y left(const X&, const Y& y, const Fwd2&) {
    return y;
  }
  template <class X, class Y>
  JV_AD_INLINE static X right(const X& x, const Y&, const Fwd2&) {
    return x;
  }
};
struct DivOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    return x / y;
  }
  template <class X, class Y>
  JV_AD_INLINE static Y left(const X&, const Y& y, const Fwd2&) {
    return fwd_reciprocal(y);
  }
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 right(const X& x, const Y& y, const Fwd2&) {
    return -(x / (y * y));
  }
};
// x^y as exp(y ln x) for a positive base; a base <= 0 follows the standard
// power function, where exp(y ln x) would be NaN.
struct PowOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    if (plain_value(x) <= 0.0) return fwd_pow_nonpositive(detail::as_fwd(x), detail::as_fwd(y));
    return detail::as_fwd(fwd_exp(y * fwd_ln(x)));
  }
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 left(const X& x, const Y& y, const Fwd2&) {
    if (plain_value(x) <= 0.0) return pow_base_partial_nonpositive(detail::as_fwd(x), detail::as_fwd(y));
    return detail::as_fwd(y * fwd_exp((y - 1.0) * fwd_ln(x)));
  }
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 right(const X& x, const Y&, const Fwd2& v) {
    if (plain_value(x) <= 0.0) return pow_exponent_partial_nonpositive(detail::as_fwd(x));
    return v * fwd_ln(x);
  }
};
// On a tie neither operand receives sensitivity; the value is the first.
struct MinOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    return plain_value(x) <= plain_value(y) ? detail::as_fwd(x) : detail::as_fwd(y);
  }
  template <class X, class Y>
  JV_AD_INLINE static double left(const X& x, const Y& y, const Fwd2&) {
    return plain_value(x) < plain_value(y) ? 1.0 : 0.0;
  }
  template <class X, class Y>
  JV_AD_INLINE static double right(const X& x, const Y& y, const Fwd2&) {
    return plain_value(x) > plain_value(y) ? 1.0 : 0.0;
  }
};
struct MaxOp {
  template <class X, class Y>
  JV_AD_INLINE static Fwd2 value(const X& x, const Y& y) {
    return plain_value(x) >= plain_value(y) ? detail::as_fwd(x) : detail::as_fwd(y);
  }
  template <class X, class Y>
  JV_AD_INLINE static double left(const X& x, const Y& y, const Fwd2&) {
    return plain_value(x) > plain_value(y) ? 1.0 : 0.0;
  }
  template <class X, class Y>
  JV_AD_INLINE static double right(const X& x, const Y& y, const Fwd2&) {
    return plain_value(x) < plain_value(y) ? 1.0 : 0.0;
  }
};

struct ExpOp {
  JV_AD_INLINE static Fwd2 value(const Fwd2& x) { return fwd_exp(x); }
  JV_AD_INLINE static const Fwd2& partial(const Fwd2&, const Fwd2& v) { return v; }
};
struct LogOp {
  JV_AD_INLINE static Fwd2 value(const Fwd2& x) { return fwd_ln(x); }
  JV_AD_INLINE static Fwd2 partial(const Fwd2& x, const Fwd2&) { return fwd_reciprocal(x); }
};
struct SqrtOp {
  JV_AD_INLINE static Fwd2 value(const Fwd2& x) { return fwd_sqrt(x); }
  JV_AD_INLINE static Fwd2 partial(const Fwd2&, const Fwd2& v) { return 0.5 / v; }
};
struct AbsOp {
  JV_AD_INLINE static Fwd2 value(const Fwd2& x) { return plain_value(x) >= 0.0 ? x : -x; }
  JV_AD_INLINE static double partial(const Fwd2& x, const Fwd2&) { return plain_value(x) >= 0.0 ? 1.0 : -1.0; }
};
// Unary minus keeps the sign of zero, which 0 - x would not.
struct NegOp {
  JV_AD_INLINE static Fwd2 value(const Fwd2& x) { return -x; }
  JV_AD_INLINE static double partial(const Fwd2&, const Fwd2&) { return -1.0; }
};

template <class T, class L, class R, class Op>
struct BinExpr {
  L left;
  R right;
  T val;

  JV_AD_INLINE BinExpr(const L& l, const R& r) : left(l), right(r), val(Op::value(l.operand(), r.operand())) {}
  JV_AD_INLINE const T& fwd() const { return val; }
  JV_AD_INLINE const T& operand() const { return val; }
  JV_AD_INLINE double value() const { return plain_value(val); }

  // Left subtree first, so parents follow the written order of the leaves.
  template <class Pending, class W>
  JV_AD_INLINE void push_adj(Pending& node, const W& w) const {
    if constexpr (!is_const_v<L>) left.push_adj(node, w * Op::left(left.operand(), right.operand(), val));
    if constexpr (!is_const_v<R>) right.push_adj(node, w * Op::right(left.operand(), right.operand(), val));
  }
};

template <class T, class A, class Op>
struct UnExpr {
  A arg;
  T val;

  JV_AD_INLINE explicit UnExpr(const A& a) : arg(a), val(Op::value(a.fwd())) {}
  JV_AD_INLINE const T& fwd() const { return val; }
  JV_AD_INLINE const T& operand() const { return val; }
  JV_AD_INLINE double value() const { return plain_value(val); }

  template <class Pending, class W>
  JV_AD_INLINE void push_adj(Pending& node, const W& w) const {
    if constexpr (!is_const_v<A>) arg.push_adj(node, w * Op::partial(arg.fwd(), val));
  }
};

// Every operation folds into the statement that uses it, also where the
// optimiser inlines little (-O1, the sanitizer builds): an expression held
// by value is copied level by level when these are real calls.
namespace detail {
template <class X>
concept Plain = std::is_arithmetic_v<std::remove_cvref_t<X>>;

// At least one side an expression, the other an expression or a plain number.
template <class L, class R>
concept Operands = (Expression<L> && (Expression<R> || Plain<R>)) || (Plain<L> && Expression<R>);

template <class X>
JV_AD_INLINE auto operand(const X& x) {
  if constexpr (Plain<X>) {
    return Const<Fwd2>(static_cast<double>(x));
  } else {
    return x;
  }
}

template <class Op, class L, class R>
JV_AD_INLINE auto binary(const L& l, const R& r) {
  using LO = decltype(operand(l));
  using RO = decltype(operand(r));
  return BinExpr<Fwd2, LO, RO, Op>(operand(l), operand(r));
}

template <class X>
JV_AD_INLINE double plain_of(const X& x) {
  if constexpr (Plain<X>) {
    return static_cast<double>(x);
  } else {
    return x.value();
  }
}
}  // namespace detail

template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto operator+(const L& l, const R& r) {
  return detail::binary<AddOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto operator-(const L& l, const R& r) {
  return detail::binary<SubOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto operator*(const L& l, const R& r) {
  return detail::binary<MulOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto operator/(const L& l, const R& r) {
  return detail::binary<DivOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto pow(const L& base, const R& exponent) {
  return detail::binary<PowOp>(base, exponent);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto min(const L& l, const R& r) {
  return detail::binary<MinOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE auto max(const L& l, const R& r) {
  return detail::binary<MaxOp>(l, r);
}
// Two operands of one type would otherwise pick std::min / std::max, which
// hand the whole sensitivity to one side on a tie.
template <Expression E>
JV_AD_INLINE auto min(const E& l, const E& r) {
  return detail::binary<MinOp>(l, r);
}
template <Expression E>
JV_AD_INLINE auto max(const E& l, const E& r) {
  return detail::binary<MaxOp>(l, r);
}

template <Expression E>
JV_AD_INLINE auto operator-(const E& x) {
  return UnExpr<Fwd2, E, NegOp>(x);
}
template <Expression E>
JV_AD_INLINE auto exp(const E& x) {
  return UnExpr<Fwd2, E, ExpOp>(x);
}
template <Expression E>
JV_AD_INLINE auto log(const E& x) {
  return UnExpr<Fwd2, E, LogOp>(x);
}
template <Expression E>
JV_AD_INLINE auto sqrt(const E& x) {
  return UnExpr<Fwd2, E, SqrtOp>(x);
}
template <Expression E>
JV_AD_INLINE auto abs(const E& x) {
  return UnExpr<Fwd2, E, AbsOp>(x);
}
template <Expression E>
JV_AD_INLINE auto fabs(const E& x) {
  return abs(x);
}

// Comparisons look at the plain value only.
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE bool operator==(const L& l, const R& r) {
  return detail::plain_of(l) == detail::plain_of(r);
}
template <class L, class R>
  requires detail::Operands<L, R>
JV_AD_INLINE std::partial_ordering operator<=>(const L& l, const R& r) {
  return detail::plain_of(l) <=> detail::plain_of(r);
}

}  // namespace jorvane::ad
