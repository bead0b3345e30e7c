/*
 * Evaluates one curve's calibration residuals and their derivatives at a vector x of discount
 * factors. The constructor compiles instruments into plans where it can; a planned residual reads
 * curve values held in slots_, while the others are repriced through curves_. The non-const
 * methods taking x begin with set_trial, which puts x into trial_ and the slots. Those members and
 * gradients_ are shared working state, so calls on one object must not overlap. Derivatives come
 * from the plans where possible and from bumping and repricing otherwise.
 */
#include "rates/bootstrapping/bootstrapobjective.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "rates/bootstrapping/bootstrapcalibrationinstrument.hpp"

namespace jorvane::rates::bootstrapping {

using quotes::CalibrationInstrument;
using Kind = quotes::CalibrationInstrumentType::Kind;
using utils::JVError;
using utils::Result;

namespace {

void extend(time::Date& latest, time::Date d) { latest = std::max(latest, d); }

// Cashflow types expose their dates either as methods or as data members, so both forms are probed
// at compile time. A type with neither adds nothing to the bound.
void extend(time::Date& latest, const instruments::Leg<double>& leg) {
  for (const auto& cashflow : leg.cashflows()) {
    cashflow.visit([&](const auto& c) {
          if constexpr (requires { c.payment_date(); }) extend(latest, c.payment_date());
          if constexpr (requires { c.payment_date; }) extend(latest, c.payment_date);
          if constexpr (requires { c.end_accrual_date(); }) extend(latest, c.end_accrual_date());
          if constexpr (requires { c.end_accrual_date; }) extend(latest, c.end_accrual_date);
        });
  }
}

// The latest date whose discount factor the residual of the instrument reads
// on any curve; reads stop there, which bounds the factors it depends on.
time::Date latest_date(const CalibrationInstrument& instrument) {
  const auto& type = instrument.instrument_type;
  // The bound may be too late but not too early: reaches uses it to skip repricing, and a date
  // missed here would leave a derivative at zero.
  time::Date latest = instrument.pillar_date;
  if (const auto* legs = type.swap_legs()) {
    for (const auto& leg : *legs) extend(latest, leg);
  } else if (const auto* deposit = type.get_if<Kind::FixedRateDeposit>()) {
    extend(latest, deposit->maturity_date());
  } else if (const auto* bond = type.get_if<Kind::FixedRateBond>()) {
    extend(latest, bond->bond.leg());
  } else if (const auto* futures = type.get_if<Kind::RateFutures>()) {
    extend(latest, futures->end_date());
  } else if (const auto* forward = type.get_if<Kind::FxForward>()) {
    extend(latest, forward->forward.delivery_date());
  } else {
    // Other kinds get the largest date, which reaches treats as depending on every factor, so they
    // are repriced for each bump.
    latest = time::Date::max();
  }
  return latest;
}

bool reads_spot(const CalibrationInstrument& instrument) {
  // Cross-currency notionals were set from the same rate as the one that
  // converts the foreign leg, so their residuals do not move with it.
  return instrument.instrument_type.kind() == Kind::FxForward;
}

}  // namespace

Result<std::unique_ptr<BootstrapObjectiveFunc>> BootstrapObjectiveFunc::create(Inputs inputs) {
  // Flat factors of 1 give the trial curve its full size before the first x arrives; set_trial
  // later overwrites all but the first.
  std::vector<double> ones(inputs.times.size(), 1.0);
  BootstrappedCurve trial = JV_TRY(BootstrappedCurve::create(inputs.market_index, inputs.reference_date, inputs.times,
                                                             std::move(ones), inputs.interpolator, inputs.day_counter));
  std::vector<time::Date> last_dates;
  last_dates.reserve(inputs.instruments.size());
  // The dates are collected before inputs is moved into the constructor.
  for (const CalibrationInstrument& instrument : inputs.instruments) last_dates.push_back(latest_date(instrument));
  return std::unique_ptr<BootstrapObjectiveFunc>(
      new BootstrapObjectiveFunc(std::move(inputs), std::move(trial), std::move(last_dates)));
}

BootstrapObjectiveFunc::BootstrapObjectiveFunc(Inputs inputs, BootstrappedCurve trial,
                                               std::vector<time::Date> last_dates)
    : in_(std::move(inputs)), trial_(std::move(trial)), fx_(&in_.fx_store), last_dates_(std::move(last_dates)) {
  // The map holds pointers, so the solved curves must outlive this object and stay at their
  // addresses. The trial curve goes in last and replaces a solved curve of the same index.
  curves_.reserve(in_.solved_curves.size() + 1);
  for (const auto& [index, curve] : in_.solved_curves) curves_.emplace(index, &curve);
  curves_.insert_or_assign(in_.market_index, &trial_);
  (void)slots_.slot_of(&trial_);
  const BootstrapStep step{curves_, in_.discount_policy, *fx_, in_.fixing_store, in_.reference_date};
  plans_.reserve(in_.instruments.size());
  for (const CalibrationInstrument& instrument : in_.instruments)
    plans_.push_back(detail::compile(instrument, step, slots_));
  // Sized only after all plans are compiled, because compiling is handed slots_ and can register
  // further curves. Row s matches slot s and has an entry for the fixed first factor too.
  for (const BootstrappedCurve* curve : slots_.curves) gradients_.emplace_back(curve->discount_factors().size(), 0.0);
}

// Builds an independent curve and leaves trial_ and the slots as they are.
Result<BootstrappedCurve> BootstrapObjectiveFunc::create_trial_curve(std::span<const double> x) const {
  std::vector<double> factors{1.0};
  factors.insert(factors.end(), x.begin(), x.end());
  return BootstrappedCurve::create(in_.market_index, in_.reference_date, in_.times, std::move(factors),
                                   in_.interpolator, in_.day_counter);
}

// x must hold exactly one value per pillar after the first. The factors are copied even when the
// refresh is skipped, because a failed repricing in jacobian can leave trial_ at a bumped value
// while refreshed_at_ still equals x.
void BootstrapObjectiveFunc::set_trial(std::span<const double> x) {
  std::vector<double>& factors = trial_.discount_factors_for_update();
  std::copy(x.begin(), x.end(), factors.begin() + 1);
  // The solver asks for the Jacobian where it has just taken the residuals:
  // the read values at those factors are still in the slots.
  if (refreshed_at_ && std::equal(x.begin(), x.end(), refreshed_at_->begin(), refreshed_at_->end())) return;
  // Only slot 0 is refreshed, since the trial curve is the only one x moves.
  slots_.refresh(0);
  if (!refreshed_at_) refreshed_at_.emplace();
  refreshed_at_->assign(x.begin(), x.end());  // in place: a solve refreshes at every step
}

Result<double> BootstrapObjectiveFunc::residual_at(std::size_t i) const {
  if (plans_[i]) return finite(i, detail::evaluate(*plans_[i], slots_, nullptr));
  return residual_of(i);
}

// Instrument i must have a plan. Partials are worked out on first demand, so calls that need only
// residuals do not pay for them. The rows are cleared so that no entry from the previous
// instrument survives.
void BootstrapObjectiveFunc::gradient_of(std::size_t i) {
  if (!slots_.has_partials()) slots_.compute_partials();
  for (auto& row : gradients_) std::fill(row.begin(), row.end(), 0.0);
  (void)detail::evaluate(*plans_[i], slots_, &gradients_);
}

// Turns a NaN or infinite residual into an error naming the instrument and the curve, before it
// can enter a residual vector or a difference quotient.
Result<double> BootstrapObjectiveFunc::finite(std::size_t i, double r) const {
  if (std::isfinite(r)) return r;
  return std::unexpected(JVError::solver(fmt::format("Residual of calibration instrument '{}' in curve {} is {}",
                                                     in_.instruments[i].pillar_label(), in_.market_index, r)));
}

// Prices from curves_ and fx_ directly, bypassing the slots. The finite differences rely on this:
// a bumped factor, a swapped curve or a swapped FX store is seen here without any refresh.
Result<double> BootstrapObjectiveFunc::residual_of(std::size_t i) const {
  const CalibrationInstrument& instrument = in_.instruments[i];
  const BootstrapStep step{curves_, in_.discount_policy, *fx_, in_.fixing_store, in_.reference_date};
  auto r = BootstrapStepEvaluation{step}.price(instrument);
  if (!r) {
    return std::unexpected(
        std::move(r).error().context(fmt::format("pricing calibration instrument '{}'", instrument.pillar_label())));
  }
  return finite(i, *r);
}

bool BootstrapObjectiveFunc::reaches(std::size_t i, const BootstrappedCurve& curve, std::size_t k) const {
  // A local interpolator moves a factor's value only up to the pillar before
  // it; the first factor also carries the extrapolation before the curve.
  if (k <= 1 || curve.interpolator() == math::Interpolator::CubicSpline) return true;
  if (last_dates_[i] == time::Date::max()) return true;
  const double t = curve.day_counter().year_fraction(curve.reference_date(), last_dates_[i]);
  // With times 0, 1, 2, 5 and k = 3, an instrument last reading at 1.5 lies before times[2] = 2
  // and is skipped; one reading at 2 or later is repriced.
  return t >= curve.times()[k - 1];
}

Result<std::vector<double>> BootstrapObjectiveFunc::call(std::span<const double> x) {
  set_trial(x);
  std::vector<double> out(in_.instruments.size());
  // The first failing instrument ends the call, and no partial vector is returned.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = JV_TRY(residual_at(i));
  return out;
}

Result<math::Matrix> BootstrapObjectiveFunc::jacobian(std::span<const double> x) {
  const std::size_t n = x.size();
  set_trial(x);
  math::Matrix j(in_.instruments.size(), std::vector<double>(n, 0.0));
  bool differenced = false;
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (!plans_[i]) {
      differenced = true;
      continue;
    }
    gradient_of(i);
    // Slot 0 is the trial curve, and its first factor is fixed at 1, so column c holds the
    // derivative to factor c + 1.
    std::copy(gradients_[0].begin() + 1, gradients_[0].end(), j[i].begin());
  }
  if (!differenced) return j;

  std::vector<double> up(in_.instruments.size());
  // Every change goes through the update handle, which a spline follows.
  const auto set = [&](std::size_t k, double v) { trial_.discount_factors_for_update()[k] = v; };
  const auto differenced_row = [&](std::size_t i, std::size_t c) { return !plans_[i] && reaches(i, trial_, c + 1); };
  for (std::size_t c = 0; c < n; ++c) {
    const double xc = x[c];
    // The step is normally 1e-6, but a small factor caps it at a quarter of itself. For 2e-6 the
    // step is 5e-7, so the two points are 2.5e-6 and 1.5e-6.
    const double h = std::min(std::max(std::max(std::fabs(xc), 1.0) * 1e-6, 1e-8), std::max(0.25 * xc, 1e-8));
    const double plus = xc + h;
    // The lower point is floored, so the quotient divides by the actual distance between the
    // points, not by 2h.
    const double minus = std::max(xc - h, 1e-8);
    set(c + 1, plus);
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (differenced_row(i, c)) up[i] = JV_TRY(residual_of(i));
    }
    set(c + 1, minus);
    // The factor is moved once up and once down for all rows together, which is why the upper
    // residuals wait in up.
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (differenced_row(i, c)) j[i][c] = (up[i] - JV_TRY(residual_of(i))) / (plus - minus);
    }
    set(c + 1, xc);
  }
  return j;
}

Result<std::vector<double>> BootstrapObjectiveFunc::quote_sensitivities(std::span<const double> x) {
  set_trial(x);
  const BootstrapStep step{curves_, in_.discount_policy, *fx_, in_.fixing_store, in_.reference_date};
  const BootstrapStepEvaluation evaluation{step};
  std::vector<double> out;
  out.reserve(in_.instruments.size());
  for (std::size_t i = 0; i < in_.instruments.size(); ++i) {
    // A plan may exist without a quote derivative; such instruments take the generic route on the
    // same trial curve.
    if (plans_[i] && plans_[i]->quote_derivative) {
      out.push_back(detail::quote_derivative(*plans_[i], slots_));
    } else {
      out.push_back(JV_TRY(evaluation.sensitivity(in_.instruments[i])));
    }
  }
  return out;
}

Result<math::Matrix> BootstrapObjectiveFunc::upstream_derivatives(const indices::MarketIndex& upstream,
                                                                  std::span<const double> x) {
  set_trial(x);
  // The upstream index must be among the solved curves, since at throws otherwise.
  const BootstrappedCurve& original = in_.solved_curves.at(upstream);
  const std::size_t m = original.discount_factors().size();
  const std::size_t n = in_.instruments.size();
  math::Matrix d(n, std::vector<double>(m - 1, 0.0));
  // Slots are matched by address. If no plan registered this curve, no planned residual reads it
  // and those rows stay zero.
  const auto slot = std::find(slots_.curves.begin(), slots_.curves.end(), &original);
  bool differenced = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!plans_[i]) {
      differenced = true;
    } else if (slot != slots_.curves.end()) {
      gradient_of(i);
      const auto& g = gradients_[static_cast<std::size_t>(slot - slots_.curves.begin())];
      std::copy(g.begin() + 1, g.end(), d[i].begin());
    }
  }
  if (!differenced) return d;

  BootstrappedCurve bumped = original;
  // Only unplanned instruments see the copy, as the slots still point at the original.
  curves_[upstream] = &bumped;
  std::vector<double> up(n);
  // bumped is a local, so every exit after the swap must put the original pointer back or curves_
  // would dangle.
  const auto restore = [&] { curves_[upstream] = &original; };
  for (std::size_t k = 1; k < m; ++k) {
    const double base = original.discount_factors()[k];
    // A factor of 0.8 gets a step of 8e-7, so the residuals are taken 1.6e-6 apart.
    const double h = std::max(std::fabs(base) * 1e-6, 1e-10);
    const double plus = std::max(base + h, 1e-10);
    const double minus = std::max(base - h, 1e-10);
    bumped.discount_factors_for_update()[k] = plus;
    for (std::size_t i = 0; i < n; ++i) {
      if (plans_[i] || !reaches(i, original, k)) continue;
      auto r = residual_of(i);
      if (!r) return restore(), std::unexpected(std::move(r).error());
      up[i] = *r;
    }
    bumped.discount_factors_for_update()[k] = minus;
    for (std::size_t i = 0; i < n; ++i) {
      if (plans_[i] || !reaches(i, original, k)) continue;
      auto r = residual_of(i);
      if (!r) return restore(), std::unexpected(std::move(r).error());
      d[i][k - 1] = (up[i] - *r) / ((plus - base) - (minus - base));
    }
    bumped.discount_factors_for_update()[k] = base;
  }
  restore();
  return d;
}

// When this is false, fx_derivatives leaves every entry at zero.
bool BootstrapObjectiveFunc::reads_fx() const {
  return std::any_of(in_.instruments.begin(), in_.instruments.end(), reads_spot);
}

Result<math::Matrix> BootstrapObjectiveFunc::fx_derivatives(std::span<const double> x) {
  set_trial(x);
  const auto entries = in_.fx_store.entries();
  const std::size_t n = in_.instruments.size();
  math::Matrix d(n, std::vector<double>(entries.size(), 0.0));
  std::vector<double> up(n);
  for (std::size_t c = 0; c < entries.size(); ++c) {
    const auto& [pair, rate] = entries[c];
    const double h = std::max(std::fabs(rate) * 1e-6, 1e-10);
    quotes::FxStore plus = in_.fx_store;
    quotes::FxStore minus = in_.fx_store;
    JV_CHECK(plus.add_fx_rate(pair.first, pair.second, ad::Dual::constant(rate + h)));
    JV_CHECK(minus.add_fx_rate(pair.first, pair.second, ad::Dual::constant(rate - h)));
    for (std::size_t i = 0; i < n; ++i) {
      // Rows of other kinds stay zero without being repriced.
      if (!reads_spot(in_.instruments[i])) continue;
      fx_ = &plus;
      // Goes straight to residual_of even when a plan exists, because that path reads the store
      // fx_ points to.
      auto r_up = residual_of(i);
      fx_ = &minus;
      auto r_down = residual_of(i);
      // Reset before either result is checked, so an early return cannot leave fx_ pointing at a
      // local store.
      fx_ = &in_.fx_store;
      if (!r_up) return std::unexpected(std::move(r_up).error());
      if (!r_down) return std::unexpected(std::move(r_down).error());
      d[i][c] = (*r_up - *r_down) / (2.0 * h);
    }
  }
  return d;
}

}  // namespace jorvane::rates::bootstrapping
