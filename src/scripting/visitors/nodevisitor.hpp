// The two ways passes and evaluators walk a syntax tree. A visitor
// dispatches on the node's kind itself and recurses through its own visit;
// the first error ends the walk and is returned unchanged.
#pragma once

#include "scripting/nodes/node.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

// Passes that may change the tree (filling slots, rewriting conditions).
class NodeVisitor {
 public:
  virtual ~NodeVisitor() = default;
  [[nodiscard]] virtual utils::Result<void> visit(Node& node) = 0;
};

// Evaluators: they only read the tree, so one prepared tree can serve
// several evaluators at once; results travel on the evaluator's own stacks.
class NodeConstVisitor {
 public:
  virtual ~NodeConstVisitor() = default;
  [[nodiscard]] virtual utils::Result<void> const_visit(const Node& node) const = 0;
};

}  // namespace jorvane::scripting
