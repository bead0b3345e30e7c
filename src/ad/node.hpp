// One recorded operation of the differentiation tape: its parents with the
// partial of the node's value to each, and the node's adjoint.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ad/forward.hpp"

namespace jorvane::ad {

namespace detail {
// Whether a number's tangent parts are zero, the part that decides how a
// partial is kept.
JV_AD_INLINE bool tangent_free(const Fwd2& x) {
  return x.value.derivative == 0.0 && x.derivative.value == 0.0 && x.derivative.derivative == 0.0;
}

// Whether a number's tangent parts are zero and its value finite. The
// tangent parts of a product of two such numbers are sums of signed zeros,
// which leave an adjoint's tangent parts as they are (+0 + -0 is +0, and no
// adjoint holds -0): adding the product moves the value part alone.
JV_AD_INLINE bool first_order(const Fwd2& x) { return tangent_free(x) && std::isfinite(x.value.value); }

// into += a × p for a first-order adjoint a and a partial p without
// tangents, given by its value: the value part alone when p is finite, else
// in full; the same numbers either way.
JV_AD_INLINE void add_product(Fwd2& into, const Fwd2& a, double p) {
  if (std::isfinite(p)) {
    into.value.value += a.value.value * p;
  } else {
    into += a * Fwd2(p);
  }
}
}  // namespace detail

// A partial without tangent parts, the kind nearly every statement records
// (no operation seeds a tangent), is kept as its value alone in one of four
// inline slots; its tangent parts are zeros, whose signs no sum can see.
// Parents past the fourth, and every parent of a node one of whose partials
// carries a tangent, are kept with their whole partials in the overflow list.
template <class T>
class TapeNode {
 public:
  static constexpr std::uint32_t inline_parents = 4;

  TapeNode() = default;
  // Moves only the inline slots in use.
  TapeNode(TapeNode&& other) noexcept
      : overflow_(std::move(other.overflow_)),
        adjoint_(other.adjoint_),
        index_(other.index_),
        parent_count_(other.parent_count_),
        whole_(other.whole_) {
    const std::uint32_t n = whole_ ? 0 : inline_count();
    for (std::uint32_t i = 0; i < n; ++i) {
      parents_[i] = other.parents_[i];
      partials_[i] = other.partials_[i];
    }
  }
  TapeNode& operator=(TapeNode&&) = delete;
  TapeNode(const TapeNode&) = delete;
  TapeNode& operator=(const TapeNode&) = delete;

  // Repeated parents are kept apart: each occurrence carries its own partial.
  [[gnu::always_inline]] void append(TapeNode* parent, const T& partial) {
    if (parent_count_ < inline_parents && !whole_ && detail::tangent_free(partial)) [[likely]] {
      parents_[parent_count_] = parent;
      partials_[parent_count_] = partial.value.value;
    } else {
      add_overflow(parent, partial);
    }
    ++parent_count_;
  }

  // Room for `count` parents in all, so that a statement of many parents
  // grows its overflow once.
  void reserve_parents(std::size_t count) {
    if (count > inline_parents) overflow_.reserve(count - inline_parents);
  }

  // Adds this node's adjoint times each partial into the matching parent.
  void propagate_into() const {
    const T a = adjoint_;
    if (!whole_) {
      const std::uint32_t n = inline_count();
      if (detail::first_order(a)) {
        for (std::uint32_t i = 0; i < n; ++i) detail::add_product(parents_[i]->adjoint_, a, partials_[i]);
      } else {
        for (std::uint32_t i = 0; i < n; ++i) parents_[i]->adjoint_ += a * T(partials_[i]);
      }
    }
    for (const auto& [parent, partial] : overflow_) parent->adjoint_ += a * partial;
  }

  std::uint32_t parent_count() const { return parent_count_; }
  // The i-th parent in the order appended.
  const TapeNode* parent(std::uint32_t i) const {
    if (whole_) return overflow_[i].first;
    return i < inline_parents ? parents_[i] : overflow_[i - inline_parents].first;
  }
  T partial(std::uint32_t i) const {
    if (whole_) return overflow_[i].second;
    return i < inline_parents ? T(partials_[i]) : overflow_[i - inline_parents].second;
  }
  std::size_t overflow_size() const { return overflow_.size(); }

  const T& adjoint() const { return adjoint_; }
  void set_adjoint(const T& a) { adjoint_ = a; }
  std::size_t index() const { return index_; }
  void set_index(std::size_t i) { index_ = i; }

 private:
  std::uint32_t inline_count() const { return parent_count_ < inline_parents ? parent_count_ : inline_parents; }

  // A fifth parent, or a partial with a tangent: the latter moves the inline
  // parents to the list first, so that parents keep their order.
  [[gnu::noinline]] void add_overflow(TapeNode* parent, const T& partial) {
    if (!whole_ && !detail::tangent_free(partial)) {
      std::vector<std::pair<TapeNode*, T>> all;
      all.reserve(parent_count_ + 1);
      for (std::uint32_t i = 0; i < inline_count(); ++i) all.emplace_back(parents_[i], T(partials_[i]));
      for (auto& entry : overflow_) all.push_back(entry);
      overflow_ = std::move(all);
      whole_ = true;
    }
    overflow_.emplace_back(parent, partial);
  }

  std::vector<std::pair<TapeNode*, T>> overflow_;
  // Left unwritten at creation: only the slots in use are ever read.
  TapeNode* parents_[inline_parents];
  double partials_[inline_parents];
  T adjoint_{};
  std::size_t index_ = 0;
  std::uint32_t parent_count_ = 0;
  bool whole_ = false;  // every parent in the overflow list
};

}  // namespace jorvane::ad
