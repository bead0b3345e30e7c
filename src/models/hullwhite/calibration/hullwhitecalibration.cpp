#include "models/hullwhite/calibration/hullwhitecalibration.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "math/normcdf.hpp"
#include "models/blackformula.hpp"
#include "models/gaussianfactors.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "utils/json.hpp"
#include "volatility/smilereader.hpp"
#include "utils/cancellation.hpp"

namespace jorvane::models::hullwhite {

using models::b_factor;
using models::variance_weight;
using quotes::CalibrationInstrument;
using Kind = quotes::CalibrationInstrumentType::Kind;
using utils::JVError;
using utils::Result;

namespace {

constexpr double kSigmaLow = 1e-8;
constexpr double kSigmaHigh = 2.0;
constexpr int kMaxIterations = 200;
// The bisection stops when its bracket is this narrow in sigma or the price
// matches the market price to this relative tolerance.
constexpr double kSigmaWidth = 1e-15;
constexpr double kRelativePrice = 1e-14;

double norm_pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi); }

bool is_normal(const CalibrationInstrument& instrument) {
  return instrument.quote.details.volatility_type == volatility::VolatilityType::Normal;
}

// The annual fixed periods of a swaption from its expiry to its end, as
// (start, end) dates.
Result<std::vector<std::pair<time::Date, time::Date>>> swaption_periods(const quotes::QuoteDetails& details,
                                                                        time::Date reference_date) {
  if (!details.option_expiry) return std::unexpected(JVError::invalid_value("EuropeanSwaption: missing option_expiry"));
  if (!details.tenor) return std::unexpected(JVError::invalid_value("EuropeanSwaption: missing swap tenor"));
  const time::Date start = reference_date.add_period(*details.option_expiry);
  const time::Date end = start.add_period(*details.tenor);
  std::vector<std::pair<time::Date, time::Date>> periods;
  for (time::Date d = start; d < end;) {
    const time::Date next = d.advance(12, time::TimeUnit::Months);
    const time::Date e = std::min(next, end);
    periods.emplace_back(d, e);
    d = e;
  }
  return periods;
}

// An instrument ready for solving: its parameters, market price and vega, and
// the payments of the bond it is an option on (a caplet's one payment
// 1 + K tau, a payer swaption's coupons with the notional at the end).
struct Prepared {
  const CalibrationInstrument* instrument;
  HwCalibrationParams params;
  double market_vol;
  double market_price;
  double market_vega;
  std::vector<std::pair<double, double>> fixed_leg;  // (payment time, accrual); swaptions only
  std::vector<std::pair<double, double>> payments;   // (payment time, amount)
  HwVolatilityReading reading;
};

Result<double> market_vega(const Prepared& p, const HullWhite::Curve& curve) {
  const auto& q = p.params;
  const double sqrt_t = std::sqrt(q.t);
  double vega = 0.0;
  if (is_normal(*p.instrument)) {
    vega = norm_pdf((q.forward_rate - q.effective_strike) / (p.market_vol * sqrt_t)) * sqrt_t;
  } else {
    const double s = p.market_vol * sqrt_t;
    const double d1 = (std::log(q.forward_rate / q.effective_strike) + 0.5 * s * s) / s;
    vega = q.forward_rate * norm_pdf(d1) * sqrt_t;
  }
  if (p.instrument->instrument_type.kind() == Kind::CapletFloorlet) {
    return (q.big_t - q.t) * JV_TRY(curve.discount_factor_from_time(q.big_t)) * vega;
  }
  return q.annuity * vega;
}

// The Hull-White price's partial derivatives at the factor's variance V at
// expiry. By Jamshidian the option on the bond paying c_i at T_i is a sum of
// zero-bond puts struck at the bond prices K_i at the critical factor x*, and
// the strikes' moves cancel (sum c_i K_i = 1 throughout): d / dV is the sum
// of the zero-bond vegas P(0, T_i) phi(h_i) d sigma_p,i / dV, d / dP(0, t) is
// sum c_i K_i N(sigma_p,i - h_i), d / dP(0, T_i) is -c_i N(-h_i), and with
// the strikes moving to keep their sum at par, d / dc_i is -P(0, T_i) N(-h_i).
struct ModelPartials {
  double variance = 0.0;
  double expiry_discount = 0.0;
  std::vector<double> payment_discounts;  // one per payment
  std::vector<double> amounts;            // one per payment
};

Result<ModelPartials> model_partials(const Prepared& p, double alpha, double variance, const HullWhite::Curve& curve) {
  const double t = p.params.t;
  const double p_t = JV_TRY(curve.discount_factor_from_time(t));
  struct Bond {
    double amount, b, p_big_t;
  };
  std::vector<Bond> bonds;
  for (const auto& [time, amount] : p.payments) {
    bonds.push_back({amount, b_factor(alpha, time - t), JV_TRY(curve.discount_factor_from_time(time))});
  }
  const auto bond_at = [&](const Bond& b, double x) {
    return b.p_big_t / p_t * std::exp(-b.b * x - 0.5 * b.b * b.b * variance);
  };
  const auto value = [&](double x) {
    double v = 0.0;
    for (const Bond& b : bonds) v += b.amount * bond_at(b, x);
    return v;
  };
  double lo = -0.5, hi = 0.5;
  for (int k = 0; k < 60 && value(lo) < 1.0; ++k) lo *= 2.0;
  for (int k = 0; k < 60 && value(hi) > 1.0; ++k) hi *= 2.0;
  for (int k = 0; k < 200 && hi - lo > 0.0; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (value(mid) > 1.0 ? lo : hi) = mid;
  }
  const double x_star = 0.5 * (lo + hi);
  const double sqrt_v = std::sqrt(variance);
  ModelPartials out;
  out.payment_discounts.assign(bonds.size(), 0.0);
  out.amounts.assign(bonds.size(), 0.0);
  for (std::size_t i = 0; i < bonds.size(); ++i) {
    const Bond& b = bonds[i];
    const double sigma_p = b.b * sqrt_v;
    if (sigma_p == 0.0) continue;
    const double strike = bond_at(b, x_star);
    const double h = (std::log(b.p_big_t / (strike * p_t)) + 0.5 * sigma_p * sigma_p) / sigma_p;
    out.variance += b.amount * b.p_big_t * norm_pdf(h) * b.b / (2.0 * sqrt_v);
    out.expiry_discount += b.amount * strike * math::norm_cdf(sigma_p - h);
    out.payment_discounts[i] = -b.amount * math::norm_cdf(-h);
    out.amounts[i] = -b.p_big_t * math::norm_cdf(-h);
  }
  return out;
}

// d residual / d P at each discount factor the instrument reads, the residual
// being the model price at the calibrated variance less the market price:
// (time, derivative) for P(0, t), then for each payment's P(0, T_i). The
// market price moves through the annuity (or the caplet's discounted
// accrual), the forward, a strike that follows the forward, and the
// volatility read at a point that moves with them; the model price through
// the same factors and the bond amounts that carry the strike.
Result<std::vector<std::pair<double, double>>> residual_by_discounts(const Prepared& p, const ModelPartials& model,
                                                                     const HullWhite::Curve& curve) {
  const auto& q = p.params;
  const std::size_t n = p.payments.size();
  const bool caplet = p.instrument->instrument_type.kind() == Kind::CapletFloorlet;
  const double p_t = JV_TRY(curve.discount_factor_from_time(q.t));
  const double p_big_t = JV_TRY(curve.discount_factor_from_time(q.big_t));
  const double tau = q.big_t - q.t;
  // The market price is scale x call(F, K, vol).
  const double scale = caplet ? tau * p_big_t : q.annuity;
  const double call = p.market_price / scale;
  const double s = p.market_vol * std::sqrt(q.t);
  double by_forward = 0.0;
  double by_strike = 0.0;
  if (is_normal(*p.instrument)) {
    by_forward = math::norm_cdf((q.forward_rate - q.effective_strike) / s);
    by_strike = -by_forward;
  } else {
    const double d1 = (std::log(q.forward_rate / q.effective_strike) + 0.5 * s * s) / s;
    by_forward = math::norm_cdf(d1);
    by_strike = -math::norm_cdf(d1 - s);
  }
  // d F / d P and the market price's own dependence through its scale.
  std::vector<double> forward(n + 1, 0.0);
  std::vector<double> direct(n + 1, 0.0);
  if (caplet) {
    forward[0] = 1.0 / (tau * p_big_t);
    forward[1] = -p_t / (tau * p_big_t * p_big_t);
    direct[1] = tau * call;
  } else {
    forward[0] = 1.0 / q.annuity;
    for (std::size_t i = 0; i < n; ++i) {
      const double accrual = p.fixed_leg[i].second;
      forward[i + 1] = -accrual * q.forward_rate / q.annuity - (i + 1 == n ? 1.0 / q.annuity : 0.0);
      direct[i + 1] = accrual * call;
    }
  }
  const auto& strike = p.instrument->quote.details.strike;
  const bool strike_follows = !(strike && strike->kind() == volatility::Strike::Kind::Absolute);
  // The bond amounts are K x accrual (and the notional): d model / d K.
  double model_by_strike = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    model_by_strike += (caplet ? tau : p.fixed_leg[i].second) * model.amounts[i];
  }
  std::vector<std::pair<double, double>> out;
  out.reserve(n + 1);
  for (std::size_t j = 0; j <= n; ++j) {
    const double d_forward = forward[j];
    const double d_strike = strike_follows ? d_forward : 0.0;
    const double d_vol = p.reading.by_forward * d_forward + p.reading.by_strike * d_strike;
    const double own = j == 0 ? model.expiry_discount : model.payment_discounts[j - 1];
    const double d_model = own + model_by_strike * d_strike;
    const double d_market =
        direct[j] + scale * (by_forward * d_forward + by_strike * d_strike) + p.market_vega * d_vol;
    out.emplace_back(j == 0 ? q.t : p.payments[j - 1].first, d_model - d_market);
  }
  return out;
}

Result<double> price_at(const HullWhite& model, const Prepared& p, const HullWhite::Curve& curve, double sigma) {
  const auto& q = p.params;
  if (p.instrument->instrument_type.kind() == Kind::CapletFloorlet) {
    const double d = 1.0 + q.effective_strike * (q.big_t - q.t);
    return d * JV_TRY(model.bond_put_price(curve, q.t, q.big_t, 1.0 / d, sigma));
  }
  return model.swaption_price(p.fixed_leg, curve, q.effective_strike, q.t, sigma);
}

// The market price at `vol` from the instrument's parameters.
Result<double> market_price(const CalibrationInstrument& instrument, const HwCalibrationParams& q,
                            const HullWhite::Curve& curve, double vol) {
  const double call = is_normal(instrument) ? JV_TRY(bachelier_call(q.forward_rate, q.effective_strike, vol, q.t))
                                            : JV_TRY(black_call(q.forward_rate, q.effective_strike, vol, q.t));
  switch (instrument.instrument_type.kind()) {
    case Kind::CapletFloorlet: return (q.big_t - q.t) * JV_TRY(curve.discount_factor_from_time(q.big_t)) * call;
    case Kind::EuropeanSwaption: return q.annuity * call;
    default: return std::unexpected(JVError::invalid_value("market_price: unsupported instrument type"));
  }
}

Result<Prepared> prepare(const CalibrationInstrument& instrument, time::Date reference_date,
                         time::DayCounter day_counter, const HullWhite::Curve& curve) {
  Prepared p{&instrument,
             JV_TRY(extract_calibration_params(instrument, reference_date, day_counter, curve)),
             instrument.value,
             0.0,
             0.0,
             {},
             {},
             {}};
  p.market_price = JV_TRY(market_price(instrument, p.params, curve, p.market_vol));
  const auto& q = p.params;
  if (instrument.instrument_type.kind() == Kind::CapletFloorlet) {
    p.payments.emplace_back(q.big_t, 1.0 + q.effective_strike * (q.big_t - q.t));
  } else {
    for (const auto& [d, e] : JV_TRY(swaption_periods(instrument.quote.details, reference_date))) {
      p.fixed_leg.emplace_back(day_counter.year_fraction(reference_date, e), day_counter.year_fraction(d, e));
    }
    for (std::size_t i = 0; i < p.fixed_leg.size(); ++i) {
      const auto [time, accrual] = p.fixed_leg[i];
      p.payments.emplace_back(time, q.effective_strike * accrual + (i + 1 == p.fixed_leg.size() ? 1.0 : 0.0));
    }
  }
  p.market_vega = JV_TRY(market_vega(p, curve));
  return p;
}

// Bisection of f over [1e-8, 2]; a NaN value fails naming the instrument.
template <class F>
Result<double> bisect(const F& f, const std::string& identifier, double market_price) {
  const auto evaluate = [&](double sigma) -> Result<double> {
    const double v = JV_TRY(f(sigma));
    if (std::isnan(v)) {
      return std::unexpected(
          JVError::solver(fmt::format("Hull-White calibration of {}: the price is not a number at sigma {}", identifier,
                                      utils::json::debug_number(sigma))));
    }
    return v;
  };
  double lo = kSigmaLow, hi = kSigmaHigh;
  double f_lo = JV_TRY(evaluate(lo));
  const double f_hi = JV_TRY(evaluate(hi));
  if (std::signbit(f_lo) == std::signbit(f_hi)) {
    return std::unexpected(JVError::solver("Bisection requires a sign change over the bracket."));
  }
  const double tolerance = kRelativePrice * std::fabs(market_price);
  for (int i = 0; i < kMaxIterations; ++i) {
    JV_CHECK(utils::poll_cancellation());
    const double mid = 0.5 * (lo + hi);
    const double f_mid = JV_TRY(evaluate(mid));
    if (std::fabs(f_mid) <= tolerance || hi - lo <= kSigmaWidth) return mid;
    if (std::signbit(f_mid) == std::signbit(f_lo)) {
      lo = mid;
      f_lo = f_mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// The resolved strike on a strike grid, its offset from the forward on a
// moneyness grid (an ATM-only source is keyed at 0).
double reading_key(volatility::SmileGrid grid, const HwCalibrationParams& params) {
  return volatility::reading_key(grid, volatility::Strike::absolute(params.effective_strike), params.forward_rate);
}

// The smile's slope where the instrument is read, by a central difference of
// the reading, turned into the volatility's moves with forward and strike.
// The reading point moves with the strike on a strike grid and with strike
// less forward on a moneyness grid; a point that stays put needs no slope.
template <class Read>
Result<HwVolatilityReading> volatility_reading(const Read& read, volatility::SmileGrid grid,
                                               const CalibrationInstrument& instrument,
                                               const HwCalibrationParams& params) {
  const auto& strike = instrument.quote.details.strike;
  const bool absolute = strike && strike->kind() == volatility::Strike::Kind::Absolute;
  const bool moneyness = grid == volatility::SmileGrid::Moneyness;
  // Strike less forward stays put unless the strike is absolute; the strike
  // itself stays put only when it is.
  if (moneyness ? !absolute : absolute) return HwVolatilityReading{};
  const double key = reading_key(grid, params);
  const double h = 1e-7 * std::max(1.0, std::fabs(key));
  const double slope = (JV_TRY(read(key + h)) - JV_TRY(read(key - h))) / (2.0 * h);
  return moneyness ? HwVolatilityReading{-slope, slope} : HwVolatilityReading{0.0, slope};
}

std::string optional_period_debug(const std::optional<time::Period>& p) {
  return p ? "Some(" + p->debug_string() + ")" : std::string("None");
}

}  // namespace

Result<HwCalibrationParams> extract_calibration_params(const CalibrationInstrument& instrument,
                                                       time::Date reference_date, time::DayCounter day_counter,
                                                       const HullWhite::Curve& curve) {
  HwCalibrationParams p;
  const auto& type = instrument.instrument_type;
  if (const auto* caplet = type.get_if<Kind::CapletFloorlet>()) {
    p.t = day_counter.year_fraction(reference_date, caplet->start_accrual_date());
    p.big_t = day_counter.year_fraction(reference_date, caplet->end_accrual_date());
    const double p_t = JV_TRY(curve.discount_factor_from_time(p.t));
    const double p_big_t = JV_TRY(curve.discount_factor_from_time(p.big_t));
    p.forward_rate = (p_t / p_big_t - 1.0) / (p.big_t - p.t);
  } else if (type.kind() == Kind::EuropeanSwaption) {
    const auto periods = JV_TRY(swaption_periods(instrument.quote.details, reference_date));
    const time::Date start = reference_date.add_period(*instrument.quote.details.option_expiry);
    const time::Date end = start.add_period(*instrument.quote.details.tenor);
    p.t = day_counter.year_fraction(reference_date, start);
    p.big_t = day_counter.year_fraction(reference_date, end);
    for (const auto& [d, e] : periods) {
      p.annuity += day_counter.year_fraction(d, e) *
                   JV_TRY(curve.discount_factor_from_time(day_counter.year_fraction(reference_date, e)));
    }
    const double p_t = JV_TRY(curve.discount_factor_from_time(p.t));
    const double p_big_t = JV_TRY(curve.discount_factor_from_time(p.big_t));
    p.forward_rate = (p_t - p_big_t) / p.annuity;
  } else {
    return std::unexpected(JVError::invalid_value(
        fmt::format("extract_calibration_params: unsupported instrument type {}", type.debug_string())));
  }
  const auto& strike = instrument.quote.details.strike;
  p.effective_strike = p.forward_rate;
  if (strike && strike->kind() == volatility::Strike::Kind::Absolute) p.effective_strike = *strike->value();
  if (strike && strike->kind() == volatility::Strike::Kind::Relative) p.effective_strike += *strike->value();
  return p;
}

Result<double> calibration_market_price(const CalibrationInstrument& instrument, time::Date reference_date,
                                        time::DayCounter day_counter, const HullWhite::Curve& curve, double vol) {
  const auto q = JV_TRY(extract_calibration_params(instrument, reference_date, day_counter, curve));
  return market_price(instrument, q, curve, vol);
}

Result<double> calibration_model_price(const HullWhite& model, const CalibrationInstrument& instrument,
                                       time::Date reference_date, time::DayCounter day_counter,
                                       const HullWhite::Curve& curve, double sigma) {
  const auto kind = instrument.instrument_type.kind();
  if (kind != Kind::CapletFloorlet && kind != Kind::EuropeanSwaption) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("HW pricer: unsupported instrument type {}", instrument.instrument_type.debug_string())));
  }
  const Prepared p = JV_TRY(prepare(instrument, reference_date, day_counter, curve));
  return price_at(model, p, curve, sigma);
}

Result<std::vector<CalibrationInstrument>> build_calibration_instruments(
    const std::vector<std::string>& identifiers, const quotes::QuoteSelector& quotes, quotes::Level level,
    const std::optional<volatility::Strike>& basket_strike, time::Date reference_date) {
  std::vector<CalibrationInstrument> out;
  std::vector<std::pair<std::optional<time::Period>, std::optional<time::Period>>> keys;
  // With a basket strike, a pillar is the quote struck there when the
  // selection holds one, so that the instrument carries the identifier of
  // the quote it is read at; else its first quote, struck anew.
  std::vector<bool> struck_there;
  for (const std::string& id : identifiers) {
    JV_CHECK(utils::poll_cancellation());
    auto quote = quotes.select(id);
    if (!quote) return std::unexpected(JVError::not_found(fmt::format("Calibration quote not found: {}", id)));
    const bool there = basket_strike && quote->details.strike == *basket_strike;
    if (basket_strike) quote->details.strike = *basket_strike;
    std::pair key{quote->details.option_expiry, quote->details.tenor};
    const auto seen = std::find(keys.begin(), keys.end(), key);
    if (seen != keys.end() && !basket_strike) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "Calibration selected multiple smile nodes for expiry {} and tenor {}. Set calibration_basket.strike to "
          "choose one strike rule per pillar",
          optional_period_debug(key.first), optional_period_debug(key.second))));
    }
    const std::size_t at = static_cast<std::size_t>(seen - keys.begin());
    if (seen != keys.end() && (!there || struck_there[at])) continue;
    const double value = JV_TRY(quote->levels.value(level));
    auto instrument = JV_TRY(quote->build_instrument(reference_date, level, std::nullopt));
    const time::Date pillar = JV_TRY(quote->calibration_pillar_date(instrument));
    CalibrationInstrument built{std::move(*quote), std::move(instrument), value, pillar, level};
    if (seen != keys.end()) {
      out[at] = std::move(built);
      struck_there[at] = true;
      continue;
    }
    keys.push_back(std::move(key));
    struck_there.push_back(there);
    out.push_back(std::move(built));
  }
  std::stable_sort(out.begin(), out.end(), [](const CalibrationInstrument& a, const CalibrationInstrument& b) {
    return a.pillar_date < b.pillar_date;
  });
  return out;
}

Result<void> calibrate_to_instruments(HullWhite& model, const std::vector<CalibrationInstrument>& instruments,
                                      time::Date reference_date, const HullWhite::Curve& curve,
                                      std::span<const HwVolatilityReading> readings) {
  if (!readings.empty() && readings.size() != instruments.size()) {
    utils::abandon("Hull-White calibration needs one volatility reading per instrument");
  }
  const time::DayCounter day_counter = curve.day_counter();
  const double a = model.alpha();

  std::vector<Prepared> prepared;
  prepared.reserve(instruments.size());
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    JV_CHECK(utils::poll_cancellation());
    prepared.push_back(JV_TRY(prepare(instruments[i], reference_date, day_counter, curve)));
    if (!readings.empty()) prepared.back().reading = readings[i];
  }
  std::stable_sort(prepared.begin(), prepared.end(),
                   [](const Prepared& x, const Prepared& y) { return x.params.t < y.params.t; });
  for (std::size_t k = 1; k < prepared.size(); ++k) {
    if (!(prepared[k - 1].params.t < prepared[k].params.t)) {
      return std::unexpected(JVError::invalid_value(
          "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per expiry"));
    }
  }

  const std::size_t n = prepared.size();
  std::vector<double> starts(n), sigmas(n);
  // weights[k][j]: the variance a unit sigma on piece j adds at t_k.
  std::vector<std::vector<double>> weights(n);
  HullWhiteCalibrationQuality rows;
  for (std::size_t k = 0; k < n; ++k) {
    JV_CHECK(utils::poll_cancellation());
    const Prepared& p = prepared[k];
    const double t_k = p.params.t;
    starts[k] = k == 0 ? 0.0 : prepared[k - 1].params.t;
    for (std::size_t j = 0; j <= k; ++j)
      weights[k].push_back(variance_weight(a, starts[j], j == k ? t_k : starts[j + 1], t_k));
    double fixed_variance = 0.0;
    for (std::size_t j = 0; j < k; ++j) fixed_variance += sigmas[j] * sigmas[j] * weights[k][j];
    const double total_weight = variance_weight(a, 0.0, t_k, t_k);
    // The constant sigma with the same variance at t_k prices every option
    // expiring there exactly.
    const auto equivalent = [&](double sigma) {
      return std::sqrt((fixed_variance + sigma * sigma * weights[k][k]) / total_weight);
    };
    const std::string& id = p.instrument->quote.identifier();
    sigmas[k] = JV_TRY(bisect(
        [&](double sigma) -> Result<double> {
          return JV_TRY(price_at(model, p, curve, equivalent(sigma))) - p.market_price;
        },
        id, p.market_price));
    const double model_price = JV_TRY(price_at(model, p, curve, equivalent(sigmas[k])));
    const auto& expiry = p.instrument->quote.details.option_expiry;
    rows.push_back({id, expiry.value_or(time::Period{0, time::TimeUnit::Days}), p.params.t, p.params.big_t,
                    p.market_vol, p.market_price, model_price, sigmas[k], p.params.forward_rate,
                    p.params.effective_strike});
  }

  // F_k = price_k(V_k, P) - market_k(vol_k, P) = 0 with V_k = sum_j<=k
  // sigma_j^2 w_kj, P the curve's factors: row k of d sigma / d vol, and of
  // d sigma / d curve node at fixed volatility quotes (chained through the
  // factors each instrument reads), follow from the rows before them.
  std::vector<std::vector<double>> sensitivities(n, std::vector<double>(n, 0.0));
  std::optional<std::vector<std::vector<double>>> by_curve;
  bool curve_nodes = true;
  for (std::size_t k = 0; k < n; ++k) {
    // Row k costs k^2: over a long basket this is most of the work.
    JV_CHECK(utils::poll_cancellation());
    double variance = 0.0;
    for (std::size_t j = 0; j <= k; ++j) variance += sigmas[j] * sigmas[j] * weights[k][j];
    const ModelPartials partials = JV_TRY(model_partials(prepared[k], a, variance, curve));
    const double d_price = partials.variance;
    const double own = d_price * 2.0 * sigmas[k] * weights[k][k];
    for (std::size_t m = 0; m <= k; ++m) {
      double rhs = m == k ? prepared[k].market_vega : 0.0;
      for (std::size_t j = 0; j < k; ++j) rhs -= d_price * 2.0 * sigmas[j] * weights[k][j] * sensitivities[j][m];
      sensitivities[k][m] = rhs / own;
    }
    if (!curve_nodes) continue;
    const auto reads = JV_TRY(residual_by_discounts(prepared[k], partials, curve));
    std::vector<double> times;
    for (const auto& [time, d] : reads) times.push_back(time);
    const auto node_weights = rates::discount_factor_weights(curve, times);
    if (!node_weights) {
      curve_nodes = false;
      continue;
    }
    if (!by_curve) by_curve.emplace(n, std::vector<double>(node_weights->front().size(), 0.0));
    std::vector<double>& row = (*by_curve)[k];
    for (std::size_t r = 0; r < reads.size(); ++r) {
      for (std::size_t c = 0; c < row.size(); ++c) row[c] = std::fma(reads[r].second, (*node_weights)[r][c], row[c]);
    }
    for (std::size_t j = 0; j < k; ++j) {
      const double through = d_price * 2.0 * sigmas[j] * weights[k][j];
      for (std::size_t c = 0; c < row.size(); ++c) row[c] = std::fma(through, (*by_curve)[j][c], row[c]);
    }
    for (double& x : row) x /= -own;
  }
  if (!curve_nodes) by_curve.reset();

  HullWhiteTimeDependentVolatility vol;
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < n; ++k) {
    vol.sigma_schedule.emplace_back(starts[k], sigmas[k]);
    ids.push_back(prepared[k].instrument->quote.identifier());
  }
  vol.instrument_ids = std::move(ids);
  vol.sensitivities = std::move(sensitivities);
  vol.curve_sensitivities = std::move(by_curve);
  model.set_calibration(std::move(vol), std::move(rows));
  return {};
}

Result<void> calibrate_with_configuration(HullWhite& model,
                                          const volatility::ModelCalibrationConfiguration& configuration,
                                          const core::marketdatahandling::ConstructedElementStore& store,
                                          const quotes::QuoteSelector& quotes, const HullWhite::Curve& curve,
                                          quotes::Level level) {
  const time::Date reference_date = quotes.reference_date();
  const time::DayCounter day_counter = curve.day_counter();
  const auto ids = JV_TRY(configuration.resolve_instrument_ids(store));
  auto instruments = JV_TRY(
      build_calibration_instruments(ids, quotes, level, configuration.calibration_basket.strike, reference_date));
  const bool cube = configuration.source.kind == volatility::CalibrationSource::Kind::Cube;
  std::vector<HwVolatilityReading> readings;
  readings.reserve(instruments.size());
  for (auto& instrument : instruments) {
    JV_CHECK(utils::poll_cancellation());
    const auto& details = instrument.quote.details;
    const auto quote_type = details.volatility_type.value_or(volatility::VolatilityType::Black);
    const auto params = JV_TRY(extract_calibration_params(instrument, reference_date, day_counter, curve));
    if (!details.option_expiry) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Calibration instrument {} has no option expiry", details.identifier)));
    }
    if (cube && !details.tenor) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Calibration instrument {} has no tenor (required for cube lookup)", details.identifier)));
    }
    const auto mismatch = [&](volatility::VolatilityType source_type) -> Result<void> {
      if (source_type == quote_type) return {};
      return std::unexpected(JVError::invalid_value(
          fmt::format("Volatility convention mismatch for {}: quote is {} but the calibration source is {}",
                      details.identifier, volatility::name(quote_type), volatility::name(source_type))));
    };
    if (cube) {
      const auto source = JV_TRY(configuration.source.cube_element(store))->cube();
      JV_CHECK(mismatch(source->volatility_type()));
      const auto read = [&](double key) -> Result<double> {
        return JV_TRY(source->volatility_from_period(*details.option_expiry, *details.tenor, key)).value();
      };
      instrument.value = JV_TRY(read(reading_key(source->smile_grid(), params)));
      readings.push_back(JV_TRY(volatility_reading(read, source->smile_grid(), instrument, params)));
    } else {
      const auto source = JV_TRY(configuration.source.surface_element(store))->surface();
      JV_CHECK(mismatch(source->volatility_type()));
      const auto read = [&](double key) -> Result<double> {
        return JV_TRY(source->volatility_from_period(*details.option_expiry, key)).value();
      };
      instrument.value = JV_TRY(read(reading_key(source->smile_grid(), params)));
      readings.push_back(JV_TRY(volatility_reading(read, source->smile_grid(), instrument, params)));
    }
  }
  return calibrate_to_instruments(model, instruments, reference_date, curve, readings);
}

}  // namespace jorvane::models::hullwhite
