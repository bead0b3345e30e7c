/*
 * Prices bonds, the numeraire and forwards from a discount curve and one Gaussian state, and steps
 * that state through time. The sigma schedule comes from a caller, a fixed sigma or a Hull-White
 * calibration. Lambda, the schedule and the horizon give H, alpha and zeta, which ModelTime and
 * BondTime bundle per date. The static formulas take those bundles and discount factors already
 * read, while the methods around them look up the curve and pass on its errors. In ad::Dual, the
 * numeraire and bond formulas record hand-built nodes unless an operand carries a tangent.
 */
#include "models/lgm/lgmratemodel.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#include <fmt/format.h>

#include "ad/statement.hpp"
#include "models/gaussianfactors.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "models/hullwhite/hullwhite.hpp"

namespace jorvane::models::lgm {

namespace {

using utils::JVError;
using utils::Result;

// The step of the log-differences that give the curve's instantaneous
// forward: small against the curves' features, large against rounding.
constexpr double kForwardHalfWidth = 1e-5;

// The exponents of a bond and of the numeraire repeat their operands: as
// templates they would record each occurrence as a parent of its own (eight
// and five), past the four a node holds in place, and allocate on every path
// and date. Recorded with their partials worked out here, each is one node
// of its distinct inputs; the value is the templates' to the last bit.

// The hand-derived partials are first-order: an operand that carries a
// tangent (a second-order direction seeded by the caller) takes the
// templates, which carry it through.
bool tangent_free(std::initializer_list<const ad::Dual*> operands) {
  // One operand with a tangent is enough to send the whole formula down the template route.
  for (const ad::Dual* x : operands) {
    if (!ad::detail::tangent_free(x->fwd())) return false;
  }
  return true;
}

// -(H_T - H_t) x - (H_T^2 - H_t^2) zeta_t / 2.
template <class BondTime>
ad::Dual bond_exponent(const ad::Dual& x, const BondTime& at, const ad::Dual& h_big_t) {
  const double hb = h_big_t.value();
  const double ht = at.h_t.value();
  const double xv = x.value();
  const double z = at.zeta_t.value();
  const double spread = hb * hb - ht * ht;
  // Grouped as in the template expression of P_discount_from. Regrouping the terms could change
  // the last bit and part the two routes.
  const double value = -(hb - ht) * xv - 0.5 * spread * z;
  // The partials stand in the order of the operands, so the two lists must change together. With
  // H_T = 2, H_t = 1, x = 0.01 and zeta_t = 0.0004 the value is -0.01 - 0.0006 = -0.0106, and the
  // partials are -0.0108, 0.0104, -1 and -1.5.
  return ad::hand_statement<4>(value, {&h_big_t, &at.h_t, &x, &at.zeta_t},
                               {-xv - hb * z, xv + ht * z, -(hb - ht), -0.5 * spread});
}

// H_t x + H_t^2 zeta_t / 2.
template <class BondTime>
ad::Dual numeraire_exponent(const ad::Dual& x, const BondTime& at) {
  const double ht = at.h_t.value();
  const double xv = x.value();
  const double z = at.zeta_t.value();
  const double value = ht * xv + 0.5 * ht * ht * z;
  // H_t enters both terms, so its partial x + H_t zeta_t gathers both; that is what lets it be
  // listed as a parent once.
  return ad::hand_statement<3>(value, {&at.h_t, &x, &at.zeta_t}, {xv + ht * z, ht, 0.5 * ht * ht});
}

// p_T / p_t exp(e), a bond from its exponent, with the partials the
// template chains: the same node to the last bit, without forward numbers.
ad::Dual bond_from_exponent(const ad::Dual& p_big_t, const ad::Dual& p_t, const ad::Dual& exponent) {
  const double pb = p_big_t.value();
  const double pt = p_t.value();
  const double growth = std::exp(exponent.value());
  const double ratio = pb / pt;
  const double value = ratio * growth;
  // The last partial is the bond's own value, as the derivative of exp(e) is exp(e); the one to
  // p_t is negative because p_t divides.
  return ad::hand_statement<3>(value, {&p_big_t, &p_t, &exponent},
                               {growth * (1.0 / pt), growth * -(pb / (pt * pt)), ratio * growth});
}

// exp(e) / p_t, the numeraire from its exponent, likewise.
ad::Dual numeraire_from_exponent(const ad::Dual& exponent, const ad::Dual& p_t) {
  const double pt = p_t.value();
  const double growth = std::exp(exponent.value());
  const double value = growth / pt;
  return ad::hand_statement<2>(value, {&exponent, &p_t}, {(1.0 / pt) * growth, -(growth / (pt * pt))});
}

// Later code relies on both conditions: sigma() reads the first entry without a test, and
// zeta_increment() takes each entry's end from the next one's start. The negated comparison also
// refuses a NaN time. A single entry passes whatever its time.
template <ad::Scalar T>
Result<void> check_schedule(const typename LgmRateModel<T>::SigmaSchedule& schedule) {
  if (schedule.empty()) return std::unexpected(JVError::invalid_value("LgmRateModel: sigma schedule cannot be empty"));
  for (std::size_t i = 1; i < schedule.size(); ++i) {
    if (!(schedule[i].first > schedule[i - 1].first)) {
      return std::unexpected(JVError::invalid_value("LgmRateModel: sigma schedule times must be strictly increasing"));
    }
  }
  return {};
}

}  // namespace

// Apart from a fixed sigma, which is a single entry by construction, schedules enter through here,
// so that the order check is made before the model exists.
template <ad::Scalar T>
Result<LgmRateModel<T>> LgmRateModel<T>::new_piecewise(T lambda, SigmaSchedule schedule, const Curve& curve) {
  JV_CHECK(check_schedule<T>(schedule));
  return LgmRateModel(std::move(lambda), std::move(schedule), curve);
}

template <ad::Scalar T>
Result<LgmRateModel<T>> LgmRateModel<T>::from_configuration(
    const ModelConfiguration& configuration, const Curve& curve,
    const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
    quotes::Level level)
  requires std::same_as<T, double>
{
  const auto* lgm = std::get_if<ModelConfiguration::Lgm>(&configuration.model);
  if (lgm == nullptr) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("LgmRateModel::from_configuration expects an Lgm model, got {}", debug_text(configuration))));
  }
  if (const auto* fixed = lgm->parameter_source.fixed_parameters()) {
    // The private constructor is called directly: one entry cannot break the schedule's order, so
    // only the sigma itself needs checking.
    JV_CHECK(check_sigma(*fixed));
    return LgmRateModel(lgm->lambda, {{0.0, fixed->sigma}}, curve);
  }
  return calibrated(curve, *lgm->parameter_source.calibration(), store, quotes, level, lgm->lambda);
}

// The Hull-White model is local and serves only to find the sigmas. It shares lambda and the curve
// with the result, and its schedule is passed on by value through new_piecewise, which checks it.
template <ad::Scalar T>
Result<LgmRateModel<T>> LgmRateModel<T>::calibrated(const Curve& curve,
                                                    const volatility::ModelCalibrationConfiguration& configuration,
                                                    const core::marketdatahandling::ConstructedElementStore& store,
                                                    const quotes::QuoteSelector& quotes, quotes::Level level,
                                                    double lambda)
  requires std::same_as<T, double>
{
  hullwhite::HullWhite model(lambda, curve);
  JV_CHECK(hullwhite::calibrate_with_configuration(model, configuration, store, quotes, curve, level));
  if (!model.vol_func()) {
    return std::unexpected(JVError::unexpected("LgmRateModel: calibration produced no vol function"));
  }
  return new_piecewise(lambda, model.vol_func()->sigma_schedule, curve);
}

template <ad::Scalar T>
const T& LgmRateModel<T>::sigma(double t) const {
  // Stops at the last entry whose time is at or before t, so a new sigma holds from its own time
  // on. With entries at 0, 1 and 2, t = 1 gives the second and t = 5 the third; a t before the
  // first time gives the first.
  std::size_t i = 0;
  while (i + 1 < sigma_schedule_.size() && sigma_schedule_[i + 1].first <= t) ++i;
  return sigma_schedule_[i].second;
}

// Returns a copy over the same curve and leaves this model as it was. States of the two are not
// interchangeable: they differ by state_shift(), so a state has to be used with the model whose
// horizon it was drawn under.
template <ad::Scalar T>
LgmRateModel<T> LgmRateModel<T>::with_horizon(double horizon) const {
  LgmRateModel model = *this;
  model.horizon_ = horizon;
  return model;
}

template <ad::Scalar T>
T LgmRateModel<T>::H(double t) const {
  // Exactly 0 is the mark for no shift. Otherwise H is 0 at T* and negative before it for a
  // positive lambda: with lambda = 0.1 and T* = 10, H(0) is about -6.32.
  if (horizon_ == 0.0) return b_factor(lambda_, t);
  // Not the difference of two values near 1 / lambda, which would lose the
  // digits that matter near T*.
  return T(-H_prime(t) * b_factor(lambda_, horizon_ - t));
}

// Free of the horizon, since the shift is a constant in t and drops out of the derivative.
template <ad::Scalar T>
T LgmRateModel<T>::H_prime(double t) const {
  using std::exp;
  return exp(-lambda_ * t);
}

// At a schedule time alpha jumps with sigma, whereas zeta, being its square's integral, stays
// continuous.
template <ad::Scalar T>
T LgmRateModel<T>::alpha(double t) const {
  using std::exp;
  return sigma(t) * exp(lambda_ * t);
}

template <ad::Scalar T>
T LgmRateModel<T>::zeta(double t) const {
  return zeta_increment(0.0, t);
}

template <ad::Scalar T>
T LgmRateModel<T>::zeta_increment(double from, double to) const {
  using std::exp;
  T z = ad::constant_of<T>(0.0);
  const double lo = std::max(from, 0.0);
  // An empty or reversed interval has no variance. Leaving here also keeps the loop to intervals
  // of positive length.
  if (!(lo < to)) return z;
  const T two_lambda = 2.0 * lambda_;
  const std::size_t n = sigma_schedule_.size();
  // Sums the closed-form integral over the part of [lo, to] that lies in each constant piece. With
  // entries at 0, 1 and 2 and the interval [0.5, 1.5], the pieces are [0.5, 1] and [1, 1.5], and
  // the third entry ends the loop.
  for (std::size_t i = 0; i < n; ++i) {
    // The first entry holds from 0 whatever its own time.
    const double a = std::max(i == 0 ? 0.0 : sigma_schedule_[i].first, lo);
    if (a >= to) break;
    const double b = i + 1 < n ? std::min(sigma_schedule_[i + 1].first, to) : to;
    // The piece ends before the interval starts: from 1.2 on, the entry at 0 gives a = 1.2 and b =
    // 1. Later pieces may still count, so the loop goes on.
    if (a >= b) continue;
    const T& s = sigma_schedule_[i].second;
    // (exp(2 lambda b) - exp(2 lambda a)) / (2 lambda), without cancellation.
    z += s * s * exp(two_lambda * a) * growth_factor(two_lambda, b - a);
  }
  return z;
}

template <ad::Scalar T>
T LgmRateModel<T>::state_shift(double t) const {
  if (horizon_ == 0.0) return ad::constant_of<T>(0.0);
  return T(b_factor(lambda_, horizon_) * zeta(t));
}

template <ad::Scalar T>
typename LgmRateModel<T>::ModelTime LgmRateModel<T>::model_time(double t) const {
  return model_time(t, zeta(t));
}

// zeta_t is taken as given and not compared with zeta(t); the shift and every formula fed from
// this bundle depend on it.
template <ad::Scalar T>
typename LgmRateModel<T>::ModelTime LgmRateModel<T>::model_time(double t, T zeta_t) const {
  // Worked out before the return statement, which moves zeta_t away.
  T shift = horizon_ == 0.0 ? ad::constant_of<T>(0.0) : T(b_factor(lambda_, horizon_) * zeta_t);
  return ModelTime{t, H(t), H_prime(t), std::move(zeta_t), alpha(t), std::move(shift)};
}

template <ad::Scalar T>
Result<T> LgmRateModel<T>::curve_forward(double t) const {
  using std::log;
  constexpr double h = kForwardHalfWidth;
  // The central difference needs a time before t, so it is used only where t - h is not negative.
  if (t >= h) {
    const T p_lo = JV_TRY(curve_->discount_factor_from_time(t - h));
    const T p_hi = JV_TRY(curve_->discount_factor_from_time(t + h));
    return T(log(p_lo / p_hi) / (2.0 * h));
  }
  // Near the reference date the one-sided second-order difference.
  const T p0 = JV_TRY(curve_->discount_factor_from_time(t));
  // Combines steps of h and 2h so that the first-order error cancels. On a flat curve at 0.03 both
  // logs are 3e-7, and (9e-7 - 3e-7) / 2e-5 gives back 0.03.
  const T p1 = JV_TRY(curve_->discount_factor_from_time(t + h));
  const T p2 = JV_TRY(curve_->discount_factor_from_time(t + 2.0 * h));
  return T((3.0 * log(p0 / p1) - log(p1 / p2)) / (2.0 * h));
}

template <ad::Scalar T>
Result<T> LgmRateModel<T>::numeraire(const T& x, double t) const {
  return numeraire(x, JV_TRY(bond_time(t)));
}

template <ad::Scalar T>
T LgmRateModel<T>::numeraire(const T& x, const BondTime& at) {
  using std::exp;
  // Both routes give the same value; the short one only records fewer parents. Plain numbers
  // compile straight to the expression below.
  if constexpr (std::is_same_v<T, ad::Dual>) {
    if (tangent_free({&x, &at.h_t, &at.zeta_t, &at.p_t})) {
      return numeraire_from_exponent(numeraire_exponent(x, at), at.p_t);
    }
  }
  return T(exp(at.h_t * x + 0.5 * at.h_t * at.h_t * at.zeta_t) / at.p_t);
}

template <ad::Scalar T>
Result<typename LgmRateModel<T>::BondTime> LgmRateModel<T>::bond_time(double t) const {
  const T p_t = JV_TRY(curve_->discount_factor_from_time(t));
  return BondTime{t, p_t, H(t), zeta(t)};
}

template <ad::Scalar T>
Result<typename LgmRateModel<T>::BondTime> LgmRateModel<T>::bond_time(const ModelTime& at) const {
  return bond_time_from(at, JV_TRY(curve_->discount_factor_from_time(at.t)));
}

template <ad::Scalar T>
typename LgmRateModel<T>::BondTime LgmRateModel<T>::bond_time_from(const ModelTime& at, T p_t) {
  return BondTime{at.t, std::move(p_t), at.h, at.zeta};
}

// Only the curve's factor and H at big_t are worked out per bond. `at` must come from this model
// with the same horizon, because the exponent takes the difference of the two H values, in which
// the shift cancels.
template <ad::Scalar T>
Result<T> LgmRateModel<T>::P_discount(const T& x, const BondTime& at, double big_t) const {
  const T p_big_t = JV_TRY(curve_->discount_factor_from_time(big_t));
  const T h_big_t = H(big_t);
  return P_discount_from(x, at, p_big_t, h_big_t);
}

// When big_t is at.t the two H values and the two factors agree, so the exponent is 0 and the bond
// is worth 1.
template <ad::Scalar T>
T LgmRateModel<T>::P_discount_from(const T& x, const BondTime& at, const T& p_big_t, const T& h_big_t) {
  using std::exp;
  if constexpr (std::is_same_v<T, ad::Dual>) {
    if (tangent_free({&x, &at.h_t, &at.zeta_t, &at.p_t, &p_big_t, &h_big_t})) {
      return bond_from_exponent(p_big_t, at.p_t, bond_exponent(x, at, h_big_t));
    }
  }
  // The exponent is a statement of its own, so that the bond's node keeps
  // its three operands in place.
  const T exponent = -(h_big_t - at.h_t) * x - 0.5 * (h_big_t * h_big_t - at.h_t * at.h_t) * at.zeta_t;
  return T(p_big_t / at.p_t * exp(exponent));
}

template <ad::Scalar T>
Result<T> LgmRateModel<T>::P_discount(const T& x, double t, double big_t) const {
  const BondTime at = JV_TRY(bond_time(t));
  return P_discount(x, at, big_t);
}

template <ad::Scalar T>
Result<T> LgmRateModel<T>::instantaneous_forward_rate(const T& x, double t, double big_t) const {
  const T f = JV_TRY(curve_forward(big_t));
  // Named, so that the tape records the three in one order on every compiler.
  const T h_prime = H_prime(big_t);
  const T h = H(big_t);
  const T zeta_t = zeta(t);
  return instantaneous_forward_from(x, f, h_prime, h, zeta_t);
}

template <ad::Scalar T>
T LgmRateModel<T>::instantaneous_forward_from(const T& x, const T& f, const T& h_prime, const T& h, const T& zeta_t) {
  return T(f + h_prime * (x + h * zeta_t));
}

template <ad::Scalar T>
Result<T> LgmRateModel<T>::short_rate_integral(const T& x, double t, double dt) const {
  return short_rate_integral(x, model_time(t), dt);
}

template <ad::Scalar T>
Result<T> LgmRateModel<T>::short_rate_integral(const T& x, const ModelTime& at, double dt) const {
  const T p_t = JV_TRY(curve_->discount_factor_from_time(at.t));
  const T p_end = JV_TRY(curve_->discount_factor_from_time(at.t + dt));
  return short_rate_integral_from(x, at, p_t, p_end, dt);
}

template <ad::Scalar T>
T LgmRateModel<T>::short_rate_integral_from(const T& x, const ModelTime& at, const T& p_t, const T& p_end, double dt) {
  using std::log;
  // The logarithm carries the curve's part without a difference quotient, so a step of length 0
  // gives 0. The second term is what instantaneous_forward_from adds to the curve's forward, held
  // constant over dt.
  return T(log(p_t / p_end) + at.h_prime * (x + at.h * at.zeta) * dt);
}

// The accrual must not be 0, as it divides. Bonds of 0.99 and 0.98 over 0.5 give (1.010204 - 1) /
// 0.5, about 0.0204.
template <ad::Scalar T>
T LgmRateModel<T>::simple_forward(const T& p_start, const T& p_end, double accrual) {
  return T((p_start / p_end - 1.0) / accrual);
}

template <ad::Scalar T>
T LgmRateModel<T>::gamma_under_domestic_measure(const LgmRateModel& domestic, double t, double fx_vol, double rho_fx,
                                                double rho_domestic) const {
  return gamma_under_domestic_measure(model_time(t), domestic.model_time(t), fx_vol, rho_fx, rho_domestic);
}

// Both bundles must belong to the same time. Each h carries its own model's horizon shift, so the
// result is the drift of the shifted foreign state with the domestic numeraire's horizon taken
// into account.
template <ad::Scalar T>
T LgmRateModel<T>::gamma_under_domestic_measure(const ModelTime& own, const ModelTime& domestic, double fx_vol,
                                                double rho_fx, double rho_domestic) {
  const T& alpha_f = own.alpha;
  const T& alpha_d = domestic.alpha;
  return rho_domestic * alpha_f * alpha_d * domestic.h - alpha_f * alpha_f * own.h - rho_fx * fx_vol * alpha_f;
}

template <ad::Scalar T>
T LgmRateModel<T>::evolve_factor_euler(const T& x, const T& drift, double t, double dt, double dw) const {
  // Without a positive length the root-mean-square alpha would divide by dt, so the step falls
  // back on alpha at t.
  if (!(dt > 0.0)) return T(x + drift * dt + alpha(t) * dw);
  // Taking the variance from zeta rather than from alpha(t) keeps it right when sigma changes
  // inside the step.
  return evolve_factor_with_variance(x, drift, T(zeta(t + dt) - zeta(t)), dt, dw);
}

template <ad::Scalar T>
T LgmRateModel<T>::evolve_factor_with_variance(const T& x, const T& drift, const T& increment, double dt, double dw) {
  using std::sqrt;
  // No variance over the step: no diffusion, and no infinite slope of the root.
  if (!(ad::value(increment) > 0.0)) return T(x + drift * dt);
  // dw has variance dt, so dividing by dt first leaves the step with variance `increment`. For
  // 0.0004 over dt = 0.25 the factor is 0.04, and dw = 0.5 z moves x by 0.02 z.
  return T(x + drift * dt + sqrt(increment / dt) * dw);
}

// Here the drift is already integrated, so unlike in evolve_factor_with_variance it is not
// multiplied by dt.
template <ad::Scalar T>
T LgmRateModel<T>::evolve_factor_over(const T& x, const T& drift_integral, const T& increment, double dt, double dw) {
  using std::sqrt;
  if (!(ad::value(increment) > 0.0)) return T(x + drift_integral);
  return T(x + drift_integral + sqrt(increment / dt) * dw);
}

// The draws are standard normal, not scaled by sqrt(dt) as the evolve methods expect, so each is
// multiplied by the root of the step's whole variance. The state needs no drift term, being
// driftless under its own numeraire.
template <ad::Scalar T>
Result<void> LgmRateModel<T>::generate(std::span<const double> times, std::span<const double> draws,
                                       std::span<double> scenario) const
  requires std::same_as<T, double>
{
  if (times.size() != draws.size() || times.size() != scenario.size()) {
    return std::unexpected(
        JVError::invalid_value("LgmRateModel::generate: times, draws and scenario must have equal length"));
  }
  double previous = 0.0;
  double zeta_previous = 0.0;
  double x = 0.0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double v = times[i];
    // `previous` starts at 0, so a first time of 0 is refused too, and so is a NaN.
    if (!(v > previous)) {
      return std::unexpected(
          JVError::invalid_value("LgmRateModel::generate: times must be positive and strictly increasing"));
    }
    // The full variance from 0 is needed for the rate below; its difference from the last one
    // gives the step's, floored at 0 so that rounding cannot put a negative number under the root.
    const double zeta_v = zeta(v);
    // The step's own variance, whatever pieces of the schedule it covers.
    x += std::sqrt(std::max(zeta_v - zeta_previous, 0.0)) * draws[i];
    const double f = JV_TRY(curve_forward(v));
    // instantaneous_forward_rate with both times equal to v, written out to reuse the zeta already
    // at hand.
    scenario[i] = f + H_prime(v) * (x + H(v) * zeta_v);
    previous = v;
    zeta_previous = zeta_v;
  }
  return {};
}

#define JV_INSTANCES(S) template class LgmRateModel<S>;
// Matches the extern declarations in the header, so the member bodies can stay in this source.
// Members constrained to double are left out of the other instance.
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::lgm
