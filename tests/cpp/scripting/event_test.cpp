/*
 * Checks that EventStream::try_from turns dated script texts into dated syntax trees in the same
 * order, and that a text that fails to parse gives one error carrying its event's date in place of
 * a stream.
 */
#include "scripting/nodes/event.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tree_text.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::scripting::CodedEvent;
using jorvane::scripting::EventStream;
using jorvane::time::Date;

TEST(EventStream, ParsesEachEventKeepingItsDate) {
  // Dates are not checked here: repeated and unordered dates pass.
  const std::vector<CodedEvent> coded = {
      {"x = 1;", Date(2025, 6, 30)},
      {"# nothing but a comment\n", Date(2025, 6, 30)},
      {"x pays 2;", Date(2025, 1, 2)},
  };
  const auto stream = EventStream::try_from(coded);
  ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
  // The event holding only a comment still counts: it stays in the stream as an empty block, so
  // positions in the stream match positions in the input.
  ASSERT_EQ(stream->size(), 3u);
  EXPECT_EQ((*stream)[0].date, Date(2025, 6, 30));
  EXPECT_EQ(jorvane::scripting::testing::tree_text((*stream)[0].node), "(Block (Assign x 1))");
  EXPECT_EQ(jorvane::scripting::testing::tree_text((*stream)[1].node), "(Block)");
  EXPECT_EQ((*stream)[2].date, Date(2025, 1, 2));

  // No events at all is valid input and gives an empty stream, not an error.
  EXPECT_TRUE(EventStream::try_from({})->empty());
}

TEST(EventStream, TheFirstFailingEventNamesItsDateAndEndsTheParse) {
  struct Case {
    std::vector<CodedEvent> coded;
    std::string_view error;
  };
  const Case cases[] = {
      // Lines and columns count from the start of the failing event's own text.
      {{{"x = 1;", Date(2025, 1, 2)}, {"y = 2;\nz = ;", Date(2025, 6, 30)}, {"w = !;", Date(2025, 12, 31)}},
       "parsing script event dated 2025-06-30: Parsing error: Error at line 2, column 5: "
       "Expected expression, found Semicolon"},
      {{{"a = \"open", Date(2025, 3, 4)}},
       "parsing script event dated 2025-03-04: Parsing error: Unterminated string literal at line 1, column 5"},
      {{{"Df(\"2025-13-01\");", Date(2025, 3, 4)}},
       "parsing script event dated 2025-03-04: parsing date at line 1, column 4: "
       "Date parsing error: input is out of range"},
  };
  for (const Case& c : cases) {
    const auto stream = EventStream::try_from(c.coded);
    ASSERT_FALSE(stream.has_value());
    // In the first case the third text, w = !;, is broken too, yet the expected error speaks only
    // of the second event, so the whole text is compared.
    EXPECT_EQ(stream.error().to_string(), c.error);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
