// Scripted claims and option coupons in an XVA run, valued as of their own
// observations: each claim's expected exposure on the first date against
// its price (the script engine's, or the Hull-White closed form), and the
// discounted expected exposure of every claim against that price on every
// later date until it is paid, the martingale that any sound valuation on
// the paths keeps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "instruments/cashflows/payoffops.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "parallel/workerpool.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "scripting/scriptengine.hpp"
#include "testing/hull_white_forms.hpp"
#include "testing/statistics.hpp"
#include "xva/claims/scriptedpayoffpayment.hpp"
#include "xva/engine/internalmodelsetup.hpp"
#include "xva/exposure/exposureevaluator.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::xva::testing;
using ad::Dual;
using core::Side;
using instruments::PayoffOps;
using jorvane::testing::kEval;
using jorvane::testing::kSofr;
using jorvane::testing::statistical_bound;
using jorvane::testing::statistical_size;
using time::Date;
using time::DayCounter;

constexpr double kNotional = 1e6;
constexpr double kLambda = 0.03, kSigma = 0.01;

std::vector<double> rising_zeros() {
  std::vector<double> zeros;
  for (int k = 1; k <= 31; ++k) zeros.push_back(0.030 + 0.0007 * k);
  return zeros;
}

XvaEngine engine_on(time::Frequency frequency, std::uint64_t paths) {
  XvaEngine engine = usd_engine(rising_zeros(), kSigma, paths, kLambda);
  engine.frequency = frequency;
  engine.sensitivities = false;
  return engine;
}

double years(Date d) { return DayCounter(DayCounter::Actual365).year_fraction(kEval, d); }

// Each path's exposures as the aggregators see them, deflated to today.
class Recorder final : public PfeAggregatorFactory {
 public:
  struct Paths {
    std::mutex mutex;
    std::vector<std::vector<double>> rows;
  };
  explicit Recorder(std::shared_ptr<Paths> paths) : paths_(std::move(paths)) {}
  [[nodiscard]] std::string_view name() const override { return "recorder"; }
  [[nodiscard]] AggregatorBundle create_aggregator(Date, std::span<const Date>) const override {
    AggregatorBundle bundle;
    bundle.aggregator = std::make_unique<Recording>(paths_);
    return bundle;
  }

 private:
  class Recording final : public PfeAggregator {
   public:
    explicit Recording(std::shared_ptr<Paths> paths) : paths_(std::move(paths)) {}
    [[nodiscard]] std::string_view name() const override { return "recorder"; }
    [[nodiscard]] Dual aggregate_path(std::span<const Dual>, std::span<const Date>) const override {
      return Dual::constant(0.0);
    }
    [[nodiscard]] double aggregate_values(std::span<const double> exposures, std::span<const Date>) const override {
      const std::scoped_lock lock(paths_->mutex);
      paths_->rows.emplace_back(exposures.begin(), exposures.end());
      return 0.0;
    }

   private:
    std::shared_ptr<Paths> paths_;
  };
  std::shared_ptr<Paths> paths_;
};

// A set's discounted expected exposure by date, with its standard error
// over the paths.
struct Profile {
  std::vector<Date> dates;
  std::vector<double> mean, error;
  std::vector<std::vector<double>> paths;
};

Profile discounted_profile(XvaEngine& engine, std::vector<ContingentClaim> claims) {
  auto sets = one_set("S", std::move(claims), usd_csa());
  // The engine lays out the dates, the claims' requests and the numeraire's.
  auto prepared = engine.prepare(sets);
  EXPECT_TRUE(prepared) << prepared.error().to_string();
  if (!prepared) return {};
  PreparedSet& set = prepared->front();
  ExposureInputs& in = set.inputs;
  in.sensitivities = false;
  in.claims.emplace("S", set.set->claims);
  auto paths = std::make_shared<Recorder::Paths>();
  in.factories["S"].push_back(std::make_unique<Recorder>(paths));
  const InternalModelSetup setup(engine, set.requests);
  // One worker: the paths are recorded in their order.
  auto pool = parallel::WorkerPool::create(1);
  EXPECT_TRUE(pool);
  const auto result = evaluate_with_margin(in, setup, **pool);
  EXPECT_TRUE(result) << result.error().to_string();
  Profile profile{in.dates, {}, {}, std::move(paths->rows)};
  const auto n = static_cast<double>(profile.paths.size());
  for (std::size_t i = 0; i < in.dates.size(); ++i) {
    double sum = 0.0, squares = 0.0;
    for (const auto& row : profile.paths) sum += row[i];
    const double mean = sum / n;
    for (const auto& row : profile.paths) squares += (row[i] - mean) * (row[i] - mean);
    profile.mean.push_back(mean);
    profile.error.push_back(std::sqrt(squares / (n - 1.0) / n));
  }
  return profile;
}

std::shared_ptr<const scripting::ScriptEngine> script_of(const std::vector<scripting::CodedEvent>& coded) {
  auto stream = scripting::EventStream::try_from(coded);
  EXPECT_TRUE(stream) << stream.error().to_string();
  auto engine = scripting::ScriptEngine::create(std::move(*stream), kEval, currencies::Currency::USD, kSofr);
  EXPECT_TRUE(engine) << engine.error().to_string();
  return std::make_shared<const scripting::ScriptEngine>(std::move(*engine));
}

// The script's mean of `x` over four seeds on the LGM model of the XVA
// engine's curve and dynamics, and its standard error.
std::pair<double, double> script_price(const XvaEngine& engine, const scripting::ScriptEngine& script) {
  const CurveSnapshot& snapshot = engine.simulated.front().snapshot;
  std::vector<Dual> factors;
  for (const double p : snapshot.discount_factors) factors.push_back(Dual::constant(p));
  const auto curve = *rates::DiscountTermStructure<Dual>::create(snapshot.dates, factors, DayCounter::Actual365,
                                                                 math::Interpolator::LogLinear, true);
  const std::size_t seeds = statistical_size(4, 2);
  std::vector<double> means;
  for (std::size_t seed = 1; seed <= seeds; ++seed) {
    models::lgm::LgmMarketModel model(currencies::Currency::USD, kSofr, kEval, DayCounter::Actual365);
    model.add_curve_model(kSofr, *models::lgm::LgmRateModel<Dual>::new_piecewise(
                                     Dual::constant(kLambda), {{0.0, Dual::constant(kSigma)}}, curve));
    model.set_n_paths(statistical_size(2048, 64));
    model.set_seed(seed);
    const auto run = script.evaluate(model, "x");
    EXPECT_TRUE(run) << run.error().to_string();
    means.push_back(run ? run->at("x") : std::nan(""));
  }
  double sum = 0.0, squares = 0.0;
  for (const double m : means) sum += m;
  const double mean = sum / static_cast<double>(seeds);
  for (const double m : means) squares += (m - mean) * (m - mean);
  return {mean, std::sqrt(squares / static_cast<double>(seeds - 1) / static_cast<double>(seeds))};
}

jorvane::testing::HullWhiteForms hull_white(const XvaEngine& engine) {
  const auto curve = *engine.simulated.front().snapshot.build_plain_curve(DayCounter::Actual365);
  return {kLambda, {{0.0, kSigma}}, [curve](double t) { return *curve.discount_factor_from_time(t); }};
}

std::string quoted(Date d) { return "\"" + d.to_string() + "\""; }

// A SOFR coupon on [start, end] paid at its end, its rate's payoff `payoff`.
ContingentClaim option_coupon(PayoffOps payoff, Date start, Date end) {
  ContingentClaim c(strategy::OptionCoupon{std::move(payoff), 0.0, DayCounter::Actual360}, "OPTION", end);
  c.index = kSofr;
  c.fixing_date = c.accrual_start = start;
  c.accrual_end = end;
  c.notional = kNotional;
  return c;
}

// The claims of payment 0 of a script, paid on `pay`.
std::vector<ContingentClaim> scripted(const std::shared_ptr<const scripting::ScriptEngine>& script, Date pay) {
  std::vector<ContingentClaim> claims;
  claims.emplace_back(scripted_strategy(script, 0), "SCRIPT", pay).notional = kNotional;
  return claims;
}

struct Case {
  std::string name;
  std::vector<ContingentClaim> claims;
  Date paid;
  double price;        // per unit of notional: the closed form, else the script's
  double price_error;  // its standard error; 0 for a closed form
};

// A table of claims on an LGM of mean reversion 3% and sigma 1%: a script's
// bond, coupons written as scripts in three ways, a floored and a capped
// option coupon, with observations on and off the grid.
std::vector<Case> cases(const XvaEngine& engine) {
  const auto hw = hull_white(engine);
  const auto p = [&](Date d) { return hw.p(years(d)); };
  const Date two = years_after_eval(2), six = years_after_eval(6);
  // Off the grid: fixed 20 days after the third anniversary, paid ten
  // days after the fourth.
  const Date fix = years_after_eval(3) + 20, pay = years_after_eval(4) + 10;
  const double tau = DayCounter(DayCounter::Actual360).year_fraction(fix, pay);
  const std::string rate = "RateIndex(\"SOFR\", " + quoted(fix) + ", " + quoted(pay) + ")";
  const std::string accrual = fmt::format("{:.17g}", tau);
  const double coupon = p(fix) - p(pay);
  std::vector<Case> out;
  out.push_back({"a bond to 6Y paid at 2Y", scripted(script_of({{"x = 0; x pays Df(" + quoted(six) + ");", two}}), two),
                 two, p(six), 0.0});
  out.push_back({"a coupon fixed in one event and paid in another",
                 scripted(script_of({{"r = " + rate + ";", fix}, {"x = 0; x pays r * " + accrual + ";", pay}}), pay),
                 pay, coupon, 0.0});
  out.push_back(
      {"a coupon fixed and paid later in one event",
       scripted(script_of({{"x = 0; x pays " + rate + " * " + accrual + " on " + quoted(pay) + ";", fix}}), pay), pay,
       coupon, 0.0});
  // The same coupon as a rate of discount factors: the one to the payment
  // seen on the fixing, and one seen there on a date it has reached.
  out.push_back({"a coupon of discount factors fixed in one event and paid in another",
                 scripted(script_of({{"r = 1 / Df(" + quoted(pay) + ") - 1;", fix}, {"x = 0; x pays r;", pay}}), pay),
                 pay, coupon, 0.0});
  out.push_back(
      {"a coupon of discount factors fixed and paid later in one event",
       scripted(
           script_of(
               {{"x = 0; x pays Df(" + quoted(fix) + ") / Df(" + quoted(pay) + ") - 1 on " + quoted(pay) + ";", fix}}),
           pay),
       pay, coupon, 0.0});
  out.push_back({"a coupon read on its payment date",
                 scripted(script_of({{"x = 0; x pays " + rate + " * " + accrual + ";", pay}}), pay), pay, coupon, 0.0});
  // max(r, K) = r + (K - r)^+, min(r, K) = r - (r - K)^+: the bond options
  // of a floorlet and a caplet, (1 + τK) times a call or a put on P(s, e)
  // struck at 1 / (1 + τK).
  const auto option = [&](double strike, bool call) {
    return (1.0 + tau * strike) * hw.bond_option(years(fix), years(pay), 1.0 / (1.0 + tau * strike), call);
  };
  for (const double floor : {0.02, 0.035, 0.05}) {
    out.push_back({"a coupon floored at " + std::to_string(floor),
                   {option_coupon(PayoffOps::max(PayoffOps::rate(), PayoffOps::constant(floor)), fix, pay)},
                   pay,
                   coupon + option(floor, true),
                   0.0});
  }
  out.push_back({"a coupon capped at 0.035",
                 {option_coupon(PayoffOps::min(PayoffOps::rate(), PayoffOps::constant(0.035)), fix, pay)},
                 pay,
                 coupon - option(0.035, false),
                 0.0});
  return out;
}

TEST(XvaObservedClaims, EachClaimIsWorthItsPriceOnEveryDateUntilPaid) {
  for (const time::Frequency frequency : {time::Frequency::Annual, time::Frequency::Quarterly}) {
    SCOPED_TRACE(frequency == time::Frequency::Annual ? "annual" : "quarterly");
    XvaEngine engine = engine_on(frequency, statistical_size(2048, 64));
    for (Case& c : cases(engine)) {
      SCOPED_TRACE(c.name);
      // The scripts' own Monte Carlo agrees with the closed form; it reads
      // no exposure dates, so once.
      const auto* s = std::get_if<strategy::Scripted>(&c.claims.front().evaluation_strategy);
      if (s != nullptr && frequency == time::Frequency::Annual) {
        const auto& script = dynamic_cast<const ScriptedPayoffPayment&>(*s->payoff).payoff().engine();
        const auto [price, error] = script_price(engine, script);
        EXPECT_NEAR(price, c.price, statistical_bound(3.0 * error) + 1e-12);
      }
      const Profile profile = discounted_profile(engine, c.claims);
      ASSERT_FALSE(profile.dates.empty());
      // Its observations are among the dates, the first today.
      for (const Date t : c.claims.front().observation_dates()) {
        if (t < c.paid) {
          EXPECT_TRUE(std::ranges::binary_search(profile.dates, t)) << t.to_string();
        }
      }
      for (std::size_t i = 0; i < profile.dates.size(); ++i) {
        const Date d = profile.dates[i];
        SCOPED_TRACE(d.to_string());
        const double expected = d < c.paid ? kNotional * c.price : 0.0;
        // Today every observation is seen from today: no path moves it.
        const double error = i == 0 ? 1e-9 * kNotional : statistical_bound(3.0 * profile.error[i]) + 1e-9 * kNotional;
        EXPECT_NEAR(profile.mean[i], expected, error);
      }
    }
  }
}

// The same swap written as a script, a coupon an event, against its
// ordinary claims: on an annual grid, where every fixing is a date, path by
// path alike; on a quarterly one the script reads what its coupons fixed,
// the ordinary claims the forward of the date, and both keep the martingale.
TEST(XvaObservedClaims, AScriptedSwapIsItsOrdinaryClaims) {
  const int n_years = 6;
  const double rate = 0.036;
  std::vector<scripting::CodedEvent> events;
  std::vector<ContingentClaim> by_script, ordinary;
  for (int k = 1; k <= n_years; ++k) {
    const Date start = years_after_eval(k - 1), end = years_after_eval(k);
    const double tau = DayCounter(DayCounter::Actual360).year_fraction(start, end);
    events.push_back({fmt::format("x = 0; x pays Df({}) / Df({}) - 1 - {:.17g} on {};", quoted(start), quoted(end),
                                  rate * tau, quoted(end)),
                      start});
    ordinary.push_back(floating_claim(start, end, Side::LongReceive, kNotional));
    ordinary.push_back(fixed_claim(rate * tau, end, Side::PayShort, kNotional));
  }
  const auto script = script_of(events);
  for (int k = 1; k <= n_years; ++k) {
    by_script.emplace_back(scripted_strategy(script, static_cast<std::size_t>(k - 1)), "SCRIPT", years_after_eval(k))
        .notional = kNotional;
  }
  for (const time::Frequency frequency : {time::Frequency::Annual, time::Frequency::Quarterly}) {
    SCOPED_TRACE(frequency == time::Frequency::Annual ? "annual" : "quarterly");
    XvaEngine engine = engine_on(frequency, statistical_size(1024, 64));
    const Profile a = discounted_profile(engine, by_script);
    const Profile b = discounted_profile(engine, ordinary);
    ASSERT_EQ(a.dates, b.dates);
    ASSERT_EQ(a.paths.size(), b.paths.size());
    for (std::size_t i = 0; i < a.dates.size(); ++i) {
      SCOPED_TRACE(a.dates[i].to_string());
      EXPECT_NEAR(a.mean[i], b.mean[i], (i == 0 ? 0.0 : statistical_bound(3.0 * a.error[i])) + 1e-9 * kNotional);
      if (frequency != time::Frequency::Annual) continue;
      for (std::size_t p = 0; p < a.paths.size(); ++p) {
        ASSERT_NEAR(a.paths[p][i], b.paths[p][i], 1e-9 * kNotional) << "path " << p;
      }
    }
  }
}

// A swap beside a scripted coupon fixed off the grid, a script's bond and a
// floored option coupon: CVA and FVA's sensitivities to every curve pillar
// and term against bump-and-revalue on the same paths.
struct SensitivityInputs {
  std::vector<double> zeros = rising_zeros();
  double credit = 0.015, recovery = 0.4, funding = 0.004;
};

double total_of(const SensitivityInputs& in, bool sensitivities, std::map<std::string, double>* reported = nullptr) {
  XvaEngine engine = usd_engine(in.zeros, kSigma, 256, kLambda);
  engine.sensitivities = sensitivities;
  const Date fix = years_after_eval(3) + 20, pay = years_after_eval(4) + 10;
  const double tau = DayCounter(DayCounter::Actual360).year_fraction(fix, pay);
  std::vector<ContingentClaim> claims = swap_claims(5, 0.034, false, kNotional);
  claims.push_back(option_coupon(PayoffOps::max(PayoffOps::rate(), PayoffOps::constant(0.035)), fix, pay));
  const auto coupon = script_of({{fmt::format("r = RateIndex(\"SOFR\", {}, {});", quoted(fix), quoted(pay)), fix},
                                 {fmt::format("x = 0; x pays 2 * r * {:.17g};", tau), pay}});
  for (ContingentClaim& c : scripted(coupon, pay)) claims.push_back(std::move(c));
  const auto bond = script_of({{"x = 0; x pays 0.1 * Df(" + quoted(years_after_eval(5)) + ");", fix}});
  for (ContingentClaim& c : scripted(bond, fix)) claims.push_back(std::move(c));
  auto sets = one_set("S", std::move(claims), usd_csa(in.credit, in.recovery, in.funding));
  auto result = engine.run(sets);
  EXPECT_TRUE(result) << result.error().to_string();
  if (!result) return std::nan("");
  if (reported != nullptr) reported->insert(result->sensitivities->begin(), result->sensitivities->end());
  return figure(*result, "S", "CVA") + figure(*result, "S", "FVA");
}

TEST(XvaObservedClaims, SensitivitiesMatchBumpAndRevalueOnTheSamePaths) {
  const SensitivityInputs base;
  std::map<std::string, double> reported;
  const double value = total_of(base, true, &reported);
  EXPECT_NEAR(total_of(base, false), value, 1e-12 * std::fabs(value));
  struct Bump {
    std::string label;
    std::function<void(SensitivityInputs&, double)> move;
  };
  std::vector<Bump> bumps;
  for (std::size_t k = 0; k < 6; ++k) {
    bumps.push_back(
        {"SOFR." + std::to_string(k + 1) + "Y", [k](SensitivityInputs& in, double h) { in.zeros[k] += h; }});
  }
  bumps.push_back({"S.CVA.credit_spread", [](SensitivityInputs& in, double h) { in.credit += h; }});
  bumps.push_back({"S.FVA.funding_spread", [](SensitivityInputs& in, double h) { in.funding += h; }});
  for (const Bump& bump : bumps) {
    SCOPED_TRACE(bump.label);
    ASSERT_TRUE(reported.contains(bump.label));
    constexpr double h = 1e-6;
    SensitivityInputs up = base, down = base;
    bump.move(up, h);
    bump.move(down, -h);
    const double fd = (total_of(up, false) - total_of(down, false)) / (2.0 * h);
    EXPECT_NEAR(reported[bump.label], fd, 1e-6 * std::fabs(fd) + 1e-9 * kNotional);
  }
}

// A script that reads the market before today asks for a past the paths do
// not have; its run is refused before any path, naming the trade and date.
TEST(XvaObservedClaims, AScriptObservingBeforeTodayIsRefused) {
  const Date past = kEval - 10, pay = years_after_eval(1);
  // Written on a market of a month ago.
  const std::vector<scripting::CodedEvent> coded{{"r = Df(" + quoted(pay) + ");", past}, {"x = 0; x pays r;", pay}};
  auto stream = scripting::EventStream::try_from(coded);
  ASSERT_TRUE(stream) << stream.error().to_string();
  auto written = scripting::ScriptEngine::create(std::move(*stream), kEval - 30, currencies::Currency::USD, kSofr);
  ASSERT_TRUE(written) << written.error().to_string();
  const auto script = std::make_shared<const scripting::ScriptEngine>(std::move(*written));
  XvaEngine engine = engine_on(time::Frequency::Quarterly, 64);
  auto sets = one_set("S", scripted(script, pay), usd_csa());
  const auto run = engine.run(sets);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().to_string(), "Invalid value error: trade 'SCRIPT' in netting set 'S' observes the market on " +
                                         past.to_string() + ", before the evaluation date " + kEval.to_string() +
                                         ": the XVA engine simulates no past");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
