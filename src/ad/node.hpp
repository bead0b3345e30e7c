// One recorded operation of the differentiation tape: its parents with the
// partial of the node's value to each, and the node's adjoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace jorvane::ad {

template <class T>
class TapeNode {
 public:
  static constexpr std::uint32_t inline_parents = 4;

  TapeNode() = default;
  TapeNode(TapeNode&&) noexcept = default;
  TapeNode& operator=(TapeNode&&) noexcept = default;
  TapeNode(const TapeNode&) = delete;
  TapeNode& operator=(const TapeNode&) = delete;

  // Repeated parents are kept apart: each occurrence carries its own partial.
  void append(TapeNode* parent, const T& partial) {
    if (parent_count_ < inline_parents) {
      parents_[parent_count_] = parent;
      partials_[parent_count_] = partial;
    } else {
      overflow_.emplace_back(parent, partial);
    }
    ++parent_count_;
  }

  // Adds this node's adjoint times each partial into the matching parent.
  void propagate_into() const {
    const T a = adjoint_;
    const std::uint32_t n = parent_count_ < inline_parents ? parent_count_ : inline_parents;
    for (std::uint32_t i = 0; i < n; ++i) parents_[i]->adjoint_ += a * partials_[i];
    for (const auto& [parent, partial] : overflow_) parent->adjoint_ += a * partial;
  }

  std::uint32_t parent_count() const { return parent_count_; }
  // The i-th parent in the order appended, inline slots first.
  const TapeNode* parent(std::uint32_t i) const {
    return i < inline_parents ? parents_[i] : overflow_[i - inline_parents].first;
  }
  const T& partial(std::uint32_t i) const {
    return i < inline_parents ? partials_[i] : overflow_[i - inline_parents].second;
  }
  std::size_t overflow_size() const { return overflow_.size(); }

  const T& adjoint() const { return adjoint_; }
  void set_adjoint(const T& a) { adjoint_ = a; }
  std::size_t index() const { return index_; }
  void set_index(std::size_t i) { index_ = i; }

 private:
  std::vector<std::pair<TapeNode*, T>> overflow_;
  TapeNode* parents_[inline_parents];
  T partials_[inline_parents];
  T adjoint_{};
  std::size_t index_ = 0;
  std::uint32_t parent_count_ = 0;
};

}  // namespace jorvane::ad
