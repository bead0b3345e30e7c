// One recorded operation of the differentiation tape: its parents with the
// partial of the node's value to each, and the node's adjoint.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "ad/forward.hpp"

namespace jorvane::ad {

namespace detail {
// Whether a number's tangent parts are zero and its value finite. The
// tangent parts of a product of two such numbers are sums of signed zeros,
// which leave an adjoint's tangent parts as they are (+0 + -0 is +0, and no
// adjoint holds -0): adding the product moves the value part alone.
template <class T>
JV_AD_INLINE bool first_order(const T&) {
  return false;
}
JV_AD_INLINE bool first_order(const Fwd2& x) {
  return x.value.derivative == 0.0 && x.derivative.value == 0.0 && x.derivative.derivative == 0.0 &&
         std::isfinite(x.value.value);
}

// into += a × p, for an adjoint a that is first order: the value part alone
// when the partial is too, else in full; the same numbers either way.
JV_AD_INLINE void add_product(Fwd2& into, const Fwd2& a, const Fwd2& p) {
  if (first_order(p)) {
    into.value.value += a.value.value * p.value.value;
  } else {
    into += a * p;
  }
}
}  // namespace detail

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
        parent_count_(other.parent_count_) {
    const std::uint32_t n = parent_count_ < inline_parents ? parent_count_ : inline_parents;
    for (std::uint32_t i = 0; i < n; ++i) {
      parents_[i] = other.parents_[i];
      new (&partials_[i].value) T(other.partials_[i].value);
    }
  }
  TapeNode& operator=(TapeNode&&) = delete;
  TapeNode(const TapeNode&) = delete;
  TapeNode& operator=(const TapeNode&) = delete;

  // Repeated parents are kept apart: each occurrence carries its own partial.
  [[gnu::always_inline]] void append(TapeNode* parent, const T& partial) {
    if (parent_count_ < inline_parents) [[likely]] {
      parents_[parent_count_] = parent;
      new (&partials_[parent_count_].value) T(partial);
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
  // No operation seeds a tangent, so adjoints and partials are first order
  // almost always, and their second-order terms are zeros not worked out.
  void propagate_into() const {
    const T a = adjoint_;
    const std::uint32_t n = parent_count_ < inline_parents ? parent_count_ : inline_parents;
    if (detail::first_order(a)) {
      for (std::uint32_t i = 0; i < n; ++i) detail::add_product(parents_[i]->adjoint_, a, partials_[i].value);
      for (const auto& [parent, partial] : overflow_) detail::add_product(parent->adjoint_, a, partial);
      return;
    }
    for (std::uint32_t i = 0; i < n; ++i) parents_[i]->adjoint_ += a * partials_[i].value;
    for (const auto& [parent, partial] : overflow_) parent->adjoint_ += a * partial;
  }

  std::uint32_t parent_count() const { return parent_count_; }
  // The i-th parent in the order appended, inline slots first.
  const TapeNode* parent(std::uint32_t i) const {
    return i < inline_parents ? parents_[i] : overflow_[i - inline_parents].first;
  }
  const T& partial(std::uint32_t i) const {
    return i < inline_parents ? partials_[i].value : overflow_[i - inline_parents].second;
  }
  std::size_t overflow_size() const { return overflow_.size(); }

  const T& adjoint() const { return adjoint_; }
  void set_adjoint(const T& a) { adjoint_ = a; }
  std::size_t index() const { return index_; }
  void set_index(std::size_t i) { index_ = i; }

 private:
  [[gnu::noinline]] void add_overflow(TapeNode* parent, const T& partial) { overflow_.emplace_back(parent, partial); }

  std::vector<std::pair<TapeNode*, T>> overflow_;
  // Left unwritten at creation: only the slots in use are ever read.
  union Partial {
    Partial() {}
    T value;
  };
  static_assert(std::is_trivially_destructible_v<T>);

  TapeNode* parents_[inline_parents];
  Partial partials_[inline_parents];
  T adjoint_{};
  std::size_t index_ = 0;
  std::uint32_t parent_count_ = 0;
};

}  // namespace jorvane::ad
