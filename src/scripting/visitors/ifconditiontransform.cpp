/*
 * Finds the ifs of a script tree and turns the comparisons in their conditions into comparisons of
 * a difference with zero. The walk hands an if's first child to transform_cond and then goes on
 * through the branches itself, so ifs nested in a branch get the same treatment. Operands are
 * moved into the new nodes, not copied.
 */
#include "scripting/visitors/ifconditiontransform.hpp"

#include <utility>
#include <vector>

namespace jorvane::scripting {

namespace {

using Kind = Node::Kind;

// Both walks stop at these kinds before asking the node for a child list.
bool is_leaf(Kind kind) {
  switch (kind) {
    case Kind::Constant:
    case Kind::String:
    case Kind::Spot:
    case Kind::Df:
    case Kind::RateIndex:
    case Kind::True:
    case Kind::False: return true;
    default: return false;
  }
}

// (kind, a - b, 0)
Node compared_with_zero(Kind kind, Node a, Node b) {
  std::vector<Node> difference;
  difference.push_back(std::move(a));
  difference.push_back(std::move(b));
  std::vector<Node> children;
  children.emplace_back(Kind::Subtract, std::move(difference));
  children.push_back(Node::constant(0.0));
  return Node(kind, std::move(children));
}

}  // namespace

// Children are rewritten before their parent, so comparisons below a logical operator are reached
// too. With a = 3 and b = 5, a <= b becomes b - a >= 0, that is 2 >= 0, still true.
void IfConditionTransform::transform_cond(Node& node) {
  if (is_leaf(node.kind())) return;
  std::vector<Node>& children = node.kind() == Kind::If ? node.if_children_mut() : node.children_mut();
  for (Node& child : children) transform_cond(child);
  if (children.size() != 2) return;
  switch (node.kind()) {
    case Kind::Equal:
    case Kind::Superior:
    // The new node is complete before the assignment starts, so children, which refers into node,
    // is no longer used once node is overwritten.
    case Kind::SuperiorOrEqual: node = compared_with_zero(node.kind(), std::move(children[0]), std::move(children[1])); return;
    case Kind::NotEqual: {
      std::vector<Node> negated;
      negated.push_back(compared_with_zero(Kind::Equal, std::move(children[0]), std::move(children[1])));
      node = Node(Kind::Not, std::move(negated));
      return;
    }
    case Kind::Inferior: node = compared_with_zero(Kind::Superior, std::move(children[1]), std::move(children[0])); return;
    case Kind::InferiorOrEqual:
      node = compared_with_zero(Kind::SuperiorOrEqual, std::move(children[1]), std::move(children[0]));
      return;
    default: return;
  }
}

utils::Result<void> IfConditionTransform::visit(Node& node) {
  if (is_leaf(node.kind())) return {};
  if (node.kind() == Kind::If) {
    std::vector<Node>& children = node.if_children_mut();
    if (!children.empty()) transform_cond(children[0]);
    for (std::size_t i = 1; i < children.size(); ++i) JV_CHECK(visit(children[i]));
    return {};
  }
  for (Node& child : node.children_mut()) JV_CHECK(visit(child));
  return {};
}

}  // namespace jorvane::scripting
