// The memory budget: the environment's text and the refusal of an estimate.
#include "utils/budget.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace jorvane::utils {
namespace {
namespace JORVANE_THIS_FILE {

// A null text stands for an unset variable and gives the default, while "0" is a real budget of
// zero. Otherwise the whole text must be decimal digits that fit 64 bits, so 2^64 - 1 is accepted
// and 2^64 is refused.
TEST(MemoryBudget, EnvironmentText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> budget;  // none: refused
  };
  const Case cases[] = {
      {nullptr, default_memory_budget},
      {"0", 0},
      {"1048576", 1048576},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"2GiB", std::nullopt},
      {"1e9", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_memory_budget(c.text);
    const char* shown = c.text != nullptr ? c.text : "(unset)";
    if (c.budget) {
      ASSERT_TRUE(parsed) << shown;
      EXPECT_EQ(*parsed, *c.budget) << shown;
    } else {
      ASSERT_FALSE(parsed) << shown;
      EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidValue);
      // The only null text in the table expects a budget, so c.text can be appended to a string
      // here.
      EXPECT_EQ(parsed.error().message(),
                std::string("JORVANE_MEMORY_BUDGET must be a whole number of bytes, not '") + c.text + "'");
    }
  }
  EXPECT_EQ(default_memory_budget, std::uint64_t{2147483648});
}

TEST(MemoryBudget, EstimatesAtAndOverTheBudget) {
  // The budget is inclusive: 256 * 4 is exactly 1024 and passes, while 257 * 4 is 1028 and is
  // refused.
  EXPECT_TRUE(check_memory("rows", 256, 4, 1024));
  EXPECT_TRUE(check_memory("nothing", 0, 1000, 0));
  EXPECT_TRUE(check_memory("empty rows", 1u << 30, 0, 0));
  const auto over = check_memory("rows", 257, 4, 1024);
  ASSERT_FALSE(over);
  // Work too large for the budget is told apart from bad input.
  EXPECT_EQ(over.error().kind(), ErrorKind::ResourceExhausted);
  EXPECT_EQ(over.error().message(),
            "rows would take an estimated 1028 bytes, over the memory budget of 1024 bytes (JORVANE_MEMORY_BUDGET)");
  // A product past 64 bits saturates rather than wrapping to a small number.
  const auto huge = check_memory("cells", std::uint64_t{1} << 40, std::uint64_t{1} << 40,
                                 std::numeric_limits<std::uint64_t>::max() - 1);
  ASSERT_FALSE(huge);
  // The true product is 2^80, which would wrap to 0 and pass. The budget is one below the maximum
  // so that the saturated value still exceeds it.
  EXPECT_NE(huge.error().message().find("estimated 18446744073709551615 bytes"), std::string::npos);
}

TEST(MemoryBudget, ProcessBudgetIsReadOnce) {
  const auto first = memory_budget();
  ASSERT_TRUE(first);  // the test environment leaves it unset or valid
  EXPECT_EQ(*memory_budget(), *first);
  // With no budget argument the process budget applies, so this test needs one of at least 8000
  // bytes and below 2^62.
  EXPECT_TRUE(check_memory("a small list", 1000, 8));
  // A refusal with advice is the plain refusal and what to change after it.
  EXPECT_TRUE(check_memory_advising("a small list", 1000, 8, "use fewer"));
  const auto advised = check_memory_advising("cells", std::uint64_t{1} << 62, 1, "use fewer cells");
  ASSERT_FALSE(advised);
  EXPECT_EQ(advised.error().kind(), ErrorKind::ResourceExhausted);
  // Comparing with the plain refusal keeps the expectation independent of the budget in force.
  EXPECT_EQ(advised.error().message(), check_memory("cells", std::uint64_t{1} << 62, 1).error().message() +
                                           "; use fewer cells");
}

TEST(MemoryBudget, WorkersWithinTheBudget) {
  // The expected fit is what is left after the shared part, divided by each worker's part, rounded
  // down and capped at most: (1000 - 100) / 100 is 9. When each is 0 the cap alone decides, unless
  // the shared part already exceeds the budget, which gives 0.
  const struct {
    std::uint64_t budget, shared, each, most, fit;
  } cases[] = {
      {1000, 100, 100, 16, 9}, {1000, 100, 100, 4, 4}, {1000, 900, 100, 16, 1}, {1000, 901, 100, 16, 0},
      {1000, 1001, 0, 16, 0},  {1000, 0, 0, 16, 16},   {1000, 0, 1001, 16, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workers_within(c.budget, c.shared, c.each, c.most), c.fit)
        << c.shared << " shared, " << c.each << " each, " << c.most << " workers";
  }
}

TEST(MemoryBudget, MemoryText) {
  EXPECT_EQ(memory_text(0), "0 bytes");
  EXPECT_EQ(memory_text(99'999), "99999 bytes");
  // Units are decimal, with one place for MB and two for GB; this exact half, 834.25, is shown as
  // 834.2.
  EXPECT_EQ(memory_text(834'250'000), "834.2 MB");
  EXPECT_EQ(memory_text(default_memory_budget), "2.15 GB");
  EXPECT_EQ(memory_text(std::numeric_limits<std::uint64_t>::max()), "18446744073.71 GB");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::utils
