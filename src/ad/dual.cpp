/*
 * Implements the Dual operations that go through the thread's tape: sweeping back from a number,
 * reading its adjoint, and recording functions and hand-differentiated statements as single nodes.
 * A result starts as a constant and gains an entry only while the tape records. backward_to_mark()
 * has to run before adjoint() returns anything it propagated, and both return an error for an
 * entry the tape does not hold.
 */
#include "ad/dual.hpp"

namespace jorvane::ad {

// The tape reference packs position and tape serial into one word, so the
// number stays a forward value and two words.
static_assert(sizeof(Dual) == sizeof(Fwd2) + 2 * sizeof(void*));

// Without a tape on this thread no node can be at its position.
utils::Result<void> Dual::backward_to_mark() const {
  if (entry_.node == nullptr || TapeHolder<Fwd2>::current() == nullptr) {
    return std::unexpected(utils::JVError::node_not_indexed());
  }
  return TapeHolder<Fwd2>::with_tape([this](Tape<Fwd2>& tape) -> utils::Result<void> {
    // The node pointer can outlast its slot, so the entry is checked before the pointer is
    // followed.
    if (!tape.holds(entry_)) return std::unexpected(utils::JVError::node_not_indexed());
    entry_.node->set_adjoint(Fwd2(1.0));
    tape.propagate_to_mark();
    return {};
  });
}

utils::Result<Fwd2> Dual::adjoint() const {
  if (entry_.node == nullptr || TapeHolder<Fwd2>::current() == nullptr) {
    return std::unexpected(utils::JVError::node_not_indexed());
  }
  return TapeHolder<Fwd2>::with_tape([this](Tape<Fwd2>& tape) -> utils::Result<Fwd2> {
    if (!tape.holds(entry_)) return std::unexpected(utils::JVError::node_not_indexed());
    return entry_.node->adjoint();
  });
}

// These record a node at once, whereas the free exp(x) stays a template until its statement is
// flattened.
Dual Dual::exp(const Dual& x) { return flatten(UnExpr<Fwd2, Dual, ExpOp>(x)); }
Dual Dual::ln(const Dual& x) { return flatten(UnExpr<Fwd2, Dual, LogOp>(x)); }
Dual Dual::pow_expr(const Dual& base, const Dual& exponent) {
  return flatten(BinExpr<Fwd2, Dual, Dual, PowOp>(base, exponent));
}
Dual Dual::max(const Dual& a, const Dual& b) { return flatten(BinExpr<Fwd2, Dual, Dual, MaxOp>(a, b)); }
Dual Dual::min(const Dual& a, const Dual& b) { return flatten(BinExpr<Fwd2, Dual, Dual, MinOp>(a, b)); }

Dual lerp(const Dual& a, const Dual& b, double t) {
  Dual result = Dual::constant(a.fwd() + (b.fwd() - a.fwd()) * t);
  if (!TapeHolder<Fwd2>::recording()) return result;
  result.entry_ = TapeHolder<Fwd2>::with_tape([&](Tape<Fwd2>& tape) {
    TapeNode<Fwd2>* n = tape.begin_node();
    PendingNode pending{tape, *n};
    // Parent a goes in twice and its partials sum to 1 - t: with t = 0.25, a receives 1 - 0.25 =
    // 0.75 and b receives 0.25.
    pending.append(a, Fwd2(1.0));
    pending.append(b, Fwd2(t));
    pending.append(a, Fwd2(-t));
    return tape.commit(n);
  });
  return result;
}

Dual record_statement(double value, std::span<const Dual> inputs, std::span<const double> partials) {
  Dual result = Dual::constant(value);
  if (!TapeHolder<Fwd2>::recording()) return result;
  result.entry_ = TapeHolder<Fwd2>::with_tape([&](Tape<Fwd2>& tape) {
    TapeNode<Fwd2>* n = tape.begin_node();
    if (inputs.size() > TapeNode<Fwd2>::inline_parents) n->reserve_parents(inputs.size());
    PendingNode pending{tape, *n};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // A zero partial adds no parent, while a NaN compares unequal to zero and is kept.
      if (partials[i] != 0.0) pending.append(inputs[i], Fwd2(partials[i]));
    }
    return tape.commit(n);
  });
  return result;
}

}  // namespace jorvane::ad
