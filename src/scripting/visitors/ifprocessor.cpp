/*
 * Collects the slots met in the branches of an if, on a stack holding one set per if being walked.
 * A variable goes into the innermost set, and a finished if passes its set on to the enclosing
 * one. Slots must be filled in beforehand, since a variable without an index is skipped.
 */
#include "scripting/visitors/ifprocessor.hpp"

#include <algorithm>

namespace jorvane::scripting {

utils::Result<void> IfProcessor::visit(Node& node) {
  using Kind = Node::Kind;
  switch (node.kind()) {
    case Kind::Variable:
      if (depth_ > 0 && node.var_data().index) open_.back().insert(*node.var_data().index);
      return {};
    case Kind::Constant:
    case Kind::String:
    case Kind::Spot:
    case Kind::Df:
    case Kind::RateIndex:
    case Kind::Pays:
    case Kind::True:
    case Kind::False: return {};
    case Kind::Assign:
      // Only the target is walked: the assigned expression just reads its variables.
      if (depth_ > 0) return visit(node.children_mut()[0]);
      return {};
    case Kind::Index:
      for (Node& child : node.children_mut()) JV_CHECK(visit(child));
      return visit(node.boxed());
    case Kind::For:
      JV_CHECK(visit(node.boxed()));
      for (Node& child : node.children_mut()) JV_CHECK(visit(child));
      return {};
    case Kind::If: {
      ++depth_;
      max_depth_ = std::max(max_depth_, depth_);
      open_.emplace_back();
      std::vector<Node>& children = node.if_children_mut();
      // Child 0 is the condition, not a branch.
      for (std::size_t i = 1; i < children.size(); ++i) JV_CHECK(visit(children[i]));
      const std::set<std::size_t> slots = std::move(open_.back());
      open_.pop_back();
      // The set yields ascending slots without duplicates.
      node.if_data().variable_slots.assign(slots.begin(), slots.end());
      --depth_;
      if (depth_ > 0) open_.back().insert(slots.begin(), slots.end());
      return {};
    }
    default:
      for (Node& child : node.children_mut()) JV_CHECK(visit(child));
      return {};
  }
}

}  // namespace jorvane::scripting
