// Lists on every if the variable slots its branches may change (assignment
// targets, appended, indexed and iterated variables, and what nested ifs
// list), and measures the deepest nesting of ifs over all events walked.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "scripting/visitors/nodevisitor.hpp"

namespace jorvane::scripting {

class IfProcessor : public NodeVisitor {
 public:
  // Never fails.
  [[nodiscard]] utils::Result<void> visit(Node& node) override;
  // The deepest nesting met so far; 0 without any if.
  [[nodiscard]] std::size_t max_depth() const { return max_depth_; }

 private:
  std::size_t depth_ = 0;
  std::size_t max_depth_ = 0;
  std::vector<std::set<std::size_t>> open_;
};

}  // namespace jorvane::scripting
