// Each netting set valued as if alone: beside any other set (longer, in
// another currency, without claims, margined, paid) a set's figures,
// profiles, cube and own sensitivities are those of its run alone on any
// number of workers, and a quote's sensitivity is the sum over the sets.
// The plain profile is the discounted one in each date's money, and a
// swap's against the Jamshidian swaption on what is left of it.
#include <fmt/format.h>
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
#include "testing/statistics.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using core::Side;
using currencies::Currency;
using jorvane::testing::kEstr;
using jorvane::testing::kEurColl;
using jorvane::testing::kEval;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using time::Date;
using time::DayCounter;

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

TEST(XvaSetsAlone, EachSetIsValuedAsAloneBesideAnyOtherOnOneTwoAndEightWorkers) {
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
  auto two = parallel::WorkerPool::create(2);
  auto eight = parallel::WorkerPool::create(8);
  ASSERT_TRUE(one && two && eight);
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

    for (parallel::WorkerPool* pool : {one->get(), two->get(), eight->get()}) {
      SCOPED_TRACE(fmt::format("{} workers", pool->size()));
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

// P(0, t) on the base curve the engine simulates.
std::vector<double> base_discount_factors(const XvaEngine& engine, const std::vector<Date>& dates) {
  const auto curve = engine.simulated_curve(engine.base_index)->snapshot.build_plain_curve(engine.day_counter);
  EXPECT_TRUE(curve);
  std::vector<double> out;
  for (const Date d : dates) out.push_back(*curve->discount_factor(d));
  return out;
}

TEST(XvaSetsAlone, PlainProfileIsTheDiscountedOneOverTheBaseDiscountFactor) {
  XvaEngine engine = usd_engine(sloping_zeros(), 0.01, 256);
  engine.sensitivities = false;
  Sets sets;
  sets.emplace("M", NettingSet::with_csa_terms(swap_claims(7, 0.03, true, 2 * kNotional), margined_csa()));
  sets.emplace("S", NettingSet::with_csa_terms(swap_claims(4, 0.031, false, kNotional), usd_csa()));
  const ExposureResult result = run_ok(engine, sets, nullptr);
  ASSERT_EQ(result.cubes.size(), 2u);
  for (const NpvCube& cube : result.cubes) {
    SCOPED_TRACE(cube.netting_set);
    ASSERT_TRUE(cube.discounted);
    const std::vector<double> p = base_discount_factors(engine, cube.dates);
    const NpvCube::Profiles plain = cube.forward_profiles();
    const auto columns = {std::pair{&plain.epe, &cube.discounted->epe}, std::pair{&plain.ene, &cube.discounted->ene},
                          std::pair{&plain.ee, &cube.discounted->ee}};
    for (const auto& [forward, discounted] : columns) {
      ASSERT_EQ(forward->size(), cube.dates.size());
      ASSERT_EQ(discounted->size(), cube.dates.size());
      for (std::size_t i = 0; i < cube.dates.size(); ++i) {
        const double expected = (*discounted)[i] / p[i];
        EXPECT_NEAR((*forward)[i], expected, 1e-14 * std::abs(expected)) << cube.dates[i].to_string();
      }
    }
  }
  // Under margin the profile is that of the margined exposures, not of the
  // cube's values before margin.
  const NpvCube& margined = *cube_of(result, "M");
  EXPECT_LT(margined.forward_profiles().epe[3], 0.5 * margined.exposure_profiles().epe[3]);
}

// The LGM of the run with constant sigma and lambda, unshifted: a bond
// seen at t is P(t, T | x) = P(0, T) / P(0, t) exp(-(H_T - H_t) x
// - (H_T^2 - H_t^2) zeta_t / 2).
struct ClosedFormLgm {
  double lambda;
  double sigma;
  [[nodiscard]] double H(double t) const { return (1.0 - std::exp(-lambda * t)) / lambda; }
  [[nodiscard]] double zeta(double t) const {
    return sigma * sigma * (std::exp(2.0 * lambda * t) - 1.0) / (2.0 * lambda);
  }
  // P(t, T | x) as weight exp(-slope x).
  struct Bond {
    double weight;
    double slope;
    [[nodiscard]] double at(double x) const { return weight * std::exp(-slope * x); }
  };
  [[nodiscard]] Bond bond(double t, double p_t, double big_t, double p_big_t) const {
    const double h_t = H(t), h_big = H(big_t);
    return {p_big_t / p_t * std::exp(-0.5 * (h_big * h_big - h_t * h_t) * zeta(t)), h_big - h_t};
  }
};

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// What is left at a grid date t of a payer swap on one curve: a notional
// times 1 - sum c_j P(t, T_j | x), c_j the fixed coupons and 1 at the end.
struct RemainingSwap {
  double t = 0.0;
  double p_t = 0.0;
  std::vector<double> factors, coupons;  // P(0, T_j), c_j
  std::vector<ClosedFormLgm::Bond> bonds;

  [[nodiscard]] double value(double x) const {
    double sum = 0.0;
    for (std::size_t j = 0; j < bonds.size(); ++j) sum += coupons[j] * bonds[j].at(x);
    return kNotional * (1.0 - sum);
  }
  // The state at which it is worth v. It rises with x and bends down, so
  // that Newton's steps close in on the root from below after the first.
  [[nodiscard]] double state_of(double v) const {
    double x = 0.0;
    for (int k = 0; k < 100; ++k) {
      double slope = 0.0;
      for (std::size_t j = 0; j < bonds.size(); ++j) slope += coupons[j] * bonds[j].slope * bonds[j].at(x);
      const double step = (value(x) - v) / (kNotional * slope);
      x -= step;
      if (std::abs(step) <= 1e-16) break;
    }
    return x;
  }
  // Today's payer and receiver swaptions on it: puts and calls on the
  // coupon bond struck at 1, each bond struck at its value at x*.
  [[nodiscard]] std::pair<double, double> swaptions(const ClosedFormLgm& m) const {
    const double x_star = state_of(0.0);
    const double sd = std::sqrt(m.zeta(t));
    double payer = 0.0, receiver = 0.0;
    for (std::size_t j = 0; j < bonds.size(); ++j) {
      const double strike = bonds[j].at(x_star);
      const double vol = bonds[j].slope * sd;
      const double d1 = std::log(factors[j] / (strike * p_t)) / vol + 0.5 * vol, d2 = d1 - vol;
      payer += coupons[j] * (strike * p_t * normal_cdf(-d2) - factors[j] * normal_cdf(-d1));
      receiver += coupons[j] * (factors[j] * normal_cdf(d1) - strike * p_t * normal_cdf(d2));
    }
    return {kNotional * payer, kNotional * receiver};
  }
};

// Mean and standard error over the paths.
struct Estimate {
  double mean = 0.0;
  double se = 0.0;
};

Estimate estimate(const std::vector<double>& samples) {
  const double n = static_cast<double>(samples.size());
  double m1 = 0.0, m2 = 0.0;
  for (const double s : samples) {
    m1 += s / n;
    m2 += s * s / n;
  }
  return {m1, std::sqrt(std::max(m2 - m1 * m1, 0.0) / n)};
}

// Annual claims paid at the periods' ends, so that the grid dates are the
// swap's period boundaries and what is left at each is a function of x_t.
TEST(XvaSetsAlone, PlainProfileOfAParSwapIsTheJamshidianSwaptionInEachDatesMoney) {
  const std::size_t paths = statistical_size(1024, 64);
  const ClosedFormLgm lgm{0.03, 0.01};
  XvaEngine engine = usd_engine(sloping_zeros(), lgm.sigma, paths, lgm.lambda);
  engine.sensitivities = false;
  const auto curve = *engine.simulated_curve(engine.base_index)->snapshot.build_plain_curve(engine.day_counter);
  const auto df = [&](Date d) { return *curve.discount_factor(d); };
  const DayCounter axis(DayCounter::Actual365), accrual(DayCounter::Actual360);
  const auto time_of = [&](Date d) { return axis.year_fraction(kEval, d); };
  constexpr int years = 10;
  double annuity = 0.0;
  for (int k = 1; k <= years; ++k) {
    annuity += accrual.year_fraction(years_after_eval(k - 1), years_after_eval(k)) * df(years_after_eval(k));
  }
  const double par = (1.0 - df(years_after_eval(years))) / annuity;
  Sets sets;
  sets.emplace("S", NettingSet::with_csa_terms(swap_claims(years, par, true, kNotional), usd_csa()));
  const ExposureResult result = run_ok(engine, sets, nullptr);
  ASSERT_EQ(result.cubes.size(), 1u);
  const NpvCube& cube = result.cubes[0];
  ASSERT_EQ(cube.dates.size(), static_cast<std::size_t>(years + 1));
  ASSERT_EQ(cube.values.size(), paths);
  ASSERT_TRUE(cube.discounted);
  const NpvCube::Profiles plain = cube.forward_profiles();
  EXPECT_NEAR(plain.ee[0], 0.0, 1e-9 * kNotional);  // at par
  EXPECT_EQ(plain.epe.back(), 0.0);

  // The paths' numeraire is the bond to the set's last date T*: a path's
  // deflator at t is P(0, T*) / P(t, T* | x).
  const Date last = cube.dates.back();
  for (std::size_t i = 1; i + 1 < cube.dates.size(); ++i) {
    const Date date = cube.dates[i];
    SCOPED_TRACE(date.to_string());
    ASSERT_EQ(date, years_after_eval(static_cast<int>(i)));
    RemainingSwap left;
    left.t = time_of(date);
    left.p_t = df(date);
    for (int k = static_cast<int>(i) + 1; k <= years; ++k) {
      const Date end = years_after_eval(k);
      left.factors.push_back(df(end));
      left.coupons.push_back(par * accrual.year_fraction(years_after_eval(k - 1), end) + (k == years ? 1.0 : 0.0));
      left.bonds.push_back(lgm.bond(left.t, left.p_t, time_of(end), df(end)));
    }
    const ClosedFormLgm::Bond numeraire_bond = lgm.bond(left.t, left.p_t, time_of(last), df(last));
    // In each date's money, path by path, from the state its swap value gives.
    std::vector<double> positive, negative;
    for (const auto& row : cube.values) {
      const double v = row[i];
      const double deflator = df(last) / numeraire_bond.at(left.state_of(v));
      positive.push_back(std::max(v, 0.0) * deflator / left.p_t);
      negative.push_back(std::min(v, 0.0) * deflator / left.p_t);
    }
    const Estimate epe = estimate(positive), ene = estimate(negative);
    // What the discounted profile averages, so that the errors are its own.
    EXPECT_NEAR(epe.mean * left.p_t, cube.discounted->epe[i], 1e-12 * epe.mean);
    EXPECT_NEAR(ene.mean * left.p_t, cube.discounted->ene[i], -1e-12 * ene.mean);

    const auto [payer, receiver] = left.swaptions(lgm);
    EXPECT_NEAR(plain.epe[i], payer / left.p_t, statistical_bound(3.0 * epe.se));
    EXPECT_NEAR(plain.ene[i], -receiver / left.p_t, statistical_bound(3.0 * ene.se));
    EXPECT_GT(epe.se, 0.0);
    EXPECT_LT(epe.se, statistical_bound(0.1 * payer / left.p_t));
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
