// Each netting set valued as if alone: beside any other set (longer, in
// another currency, without claims, margined, paid) a set's figures,
// profiles, cube and own sensitivities are those of its run alone on any
// number of workers, and a quote's sensitivity is the sum over the sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.hpp"
#include "parallel/workerpool.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using core::Side;
using currencies::Currency;
using jorvane::testing::kEstr;
using jorvane::testing::kEurColl;
using jorvane::testing::kEval;
using time::Date;

constexpr double kNotional = 1e6;

using Sets = std::map<std::string, NettingSet>;

ExposureResult run_ok(XvaEngine& engine, Sets& sets, parallel::WorkerPool* pool) {
  auto result = engine.run(sets, pool);
  if (!result) {
    ADD_FAILURE() << result.error().to_string();
    return {};
  }
  return std::move(*result);
}

std::vector<double> sloping_zeros() {
  std::vector<double> zeros;
  for (int k = 1; k <= 12; ++k) zeros.push_back(0.028 + 0.0006 * k);
  return zeros;
}

// EUR on its own factor with an FX factor: ESTR, and EUR cash under the
// USD collateral driven by it, which the FX factor drifts on.
void add_eur_factor(XvaEngine& engine) {
  engine.simulated.push_back({kEstr, zero_snapshot("ESTR", flat_zeros(0.02, 12)), fixed_params(0.008, 0.02)});
  LgmResolvedParams cash = fixed_params(0.008, 0.02);
  cash.driver = kEstr;
  engine.simulated.push_back({kEurColl, zero_snapshot("EC", flat_zeros(0.021, 12)), cash});
  engine.fx_configs.push_back({Currency::EUR, 0.1, 0.3});
  engine.fx_spots[Currency::EUR] = 1.09;
}

CsaTerms margined_csa() {
  CsaTerms csa = usd_csa(0.02, 0.3, 0.006);
  csa.variation_margin = true;
  csa.counterparty_threshold = 20000.0;
  csa.own_threshold = 10000.0;
  csa.minimum_transfer_amount = 5000.0;
  return csa;
}

// Coupons on ESTR and fixed amounts, all paid in EUR.
std::vector<ContingentClaim> eur_claims() {
  std::vector<ContingentClaim> claims;
  for (int k = 1; k <= 7; ++k) {
    ContingentClaim coupon = floating_claim(years_after_eval(k - 1), years_after_eval(k), Side::PayShort, kNotional);
    coupon.index = kEstr;
    coupon.payment_currency = Currency::EUR;
    claims.push_back(coupon);
    claims.push_back(fixed_claim(0.024, years_after_eval(k), Side::LongReceive, kNotional, Currency::EUR));
  }
  return claims;
}

// Paid by the evaluation date, the last on the day itself.
std::vector<ContingentClaim> paid_claims() {
  return {fixed_claim(0.03, kEval - 180, Side::LongReceive, kNotional),
          fixed_claim(0.03, kEval, Side::PayShort, 2 * kNotional)};
}

const NpvCube* cube_of(const ExposureResult& r, const std::string& set) {
  for (const NpvCube& cube : r.cubes) {
    if (cube.netting_set == set) return &cube;
  }
  return nullptr;
}

bool own_label(const std::string& label, const std::string& set) { return label.starts_with(set + "."); }

std::vector<std::pair<std::string, double>> own_sensitivities(const ExposureResult& r, const std::string& set) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& entry : *r.sensitivities) {
    if (own_label(entry.first, set)) out.push_back(entry);
  }
  return out;
}

// The quotes' sensitivities: the labels of no set in `sets`.
std::map<std::string, double> quote_sensitivities(const ExposureResult& r, const std::set<std::string>& sets) {
  std::map<std::string, double> out;
  for (const auto& [label, value] : *r.sensitivities) {
    if (std::ranges::none_of(sets, [&](const std::string& set) { return own_label(label, set); })) out[label] = value;
  }
  return out;
}

void expect_same_profiles(const NpvCube::Profiles& beside, const NpvCube::Profiles& alone) {
  EXPECT_EQ(beside.epe, alone.epe);
  EXPECT_EQ(beside.ene, alone.ene);
  EXPECT_EQ(beside.ee, alone.ee);
}

// Everything of `set` in `beside` bit for bit as in `alone`.
void expect_as_alone(const ExposureResult& beside, const ExposureResult& alone, const std::string& set) {
  SCOPED_TRACE("set " + set);
  const NpvCube* b = cube_of(beside, set);
  const NpvCube* a = cube_of(alone, set);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(b->dates, a->dates);
  EXPECT_EQ(b->values, a->values);
  EXPECT_EQ(b->discount_factors, a->discount_factors);
  ASSERT_TRUE(a->discounted && b->discounted);
  expect_same_profiles(*b->discounted, *a->discounted);
  expect_same_profiles(b->forward_profiles(), a->forward_profiles());
  for (const char* measure : {"CVA", "FVA"}) EXPECT_EQ(figure(beside, set, measure), figure(alone, set, measure));
  ASSERT_TRUE(beside.sensitivities && alone.sensitivities);
  EXPECT_EQ(own_sensitivities(beside, set), own_sensitivities(alone, set));
}

struct Beside {
  const char* what;
  std::string name;  // before "S" or after, so that "S" is valued first or second
  std::function<NettingSet()> set;
  bool eur_factor = false;
};

TEST(XvaSetsAlone, EachSetIsValuedAsAloneBesideAnyOtherOnOneAndEightWorkers) {
  const std::vector<Beside> cases = {
      {"later-maturing swap", "Z",
       [] { return NettingSet::with_csa_terms(swap_claims(10, 0.031, false, 3 * kNotional), usd_csa(0.015)); }},
      {"cross-currency", "A", [] { return NettingSet::with_csa_terms(eur_claims(), usd_csa(0.012, 0.35)); }, true},
      {"without claims", "E", [] { return NettingSet::with_csa_terms({}, usd_csa()); }},
      {"variation margin", "M",
       [] { return NettingSet::with_csa_terms(swap_claims(7, 0.03, true, 2 * kNotional), margined_csa()); }},
      {"all paid", "P", [] { return NettingSet::with_csa_terms(paid_claims(), usd_csa()); }},
  };
  auto one = parallel::WorkerPool::create(1);
  auto eight = parallel::WorkerPool::create(8);
  ASSERT_TRUE(one && eight);
  // Three blocks of paths, the last a part, so that eight workers share them.
  const auto engine_for = [](const Beside& c) {
    XvaEngine engine = usd_engine(sloping_zeros(), 0.01, 600);
    if (c.eur_factor) add_eur_factor(engine);
    return engine;
  };
  const auto s_set = [] { return NettingSet::with_csa_terms(swap_claims(5, 0.031, true, kNotional), usd_csa()); };
  for (const Beside& c : cases) {
    SCOPED_TRACE(c.what);
    XvaEngine engine = engine_for(c);
    Sets s_alone;
    s_alone.emplace("S", s_set());
    const ExposureResult s_only = run_ok(engine, s_alone, one->get());
    Sets other_alone;
    other_alone.emplace(c.name, c.set());
    const ExposureResult other_only = run_ok(engine, other_alone, one->get());
    ASSERT_TRUE(s_only.sensitivities && other_only.sensitivities);
    EXPECT_FALSE(own_sensitivities(s_only, "S").empty());
    EXPECT_GT(figure(s_only, "S", "CVA"), 0.0);

    for (parallel::WorkerPool* pool : {one->get(), eight->get()}) {
      SCOPED_TRACE(pool == one->get() ? "1 worker" : "8 workers");
      XvaEngine fresh = engine_for(c);
      Sets both;
      both.emplace("S", s_set());
      both.emplace(c.name, c.set());
      const ExposureResult beside = run_ok(fresh, both, pool);
      ASSERT_TRUE(beside.sensitivities);
      ASSERT_EQ(beside.cubes.size(), 2u);
      expect_as_alone(beside, s_only, "S");
      expect_as_alone(beside, other_only, c.name);

      // A quote's sensitivity sums the sets' own.
      const std::set<std::string> names = {"S", c.name};
      const auto summed = quote_sensitivities(beside, names);
      const auto from_s = quote_sensitivities(s_only, names), from_other = quote_sensitivities(other_only, names);
      std::set<std::string> labels;
      for (const auto* part : {&from_s, &from_other}) {
        for (const auto& entry : *part) labels.insert(entry.first);
      }
      ASSERT_EQ(summed.size(), labels.size());
      EXPECT_TRUE(summed.contains("SOFR.5Y"));
      for (const std::string& label : labels) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(summed.contains(label));
        const double a = from_s.contains(label) ? from_s.at(label) : 0.0;
        const double b = from_other.contains(label) ? from_other.at(label) : 0.0;
        EXPECT_NEAR(summed.at(label), a + b, 1e-12 * (std::abs(a) + std::abs(b)));
      }
    }
  }
}

// Sets with nothing to simulate, in a run of nothing else: a set without
// claims on the evaluation date and a year later, a paid one on the
// evaluation date alone, all zero.
TEST(XvaSetsAlone, SetsWithoutClaimsLeftValueToZeroOnTheirOwnDates) {
  XvaEngine engine = usd_engine(sloping_zeros(), 0.01, 64);
  Sets sets;
  sets.emplace("E", NettingSet::with_csa_terms({}, usd_csa()));
  sets.emplace("P", NettingSet::with_csa_terms(paid_claims(), usd_csa()));
  auto pool = parallel::WorkerPool::create(2);
  ASSERT_TRUE(pool);
  const ExposureResult result = run_ok(engine, sets, pool->get());
  ASSERT_EQ(result.cubes.size(), 2u);
  const std::map<std::string, std::vector<Date>> dates = {
      {"E", {kEval, kEval + time::Period{12, time::TimeUnit::Months}}}, {"P", {kEval}}};
  for (const auto& [set, expected] : dates) {
    SCOPED_TRACE(set);
    const NpvCube* cube = cube_of(result, set);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->dates, expected);
    EXPECT_EQ(figure(result, set, "CVA"), 0.0);
    EXPECT_EQ(figure(result, set, "FVA"), 0.0);
    const auto plain = cube->forward_profiles();
    const std::vector<double> zeros(expected.size(), 0.0);
    EXPECT_EQ(plain.epe, zeros);
    EXPECT_EQ(plain.ene, zeros);
    EXPECT_EQ(plain.ee, zeros);
  }
  ASSERT_TRUE(result.sensitivities);
  for (const auto& [label, value] : *result.sensitivities) EXPECT_EQ(value, 0.0) << label;
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
