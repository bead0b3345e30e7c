/*
 * Checks a closed-form Hull-White price for European swaptions against independent calculations of
 * the same value. Helpers build a swaption and price it either through the pricer's static entry
 * point or by numerical integration over the Gaussian factor, and the first tests compare the two.
 * Later tests cover the critical rate and its implicit derivative, the configuration errors, and
 * full evaluation against a market, with and without a separate discount curve. The last group
 * calibrates sigma to four Black quotes and checks both the repriced basket and the quote
 * exposures.
 */
#include "pricers/rates/closedformhullwhiteswaptionpricer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/collateral.hpp"
#include "instruments/cashflows/fixedratecoupon.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"
#include "models/blackformula.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "volatility/volatilitybuilder.hpp"
#include "testing/curves.hpp"
#include "testing/markets.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::DiscountPolicy;
using jorvane::core::PricerConfiguration;
using jorvane::core::PricerImplementation;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::instruments::EuropeanSwaption;
using jorvane::instruments::EuropeanSwaptionTrade;
using jorvane::instruments::FixedRateCoupon;
using jorvane::instruments::MakeSwaption;
using jorvane::instruments::SwaptionType;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::pricers::ClosedFormHullWhiteSwaptionPricer;
using jorvane::pricers::HullWhiteSwaptionInputs;
using jorvane::pricers::JamshidianTerm;
using jorvane::utils::ErrorKind;
using Pricer = ClosedFormHullWhiteSwaptionPricer;
using Schedule = std::vector<std::pair<double, Dual>>;

const MarketIndex kEuribor = MarketIndex::Kind::EURIBOR6m;

// One set of inputs feeds both curves: the E labels are nodes of the forecast curve and the O
// labels nodes of the OIS curve. The O rates lie below the E rates, which a later test relies on
// when it expects the rescaled price to be higher.
const Inputs kZeros{{"E1Y", 0.021},  {"E2Y", 0.0235}, {"E5Y", 0.026}, {"E10Y", 0.029},
                    {"E30Y", 0.031}, {"O1Y", 0.018},  {"O5Y", 0.022}, {"O30Y", 0.027}};
const CurveSpec kForecast{kEuribor,
                          {{"E1Y", kEval + 365},
                           {"E2Y", kEval + 730},
                           {"E5Y", kEval + 1826},
                           {"E10Y", kEval + 3652},
                           {"E30Y", kEval + 10958}}};
const CurveSpec kOis{kEstr, {{"O1Y", kEval + 365}, {"O5Y", kEval + 1826}, {"O30Y", kEval + 10958}}};

// The tenor is counted from the start date, not from the expiry: expiry 2, tenor 5 and
// start_months 3 give a swap running from 2Y3M to 7Y3M. A negative start_months puts the start
// before the expiry, which the failure tests use.
EuropeanSwaptionTrade<Dual> swaption(int expiry_years, int tenor_years, double strike, SwaptionType type,
                                     int start_months = 0, Side side = Side::LongReceive, double notional = 1.0) {
  const Date expiry = kEval + Y(expiry_years);
  const Date start = expiry + M(start_months);
  MakeSwaption<Dual> b;
  // The underlying is built with notional 1; the size of the position is carried only by the trade
  // returned below, so the two do not multiply twice.
  b.with_strike(strike)
      .with_expiry_date(expiry)
      .with_identifier("SWPN")
      .with_market_index(kEuribor)
      .with_currency(Currency::EUR)
      .with_swap_tenor_date(start + Y(tenor_years))
      .with_start_date(start)
      .with_notional(1.0)
      .with_rate_definition(
          {DayCounter::Thirty360, jorvane::rates::Compounding::Compounded, jorvane::time::Frequency::Annual})
      .with_fixed_leg_frequency(jorvane::time::Frequency::Annual)
      .with_floating_leg_frequency(jorvane::time::Frequency::Semiannual)
      .with_swaption_type(type);
  auto built = std::move(b).build();
  EXPECT_TRUE(built) << built.error().to_string();
  return {std::move(*built), notional, kEval, side};
}

// The pointers refer into the trade's own cashflows, so the trade must outlive the returned
// vector.
std::vector<const FixedRateCoupon<Dual>*> coupons(const EuropeanSwaptionTrade<Dual>& trade) {
  std::vector<const FixedRateCoupon<Dual>*> out;
  // Leg 0 is taken as the fixed leg. Cashflows of another kind are skipped, so the callers add the
  // final principal themselves.
  for (const auto& cf : trade.swaption.underlying().legs()[0].cashflows()) {
    if (const auto* c = std::get_if<FixedRateCoupon<Dual>>(&cf.value())) out.push_back(c);
  }
  return out;
}

// The model value by integrating the exercise value over the Gaussian factor
// at expiry: under the expiry-forward measure x = r(T) - f(0, T) has mean 0
// and variance V, and P(T, t) = P(t) / P(T) exp(-B x - B^2 V / 2).
double integrated_value(const EuropeanSwaptionTrade<Dual>& trade,
                        const jorvane::rates::DiscountTermStructure<Dual>& curve, double alpha,
                        const std::vector<std::pair<double, double>>& sigmas) {
  // Times are measured on Actual/365 from kEval, as in model_value, so that both calculations use
  // the same T and payment times.
  const DayCounter dc = DayCounter::Actual365;
  const double T = dc.year_fraction(kEval, trade.swaption.expiry_date());
  // V by Simpson's rule on each sigma piece.
  auto sigma_at = [&](double u) {
    double s = sigmas.front().second;
    for (const auto& [t0, v] : sigmas)
      if (u >= t0) s = v;
    return s;
  };
  // Splitting at the sigma jumps keeps each integrand smooth, which Simpson's rule needs for its
  // accuracy. Jumps at or after T are dropped: for an expiry of one year kPiecewise leaves the
  // single piece from 0 to T, with sigma 0.008.
  std::vector<double> cuts{0.0};
  for (std::size_t k = 1; k < sigmas.size(); ++k)
    if (sigmas[k].first < T) cuts.push_back(sigmas[k].first);
  cuts.push_back(T);
  double V = 0.0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int n = 2000;
    const double h = (cuts[k + 1] - cuts[k]) / n;
    // Sampled at the midpoint because sigma at the right-hand cut already belongs to the next
    // piece.
    const double sig = sigma_at(0.5 * (cuts[k] + cuts[k + 1]));
    for (int i = 0; i <= n; ++i) {
      const double u = cuts[k] + i * h;
      // Simpson weights run 1, 4, 2, ..., 4, 1, so n has to be even.
      const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      // Variance added at time u decays at the rate 2 alpha until T, so the sum approximates the
      // integral of sigma^2 exp(-2 alpha (T - u)).
      V += w * h / 3 * sig * sig * std::exp(-2 * alpha * (T - u));
    }
  }
  auto df = [&](double t) { return curve.discount_factor_from_time(t)->value(); };
  // Sensitivity of a bond to the factor, tending to tau as alpha goes to 0. This plain form
  // divides by alpha, so it suits the tested values down to 1e-4 and not alpha = 0.
  auto B = [&](double tau) { return (1 - std::exp(-alpha * tau)) / alpha; };
  const double PT = df(T);
  // The term in V makes the mean of the bond over x equal to the forward price P(t) / P(T). At t =
  // T the factor drops out and the bond is exactly 1.
  auto bond = [&](double t, double x) { return df(t) / PT * std::exp(-B(t - T) * x - 0.5 * B(t - T) * B(t - T) * V); };
  const auto cs = coupons(trade);
  // Needs at least one fixed coupon, since the start of the swap is read from the first one.
  const double ts = dc.year_fraction(kEval, cs.front()->start_accrual_date);
  const double K = trade.swaption.strike();
  const bool payer = trade.swaption.swaption_type() == SwaptionType::Payer;
  // Signed exercise value at factor level x: the bond at the start date less the fixed coupons and
  // principal for a payer, the negative for a receiver. It is not floored here, because the
  // bisection below needs its sign.
  auto exercise = [&](double x) {
    double v = bond(ts, x);
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const double tau = cs[i]->rate.day_counter().year_fraction(cs[i]->start_accrual_date, cs[i]->end_accrual_date);
      // Only the last payment carries the principal: with strike 0.03 and tau = 1 the coefficients
      // are 0.03, ..., 0.03, 1.03.
      const double c = tau * K + (i + 1 == cs.size() ? 1.0 : 0.0);
      v -= c * bond(dc.year_fraction(kEval, cs[i]->payment_date), x);
    }
    return payer ? v : -v;
  };
  // The kink: the exercise value rises with x for a payer.
  const double sd = std::sqrt(V);
  // Twelve standard deviations leave a negligible Gaussian tail outside the range. If the sign
  // does not change inside it, the bisection runs to one end, and the integral then covers the
  // whole range or an empty one.
  double lo = -12 * sd, hi = 12 * sd;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((exercise(mid) > 0) == payer ? hi : lo) = mid;
  }
  const double kink = 0.5 * (lo + hi);
  // Integrating only over the side where exercise pays keeps the kink at an end point. Simpson's
  // rule across it would lose the accuracy that the 1e-8 comparison needs.
  const double from = payer ? kink : -12 * sd, to = payer ? 12 * sd : kink;
  const int n = 8000;
  const double h = (to - from) / n;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double x = from + i * h;
    const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    // The max only clips rounding noise around the kink, as the range already excludes the losing
    // side. The remaining factors are the normal density with variance V, so V must be positive
    // here.
    sum += w * std::max(exercise(x), 0.0) * std::exp(-0.5 * x * x / V) / std::sqrt(2 * M_PI * V);
  }
  // The integral is an expectation under the expiry-forward measure, so P(0, T) brings it back to
  // today.
  return PT * sum * h / 3;
}

// The sigmas enter as constants because these comparisons need values and not derivatives to
// sigma.
Schedule dual_schedule(const std::vector<std::pair<double, double>>& sigmas) {
  Schedule out;
  for (const auto& [t, s] : sigmas) out.emplace_back(t, Dual::constant(s));
  return out;
}

// Calls the pricing formula directly, without a market, a configuration or a calibration, and
// passes an error on unchanged so that the failure tests can read its message.
jorvane::utils::Result<double> model_value(const EuropeanSwaptionTrade<Dual>& trade,
                                           const jorvane::rates::DiscountTermStructure<Dual>& curve, double alpha,
                                           const std::vector<std::pair<double, double>>& sigmas) {
  const Schedule schedule = dual_schedule(sigmas);
  const double T = DayCounter(DayCounter::Actual365).year_fraction(kEval, trade.swaption.expiry_date());
  // The final nullptr means that no second discount curve is given; EvaluationAndRescaling passes
  // the OIS curve in that place.
  const HullWhiteSwaptionInputs in{alpha, schedule, curve, DayCounter::Actual365, T, nullptr};
  const auto v = Pricer::swaption_value(trade, in);
  if (!v) return std::unexpected(v.error());
  return v->value();
}

// Value of the forward swap paying fixed: P(t_s) - sum c_i P(t_i).
double forward_payer(const EuropeanSwaptionTrade<Dual>& trade,
                     const jorvane::rates::DiscountTermStructure<Dual>& curve) {
  // The result depends on the curve alone, with no alpha or sigma, which makes it a model-free
  // reference for parity and for intrinsic value.
  const auto cs = coupons(trade);
  double v = curve.discount_factor(cs.front()->start_accrual_date)->value();
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const double tau = cs[i]->rate.day_counter().year_fraction(cs[i]->start_accrual_date, cs[i]->end_accrual_date);
    v -= (tau * trade.swaption.strike() + (i + 1 == cs.size() ? 1.0 : 0.0)) *
         curve.discount_factor(cs[i]->payment_date)->value();
  }
  return v;
}

const std::vector<std::pair<double, double>> kConstant{{0.0, 0.01}};
// Each pair is a start time and the sigma that holds from there. As alpha goes to 0, a ten-year
// expiry collects 0.008^2 * 2 + 0.013^2 * 3 + 0.0095^2 * 5, about 0.001086, a standard deviation
// of about 0.033.
const std::vector<std::pair<double, double>> kPiecewise{{0.0, 0.008}, {2.0, 0.013}, {5.0, 0.0095}};

TEST(HullWhiteJamshidian, MatchesGaussianIntegration) {
  const auto curve = zero_curve(kForecast, kZeros);
  struct Shape {
    int expiry, tenor;
  };
  // The smallest alpha is close to the limit without mean reversion, where (1 - exp(-alpha t)) /
  // alpha begins to lose digits.
  for (const double alpha : {1e-4, 0.03, 0.1}) {
    for (const Shape s : {Shape{1, 5}, Shape{5, 2}, Shape{10, 10}}) {
      // The negative strike makes the ordinary coupon coefficients negative while the last stays
      // positive at about 1 - 0.005, so the critical rate must also be found with mixed signs.
      for (const double strike : {0.03, -0.005}) {
        // With a start after the expiry, the bond at the start date is itself random at expiry
        // instead of being 1, so it has to be modelled along with the payments.
        for (const int start : {0, 3, 12}) {
          for (const auto* sigmas : {&kConstant, &kPiecewise}) {
            for (const SwaptionType type : {SwaptionType::Payer, SwaptionType::Receiver}) {
              const auto trade = swaption(s.expiry, s.tenor, strike, type, start);
              const auto v = model_value(trade, *curve, alpha, *sigmas);
              ASSERT_TRUE(v) << v.error().to_string();
              const double expected = integrated_value(trade, *curve, alpha, *sigmas);
              // The tolerance is relative, with a tiny absolute floor for options that are almost
              // worthless, where a purely relative bound would fall below rounding.
              EXPECT_NEAR(*v, expected, 1e-8 * std::fabs(expected) + 1e-15)
                  << "alpha " << alpha << " " << s.expiry << "x" << s.tenor << " K " << strike << " start +" << start
                  << "M " << (type == SwaptionType::Payer ? "payer" : "receiver")
                  << (sigmas == &kConstant ? " constant" : " piecewise");
            }
          }
        }
      }
    }
  }
}

// Payer - receiver is the forward swap; with no volatility each is its intrinsic value.
TEST(HullWhiteJamshidian, ParityAndIntrinsicValue) {
  const auto curve = zero_curve(kForecast, kZeros);
  for (const double strike : {0.0, 0.02, 0.035, -0.01}) {
    for (const int start : {0, 6}) {
      // The two trades differ only in type, so their exercise values are opposite and max(v, 0) -
      // max(-v, 0) = v leaves the forward swap whatever the sigma.
      const auto payer = swaption(2, 5, strike, SwaptionType::Payer, start);
      const auto receiver = swaption(2, 5, strike, SwaptionType::Receiver, start);
      const double forward = forward_payer(payer, *curve);
      const double p = *model_value(payer, *curve, 0.03, kPiecewise);
      const double r = *model_value(receiver, *curve, 0.03, kPiecewise);
      EXPECT_NEAR(p - r, forward, 1e-14) << strike << " " << start;
      // A zero sigma gives zero variance, so this also checks that the formula does not break on a
      // division by a zero standard deviation.
      EXPECT_NEAR(*model_value(payer, *curve, 0.03, {{0.0, 0.0}}), std::max(forward, 0.0), 1e-14) << strike;
      EXPECT_NEAR(*model_value(receiver, *curve, 0.03, {{0.0, 0.0}}), std::max(-forward, 0.0), 1e-14) << strike;
    }
  }
  // Notional and side scale the price; one coupon is one term.
  const double unit = *model_value(swaption(1, 1, 0.02, SwaptionType::Payer), *curve, 0.05, kConstant);
  EXPECT_GT(unit, 0.0);
  // PayShort turns the sign and the notional multiplies: the expected price is -1e6 times the unit
  // price. The bound of 1e-9 amounts to 1e-15 per unit of notional.
  EXPECT_NEAR(*model_value(swaption(1, 1, 0.02, SwaptionType::Payer, 0, Side::PayShort, 1e6), *curve, 0.05, kConstant),
              -1e6 * unit, 1e-9);
  // A vanishing mean reversion is the Ho-Lee limit, not a failure.
  const auto tiny = model_value(swaption(1, 5, 0.03, SwaptionType::Payer), *curve, 1e-17, kConstant);
  ASSERT_TRUE(tiny) << tiny.error().to_string();
  EXPECT_NEAR(*tiny, *model_value(swaption(1, 5, 0.03, SwaptionType::Payer), *curve, 1e-9, kConstant), 1e-9);
}

// The third argument becomes an active Dual whose adjoint can be read after a backward pass; the
// fourth is a constant 1 and the date is merely a filler.
JamshidianTerm term(double c, double b, double a) { return {c, b, Dual(a), Dual::constant(1.0), kEval}; }

// d r* / d A_i by the implicit step against differences of the bisection root.
TEST(HullWhiteJamshidian, ImplicitCriticalRateDerivative) {
  // The terms resemble a four-year swap at 3%: three coefficients of 0.03 and a last one of 1.03
  // that includes the principal.
  const std::vector<std::tuple<double, double, double>> rows{
      {0.03, 0.97, 0.972}, {0.03, 1.9, 0.944}, {0.03, 2.8, 0.915}, {1.03, 3.6, 0.887}};
  jorvane::ad::Tape<jorvane::ad::Fwd2>::start_recording_fwd();
  // The mark is set before the terms are created, so that backward_to_mark passes through
  // everything recorded from the inputs onwards.
  jorvane::ad::Tape<jorvane::ad::Fwd2>::set_mark_fwd();
  std::vector<JamshidianTerm> terms;
  for (const auto& [c, b, a] : rows) terms.push_back(term(c, b, a));
  // The root solves sum c a exp(-b r) = 1 and comes back as a plain number, without derivatives.
  // The implicit step then attaches them: dr/da_i = c_i exp(-b_i r) / sum c_j a_j b_j exp(-b_j r).
  const double root = *Pricer::find_critical_rate(terms);
  const auto r = Pricer::implicit_critical_rate(terms, root);
  ASSERT_TRUE(r);
  // The implicit step may add derivatives but must leave the value of the root unchanged.
  EXPECT_NEAR(r->value(), root, 1e-15);
  ASSERT_TRUE(r->backward_to_mark());
  // Recording ends here because the difference quotients below need plain values only; the
  // adjoints already computed are read in the loop.
  jorvane::ad::Tape<jorvane::ad::Fwd2>::stop_recording_fwd();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Moves the input of term i alone by h and solves for the root again, so the quotient does not
    // depend on the implicit formula.
    auto bumped = [&](double h) {
      std::vector<JamshidianTerm> t;
      for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto& [c, b, a] = rows[j];
        t.push_back({c, b, Dual::constant(a + (i == j ? h : 0.0)), Dual::constant(1.0), kEval});
      }
      return *Pricer::find_critical_rate(t);
    };
    const double h = 1e-6;
    const double fd = (bumped(h) - bumped(-h)) / (2 * h);
    EXPECT_NEAR(jorvane::ad::plain_value(*terms[i].a.adjoint()), fd, 1e-6 * std::fabs(fd)) << i;
  }
}

TEST(HullWhiteJamshidian, CriticalRateFailures) {
  // All three inputs must end in the same bracketing error. Without a positive coefficient the sum
  // cannot reach 1, an empty list sums to 0, and a NaN gives no usable sign.
  const auto check = [](const std::vector<JamshidianTerm>& terms, const std::string& what) {
    const auto r = Pricer::find_critical_rate(terms);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().kind(), ErrorKind::Unexpected);
    EXPECT_EQ(r.error().message(), "Could not bracket the Hull-White critical short rate") << what;
  };
  check({}, "no terms");
  check({term(-0.01, 1.0, 0.97), term(-0.005, 2.0, 0.95)}, "no positive coefficient");
  check({term(0.03, 1.0, std::nan("")), term(1.03, 2.0, 0.95)}, "NaN bond");
  // A zero strike leaves the principal alone, and a root is found.
  const auto r = Pricer::find_critical_rate(std::vector{term(0.0, 1.0, 0.97), term(1.0, 2.0, 0.95)});
  ASSERT_TRUE(r);
  // With the first coefficient zero only the second term counts: 0.95 exp(-2 r) = 1 gives r =
  // ln(0.95) / 2, about -0.0256.
  EXPECT_NEAR(*r, std::log(0.95) / 2.0, 1e-15);
  // With b = 0 the equation does not depend on the rate, so the denominator of the implicit
  // derivative is 0 and an error must come back instead of an infinity.
  const auto flat = Pricer::implicit_critical_rate(std::vector{term(1.0, 0.0, 1.0)}, 0.0);
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().message(), "Hull-White critical-rate derivative is zero");
}

TEST(HullWhiteJamshidian, TradeFailures) {
  const auto curve = zero_curve(kForecast, kZeros);
  // A fixed leg paying on the expiry date, and one starting before it.
  auto early = swaption(1, 5, 0.03, SwaptionType::Payer, -12);
  const auto before = model_value(early, *curve, 0.03, kConstant);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message(),
            fmt::format("Swaption fixed-leg payment {} must be after expiry {}", kEval + Y(1), kEval + Y(1)));
  // A start six months before the expiry has its first payment six months after it, so the payment
  // rule is met and only the rule on the start can fail.
  const auto straddling = model_value(swaption(1, 5, 0.03, SwaptionType::Payer, -6), *curve, 0.03, kConstant);
  ASSERT_FALSE(straddling);
  EXPECT_EQ(straddling.error().message(), fmt::format("Swaption underlying start {} must not be before expiry {}",
                                                      (kEval + Y(1)) + M(-6), kEval + Y(1)));
}

// Attaches each model to its index, so a test can supply a model for the wrong index, or one of
// the wrong kind, without building the configuration by hand.
PricerConfiguration configuration(
    PricerImplementation::Variant pricer, std::vector<std::pair<MarketIndex, ModelConfiguration>> models,
    jorvane::core::InstrumentType type = jorvane::core::InstrumentType::EuropeanSwaption) {
  PricerConfiguration out;
  out.instrument_type = type;
  out.pricer = PricerImplementation{std::move(pricer)};
  for (auto& [index, model] : models) out.models.push_back({index, model});
  return out;
}

// Sigma is a fixed parameter list with one entry, so no calibration is involved. Invalid numbers
// are passed through, as from_configuration is expected to reject them.
ModelConfiguration hull_white(double alpha, double sigma) {
  return ModelConfiguration{jorvane::models::HullWhiteModelConfiguration{
      alpha, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
}

TEST(ClosedFormHullWhiteSwaptionPricer, Construction) {
  using HW = PricerImplementation::HullWhiteClosedForm;
  // Negative zero is not less than zero, so it counts as a non-negative sigma and construction
  // must succeed.
  const auto ok = Pricer::from_configuration(configuration(HW{}, {{kEuribor, hull_white(0.03, -0.0)}}), kEuribor);
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(ok->alpha(), 0.03);
  struct Case {
    PricerConfiguration config;
    std::string message;
  };
  const double nan = std::nan("");
  // Each case breaks one thing in an otherwise valid configuration. A wrong pricer and a wrong
  // instrument type share one message, as do a model for another index and a model of another
  // kind.
  const std::vector<Case> cases{
      {configuration(PricerImplementation::BlackClosedForm{}, {{kEuribor, hull_white(0.03, 0.01)}}),
       "EuropeanSwaption requires HullWhiteClosedForm"},
      {configuration(HW{}, {{kEuribor, hull_white(0.03, 0.01)}}, jorvane::core::InstrumentType::CapFloor),
       "EuropeanSwaption requires HullWhiteClosedForm"},
      {configuration(HW{}, {{kEstr, hull_white(0.03, 0.01)}}),
       "EuropeanSwaption requires a HullWhite model for EURIBOR6m"},
      {configuration(HW{}, {{kEuribor, ModelConfiguration{jorvane::models::BrownianMotionModelConfiguration{}}}}),
       "EuropeanSwaption requires a HullWhite model for EURIBOR6m"},
      {configuration(HW{}, {{kEuribor, hull_white(0.0, 0.01)}}), "Hull-White alpha must be finite and positive"},
      {configuration(HW{}, {{kEuribor, hull_white(-0.1, 0.01)}}), "Hull-White alpha must be finite and positive"},
      {configuration(HW{}, {{kEuribor, hull_white(nan, 0.01)}}), "Hull-White alpha must be finite and positive"},
      {configuration(HW{}, {{kEuribor, hull_white(INFINITY, 0.01)}}), "Hull-White alpha must be finite and positive"},
      {configuration(HW{}, {{kEuribor, hull_white(0.03, -0.01)}}),
       "Gaussian short-rate sigma must be finite and non-negative, got -0.01"},
  };
  for (const Case& c : cases) {
    const auto p = Pricer::from_configuration(c.config, kEuribor);
    ASSERT_FALSE(p) << c.message;
    EXPECT_EQ(p.error().kind(), ErrorKind::InvalidValue);
    EXPECT_EQ(p.error().message(), c.message);
  }
}

// A null policy leaves the pricer without one, in which case it discounts on the swaption's own
// curve.
Pricer fixed_pricer(double alpha, double sigma, std::unique_ptr<DiscountPolicy> policy = nullptr) {
  Pricer p(ParameterSource<GaussianRateModelParameters>::fixed({sigma}), alpha);
  if (policy) p.set_discount_policy(std::move(policy));
  return p;
}

// Only the curve list is filled, since a fixed sigma needs no volatility data.
const MarketSpec kTwoCurves{{kForecast, kOis}, {}, {}, {}, {}};

std::unique_ptr<DiscountPolicy> csa() {
  return std::make_unique<jorvane::core::SingleCurveCSADiscountPolicy>(kEstr, Currency::EUR);
}

TEST(ClosedFormHullWhiteSwaptionPricer, SensitivitiesAreCentralDifferences) {
  for (const SwaptionType type : {SwaptionType::Payer, SwaptionType::Receiver}) {
    for (const Side side : {Side::LongReceive, Side::PayShort}) {
      // A start three months after the expiry, together with a second curve, brings the start
      // bond, the payments and the rescaling into the derivatives that are compared with bumped
      // inputs.
      expect_central_differences(
          kTwoCurves, kZeros,
          [&](const Market& m) {
            return fixed_pricer(0.03, 0.01, csa())
                .evaluate(swaption(2, 5, 0.027, type, 3, side, 1e6),
                          std::vector{Request::Sensitivities, Request::Value}, m);
          },
          "CSA rescaling");
    }
  }
  expect_central_differences(
      kTwoCurves, kZeros,
      [&](const Market& m) {
        return fixed_pricer(0.05, 0.012)
            .evaluate(swaption(5, 10, 0.03, SwaptionType::Payer), std::vector{Request::Value, Request::Sensitivities},
                      m);
      },
      "own curve");
}

TEST(ClosedFormHullWhiteSwaptionPricer, EvaluationAndRescaling) {
  const Market market(kTwoCurves, kZeros);
  const auto forecast = zero_curve(kForecast, kZeros);
  const auto ois = zero_curve(kOis, kZeros);
  const auto trade = swaption(2, 5, 0.027, SwaptionType::Payer);
  // Without a policy the swaption discounts on its own curve, and only that curve is asked for.
  const auto own = fixed_pricer(0.03, 0.01).evaluate(trade, std::vector{Request::Value}, market);
  ASSERT_TRUE(own) << own.error().to_string();
  EXPECT_NEAR(*own->price, *model_value(trade, *forecast, 0.03, kConstant), 1e-15);
  // The market records its last request, so a single constructed element shows that the OIS curve
  // was not requested.
  EXPECT_EQ(market.last_request->constructed_elements_request()->size(), 1u);

  // With the CSA curve each zero-bond option is moved to it at its payment date.
  const auto rescaled =
      fixed_pricer(0.03, 0.01, csa())
          .evaluate(trade, std::vector{Request::Sensitivities, Request::Value, Request::Value}, market);
  ASSERT_TRUE(rescaled) << rescaled.error().to_string();
  const Schedule schedule = dual_schedule(kConstant);
  const double T = DayCounter(DayCounter::Actual365).year_fraction(kEval, trade.swaption.expiry_date());
  // Repeats the evaluation without the market, with the OIS curve as the last input, so the two
  // prices agree only if evaluate passes on the right curves, schedule and T.
  const auto direct = Pricer::swaption_value(trade, {0.03, schedule, *forecast, DayCounter::Actual365, T, ois.get()});
  EXPECT_NEAR(*rescaled->price, direct->value(), 1e-15);
  EXPECT_GT(*rescaled->price, *own->price);  // the lower OIS rates discount less
  ASSERT_TRUE(rescaled->sensitivities);

  // Lists without Value or Sensitivities give bare results.
  for (const auto& list : {std::vector<Request>{}, std::vector{Request::FairRate}, std::vector{Request::Cashflows}}) {
    const auto r = fixed_pricer(0.03, 0.01).evaluate(trade, list, market);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->price);
    EXPECT_FALSE(r->sensitivities);
  }
  // An expiry on the curve date is intrinsic; one day before fails.
  const auto at_reference =
      fixed_pricer(0.03, 0.01).evaluate(swaption(0, 5, 0.02, SwaptionType::Payer), std::vector{Request::Value}, market);
  ASSERT_TRUE(at_reference) << at_reference.error().to_string();
  EXPECT_NEAR(*at_reference->price, std::max(forward_payer(swaption(0, 5, 0.02, SwaptionType::Payer), *forecast), 0.0),
              1e-14);
}

namespace calibrated {

using jorvane::quotes::Level;
using jorvane::quotes::QuoteStore;

const Date kReference = kEval;

// The expiry is the only part that varies: "1Y" gives Swaption_USD_SOFR_1Y_5Y_Absolute_0.03_Black.
// The same string is parsed into the quote and later looked up as a sensitivity key, so its format
// must suit both.
std::string quote_id(const std::string& expiry) { return "Swaption_USD_SOFR_" + expiry + "_5Y_Absolute_0.03_Black"; }

// A flat 3% SOFR curve on Actual/365, the swaption quotes and the cube built
// from them, answered whatever is asked.
class CalibrationMarket final : public jorvane::core::marketdatahandling::MarketDataProvider {
 public:
  explicit CalibrationMarket(std::vector<std::pair<std::string, double>> vols) : vols_(std::move(vols)) {}

  // Builds new market data on each call from the stored volatilities, so a market made with a
  // bumped volatility leads to a full recalibration.
  jorvane::utils::Result<MarketData> handle_request(const MarketDataRequest&) const override {
    MarketData md;
    auto curve = std::make_unique<jorvane::rates::DiscountTermStructure<Dual>>(flat_curve<Dual>(kReference, 0.03));
    md.constructed_elements.discount_curves.emplace(kSofr,
                                                    jorvane::core::elements::DiscountCurveElement(kSofr, std::move(curve)));
    QuoteStore quotes(kReference);
    std::vector<std::string> ids;
    for (const auto& [id, vol] : vols_) {
      quotes.add_quote({*jorvane::quotes::QuoteDetails::parse(id, '_'), {vol, std::nullopt, std::nullopt}});
      ids.push_back(id);
    }
    auto cubes =
        jorvane::volatility::VolatilityCubeBuilder({{kSofr, jorvane::volatility::VolatilityType::Black, {}, ids}})
            .build(quotes, Level::Mid);
    if (!cubes) return std::unexpected(cubes.error());
    for (auto& [index, element] : *cubes) md.constructed_elements.volatility_cubes.emplace(index, std::move(element));
    // The quotes are moved only after the cube has been built, because the builder still reads
    // them.
    md.calibration_quotes = std::move(quotes);
    return md;
  }
  Date evaluation_date() const override { return kReference; }

 private:
  std::vector<std::pair<std::string, double>> vols_;
};

// Tests refer to these quotes by position, so the order by expiry matters. Total variance vol^2 T
// rises along the basket, 0.09, 0.146, 0.288 and 0.441; a drop could leave no room for a
// non-negative sigma on the later piece.
const std::vector<std::pair<std::string, double>> kBasket{
    {quote_id("1Y"), 0.30}, {quote_id("2Y"), 0.27}, {quote_id("5Y"), 0.24}, {quote_id("10Y"), 0.21}};

// The basket's own swaption: annual Actual/365 coupons from the expiry, unadjusted.
EuropeanSwaptionTrade<Dual> basket_swaption(int expiry_years) {
  const Date expiry = kReference.add_period(Y(expiry_years));
  MakeSwaption<Dual> b;
  // Strike, tenor, day count and frequency must agree with quote_id and black_price, or the
  // repricing test would compare two different swaptions.
  b.with_strike(0.03)
      .with_expiry_date(expiry)
      .with_identifier("CAL")
      .with_market_index(kSofr)
      .with_currency(Currency::USD)
      .with_swap_tenor_date(expiry.add_period(Y(5)))
      .with_notional(1.0)
      .with_rate_definition(
          {DayCounter::Actual365, jorvane::rates::Compounding::Simple, jorvane::time::Frequency::Annual})
      .with_fixed_leg_frequency(jorvane::time::Frequency::Annual)
      .with_floating_leg_frequency(jorvane::time::Frequency::Annual)
      .with_swaption_type(SwaptionType::Payer);
  auto built = std::move(b).build();
  EXPECT_TRUE(built) << built.error().to_string();
  return {std::move(*built), 1.0, kReference, Side::LongReceive};
}

Pricer calibrated_pricer() {
  jorvane::volatility::ModelCalibrationConfiguration c;
  c.source = jorvane::volatility::CalibrationSource::cube(kSofr);
  // Only sigma is calibrated; the mean reversion stays fixed at 0.05.
  return Pricer(ParameterSource<GaussianRateModelParameters>::calibrated(c), 0.05);
}

// Annuity times the Black call on the forward swap rate at the quoted volatility.
double black_price(int expiry_years, double vol) {
  const DayCounter dc = DayCounter::Actual365;
  auto df = [](double t) { return std::exp(-0.03 * t); };
  const Date start = kReference.add_period(Y(expiry_years));
  // Each of the five periods adds its year fraction times the discount factor at its end. After
  // the loop d is the final date, which the forward rate below needs.
  double annuity = 0.0;
  Date d = start;
  for (int i = 0; i < 5; ++i) {
    const Date e = d.add_period(Y(1));
    annuity += dc.year_fraction(d, e) * df(dc.year_fraction(kReference, e));
    d = e;
  }
  const double t = dc.year_fraction(kReference, start);
  // A period of exactly one year would give a forward of exp(0.03) - 1, about 3.05%, so the strike
  // of 3% is slightly in the money for the payer.
  const double forward = (df(t) - df(dc.year_fraction(kReference, d))) / annuity;
  return annuity * *jorvane::models::black_call(forward, 0.03, vol, t);
}

TEST(ClosedFormHullWhiteSwaptionPricer, CalibratedSigmaRepricesTheBasket) {
  const CalibrationMarket market(kBasket);
  const Pricer p = calibrated_pricer();
  const auto request = p.market_data_request(basket_swaption(1));
  ASSERT_TRUE(request->calibration_request());
  int k = 0;
  // The expiries follow the order of kBasket, because k++ pairs each one with the next quote.
  for (const int years : {1, 2, 5, 10}) {
    const auto r = p.evaluate(basket_swaption(years), std::vector{Request::Value}, market);
    ASSERT_TRUE(r) << r.error().to_string();
    const double expected = black_price(years, kBasket[k++].second);
    EXPECT_NEAR(*r->price, expected, 1e-9 * expected) << years;
  }
}

// Every quote's exposure is the revaluation after recalibrating to the bumped quote.
TEST(ClosedFormHullWhiteSwaptionPricer, VolatilityExposuresAreBumpAndRecalibrate) {
  const Pricer p = calibrated_pricer();
  const auto trade = swaption(3, 5, 0.031, SwaptionType::Receiver);
  auto sofr_trade = trade;
  const EuropeanSwaption<Dual>& s = trade.swaption;
  // The trade is built on EURIBOR, so the swaption is made again with the SOFR index and USD to
  // find this market's curve and cube. The underlying swap is kept as it is.
  sofr_trade.swaption = EuropeanSwaption<Dual>(s.identifier(), s.underlying(), kSofr, s.strike(), s.expiry_date(),
                                               s.swaption_type(), Currency::USD);
  const auto base =
      p.evaluate(sofr_trade, std::vector{Request::Value, Request::Sensitivities}, CalibrationMarket(kBasket));
  ASSERT_TRUE(base) << base.error().to_string();
  const auto& map = *base->sensitivities;
  for (std::size_t j = 0; j < kBasket.size(); ++j) {
    const double h = 1e-5;
    auto bumped = [&](double by) {
      auto vols = kBasket;
      vols[j].second += by;
      return *p.evaluate(sofr_trade, std::vector{Request::Value}, CalibrationMarket(vols))->price;
    };
    const double fd = (bumped(h) - bumped(-h)) / (2 * h);
    // Stays 0 when the quote has no key in the map, so a missing exposure fails wherever the
    // difference quotient is not negligible.
    double ad = 0.0;
    for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
      if (map.instrument_keys[i] == kBasket[j].first) ad = map.exposure[i];
    }
    // The floor of 1e-4 gives a bound of 1e-10 for quotes whose exposure is close to zero, where a
    // relative comparison would only measure noise.
    EXPECT_NEAR(ad, fd, 1e-6 * std::max(std::fabs(fd), 1e-4)) << kBasket[j].first;
    // A 3Y expiry reads the factor variance at 2Y, which the 2Y quote fixes
    // whatever the 1Y one, and the piece to 5Y: only those two move it.
    if (j == 1 || j == 2) {
      EXPECT_GT(std::fabs(ad), 1e-3) << kBasket[j].first;
    }
  }
}

}  // namespace calibrated
}  // namespace JORVANE_THIS_FILE
}  // namespace
