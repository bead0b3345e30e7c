/*
 * Draws paths of an LGM market model and checks the answers against closed forms, against one
 * another, and across the ways of computing them. A test builds a world of curves and components,
 * sets evaluation dates, requests and, where it wants a compact layout, one date per request, and
 * then calls generate_path or the visitors. Monte Carlo tests average a deflated payoff over
 * antithetic pairs and compare it with today's price from the curve; tests with zero volatility
 * compare single answers with curve ratios. The last tests run one model off the tape, on it, and
 * from a layout kept on it, and compare bit patterns. The tape is shared by the tests, so those
 * that record on it rewind it before they end.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "models/lgm/detail/finiteness.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "models/lgm/lgmmarketmodel_testing.hpp"
#include "models/lgm/lgmpathcontext.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "testing/statistics.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::core::marketdatahandling::ForwardRateRequest;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::PathResponses;
using jorvane::core::marketdatahandling::SimulationRequest;
using jorvane::core::marketdatahandling::SimulationResponse;
using jorvane::core::marketdatahandling::SpotRequest;
using jorvane::currencies::Currency;
using jorvane::indices::FxPair;
using jorvane::indices::MarketIndex;
using jorvane::models::lgm::LgmEquityModel;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmMarketModel;
using jorvane::models::lgm::LgmPathContext;
using jorvane::models::lgm::LgmRateModel;
using jorvane::models::lgm::testing::market_model_date;
using jorvane::models::lgm::testing::market_model_discount;
using jorvane::models::lgm::testing::market_model_rate;
using jorvane::models::lgm::testing::market_model_usd;
using jorvane::models::lgm::testing::market_model_value;
using jorvane::models::lgm::testing::MarketModelCurve;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using jorvane::time::Date;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::DayCounter;
using jorvane::utils::ErrorKind;
using Kind = MarketIndex::Kind;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// 65,536 and 1,024 are both even, and so are their halves, so path_mean leaves no path without its
// antithetic partner.
const std::size_t kMcPaths = statistical_size(std::size_t{1} << 16, 1024);

// Dates every `step` years up to and including `end`.
std::vector<Date> path_grid(double step, double end) {
  // `step` must be positive, since a step of 0 would never pass `end`; DeflatedBondsAreMartingales
  // takes a single date instead when its step is 0. The origin is not in the list, because the
  // model puts time 0 in front of its times itself.
  std::vector<Date> dates;
  // The 1e-9 keeps the last date when `step * i` rounds to just above `end`. A step of 0.25 to
  // 10.0 gives i = 1 to 40, so 40 dates.
  for (int i = 1; step * i <= end + 1e-9; ++i) dates.push_back(market_model_date(step * i));
  return dates;
}

// The mean of `sample` over the paths and its standard error, from the
// means of antithetic pairs.
template <class F>
std::pair<double, double> path_mean(const LgmMarketModel& model, F sample, std::size_t paths = kMcPaths) {
  double sum = 0.0;
  double sum_sq = 0.0;
  // An odd last path is dropped. At least two pairs are needed, since the variance below divides
  // by pairs - 1.
  const std::size_t pairs = paths / 2;
  for (std::size_t p = 0; p < pairs; ++p) {
    const auto a = model.generate_path(2 * p);
    const auto b = model.generate_path(2 * p + 1);
    EXPECT_TRUE(a && b);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed path ends the
    // loop with zeros. A caller that checks for a standard error above 0 then fails as well.
    if (!a || !b) return {0.0, 0.0};
    // The two paths of a pair mirror each other and are not independent, so the pair's average
    // counts as one observation. Treating them as two would give a wrong standard error.
    const double v = 0.5 * (sample(*a) + sample(*b));
    sum += v;
    sum_sq += v * v;
  }
  const double mean = sum / pairs;
  // The factor pairs / (pairs - 1) makes this the unbiased sample variance. For pair means 1 and
  // 3: mean 2, mean square 5, (5 - 4) * 2 / 1 = 2, and a standard error of sqrt(2 / 2) = 1.
  const double variance = (sum_sq / pairs - mean * mean) * pairs / (pairs - 1);
  // When the samples are all but equal, rounding can leave the variance slightly below 0; the max
  // keeps the square root from giving a NaN.
  return {mean, std::sqrt(std::max(variance, 0.0) / pairs)};
}

// Reads the first answer of the last date, so the bond has to be the first request answered there
// and must be present along with its numeraire. The mean of this ratio is the bond's price today,
// which is what callers compare it with.
double deflated_discount(const PathResponses& path) {
  const auto& last = path.back().front();
  return market_model_value(last.discount) / market_model_value(last.numeraire);
}

// Paths 2p and 2p + 1 use the same draws with opposite signs, so their states must sum to zero,
// while the next pair must differ. The states are recovered from bond prices because a path
// returns market data and not the state itself.
TEST(LgmMarketModelPath, PathNumbersAreAntitheticPairsInBlocks) {
  const MarketModelCurve curve(Dual(0.03), Dual(0.0005));
  LgmMarketModel model = market_model_usd();
  model.add_curve_model(Kind::SOFR, market_model_rate(curve, 0.03, 0.01));
  model.set_evaluation_dates({market_model_date(1.0), market_model_date(2.0)});
  model.set_requests({market_model_discount(Kind::SOFR, market_model_date(5.0))});
  const auto& rate = *model.rate_model(Kind::SOFR);
  // The state x of a date, read back from its 5Y bond.
  const auto state = [&](const PathResponses& path, std::size_t k) {
    // times()[0] is the origin, so evaluation date k sits at k + 1.
    const double t = model.times()[k + 1];
    const double big_t = model.year_fraction(market_model_date(5.0));
    const double h = rate.H(t).value();
    const double h_big = rate.H(big_t).value();
    // The bond formula is ln(P(t,T) p(t) / p(T)) = -(H(T) - H(t)) x - 0.5 (H(T)^2 - H(t)^2)
    // zeta(t); the return line solves it for x. It divides by H(T) - H(t), so the maturity must
    // lie after the date, as 5Y does for 1Y and 2Y.
    const double log_ratio = std::log(market_model_value(path[k].front().discount) * curve.p(t) / curve.p(big_t));
    return -(log_ratio + 0.5 * (h_big * h_big - h * h) * rate.zeta(t).value()) / (h_big - h);
  };
  const auto p0 = *model.generate_path(0);
  const auto p1 = *model.generate_path(1);
  const auto p2 = *model.generate_path(2);
  for (std::size_t k = 0; k < 2; ++k) {
    // A state of zero would satisfy the mirror check below without showing anything, hence the
    // lower bound.
    EXPECT_GT(std::fabs(state(p0, k)), 1e-6);
    EXPECT_NEAR(state(p0, k) + state(p1, k), 0.0, 1e-12);
    EXPECT_GT(std::fabs(state(p0, k) - state(p2, k)), 1e-6);
  }
  // Path 131,072 is sample 0 of block 1; paths beyond n_paths draw alike.
  const auto block = *LgmPathContext(model).generate_path(0, 1, 1.0);
  // 131,072 is 2 * 65,536: a block holds 65,536 samples and each sample gives two paths. The
  // number lies far beyond the default n_paths of 1,000, which does not limit what may be drawn.
  const auto p131072 = *model.generate_path(131072);
  const auto again = *model.generate_path(131072);
  for (std::size_t k = 0; k < 2; ++k) {
    // Exact equality is right here, because both calls must make the same draw and go through the
    // same arithmetic.
    EXPECT_EQ(state(p131072, k), state(block, k));
    EXPECT_EQ(state(p131072, k), state(again, k));
    EXPECT_GT(std::fabs(state(p131072, k) - state(p0, k)), 1e-6);
  }
}

// On the numeraire of the last date the deflated bonds vary far less than
// on the unshifted one (a standard error 1.5 times smaller at 1Y, 190 times
// at 30Y), so half the paths test them more finely than all of them did;
// each is answered on the last date only.
TEST(LgmMarketModelPath, DeflatedBondsAreMartingales) {
  const MarketModelCurve curve(Dual(0.03), Dual(0.0005));
  // A step of 0 jumps to the date in one move, 0.25 goes there in quarters. The mean must be the
  // same either way, so an error in the variance or drift of a step shows up between the two.
  for (const double step_years : {0.0, 0.25}) {
    for (const double t : {1.0, 5.0, 10.0, 30.0}) {
      LgmMarketModel model = market_model_usd();
      model.add_curve_model(Kind::SOFR, market_model_rate(curve, 0.03, 0.01));
      model.set_evaluation_dates(step_years > 0.0 ? path_grid(step_years, t) : std::vector{market_model_date(t)});
      const Date maturity = market_model_date(t + 5.0);
      model.set_requests({market_model_discount(Kind::SOFR, maturity)});
      // With as many dates as requests the layout becomes compact: the bond is answered at t and
      // the earlier dates of the grid have no answers to compute. deflated_discount then finds it
      // as the first answer of the last date.
      model.set_request_dates({market_model_date(t)});
      const auto [mean, se] = path_mean(model, deflated_discount, kMcPaths / 2);
      // The deflated bond's mean is its price today, p(T), whatever t and the grid are.
      const double expected = curve.p(model.year_fraction(maturity));
      EXPECT_LT(std::fabs(mean - expected), statistical_bound(3.0 * se)) << "t " << t << " step " << step_years;
      // Rejects a path that does not move, and also the zeros path_mean returns after a failed
      // path.
      EXPECT_GT(se, 0.0);
    }
  }
}

// Mean reversion of 50% or 100% makes the state's variance grow like
// exp(2 lambda t), 1e9 at 30 years and 1e86 at 100: every answer stays a
// number to 100 years, and the deflated bonds stay martingales.
TEST(LgmMarketModelPath, LargeMeanReversionToLongHorizons) {
  // With lambda 0.5 and sigma 0.01 the variance at 30Y is about sigma^2 / (2 lambda) * exp(2
  // lambda t) = 0.0001 * exp(30), or 1.07e9. The bond formula then combines huge exponents whose
  // difference is moderate, which is where an inf or a NaN could arise.
  const MarketModelCurve curve(Dual(0.03), Dual(0.0002));
  for (const auto& [lambda, horizon] : std::vector<std::pair<double, double>>{{0.5, 30.0}, {1.0, 100.0}}) {
    SCOPED_TRACE(::testing::Message() << "lambda " << lambda << " to " << horizon << "Y");
    LgmMarketModel model = market_model_usd();
    model.add_curve_model(Kind::SOFR, market_model_rate(curve, lambda, 0.01));
    model.set_evaluation_dates(path_grid(1.0, horizon));
    const Date maturity = market_model_date(horizon + 10.0);
    SimulationRequest forward;
    forward.forward_rate = ForwardRateRequest{Kind::SOFR, market_model_date(horizon), market_model_date(horizon),
                                              market_model_date(horizon + 0.25)};
    model.set_requests({market_model_discount(Kind::SOFR, maturity), forward});
    // No request dates are set yet, so both requests are answered on each yearly date, and the
    // numeraire and bond are checked along the way as well as at the horizon. The forward fixes at
    // the horizon and is read there.
    for (std::size_t p = 0; p < 8; ++p) {
      const auto path = model.generate_path(p);
      ASSERT_TRUE(path) << path.error().to_string();
      for (const auto& answers : *path) {
        ASSERT_TRUE(std::isfinite(market_model_value(answers[0].numeraire)));
        ASSERT_TRUE(std::isfinite(market_model_value(answers[0].discount)));
      }
      ASSERT_TRUE(std::isfinite(market_model_value(path->back()[1].forward_rate)));
    }
    // Two requests need two dates, since a shorter list would change nothing. From here the paths
    // of the mean answer at the horizon alone, with the bond still first.
    model.set_request_dates({market_model_date(horizon), market_model_date(horizon)});
    const auto [mean, se] = path_mean(model, deflated_discount, statistical_size(4096, 1024));
    EXPECT_NEAR(mean, curve.p(model.year_fraction(maturity)), statistical_bound(3.0 * se));
    EXPECT_GT(se, 0.0);
  }
}

// What a double cannot hold fails the path, naming the model, the date and
// the quantity: the variance at 100 years under a mean reversion of 500%
// (refused before the path, with the model's parameters), and a bond of an
// index with its own dynamics read on a factor whose shift is of another
// size (the unshifted model's state of -2e9 at 30 years).
TEST(LgmMarketModelPath, WhatCannotBeRepresentedFailsThePath) {
  const MarketModelCurve curve(Dual(0.03), Dual(0.0002));
  {
    // exp(2 * 5.0 * 100) is exp(1000), while a double overflows above about exp(709.8). At 1Y the
    // exponent is 10, so the error has to name the 100Y date and not the first one.
    LgmMarketModel model = market_model_usd();
    model.add_curve_model(Kind::SOFR, market_model_rate(curve, 5.0, 0.01));
    model.set_evaluation_dates({market_model_date(1.0), market_model_date(100.0)});
    model.set_requests({market_model_discount(Kind::SOFR, market_model_date(110.0))});
    const auto path = model.generate_path(0);
    ASSERT_FALSE(path);
    // A variance that overflows depends on the parameters and not on the draw, so its kind is
    // InvalidValue; the bond that overflows on a drawn path below gives Evaluation.
    EXPECT_EQ(path.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(path.error().message(), "LGM model of SOFR (lambda 5.0, sigma up to 0.01): zeta at " +
                                          market_model_date(100.0).to_string() + " is not finite");
  }
  // Without an FX component both indices read the domestic factor, whose state is sized by SOFR's
  // lambda of 0.5. ESTR turns that state into a bond with the H of its own lambda of 0.03, so the
  // exponent no longer cancels and the exponential overflows.
  LgmMarketModel model = market_model_usd();
  model.add_curve_model(Kind::SOFR, market_model_rate(curve, 0.5, 0.01));
  model.add_curve_model(Kind::ESTR, market_model_rate(curve, 0.03, 0.01));
  model.set_evaluation_dates({market_model_date(30.0)});
  // SOFR's bond comes first and passes, so the message must name ESTR, the index whose bond fails.
  model.set_requests({market_model_discount(Kind::SOFR, market_model_date(40.0)),
                      market_model_discount(Kind::ESTR, market_model_date(40.0))});
  const auto path = model.generate_path(0);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), ErrorKind::Evaluation);
  EXPECT_EQ(path.error().message(), "LGM model of ESTR: the discount factor to " +
                                        market_model_date(40.0).to_string() + " at " +
                                        market_model_date(30.0).to_string() + " is not finite");
}

// An answer fails on a value that is not a number and on a partial of its
// node that is not one: what the sweep would carry into a sensitivity.
TEST(LgmMarketModelPath, FinitenessReadsTheValueAndThePartials) {
  using jorvane::models::lgm::detail::Finiteness;
  using jorvane::models::lgm::detail::finiteness;
  EXPECT_EQ(finiteness(1.0), Finiteness::Finite);
  EXPECT_EQ(finiteness(std::nan("")), Finiteness::Value);
  // A constant has no node and so no partials to look at; the infinite value alone decides.
  EXPECT_EQ(finiteness(Dual::constant(HUGE_VAL)), Finiteness::Value);
  // Recording has to be on so that record_statement gives its result a node with the partials
  // passed in. Both statements below have the value 1.0, so the partial alone makes the
  // difference.
  Tape::start_recording_fwd();
  const Dual input(2.0);
  const double partials[] = {HUGE_VAL};
  const double finite[] = {3.0};
  EXPECT_EQ(finiteness(jorvane::ad::record_statement(1.0, {&input, 1}, partials)), Finiteness::Sensitivity);
  EXPECT_EQ(finiteness(jorvane::ad::record_statement(1.0, {&input, 1}, finite)), Finiteness::Finite);
  Tape::stop_recording_fwd();
  // Drops the nodes recorded here, so that a later test starts from an empty tape.
  Tape::rewind_to_init_fwd();
}

// A dollar model with curves for euro and yen, one mean reversion and one sigma for the three rate
// models, and one FX volatility for both currencies. FX spots are dollars per unit of foreign
// currency: 1.1 per euro and 1/150 per yen. `rho` applies to the euro; the yen is uncorrelated.
struct TwoCurrencyWorld {
  MarketModelCurve usd{Dual(0.03), Dual(0.0005)};
  MarketModelCurve eur{Dual(0.02), Dual(-0.0002)};
  MarketModelCurve jpy{Dual(0.005), Dual(0.0003)};
  LgmMarketModel model;

  TwoCurrencyWorld(double sigma, double fx_vol, double rho, DayCounter day_counter = DayCounter::Actual365,
                   bool with_jpy = true)
      : model(market_model_usd(day_counter)) {
    model.add_curve_model(Kind::SOFR, market_model_rate(usd, 0.03, sigma));
    model.add_curve_model(Kind::ESTR, market_model_rate(eur, 0.03, sigma));
    model.add_curve_model(Kind::TONAR, market_model_rate(jpy, 0.03, sigma));
    // The FX model reads the stored rate models of both currencies, so those must be added first.
    // EXPECT is used because ASSERT cannot return from a constructor.
    EXPECT_TRUE(model.add_fx_model(Currency::EUR, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                   *model.rate_model(Kind::ESTR), Dual(fx_vol),
                                                                   Dual(1.1), Dual(rho))));
    // Without the yen component TONAR keeps its rate model but brings no factor of its own, so
    // paths have fewer numbers to draw.
    if (!with_jpy) return;
    EXPECT_TRUE(model.add_fx_model(Currency::JPY, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                   *model.rate_model(Kind::TONAR), Dual(fx_vol),
                                                                   Dual(1.0 / 150.0), Dual(0.0))));
  }
};

// Without a quote currency the answer is against the model's base currency, here dollars per unit
// of `base`. With one it is the cross of two simulated rates.
SimulationRequest fx_request(Currency base, std::optional<Currency> quote = std::nullopt) {
  SimulationRequest request;
  request.fx = FxRequest{std::nullopt, base, quote};
  return request;
}

// A euro bond converted at the path's FX rate is a dollar asset, so its deflated mean is its
// dollar price today. This holds only if the FX drift takes the correlation with the domestic
// factor into account, hence three values of rho with one expected value.
TEST(LgmMarketModelPath, ConvertedForeignBondsAreMartingales) {
  for (const double rho : {-0.5, 0.0, 0.5}) {
    TwoCurrencyWorld w(0.01, 0.1, rho, DayCounter::Actual365, false);
    const Date maturity = market_model_date(15.0);
    w.model.set_evaluation_dates(path_grid(0.25, 10.0));
    SimulationRequest request = fx_request(Currency::EUR);
    // Puts the bond and the FX rate into one request, so that one response carries both, drawn
    // from the same state.
    request.discount = market_model_discount(Kind::ESTR, maturity).discount;
    w.model.set_requests({request});
    w.model.set_request_dates({market_model_date(10.0)});
    const auto [mean, se] = path_mean(w.model, [](const PathResponses& path) {
      const auto& last = path.back().front();
      return market_model_value(last.fx) * market_model_value(last.discount) / market_model_value(last.numeraire);
    });
    // 1.1 dollars per euro times the euro bond's price today; rho does not enter.
    const double expected = 1.1 * w.eur.p(15.0);
    EXPECT_LT(std::fabs(mean - expected), statistical_bound(3.0 * se)) << "rho " << rho;
  }
}

TEST(LgmMarketModelPath, QuietPathsFollowTheCurves) {
  for (const DayCounter axis : {DayCounter::Actual365, DayCounter::Actual360}) {
    // With sigma and the FX volatility at 0 the draws and rho have no effect, so path 7 stands for
    // any path and the answers must equal what the curves give, up to rounding.
    TwoCurrencyWorld w(0.0, 0.0, 0.3, axis);
    const std::vector<Date> dates = path_grid(0.25, 10.0);
    w.model.set_evaluation_dates(dates);
    SimulationRequest forward;
    // A SOFR coupon accrues Actual360 whatever the model's axis.
    forward.forward_rate = ForwardRateRequest{Kind::SOFR, market_model_date(12.0), market_model_date(12.0),
                                              market_model_date(12.5)};
    w.model.set_requests({fx_request(Currency::EUR), fx_request(Currency::EUR, Currency::JPY),
                          market_model_discount(Kind::ESTR, market_model_date(15.0)), forward});
    const auto path = *w.model.generate_path(7);
    const auto p = [&](const MarketModelCurve& c, Date d) { return c.p(w.model.year_fraction(d)); };
    for (std::size_t k = 0; k < dates.size(); ++k) {
      // Covered interest parity: the spot times the foreign discount factor over the domestic one.
      const double parity = 1.1 * p(w.eur, dates[k]) / p(w.usd, dates[k]);
      const double jpy = p(w.jpy, dates[k]) / p(w.usd, dates[k]) / 150.0;
      EXPECT_NEAR(market_model_value(path[k][0].fx), parity, 1e-12 * parity) << k;
      // The euro in yen is the quotient of the two dollar rates. At the start that is 1.1 /
      // (1/150) = 165.
      EXPECT_NEAR(market_model_value(path[k][1].fx), parity / jpy, 1e-12 * parity / jpy) << k;
      EXPECT_NEAR(market_model_value(path[k][2].discount), p(w.eur, market_model_date(15.0)) / p(w.eur, dates[k]),
                  1e-14);
      EXPECT_NEAR(market_model_value(path[k][0].numeraire), 1.0 / p(w.usd, dates[k]), 1e-13);
      // The index's own day count must set the accrual. For 183 days that is 183/360 = 0.5083,
      // while the Actual365 axis would give 0.5014, so a mix-up misses the tolerance by far.
      const double accrual = DayCounter(DayCounter::Actual360).year_fraction(market_model_date(12.0),
                                                                              market_model_date(12.5));
      // Rate times accrual is p(start) / p(end) - 1. Without volatility it is the same on each
      // evaluation date.
      EXPECT_NEAR(market_model_value(path[k][3].forward_rate) * accrual,
                  p(w.usd, market_model_date(12.0)) / p(w.usd, market_model_date(12.5)) - 1.0, 1e-14);
    }
  }
}

TEST(LgmMarketModelPath, AnswerCases) {
  // No volatility, so the answers below are known numbers and what is tested is which part is
  // answered, and from which date.
  TwoCurrencyWorld w(0.0, 0.0, 0.0);
  const Date d1 = market_model_date(1.0);
  const Date d2 = market_model_date(2.0);
  const auto eurusd = MarketIndex::fx(*FxPair::make(Currency::EUR, Currency::USD));
  // Names the currency whose FX component supplies the spots of this pair.
  w.model.set_spot_currency(eurusd, Currency::EUR);
  ASSERT_TRUE(w.model.add_equity_model(
      "ABC", LgmEquityModel<Dual>(*w.model.rate_model(Kind::SOFR), Dual(0.0), Dual(100.0), Dual(0.01), Dual(0.0))));
  // The reference date first (no step), then out of order: the step back
  // to 1Y moves nothing.
  w.model.set_evaluation_dates({w.model.reference_date(), d2, d1});
  SimulationRequest expired = market_model_discount(Kind::SOFR, market_model_date(5.0));
  expired.request_date = d2;
  SimulationRequest instantaneous;
  instantaneous.forward_rate = ForwardRateRequest{Kind::SOFR, market_model_date(3.0), std::nullopt, std::nullopt};
  SimulationRequest spot_before;
  spot_before.spot = SpotRequest{eurusd, Date(2024, 6, 1)};
  SimulationRequest spot_after;
  spot_after.spot = SpotRequest{eurusd, market_model_date(9.0)};
  SimulationRequest equity_spot;
  equity_spot.spot = SpotRequest{MarketIndex::equity("ABC"), d2};
  // The answers are read by position below: 0 expired, 1 discount to 1Y, 2 FX of the base
  // currency, 3 an index with no rate model, 4 instantaneous forward, 5 spot dated before the
  // grid, 6 spot dated after it, 7 equity.
  w.model.set_requests({expired, market_model_discount(Kind::SOFR, d1), fx_request(Currency::USD),
                        market_model_discount(Kind::SONIA, d2), instantaneous, spot_before, spot_after, equity_spot});
  const auto path = *w.model.generate_path(3);
  ASSERT_EQ(path.size(), 3u);
  // The FX rate the curves imply for 2Y, by parity as in QuietPathsFollowTheCurves.
  const double x2 = 1.1 * w.eur.p(2.0) / w.usd.p(2.0);
  // Date 0: the start state.
  EXPECT_EQ(market_model_value(path[0][0].numeraire), 1.0);
  EXPECT_EQ(market_model_value(path[0][5].spot), 1.1);
  // Expired on its request date, with no numeraire either; live before.
  EXPECT_TRUE(path[0][0].discount);
  // path[2] is the 1Y date. It comes after 2Y in the grid but lies before the request date, so the
  // request is live: expiry compares dates and not positions.
  EXPECT_TRUE(path[2][0].discount);
  const auto& e = path[1][0];
  // An expired request keeps its place in the answers, with each part empty, so the positions of
  // the others do not shift.
  EXPECT_FALSE(e.discount || e.numeraire || e.fx || e.forward_rate || e.spot);
  // A discount dated on or before the date is 1; the base currency is 1.
  EXPECT_EQ(market_model_value(path[1][1].discount), 1.0);
  EXPECT_EQ(market_model_value(path[1][2].fx), 1.0);
  // An index without a rate model leaves its part absent.
  EXPECT_FALSE(path[1][3].discount);
  // The numeraire does not depend on the index asked for, so it is there although the discount is
  // not.
  EXPECT_TRUE(path[1][3].numeraire);
  // Without a period, the instantaneous forward at the fixing date.
  EXPECT_NEAR(market_model_value(path[1][4].forward_rate), w.usd.forward(3.0), 1e-8);
  // Spots: before every date, the date answered; after them, the last
  // date's; equities by name. The skipped step keeps the 2Y spots.
  EXPECT_NEAR(market_model_value(path[1][5].spot), x2, 1e-14);
  // The grid steps back from 2Y to 1Y here. That step has no length to move over, so the 1Y date
  // repeats the 2Y spot and not the curve's 1Y value.
  EXPECT_NEAR(market_model_value(path[2][5].spot), x2, 1e-14);
  EXPECT_NEAR(market_model_value(path[1][6].spot), x2, 1e-14);
  // Read on the first date but dated 9Y, so the answer comes from the end of the path. Such a
  // request means that the whole path has to be drawn before the first date is answered.
  EXPECT_NEAR(market_model_value(path[0][6].spot), x2, 1e-14);
  // The equity grows at the dollar rate less its dividend yield: 100 * exp(-0.01 * 2) / p(2Y),
  // read on date 0 because the request is dated 2Y.
  EXPECT_NEAR(market_model_value(path[0][7].spot), 100.0 * std::exp(-0.01 * 2.0) / w.usd.p(2.0), 1e-11);
}

TEST(LgmMarketModelPath, CurvesMoveOnTheirCurrencysFactorOrTheirDrivers) {
  TwoCurrencyWorld w(0.01, 0.1, 0.0);
  // EURIBOR3m on the ESTR curve: a EUR curve moves on the EUR factor, so it
  // answers as ESTR does; driven by SOFR it moves on the domestic factor
  // and does not.
  w.model.add_curve_model(Kind::EURIBOR3m, market_model_rate(w.eur, 0.03, 0.01));
  w.model.set_evaluation_dates({market_model_date(3.0)});
  const Date maturity = market_model_date(8.0);
  w.model.set_requests({market_model_discount(Kind::ESTR, maturity), market_model_discount(Kind::EURIBOR3m, maturity)});
  const auto own_currency = *w.model.generate_path(5);
  // Same curve, lambda, sigma and factor, hence the same bond exactly.
  EXPECT_EQ(own_currency[0][0].discount->value(), own_currency[0][1].discount->value());
  // Set after the requests, so the model must route them again; otherwise the second path would
  // still read the euro factor.
  w.model.set_driver(Kind::EURIBOR3m, Kind::SOFR);
  const auto driven = *w.model.generate_path(5);
  EXPECT_GT(std::fabs(driven[0][0].discount->value() - driven[0][1].discount->value()), 1e-6);
}

TEST(LgmMarketModelPath, Failures) {
  TwoCurrencyWorld w(0.01, 0.1, 0.0);
  w.model.set_evaluation_dates({market_model_date(1.0)});
  w.model.set_requests({fx_request(Currency::GBP)});
  const auto unsimulated = w.model.generate_path(0);
  ASSERT_FALSE(unsimulated);
  EXPECT_EQ(unsimulated.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(unsimulated.error().message(), "FX rate for GBP is not simulated");
  // The quote currency has to be simulated too; EUR alone does not answer the cross.
  w.model.set_requests({fx_request(Currency::EUR, Currency::GBP)});
  EXPECT_FALSE(w.model.generate_path(0));

  // An FX currency without a rate index fails on a step that moves.
  ASSERT_TRUE(w.model.add_fx_model(Currency::GBP, LgmFxModel<Dual>(*w.model.rate_model(Kind::SOFR),
                                                                   *w.model.rate_model(Kind::ESTR), Dual(0.1),
                                                                   Dual(1.3), Dual(0.0))));
  // On the reference date alone there is no step to move over, so the GBP component's lack of a
  // rate index does not matter and the EUR/GBP cross is answered from the two spots.
  w.model.set_evaluation_dates({w.model.reference_date()});
  EXPECT_TRUE(w.model.generate_path(0));
  // One step of a year now needs the drift of GBP, which needs its rate index. The error names
  // that index, where the first failure above named an FX rate.
  w.model.set_evaluation_dates({market_model_date(1.0)});
  const auto no_index = w.model.generate_path(0);
  ASSERT_FALSE(no_index);
  EXPECT_EQ(no_index.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(no_index.error().message(), "Rate index for currency GBP");
}

// Off the tape a path is drawn in plain numbers; on it, in sensitivity
// numbers. Both must give the same answers to the last bit.
struct RoadWorld {
  MarketModelCurve usd{Dual(0.03), Dual(0.0005)};
  MarketModelCurve eur{Dual(0.02), Dual(-0.0002)};
  MarketModelCurve jpy{Dual(0.005), Dual(0.0003)};
  // Holds the pillar curve for as long as the world lives; set_pillars builds SOFR's rate model on
  // it.
  std::optional<DiscountTermStructure<Dual>> pillars;
  LgmMarketModel model = market_model_usd();

  // SOFR's model must have been added before this is called, since rate_model returns a pointer
  // that is dereferenced unchecked. The same holds for add_jpy.
  void add_eur(double rho) {
    model.add_curve_model(Kind::ESTR, market_model_rate(eur, 0.02, 0.008));
    EXPECT_TRUE(model.add_fx_model(Currency::EUR, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                   *model.rate_model(Kind::ESTR), Dual(0.11),
                                                                   Dual(1.1), Dual(rho))));
  }
  // SOFR on a log-linear curve of pillars to 15Y.
  void set_pillars(bool extrapolate) {
    // The first pillar is the reference date with factor 1, as a constant. The others lie on a
    // flat 3.1% rate, such as exp(-0.031 * 7) = 0.805 at 7Y. `extrapolate` decides what happens
    // beyond 15Y.
    std::vector<Date> dates{market_model_date(0.0)};
    std::vector<Dual> factors{Dual::constant(1.0)};
    for (const double years : {1.0, 3.0, 7.0, 15.0}) {
      dates.push_back(market_model_date(years));
      factors.push_back(Dual(std::exp(-0.031 * years)));
    }
    pillars = *DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                   jorvane::math::Interpolator::LogLinear, extrapolate);
    model.add_curve_model(Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(Dual(0.03), {{0.0, Dual(0.01)}}, *pillars));
  }
  void add_jpy() {
    model.add_curve_model(Kind::TONAR, market_model_rate(jpy, 0.01, 0.004));
    EXPECT_TRUE(model.add_fx_model(Currency::JPY, LgmFxModel<Dual>(*model.rate_model(Kind::SOFR),
                                                                   *model.rate_model(Kind::TONAR), Dual(0.09),
                                                                   Dual(1.0 / 150.0), Dual(-0.2))));
  }
};

// Leaving out both `start` and `end` asks for the instantaneous forward at `fixing`, as
// AnswerCases shows; otherwise the forward covers the period between them.
SimulationRequest forward_request(MarketIndex index, double fixing, std::optional<double> start,
                                  std::optional<double> end) {
  SimulationRequest request;
  const auto date = [](std::optional<double> years) -> std::optional<Date> {
    if (!years) return std::nullopt;
    return market_model_date(*years);
  };
  request.forward_rate = ForwardRateRequest{std::move(index), market_model_date(fixing), date(start), date(end)};
  return request;
}

SimulationRequest spot_request(MarketIndex index, double years) {
  SimulationRequest request;
  request.spot = SpotRequest{std::move(index), market_model_date(years)};
  return request;
}

// Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0 and lets two identical NaNs
// match. The part must be present.
std::uint64_t bits(const std::optional<Dual>& part) { return std::bit_cast<std::uint64_t>(part->value()); }

// The order of the arguments matters: the first list must come from off the tape, because each of
// its parts is required to have no node. The second may have nodes.
void expect_same_answers(const PathResponses& plain, const PathResponses& taped, std::size_t path) {
  ASSERT_EQ(plain.size(), taped.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    ASSERT_EQ(plain[k].size(), taped[k].size());
    for (std::size_t a = 0; a < plain[k].size(); ++a) {
      const auto& p = plain[k][a];
      const auto& t = taped[k][a];
      const auto same = [&](const std::optional<Dual>& x, const std::optional<Dual>& y, const char* part) {
        // ASSERT returns from the lambda alone, so the other parts and requests are still
        // compared.
        ASSERT_EQ(x.has_value(), y.has_value()) << part << " path " << path << " date " << k << " request " << a;
        if (!x) return;
        EXPECT_EQ(bits(x), bits(y)) << part << " path " << path << " date " << k << " request " << a;
        EXPECT_FALSE(x->has_node());
      };
      same(p.discount, t.discount, "discount");
      same(p.forward_rate, t.forward_rate, "forward");
      same(p.fx, t.fx, "fx");
      same(p.spot, t.spot, "spot");
      same(p.numeraire, t.numeraire, "numeraire");
    }
  }
}

// Path p date by date, listing on each date the requests of its layout
// that have not expired, last first, in pieces of two: the answers of the
// whole path `whole` at their places, bit for bit, whether the model
// streams the dates or draws the whole path first (its requests ask spots),
// and in plain numbers their values, each part present where it is.
void expect_listed_answers(const LgmMarketModel& model, std::size_t p, const PathResponses& whole) {
  jorvane::core::marketdatahandling::DateRequests listed;
  PathResponses expected(whole.size());
  for (std::size_t k = 0; k < whole.size(); ++k) {
    listed.add_date();
    const auto layout = model.request_layout(k);
    // Going last first makes the listed order differ from the layout's, so answers returned in
    // layout order would be noticed. The condition tests before it decrements, since an unsigned
    // index cannot go below 0.
    for (std::size_t a = layout.size(); a-- > 0;) {
      const auto& expires = model.expiries()[layout[a]];
      if (expires && *expires <= model.evaluation_dates()[k]) continue;
      // The listing takes request numbers, while `whole` is indexed by place in the layout. In a
      // compact layout {1, 2}, place 1 is request 2, so the two must not be swapped.
      listed.add(static_cast<std::uint32_t>(layout[a]));
      // With four live requests the pieces are {3, 2} and {1, 0}. An expired request skips its cut
      // as well, so a piece may then run on into the next pair.
      if (a % 2 == 0) listed.cut();
      expected[k].push_back(whole[k][a]);
    }
  }
  PathResponses answered;
  jorvane::core::marketdatahandling::PathBuffers buffers;
  const auto visited = model.visit_path(
      p, listed, buffers, [&](std::size_t k, std::span<const SimulationResponse> answers) -> jorvane::utils::Result<void> {
        // The visitor is called once or more per date and must not go back to an earlier one, or
        // the pieces appended below would land out of order.
        EXPECT_LE(answered.size(), k + 1);
        answered.resize(k + 1);
        answered[k].insert(answered[k].end(), answers.begin(), answers.end());
        return {};
      });
  ASSERT_TRUE(visited) << visited.error().to_string();
  expect_same_answers(expected, answered, p);

  PathResponses plain(whole.size());
  jorvane::core::marketdatahandling::PlainPathBuffers plain_buffers;
  const auto visited_plain = model.visit_plain_path(
      p, listed, plain_buffers,
      [&](std::size_t k,
          std::span<const jorvane::core::marketdatahandling::PlainResponse> answers) -> jorvane::utils::Result<void> {
        // Turns the plain numbers into constants without nodes, so that the same comparison serves
        // both visits.
        for (const auto& a : answers) plain[k].push_back(jorvane::core::marketdatahandling::constant_response(a));
        return {};
      });
  ASSERT_TRUE(visited_plain) << visited_plain.error().to_string();
  expect_same_answers(expected, plain, p);
  // The model answers in plain numbers itself, not through sensitivity ones.
  EXPECT_TRUE(plain_buffers.answered.date.empty() && plain_buffers.answered.rows.empty());
}

// An observation ahead of a date is its value seen from the date: a bond
// forward to it, the FX and equity spots forward to it, path by path as the
// path's own bonds give them; from the observation on, the plain answers.
// What the forwards are worth is their spots' worth at the observation.
TEST(LgmMarketModelPath, ObservationsAheadAreSeenAsForwards) {
  TwoCurrencyWorld w(0.01, 0.12, 0.3, DayCounter::Actual365, false);
  const double q = 0.015;
  ASSERT_TRUE(w.model.add_equity_model(
      "ABC", LgmEquityModel<Dual>(*w.model.rate_model(Kind::SOFR), Dual(0.25), Dual(100.0), Dual(q), Dual(-0.3))));
  const auto eurusd = MarketIndex::fx(*FxPair::make(Currency::EUR, Currency::USD));
  w.model.set_spot_currency(eurusd, Currency::EUR);
  const std::vector<Date> dates = path_grid(0.5, 4.0);
  const Date t = market_model_date(2.5), maturity = market_model_date(6.0);
  w.model.set_evaluation_dates(dates);
  // Requests 0 to 3 are observed at 2.5Y. The last one matures at 2Y, before its observation.
  std::vector<SimulationRequest> observed{market_model_discount(Kind::ESTR, maturity), fx_request(Currency::EUR),
                                          spot_request(MarketIndex::equity("ABC"), 2.5),
                                          market_model_discount(Kind::ESTR, market_model_date(2.0))};
  for (SimulationRequest& r : observed) r.observed_on = t;
  // The same parts unobserved, and the bonds to the observation.
  std::vector<SimulationRequest> requests = observed;
  // Copies 0 to 3 without the observation become requests 4 to 7. The two bonds to the observation
  // date follow as 8 (ESTR) and 9 (SOFR). The indices below rely on this order.
  for (const SimulationRequest& r : observed) {
    requests.push_back(r);
    requests.back().observed_on.reset();
  }
  // A spot dated before the grid is answered on the date it is read, while the copied 2.5Y date
  // would give the spot of 2.5Y on each date.
  requests[6].spot->date = market_model_date(0.0);  // read on its own date, as the plain spot does not
  requests.push_back(market_model_discount(Kind::ESTR, t));
  requests.push_back(market_model_discount(Kind::SOFR, t));
  w.model.set_requests(requests);
  const double years_t = w.model.year_fraction(t);
  for (const std::size_t p : {0u, 1u, 9u}) {
    const auto path = *w.model.generate_path(p);
    for (std::size_t k = 0; k < dates.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "path " << p << " date " << dates[k].to_string());
      const auto& a = path[k];
      const double v = market_model_value(a[4].discount);
      if (dates[k] < t) {
        const double p_eur = market_model_value(a[8].discount), p_usd = market_model_value(a[9].discount);
        // The forward price of the 6Y bond for 2.5Y is P(s, 6Y) / P(s, 2.5Y), both read on the
        // same date of the same path.
        EXPECT_NEAR(market_model_value(a[0].discount), v / p_eur, 1e-14);
        // Parity again, now with the path's own bonds in place of today's curves.
        EXPECT_NEAR(market_model_value(a[1].fx), market_model_value(a[5].fx) * p_eur / p_usd, 1e-13);
        // The growth from the date to the observation at the dollar rate, less dividends. From
        // 0.5Y to 2.5Y the dividend part is exp(-0.015 * 2) = 0.9704.
        const double carry = std::exp(-q * (years_t - w.model.times()[k + 1])) / p_usd;
        EXPECT_NEAR(market_model_value(a[2].spot), market_model_value(a[6].spot) * carry,
                    1e-12 * market_model_value(a[2].spot));
        EXPECT_EQ(market_model_value(a[3].discount), 1.0);  // a maturity before the observation
      } else {
        // At 2.5Y itself and after it the observation has no effect, so the plain answer must come
        // back exactly.
        EXPECT_EQ(market_model_value(a[0].discount), v);
        EXPECT_EQ(market_model_value(a[1].fx), market_model_value(a[5].fx));
      }
    }
  }
  // Worth, in today's money, what the observed spots are: FX S0 P_EUR(0, t),
  // equity S0 exp(-q t), seen from the first year.
  const std::size_t k = 1;
  ASSERT_EQ(dates[k], market_model_date(1.0));
  const std::size_t paths = statistical_size(8192, 256);
  const auto [fx, fx_se] = path_mean(
      w.model,
      [&](const PathResponses& path) {
        const auto& a = path[k];
        // Discounting the forward from the observation to the date with the SOFR bond and dividing
        // by the numeraire leaves the spot times the euro bond, whose mean is 1.1 * P_EUR(0,
        // 2.5Y).
        return market_model_value(a[1].fx) * market_model_value(a[9].discount) / market_model_value(a[1].numeraire);
      },
      paths);
  EXPECT_LT(std::fabs(fx - 1.1 * w.eur.p(years_t)), statistical_bound(3.0 * fx_se));
  const auto [equity, equity_se] = path_mean(
      w.model,
      [&](const PathResponses& path) {
        const auto& a = path[k];
        return market_model_value(a[2].spot) * market_model_value(a[9].discount) / market_model_value(a[2].numeraire);
      },
      paths);
  // About 100 * exp(-0.015 * 2.5) = 96.32. The rates cancel, and the dividends up to the
  // observation remain.
  EXPECT_LT(std::fabs(equity - 100.0 * std::exp(-q * years_t)), statistical_bound(3.0 * equity_se));
}

TEST(LgmMarketModelPath, PlainPathsMatchTheTapedOnesBitForBit) {
  const std::vector<Date> quarterly = path_grid(0.25, 5.0);
  const auto eurusd = MarketIndex::fx(*FxPair::make(Currency::EUR, Currency::USD));
  struct Case {
    std::string name;
    std::function<void(RoadWorld&)> set_up;
    // When set, path generation must fail both off and on the tape, with the same message.
    bool fails = false;
  };
  const std::vector<Case> cases{
      {"one currency, quarterly",
       [&](RoadWorld& w) {
         // Sigma steps from 0.01 to 0.014 at 2Y, in the middle of the grid, so steps on both sides
         // of the change are compared.
         w.model.add_curve_model(
             Kind::SOFR, *LgmRateModel<Dual>::new_piecewise(Dual(0.03), {{0.0, Dual(0.01)}, {2.0, Dual(0.014)}},
                                                            w.usd));
         w.model.set_evaluation_dates(quarterly);
         SimulationRequest expired = market_model_discount(Kind::SOFR, market_model_date(9.0));
         // Live up to 1.75Y and dropped from 2Y on, so the parts that are present change along the
         // path.
         expired.request_date = market_model_date(2.0);
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(7.0)),
                               forward_request(Kind::SOFR, 6.0, 6.0, 6.5), forward_request(Kind::SOFR, 3.0, {}, {}),
                               market_model_discount(Kind::SOFR, market_model_date(1.0)), expired});
       }},
      {"one currency, one date, no mean reversion",
       [&](RoadWorld& w) {
         // With a lambda this small 1 - exp(-lambda t) is 1e-12 at 10Y and keeps only about four
         // digits after cancellation, so the two roads agree to the last bit only if they handle
         // the limit in the same way.
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 1e-13, 0.01));
         w.model.set_evaluation_dates({market_model_date(10.0)});
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(15.0)),
                               forward_request(Kind::SOFR, 12.0, 12.0, 12.25)});
       }},
      {"two currencies",
       [&](RoadWorld& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
         w.add_eur(0.5);
         w.model.set_spot_currency(eurusd, Currency::EUR);
         w.model.set_evaluation_dates(quarterly);
         SimulationRequest foreign = fx_request(Currency::EUR);
         foreign.discount = market_model_discount(Kind::ESTR, market_model_date(8.0)).discount;
         w.model.set_requests({foreign, spot_request(eurusd, 2.6), forward_request(Kind::ESTR, 6.0, 6.0, 7.0),
                               fx_request(Currency::USD, Currency::EUR)});
       }},
      {"three currencies",
       [&](RoadWorld& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
         w.add_eur(-0.4);
         w.add_jpy();
         w.model.set_evaluation_dates(quarterly);
         w.model.set_requests({fx_request(Currency::EUR, Currency::JPY), fx_request(Currency::JPY),
                               market_model_discount(Kind::TONAR, market_model_date(6.0)),
                               market_model_discount(Kind::SOFR, market_model_date(6.0))});
       }},
      {"equity",
       [&](RoadWorld& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
         EXPECT_TRUE(w.model.add_equity_model(
             "ABC", LgmEquityModel<Dual>(*w.model.rate_model(Kind::SOFR), Dual(0.25), Dual(100.0), Dual(0.015),
                                         Dual(-0.3))));
         w.model.set_evaluation_dates(quarterly);
         // The grid ends at 5Y, so the second spot, dated 30Y, takes the value of the last date.
         w.model.set_requests({spot_request(MarketIndex::equity("ABC"), 3.0),
                               spot_request(MarketIndex::equity("ABC"), 30.0),
                               market_model_discount(Kind::SOFR, market_model_date(6.0))});
       }},
      {"observations ahead",
       [&](RoadWorld& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
         w.add_eur(0.3);
         w.model.set_spot_currency(eurusd, Currency::EUR);
         EXPECT_TRUE(w.model.add_equity_model("ABC", LgmEquityModel<Dual>(*w.model.rate_model(Kind::SOFR), Dual(0.25),
                                                                          Dual(100.0), Dual(0.015), Dual(-0.3))));
         w.model.set_evaluation_dates(quarterly);
         std::vector<SimulationRequest> requests{market_model_discount(Kind::ESTR, market_model_date(6.0)),
                                                 market_model_discount(Kind::SOFR, market_model_date(2.0)),
                                                 fx_request(Currency::EUR),
                                                 fx_request(Currency::USD, Currency::EUR),
                                                 spot_request(eurusd, 2.6),
                                                 spot_request(MarketIndex::equity("ABC"), 2.6),
                                                 forward_request(Kind::SOFR, 3.0, 3.0, 3.5)};
         // 2.6Y lies between grid dates: the ten from 0.25Y to 2.5Y see forwards and the ten from
         // 2.75Y see plain answers. The SOFR bond to 2Y matures before the observation.
         for (SimulationRequest& r : requests) r.observed_on = market_model_date(2.6);
         w.model.set_requests(requests);
       }},
      {"drivers",
       [&](RoadWorld& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
         w.add_eur(0.2);
         w.model.add_curve_model(Kind::EURIBOR3m, market_model_rate(w.eur, 0.05, 0.012));
         // Here the driver is the euro index whose factor the curve would use anyway, but
         // EURIBOR3m reads it with its own lambda of 0.05 and not ESTR's 0.02.
         w.model.set_driver(Kind::EURIBOR3m, Kind::ESTR);
         w.model.set_evaluation_dates(quarterly);
         w.model.set_requests({market_model_discount(Kind::EURIBOR3m, market_model_date(7.0)),
                               forward_request(Kind::EURIBOR3m, 5.5, 5.5, 5.75), fx_request(Currency::EUR)});
       }},
      {"compact dated requests",
       [&](RoadWorld& w) {
         w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
         w.add_eur(0.1);
         w.model.set_evaluation_dates(quarterly);
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(6.0)), fx_request(Currency::EUR),
                               market_model_discount(Kind::ESTR, market_model_date(9.0))});
         // Only the undated FX request is answered on most dates; it is joined by the SOFR bond at
         // 1Y and by the ESTR bond at 2.5Y, the tenth quarter.
         w.model.set_request_dates({market_model_date(1.0), std::nullopt, quarterly[9]});
         EXPECT_TRUE(w.model.uses_compact_dated_requests());
       }},
      {"pillar curve",
       [&](RoadWorld& w) {
         w.set_pillars(true);
         w.model.set_evaluation_dates(quarterly);
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(9.0)),
                               forward_request(Kind::SOFR, 5.0, 5.0, 5.5)});
       }},
      // Past its last pillar a bond is left absent, a forward fails the path.
      {"curve that stops",
       [&](RoadWorld& w) {
         w.set_pillars(false);
         w.model.set_evaluation_dates(quarterly);
         w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(16.0)),
                               market_model_discount(Kind::SOFR, market_model_date(9.0))});
         // Without this look at one path, two roads that both left out the 9Y bond would agree and
         // the case would still pass.
         const auto path = w.model.generate_path(0);
         ASSERT_TRUE(path);
         EXPECT_FALSE(path->front()[0].discount);
         EXPECT_TRUE(path->front()[1].discount);
       }},
      {"forward past the curve",
       [&](RoadWorld& w) {
         w.set_pillars(false);
         w.model.set_evaluation_dates(quarterly);
         w.model.set_requests({forward_request(Kind::SOFR, 14.0, 14.0, 16.0)});
       },
       true},
  };
  // Pairs from the start, and from the second block of the scrambling.
  std::vector<std::size_t> paths;
  for (std::size_t p = 0; p < 512; ++p) paths.push_back(p);
  // Four pairs from block 1, which starts at path 131,072.
  for (std::size_t p = 131072; p < 131080; ++p) paths.push_back(p);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoadWorld w;
    c.set_up(w);
    // Without a plain layout the first road would run in sensitivity numbers too, and the
    // comparison would prove nothing.
    ASSERT_TRUE(w.model.plain_layout());
    for (const std::size_t p : paths) {
      // The only difference between the two calls is whether the tape records; the model and the
      // path number are the same.
      const auto plain = w.model.generate_path(p);
      Tape::start_recording_fwd();
      const auto taped = w.model.generate_path(p);
      Tape::stop_recording_fwd();
      ASSERT_EQ(plain.has_value(), taped.has_value());
      ASSERT_NE(plain.has_value(), c.fails);
      if (!plain) {
        EXPECT_EQ(plain.error().message(), taped.error().message());
        continue;
      }
      // Shows that the second path was in fact recorded. It complements the check in
      // expect_same_answers that the first has no nodes.
      ASSERT_TRUE(taped->back().front().numeraire->has_node());
      expect_same_answers(*plain, *taped, p);
      expect_listed_answers(w.model, p, *plain);
      // The helpers' ASSERTs return from the helpers and not from this test, so without the break
      // one difference would be reported again for path after path.
      if (HasFailure()) break;
    }
    Tape::rewind_to_init_fwd();
    // The layout's numbers recorded once below the mark, each path rewound
    // to it: the third road, into one reused list.
    Tape::start_recording_fwd();
    // The order matters: the layout's numbers must be recorded before the mark is set, so that
    // rewinding to the mark drops a path's nodes and leaves those of the layout in place.
    w.model.keep_taped_layout();
    Tape::set_mark_fwd();
    ASSERT_NE(w.model.taped_layout(), nullptr);
    PathResponses kept;
    for (const std::size_t p : paths) {
      // Drops the previous path's nodes. The answers left in `kept` from that path must not be
      // used after this; generate_path_into overwrites them.
      Tape::rewind_to_mark_fwd();
      const auto plain_path = [&] {
        Tape::stop_recording_fwd();
        auto path = w.model.generate_path(p);
        // Recording is resumed and not started anew, so it goes on behind the kept layout. This
        // has to happen before the next path is drawn.
        jorvane::ad::TapeHolder<jorvane::ad::Fwd2>::current()->resume_recording();
        return path;
      }();
      const auto drawn = w.model.generate_path_into(p, kept);
      ASSERT_EQ(plain_path.has_value(), drawn.has_value());
      if (!plain_path) {
        EXPECT_EQ(plain_path.error().message(), drawn.error().message());
        continue;
      }
      expect_same_answers(*plain_path, kept, p);
      // The visitors now run with the tape recording and the layout kept, unlike the call in the
      // first loop.
      expect_listed_answers(w.model, p, *plain_path);
      if (HasFailure()) break;
    }
    Tape::rewind_to_init_fwd();
    EXPECT_EQ(w.model.taped_layout(), nullptr);  // released with the tape
    Tape::stop_recording_fwd();
  }
}

// The plain layout is made off the tape only, and only when every
// component's rate model is one the market model stores.
TEST(LgmMarketModelPath, PlainLayoutOffTheTapeOnly) {
  RoadWorld w;
  w.model.add_curve_model(Kind::SOFR, market_model_rate(w.usd, 0.03, 0.01));
  w.model.set_evaluation_dates({market_model_date(1.0)});
  EXPECT_TRUE(w.model.plain_layout());
  // The layout is made when the requests are set, so recording during that call is what counts. It
  // stays without plain numbers after recording stops, until the requests are set again.
  Tape::start_recording_fwd();
  w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(3.0))});
  Tape::stop_recording_fwd();
  EXPECT_FALSE(w.model.plain_layout());
  // Drawn off the tape but, for want of a plain layout, in sensitivity numbers: a combination the
  // test above does not reach.
  const auto sensitivity_road = w.model.generate_path(0);
  w.model.set_requests({market_model_discount(Kind::SOFR, market_model_date(3.0))});
  ASSERT_TRUE(w.model.plain_layout());
  const auto plain_road = w.model.generate_path(0);
  ASSERT_TRUE(sensitivity_road && plain_road);
  expect_same_answers(*plain_road, *sensitivity_road, 0);

  // Never passed to add_curve_model, so the FX component refers to a rate model that the market
  // model does not hold, and no plain layout can be made even though the tape is off.
  const auto unstored = market_model_rate(w.eur, 0.02, 0.01);
  ASSERT_TRUE(w.model.add_fx_model(Currency::EUR, LgmFxModel<Dual>(*w.model.rate_model(Kind::SOFR), unstored,
                                                                   Dual(0.1), Dual(1.1), Dual(0.0))));
  EXPECT_FALSE(w.model.plain_layout());
  Tape::rewind_to_init_fwd();
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
