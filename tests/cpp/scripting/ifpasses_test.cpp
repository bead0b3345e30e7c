// The two passes that prepare ifs for the smoothed evaluator: conditions
// rewritten as differences compared with zero, and the variables each if may
// change with the deepest nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_run.hpp"
#include "scripting/visitors/ifconditiontransform.hpp"
#include "scripting/visitors/ifprocessor.hpp"
#include "tree_text.hpp"

namespace jorvane::scripting {
namespace {
namespace JORVANE_THIS_FILE {

// A text that does not parse gives its error text, which then shows up in the failed comparison.
// The Block around the statements is left out of the result.
std::string transformed_text(const std::string& code) {
  auto tree = Node::try_from(code);
  if (!tree) return tree.error().to_string();
  IfConditionTransform transform;
  EXPECT_TRUE(transform.visit(*tree));
  std::string out;
  for (const Node& statement : tree->children()) {
    if (!out.empty()) out += "; ";
    out += testing::tree_text(statement);
  }
  return out;
}

TEST(IfConditionTransform, ComparisonsBecomeDifferencesWithZero) {
  struct Case {
    std::string code, expected;
  };
  // Only Superior, SuperiorOrEqual and Equal against 0 remain in the conditions: less-than swaps
  // its operands, so a < b becomes b - a > 0, and != becomes Not around Equal. A comparison
  // outside a condition, such as z = a < b, stays as written, even inside a branch.
  const Case cases[] = {
      {"if a < b { x = 1; }", "(If (Superior (Subtract b a) 0) | (Assign x 1))"},
      {"if a <= b { x = 1; }", "(If (SuperiorOrEqual (Subtract b a) 0) | (Assign x 1))"},
      {"if a > b { x = 1; }", "(If (Superior (Subtract a b) 0) | (Assign x 1))"},
      {"if a >= b { x = 1; }", "(If (SuperiorOrEqual (Subtract a b) 0) | (Assign x 1))"},
      {"if a == b { x = 1; }", "(If (Equal (Subtract a b) 0) | (Assign x 1))"},
      {"if a != b { x = 1; }", "(If (Not (Equal (Subtract a b) 0)) | (Assign x 1))"},
      {"if (a > b) and (c < d) { x = 1; }",
       "(If (And (Superior (Subtract a b) 0) (Superior (Subtract d c) 0)) | (Assign x 1))"},
      {"if a > 1 { if c < d { x = 1; } } else { z = a < b; }",
       "(If (Superior (Subtract a 1) 0) | (If (Superior (Subtract d c) 0) | (Assign x 1)) | (Assign z (Inferior a b)))"},
      {"z = a < b;", "(Assign z (Inferior a b))"},
      {"for i in xs { if i < 2 { x = 1; } }", "(For i xs | (If (Superior (Subtract 2 i) 0) | (Assign x 1)))"},
  };
  for (const Case& c : cases) EXPECT_EQ(transformed_text(c.code), c.expected) << c.code;
}

TEST(IfProcessor, VariableListsAndDepth) {
  struct Case {
    std::vector<std::string> events;
    std::size_t depth;
    // The variable names each if lists, ifs in walk order (outer before inner).
    std::vector<std::vector<std::string>> lists;
  };
  // Depth is nesting, not a count: two ifs in separate events give 1. The lists hold more than
  // assigned names: append, indexing and loop sources count too, so b[k] adds both b and k. Names
  // read in plain expressions, such as y, q or the s of a condition, are left out, and so is the
  // loop variable i.
  const Case cases[] = {
      {{"x = 1; y = 2;"}, 0, {}},
      {{"if s > 0 { x = y + 1; }"}, 1, {{"x"}}},
      {{"if s > 0 { x = 1; if t > 0 { z = 2; } }"}, 2, {{"x", "z"}, {"z"}}},
      {{"if s > 0 { x = 1; }", "if s > 0 { y = 1; } else { w pays 3; }"}, 1, {{"x"}, {"y", "w"}}},
      {{"if s > 0 { pays q; a.append(1); b[k]; for i in c { d += i; } } else { e -= 1; }"},
       1,
       {{"a", "b", "c", "d", "e", "k"}}},
  };
  for (const Case& c : cases) {
    auto script = testing::prepare_script(c.events, true);
    EXPECT_EQ(script.if_depth, c.depth);
    std::vector<const Node*> ifs;
    std::vector<const Node*> work;
    // Events and children are pushed in reverse, so the stack pops them in written order and an
    // outer if comes before the ifs inside it, as the lists above expect.
    for (auto it = script.events.events().rbegin(); it != script.events.events().rend(); ++it) work.push_back(&it->node);
    while (!work.empty()) {
      const Node* n = work.back();
      work.pop_back();
      if (n->kind() == Node::Kind::If) ifs.push_back(n);
      const auto children = n->children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(&*it);
      if (n->kind() == Node::Kind::For) work.push_back(&n->boxed());
    }
    // A wrong count must end the test here, since the loop uses the same i for both lists.
    ASSERT_EQ(ifs.size(), c.lists.size()) << c.events[0];
    for (std::size_t i = 0; i < ifs.size(); ++i) {
      std::vector<std::size_t> expected;
      for (const std::string& name : c.lists[i]) expected.push_back(script.indexes.at(name));
      // variable_slots is in ascending slot order, which need not be the order of the names above.
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ifs[i]->if_data().variable_slots, expected) << c.events[0] << " if " << i;
    }
  }
  // A second run gives the same lists.
  auto script = testing::prepare_script({"if s > 0 { x = 1; if t > 0 { z = 2; } }"}, true);
  // A copy is needed, as the second visit works on the event's node in place.
  const Node before = script.events[0].node;
  IfProcessor again;
  ASSERT_TRUE(again.visit(script.events[0].node));
  EXPECT_TRUE(script.events[0].node == before);
  EXPECT_EQ(again.max_depth(), 2u);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::scripting
