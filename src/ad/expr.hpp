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
// in second-order forward arithmetic.
struct AddOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) { return x + y; }
  static Fwd2 left(const Fwd2&, const Fwd2&, const Fwd2&) { return Fwd2(1.0); }
  static Fwd2 right(const Fwd2&, const Fwd2&, const Fwd2&) { return Fwd2(1.0); }
};
struct SubOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) { return x - y; }
  static Fwd2 left(const Fwd2&, const Fwd2&, const Fwd2&) { return Fwd2(1.0); }
  static Fwd2 right(const Fwd2&, const Fwd2&, const Fwd2&) { return Fwd2(-1.0); }
};
struct MulOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) { return x * y; }
  static Fwd2 left(const Fwd2&, const Fwd2& y, const Fwd2&) { return y; }
  static Fwd2 right(const Fwd2& x, const Fwd2&, const Fwd2&) { return x; }
};
struct DivOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) { return x / y; }
  static Fwd2 left(const Fwd2&, const Fwd2& y, const Fwd2&) { return fwd_reciprocal(y); }
  static Fwd2 right(const Fwd2& x, const Fwd2& y, const Fwd2&) { return -(x / (y * y)); }
};
// x^y as exp(y ln x) for a positive base; a base <= 0 follows the standard
// power function, where exp(y ln x) would be NaN.
struct PowOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) {
    if (plain_value(x) <= 0.0) return fwd_pow_nonpositive(x, y);
    return fwd_exp(y * fwd_ln(x));
  }
  static Fwd2 left(const Fwd2& x, const Fwd2& y, const Fwd2&) {
    if (plain_value(x) <= 0.0) return pow_base_partial_nonpositive(x, y);
    return y * fwd_exp((y - Fwd2(1.0)) * fwd_ln(x));
  }
  static Fwd2 right(const Fwd2& x, const Fwd2&, const Fwd2& v) {
    if (plain_value(x) <= 0.0) return pow_exponent_partial_nonpositive(x);
    return v * fwd_ln(x);
  }
};
// On a tie neither operand receives sensitivity; the value is the first.
struct MinOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) { return plain_value(x) <= plain_value(y) ? x : y; }
  static Fwd2 left(const Fwd2& x, const Fwd2& y, const Fwd2&) {
    return Fwd2(plain_value(x) < plain_value(y) ? 1.0 : 0.0);
  }
  static Fwd2 right(const Fwd2& x, const Fwd2& y, const Fwd2&) {
    return Fwd2(plain_value(x) > plain_value(y) ? 1.0 : 0.0);
  }
};
struct MaxOp {
  static Fwd2 value(const Fwd2& x, const Fwd2& y) { return plain_value(x) >= plain_value(y) ? x : y; }
  static Fwd2 left(const Fwd2& x, const Fwd2& y, const Fwd2&) {
    return Fwd2(plain_value(x) > plain_value(y) ? 1.0 : 0.0);
  }
  static Fwd2 right(const Fwd2& x, const Fwd2& y, const Fwd2&) {
    return Fwd2(plain_value(x) < plain_value(y) ? 1.0 : 0.0);
  }
};

struct ExpOp {
  static Fwd2 value(const Fwd2& x) { return fwd_exp(x); }
  static Fwd2 partial(const Fwd2&, const Fwd2& v) { return v; }
};
struct LogOp {
  static Fwd2 value(const Fwd2& x) { return fwd_ln(x); }
  static Fwd2 partial(const Fwd2& x, const Fwd2&) { return fwd_reciprocal(x); }
};
struct SqrtOp {
  static Fwd2 value(const Fwd2& x) { return fwd_sqrt(x); }
  static Fwd2 partial(const Fwd2&, const Fwd2& v) { return Fwd2(0.5) / v; }
};
struct AbsOp {
  static Fwd2 value(const Fwd2& x) { return plain_value(x) >= 0.0 ? x : -x; }
  static Fwd2 partial(const Fwd2& x, const Fwd2&) { return Fwd2(plain_value(x) >= 0.0 ? 1.0 : -1.0); }
};
// Unary minus keeps the sign of zero, which 0 - x would not.
struct NegOp {
  static Fwd2 value(const Fwd2& x) { return -x; }
  static Fwd2 partial(const Fwd2&, const Fwd2&) { return Fwd2(-1.0); }
};

template <class T, class L, class R, class Op>
struct BinExpr {
  L left;
  R right;
  T val;

  BinExpr(const L& l, const R& r) : left(l), right(r), val(Op::value(l.fwd(), r.fwd())) {}
  const T& fwd() const { return val; }
  double value() const { return plain_value(val); }

  // Left subtree first, so parents follow the written order of the leaves.
  template <class Pending>
  void push_adj(Pending& node, const T& w) const {
    if constexpr (!is_const_v<L>) left.push_adj(node, w * Op::left(left.fwd(), right.fwd(), val));
    if constexpr (!is_const_v<R>) right.push_adj(node, w * Op::right(left.fwd(), right.fwd(), val));
  }
};

template <class T, class A, class Op>
struct UnExpr {
  A arg;
  T val;

  explicit UnExpr(const A& a) : arg(a), val(Op::value(a.fwd())) {}
  const T& fwd() const { return val; }
  double value() const { return plain_value(val); }

  template <class Pending>
  void push_adj(Pending& node, const T& w) const {
    if constexpr (!is_const_v<A>) arg.push_adj(node, w * Op::partial(arg.fwd(), val));
  }
};

namespace detail {
template <class X>
concept Plain = std::is_arithmetic_v<std::remove_cvref_t<X>>;

// At least one side an expression, the other an expression or a plain number.
template <class L, class R>
concept Operands = (Expression<L> && (Expression<R> || Plain<R>)) || (Plain<L> && Expression<R>);

template <class X>
auto operand(const X& x) {
  if constexpr (Plain<X>) {
    return Const<Fwd2>(static_cast<double>(x));
  } else {
    return x;
  }
}

template <class Op, class L, class R>
auto binary(const L& l, const R& r) {
  using LO = decltype(operand(l));
  using RO = decltype(operand(r));
  return BinExpr<Fwd2, LO, RO, Op>(operand(l), operand(r));
}

template <class X>
double plain_of(const X& x) {
  if constexpr (Plain<X>) {
    return static_cast<double>(x);
  } else {
    return x.value();
  }
}
}  // namespace detail

template <class L, class R>
  requires detail::Operands<L, R>
auto operator+(const L& l, const R& r) {
  return detail::binary<AddOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
auto operator-(const L& l, const R& r) {
  return detail::binary<SubOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
auto operator*(const L& l, const R& r) {
  return detail::binary<MulOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
auto operator/(const L& l, const R& r) {
  return detail::binary<DivOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
auto pow(const L& base, const R& exponent) {
  return detail::binary<PowOp>(base, exponent);
}
template <class L, class R>
  requires detail::Operands<L, R>
auto min(const L& l, const R& r) {
  return detail::binary<MinOp>(l, r);
}
template <class L, class R>
  requires detail::Operands<L, R>
auto max(const L& l, const R& r) {
  return detail::binary<MaxOp>(l, r);
}
// Two operands of one type would otherwise pick std::min / std::max, which
// hand the whole sensitivity to one side on a tie.
template <Expression E>
auto min(const E& l, const E& r) {
  return detail::binary<MinOp>(l, r);
}
template <Expression E>
auto max(const E& l, const E& r) {
  return detail::binary<MaxOp>(l, r);
}

template <Expression E>
auto operator-(const E& x) {
  return UnExpr<Fwd2, E, NegOp>(x);
}
template <Expression E>
auto exp(const E& x) {
  return UnExpr<Fwd2, E, ExpOp>(x);
}
template <Expression E>
auto log(const E& x) {
  return UnExpr<Fwd2, E, LogOp>(x);
}
template <Expression E>
auto sqrt(const E& x) {
  return UnExpr<Fwd2, E, SqrtOp>(x);
}
template <Expression E>
auto abs(const E& x) {
  return UnExpr<Fwd2, E, AbsOp>(x);
}
template <Expression E>
auto fabs(const E& x) {
  return UnExpr<Fwd2, E, AbsOp>(x);
}

// Comparisons look at the plain value only.
template <class L, class R>
  requires detail::Operands<L, R>
bool operator==(const L& l, const R& r) {
  return detail::plain_of(l) == detail::plain_of(r);
}
template <class L, class R>
  requires detail::Operands<L, R>
std::partial_ordering operator<=>(const L& l, const R& r) {
  return detail::plain_of(l) <=> detail::plain_of(r);
}

}  // namespace jorvane::ad
