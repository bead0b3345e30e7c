// Variation margin along a path: thresholds, minimum transfer, growth with
// the remuneration, the FX crossing, the refusals, and the sensitivities.
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "testing/market_constants.hpp"
#include "xva/exposure/variationmarginsimulation.hpp"
#include "xva_partials.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using core::marketdatahandling::PathResponses;
using core::marketdatahandling::PlainPathResponses;
using core::marketdatahandling::SimulationResponse;

VariationMarginSimulation margin(double counterparty, double own, double transfer) {
  VariationMarginSimulation vm;
  vm.csa.variation_margin = true;
  vm.csa.counterparty_threshold = counterparty;
  vm.csa.own_threshold = own;
  vm.csa.minimum_transfer_amount = transfer;
  return vm;
}

// Rows of one response each: the discount answer (remuneration to the next
// date) and the FX answer.
PathResponses rows(const std::vector<double>& discounts, const std::vector<double>& fx) {
  PathResponses out;
  for (std::size_t k = 0; k < discounts.size(); ++k) {
    SimulationResponse r;
    r.discount = ad::Dual::constant(discounts[k]);
    if (k < fx.size()) r.fx = ad::Dual::constant(fx[k]);
    out.push_back({r});
  }
  return out;
}

// The same rows in plain numbers, as a run without sensitivities reads them.
PlainPathResponses plain_rows(const PathResponses& responses) {
  PlainPathResponses out;
  for (const auto& row : responses) {
    auto& plain = out.emplace_back();
    for (const SimulationResponse& r : row) plain.push_back(core::marketdatahandling::plain_response(r));
  }
  return out;
}

// The exposures in sensitivity numbers, which the plain ones from plain
// answers match bit for bit.
std::vector<double> exposures(const VariationMarginSimulation& vm, const std::vector<double>& values,
                              const PathResponses& responses) {
  std::vector<ad::Dual> v;
  for (double x : values) v.push_back(ad::Dual::constant(x));
  auto adjusted = vm.adjust_path(v, responses);
  EXPECT_TRUE(adjusted) << adjusted.error().to_string();
  std::vector<double> out;
  if (adjusted) {
    for (const auto& e : *adjusted) out.push_back(e.value());
  }
  const auto plain = vm.adjust_path(std::span<const double>(values), plain_rows(responses));
  EXPECT_TRUE(plain) << plain.error().to_string();
  if (plain) {
    EXPECT_EQ(*plain, out);
  }
  return out;
}

TEST(VariationMarginSimulation, CallRule) {
  struct Case {
    const char* name;
    VariationMarginSimulation vm;
    std::vector<double> values, expected;
  };
  VariationMarginSimulation off = margin(-1.0, -1.0, -1.0);  // not checked without margin
  off.csa.variation_margin = false;
  const Case cases[] = {
      {"no margin", off, {30, 2, -20}, {30, 2, -20}},
      {"full collateral", margin(0, 0, 0), {30, -2, 7}, {0, 0, 0}},
      {"thresholds", margin(10, 5, 0), {30, 2, -20}, {10, 2, -5}},
      {"minimum transfer", margin(0, 0, 3), {10, 12, 11}, {0, 2, 1}},
      {"negative zero", margin(0, -0.0, 0), {4}, {0}},
  };
  for (const auto& c : cases) {
    VariationMarginSimulation vm = c.vm;
    vm.remuneration_request_indices = std::vector<std::size_t>(c.values.size(), 0);
    EXPECT_EQ(exposures(vm, c.values, rows(std::vector<double>(c.values.size(), 1.0), {})), c.expected) << c.name;
  }
  // The balance grows by 1 / P: 10 posted grows to 12.5, so 12 leaves -0.5.
  VariationMarginSimulation grown = margin(0, 0, 3);
  grown.remuneration_request_indices = {0};
  EXPECT_EQ(exposures(grown, {10, 12}, rows({0.8, 1.0}, {})), (std::vector<double>{0, -0.5}));
  // Collateral in another currency: 110 at 1.1 is 100, above a threshold of 50.
  VariationMarginSimulation crossing = margin(50, 0, 0);
  crossing.fx_conversion = true;
  EXPECT_NEAR(exposures(crossing, {110}, rows({1.0}, {1.1}))[0], 55.0, 1e-12);
}

TEST(VariationMarginSimulation, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    VariationMarginSimulation vm;
    PathResponses responses;
    std::string message;
  };
  VariationMarginSimulation plain = margin(0, 0, 0);
  plain.remuneration_request_indices = {0};
  VariationMarginSimulation crossing = plain;
  crossing.fx_conversion = true;
  VariationMarginSimulation far = plain;
  far.remuneration_request_indices = {4};
  const Case cases[] = {
      {"negative threshold", margin(-1, 0, 0), rows({1, 1}, {}), "CSA counterparty_threshold must be finite and non-negative"},
      {"nan transfer", margin(0, 0, nan), rows({1, 1}, {}), "CSA minimum_transfer_amount must be finite and non-negative"},
      {"zero discount", plain, rows({0.0, 1.0}, {}), "CSA remuneration discount must be finite and positive"},
      {"no index", margin(0, 0, 0), rows({1, 1}, {}), "Missing CSA remuneration discount"},
      {"index beyond row", far, rows({1, 1}, {}), "Missing CSA remuneration discount"},
      {"no fx", crossing, rows({1, 1}, {}), "Missing CSA collateral FX rate"},
      {"zero fx", crossing, rows({1, 1}, {0.0, 1.0}), "CSA collateral FX rate must be finite and positive"},
  };
  for (const auto& c : cases) {
    const std::vector<ad::Dual> values = {ad::Dual::constant(1.0), ad::Dual::constant(2.0)};
    auto adjusted = c.vm.adjust_path(values, c.responses);
    ASSERT_FALSE(adjusted) << c.name;
    EXPECT_EQ(adjusted.error().message(), c.message) << c.name;
    const std::vector<double> plain_values = {1.0, 2.0};
    const auto plain = c.vm.adjust_path(std::span<const double>(plain_values), plain_rows(c.responses));
    ASSERT_FALSE(plain) << c.name;
    EXPECT_EQ(plain.error().to_string(), adjusted.error().to_string()) << c.name;
  }
  // Given the dates, the failure names the one it met.
  const std::vector<time::Date> dates = {jorvane::testing::kEval, jorvane::testing::kEval + 91};
  const auto dated = plain.adjust_path(std::vector<ad::Dual>{ad::Dual::constant(1.0), ad::Dual::constant(2.0)},
                                       rows({0.0, 1.0}, {}), dates);
  ASSERT_FALSE(dated);
  EXPECT_EQ(dated.error().to_string(),
            "margining at " + dates[1].to_string() +
                ": Invalid value error: CSA remuneration discount must be finite and positive");
  // The first date needs no remuneration answer.
  SimulationResponse empty;
  EXPECT_TRUE(plain.adjust_path(std::vector<ad::Dual>{ad::Dual::constant(1.0)}, PathResponses{{empty}}));
}

TEST(VariationMarginSimulation, PartialsMatchCentralDifferences) {
  // Values, remuneration discounts and FX answers as inputs; their sum of
  // exposures away from the kinks of the call rule.
  const std::vector<double> start = {30.0, 32.0, -25.0, 44.0, 0.99, 0.98, 0.97, 1.1, 1.2, 1.05, 1.15};
  VariationMarginSimulation vm = margin(10, 5, 3);  // the second date makes no call
  vm.fx_conversion = true;
  vm.remuneration_request_indices = {0, 0, 0};
  testing::expect_partials_match(
      start,
      [&](const std::vector<double>& p) {
        std::vector<ad::Dual> inputs;
        for (double x : p) inputs.emplace_back(x);
        PathResponses responses(4);
        for (std::size_t k = 0; k < 4; ++k) {
          SimulationResponse r;
          if (k < 3) r.discount = inputs[4 + k];
          r.fx = inputs[7 + k];
          responses[k].push_back(r);
        }
        auto adjusted = vm.adjust_path(std::span<const ad::Dual>(inputs.data(), 4), responses);
        ad::Dual total = ad::Dual::constant(0.0);
        for (const auto& e : *adjusted) total += e;
        return testing::XvaRun{total, inputs};
      },
      "variation margin");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
