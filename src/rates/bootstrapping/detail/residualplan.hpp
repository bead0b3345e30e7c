// Calibration residuals compiled once per curve solve into sums over
// discount-factor reads at fixed positions on fixed pillar grids: the dates,
// year fractions and interpolation weights of every coupon are worked out
// once, and each evaluation gives the residual with its exact gradient with
// respect to the pillar factors of every curve it reads. Instruments the
// compiled form does not cover (curves on cubic splines, overnight coupons
// that need daily compounding or past fixings, bonds, options) have no plan
// and are priced generically.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quotes/calibrationinstrument.hpp"
#include "rates/bootstrapping/bootstrappedcurve.hpp"
#include "rates/bootstrapping/bootstrapstep.hpp"

namespace jorvane::rates::bootstrapping::detail {

// Factor reads go to slots: slot 0 is the trial curve, the others are the
// solved curves the plans read.
struct Slots {
  std::vector<const BootstrappedCurve*> curves;
  std::vector<std::vector<double>> logs;  // ln of each factor, log-linear slots only

  // The slot of a curve, added when new.
  std::uint32_t slot_of(const BootstrappedCurve* curve);
  // Refreshes the logs of one slot after its factors moved.
  void refresh(std::uint32_t slot);
};

// The factor at one time: f_lo^(1-u) f_hi^u (log-linear) or the linear blend.
struct Read {
  std::uint32_t slot;
  std::uint32_t lo;
  double u;
};

struct LinearTerm {
  Read at;
  double coefficient;
};

// scale × ((f(start) / f(end) - 1) × inv_tau + spread) × f(pay).
struct FloatTerm {
  Read start;
  Read end;
  Read pay;
  double scale;
  double inv_tau;
  double spread;
};

struct ResidualPlan {
  enum class Shape : std::uint8_t {
    Sum,          // Σ terms
    ForwardRate,  // (f(start) / f(end) - 1) × inv_tau - target
    FxForward,    // spot f(start) / f(end) - target, less spot for points
  };
  Shape shape = Shape::Sum;
  std::vector<LinearTerm> linear;
  std::vector<FloatTerm> floating;
  Read start{};
  Read end{};
  double inv_tau = 0.0;
  double spot = 0.0;
  bool points = false;
  double target = 0.0;
};

// None when the instrument has no compiled form; `step` holds the trial
// curve under the curve's own index.
[[nodiscard]] std::optional<ResidualPlan> compile(const quotes::CalibrationInstrument& instrument,
                                                  const BootstrapStep& step, Slots& slots);

// The residual; with `gradients` (one row per slot, as long as the slot's
// factors) it also adds d residual / d factor to them.
[[nodiscard]] double evaluate(const ResidualPlan& plan, const Slots& slots,
                              std::vector<std::vector<double>>* gradients);

}  // namespace jorvane::rates::bootstrapping::detail
