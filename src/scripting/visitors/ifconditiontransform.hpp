// Rewrites the condition of every if so that each comparison compares a
// difference with zero, the form the smoothed evaluator smooths: a < b
// becomes b - a > 0, a != b becomes not (a - b == 0). Comparisons outside
// if conditions stay as parsed.
#pragma once

#include "scripting/visitors/nodevisitor.hpp"

namespace jorvane::scripting {

class IfConditionTransform : public NodeVisitor {
 public:
  // Always succeeds.
  [[nodiscard]] utils::Result<void> visit(Node& node) override;
  // Rewrites one condition subtree in place.
  static void transform_cond(Node& node);
};

}  // namespace jorvane::scripting
