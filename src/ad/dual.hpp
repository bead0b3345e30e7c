// The sensitivity number: a second-order forward value and, while the
// thread's tape records, the tape node that made it. Arithmetic builds
// expression templates (ad/expr.hpp); each statement records one node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ad/expr.hpp"
#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "utils/errors.hpp"

namespace jorvane::ad {

class Dual;

// A node being filled by a statement. A leaf whose node is no longer at its
// recorded position (released by a rewind, or recorded on another tape,
// alive or ended) is taken as a constant, so that no node refers to a
// released slot.
struct PendingNode {
  const Tape<Fwd2>& tape;
  TapeNode<Fwd2>& node;

  void append(const Dual& leaf, const Fwd2& partial);
};

template <Expression E>
Dual flatten(const E& e);

class Dual {
 public:
  using Node = TapeNode<Fwd2>;

  // The constant 0 (no node, even while recording).
  Dual() = default;
  // The sensitivity number of x: an input of the tape while it records, so
  // numeric constants of generic code (`T x = 1.0`) become inputs too.
  Dual(double x) : value_(x), entry_(Tape<Fwd2>::new_leaf()) {}
  // Records a template as one node (see flatten).
  template <Expression E>
    requires(!std::is_same_v<E, Dual>)
  Dual(const E& e) : Dual(flatten(e)) {}

  // A fixed value that never reaches the tape.
  static Dual constant(double x) { return constant(Fwd2(x)); }
  // A fixed value with all four parts given.
  static Dual constant(const Fwd2& v) {
    Dual d;
    d.value_ = v;
    return d;
  }
  template <Expression E>
  static Dual from(const E& e) {
    return flatten(e);
  }

  double value() const { return plain_value(value_); }
  const Fwd2& fwd() const { return value_; }
  JV_AD_INLINE const Fwd2& operand() const { return value_; }
  const Node* node() const { return entry_.node; }
  bool has_node() const { return entry_.node != nullptr; }
  // The node's position in the tape when it was recorded.
  std::size_t index() const { return entry_.index(); }
  // The serial number of the tape it was recorded on; 0 without a node.
  std::uint32_t tape_serial() const { return entry_.serial(); }

  // Makes this number a fresh tape input (or a constant when not recording).
  void put_on_tape() { entry_ = Tape<Fwd2>::new_leaf(); }

  // Seeds this number's adjoint with one and sweeps from the end of the tape
  // down to the mark; adjoints are not cleared first.
  [[nodiscard]] utils::Result<void> backward_to_mark() const;
  // The same sweep with this number's adjoint set to `seed`: a Monte Carlo
  // path sweeps its result with 1/n instead of recording result/n.
  [[nodiscard]] utils::Result<void> backward_to_mark(double seed) const;
  // The adjoint of this number's node.
  [[nodiscard]] utils::Result<Fwd2> adjoint() const;

  static Dual exp(const Dual& x);
  static Dual ln(const Dual& x);
  static Dual pow_expr(const Dual& base, const Dual& exponent);
  static Dual max(const Dual& a, const Dual& b);
  static Dual min(const Dual& a, const Dual& b);

  template <class E>
  Dual& add_assign(const E& e) {
    return *this = flatten(*this + e);
  }
  template <class E>
  Dual& sub_assign(const E& e) {
    return *this = flatten(*this - e);
  }
  template <class E>
  Dual& mul_assign(const E& e) {
    return *this = flatten(*this * e);
  }
  template <class E>
  Dual& div_assign(const E& e) {
    return *this = flatten(*this / e);
  }
  template <class E>
  Dual& operator+=(const E& e) {
    return add_assign(e);
  }
  template <class E>
  Dual& operator-=(const E& e) {
    return sub_assign(e);
  }
  template <class E>
  Dual& operator*=(const E& e) {
    return mul_assign(e);
  }
  template <class E>
  Dual& operator/=(const E& e) {
    return div_assign(e);
  }

  template <class W>
  JV_AD_INLINE void push_adj(PendingNode& pending, const W& w) const {
    pending.append(*this, detail::as_fwd(w));
  }

 private:
  friend struct PendingNode;
  template <Expression E>
  friend Dual flatten(const E& e);
  friend Dual lerp(const Dual& a, const Dual& b, double t);
  friend Dual record_statement(double value, std::span<const Dual> inputs, std::span<const double> partials);

  Fwd2 value_{};
  TapeEntry<Node> entry_{};
};

JV_AD_INLINE void PendingNode::append(const Dual& leaf, const Fwd2& partial) {
  if (tape.holds(leaf.entry_)) node.append(leaf.entry_.node, partial);
}

// One node for the whole template when the tape records: its parents are
// the template's leaves with their chained partials; else a constant.
template <Expression E>
JV_AD_INLINE Dual flatten(const E& e) {
  if (!TapeHolder<Fwd2>::recording()) return Dual::constant(e.fwd());
  return TapeHolder<Fwd2>::with_tape([&e](Tape<Fwd2>& tape) JV_AD_LAMBDA_INLINE {
    TapeNode<Fwd2>* node = tape.begin_node();
    PendingNode pending{tape, *node};
    e.push_adj(pending, 1.0);
    const TapeEntry<TapeNode<Fwd2>> entry = tape.commit(node);
    Dual d = Dual::constant(e.fwd());
    d.entry_ = entry;
    return d;
  });
}

JV_AD_INLINE double value(const Dual& x) { return x.value(); }

// Non-template overloads so that `using std::max; max(a, b)` on two Duals
// finds these, not std::max.
JV_AD_INLINE BinExpr<Fwd2, Dual, Dual, MaxOp> max(const Dual& a, const Dual& b) { return {a, b}; }
JV_AD_INLINE BinExpr<Fwd2, Dual, Dual, MinOp> min(const Dual& a, const Dual& b) { return {a, b}; }

// a + (b - a) t as one node with parents a (1), b (t), a (-t).
Dual lerp(const Dual& a, const Dual& b, double t);

// A value whose derivatives were worked out by hand: one node whose parents
// are the inputs, each with its partial (inputs and partials of one length).
Dual record_statement(double value, std::span<const Dual> inputs, std::span<const double> partials);

}  // namespace jorvane::ad
