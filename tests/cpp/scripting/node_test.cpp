/*
 * Checks the syntax tree node of the scripting language: how constants print, which kinds take
 * children, how copies behave, and how very deep trees are handled. Trees come from the node
 * factories, from wrap or from parsed script text. They are then changed through the mutable
 * accessors and compared either with == or through their tree_text rendering.
 */
#include "scripting/nodes/node.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "time/time_testing.hpp"
#include "tree_text.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::Node;
using jorvane::scripting::testing::tree_text;
using Kind = Node::Kind;
using time_testing::abandon_message;

// The child is moved into a vector because a braced initializer list would copy it. In the deep
// tree test such a copy would repeat the whole chain at every step.
Node wrap(Kind kind, Node child) {
  std::vector<Node> children;
  children.push_back(std::move(child));
  return Node(kind, std::move(children));
}

TEST(Node, ConstantDisplayTextIsTheShortestPlainDecimal) {
  const std::pair<double, std::string_view> cases[] = {
      {3.0, "3"}, {0.25, "0.25"}, {-3.0, "-3"}, {0.1, "0.1"}, {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}};
  for (const auto& [value, text] : cases) {
    const Node c = Node::constant(value);
    EXPECT_EQ(c.var_data().name, text);
    EXPECT_EQ(c.var_data().value, value);
    EXPECT_FALSE(c.var_data().index.has_value());
  }
}

TEST(Node, LeafKindsRefuseChildren) {
  const std::pair<Node, std::string_view> leaves[] = {
      {Node::constant(1), "constant"},
      {Node::string("s"), "string"},
      {Node::spot({}), "spot"},
      {Node::df({}), "df"},
      {Node::rate_index({}), "rate index"},
      {Node(Kind::True), "true"},
      {Node(Kind::False), "false"},
  };
  for (const auto& [leaf, name] : leaves) {
    // The array is const, so a mutable copy is needed for the two mutating calls.
    Node node = leaf;
    EXPECT_EQ(abandon_message([&] { node.add_child(Node::constant(1)); }),
              "Cannot add child to " + std::string(name) + " node");
    EXPECT_EQ(abandon_message([&] { (void)node.children_mut(); }),
              "Cannot get children from " + std::string(name) + " node");
  }
  Node if_node = Node::if_node({}, {});
  EXPECT_EQ(abandon_message([&] { (void)if_node.children_mut(); }), "Cannot get children from if node directly");
  if_node.add_child(Node::variable("c"));
  EXPECT_EQ(if_node.if_children_mut().size(), 1u);

  // Every kind with children takes one at the end of its own list.
  Node loop = Node::for_node({{}, "i"}, Node::variable("xs"), {});
  loop.add_child(Node::variable("a"));
  Node index = Node::index(Node::variable("m"), Node::variable("i"));
  // The new child joins the list before the bar; the index expression after it is held separately
  // and stays i.
  index.add_child(Node::variable("extra"));
  EXPECT_EQ(tree_text(loop), "(For i xs | a)");
  EXPECT_EQ(tree_text(index), "(Index m extra | i)");
}

TEST(Node, CopiesAreDeepAndIndependent) {
  const auto tree = Node::try_from("for i in xs { s += m[i]; }");
  ASSERT_TRUE(tree.has_value());
  Node copy = *tree;
  EXPECT_EQ(copy, *tree);
  Node& loop = copy.children_mut()[0];
  // Neither this slot nor the variable index below shows in the tree text; only the rename from i
  // to j does.
  loop.for_data().slot = 4;
  loop.boxed().var_data().index = 7;
  loop.children_mut()[0].children_mut()[1].children_mut()[1].boxed().var_data().name = "j";
  EXPECT_NE(copy, *tree);
  EXPECT_EQ(tree_text(*tree), "(Block (For i xs | (Assign s (Add s (Index m | i)))))");
  EXPECT_EQ(tree_text(copy), "(Block (For i xs | (Assign s (Add s (Index m | j)))))");

  // A node may take over one of its own descendants.
  Node chain = wrap(Kind::Negate, wrap(Kind::Negate, Node::variable("x")));
  // The source lives inside the destination's own child list, so the assignment must take it out
  // before the old contents are released.
  chain = std::move(chain.children_mut()[0]);
  EXPECT_EQ(tree_text(chain), "(Negate x)");
}

TEST(Node, DeepTreesCopyCompareAndDropWithoutRecursion) {
  // Far deeper than any parsed tree: the call stack would not hold a recursive walk.
  constexpr int depth = 1'000'000;
  Node chain = Node::variable("x");
  for (int i = 0; i < depth; ++i) chain = wrap(i % 2 ? Kind::Negate : Kind::Exp, std::move(chain));
  Node indexed = Node::index(Node::variable("m"), std::move(chain));
  const Node copy = indexed;
  EXPECT_TRUE(copy == indexed);
  Node other = copy;
  // The change sits two levels down inside the boxed index, so a comparison that skipped the boxed
  // child would miss it. The assignment also drops a chain of 999,998 levels.
  other.boxed().children_mut()[0].children_mut()[0] = Node::variable("y");
  EXPECT_FALSE(other == copy);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
