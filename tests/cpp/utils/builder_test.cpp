/*
 * Checks the builder pattern on a small sample type: setters chain and store inputs as optionals,
 * and build() consumes the builder, returning either the finished value or an error naming the
 * first required input not set. Setters may come in any order, since checking waits until build().
 */
#include "utils/builder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::utils::ErrorKind;
using jorvane::utils::Result;

// A builder with two required inputs and one defaulted, written the way the
// library's builders are.

struct Built {
  double notional;
  std::string name;
  int count;
};

class MakeBuilt {
 public:
  JV_BUILDER_INPUT(MakeBuilt, notional, double)
  JV_BUILDER_INPUT(MakeBuilt, name, std::string)
  JV_BUILDER_INPUT(MakeBuilt, count, int)

  Result<Built> build() && {
    const double notional = JV_TRY(jorvane::utils::required(notional_, "Notional"));
    // This must pass before name_ is dereferenced below. It follows the notional check, so a
    // builder lacking both reports "Notional".
    JV_CHECK(jorvane::utils::check_set(name_, "Name"));
    return Built{notional, std::move(*name_), count_.value_or(3)};
  }

 private:
  // Empty means not set, so an explicit 0.0 counts as given.
  std::optional<double> notional_;
  std::optional<std::string> name_;
  std::optional<int> count_;
};

TEST(Builder, RequiredInputsInOrderThenDefaults) {
  const struct {
    MakeBuilt builder;
    const char* missing;
  } cases[] = {
      {MakeBuilt(), "Notional"},
      {MakeBuilt().with_name("x").with_count(1), "Notional"},
      {MakeBuilt().with_notional(0.0), "Name"},
  };
  for (const auto& c : cases) {
    // build() needs an rvalue and the table is const, so a temporary copy is built.
    auto built = MakeBuilt(c.builder).build();
    ASSERT_FALSE(built.has_value()) << c.missing;
    EXPECT_EQ(built.error().kind(), ErrorKind::ValueNotSet);
    EXPECT_EQ(built.error().message(), c.missing);
  }
  const Built b = *MakeBuilt().with_name("x").with_notional(5.0).build();
  EXPECT_EQ(b.notional, 5.0);
  EXPECT_EQ(b.name, "x");
  EXPECT_EQ(b.count, 3);
}

TEST(Builder, SettersReplaceOnNamedAndTemporaryBuilders) {
  MakeBuilt named;
  named.with_notional(1.0).with_name("a");
  named.with_notional(2.0);
  const Built from_named = *std::move(named).build();
  EXPECT_EQ(from_named.notional, 2.0);
  EXPECT_EQ(from_named.name, "a");

  // The later with_count wins, giving 8 rather than 7.
  const Built from_temporary = *MakeBuilt().with_count(7).with_name("b").with_count(8).with_notional(1.0).build();
  EXPECT_EQ(from_temporary.count, 8);
  EXPECT_EQ(from_temporary.name, "b");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
