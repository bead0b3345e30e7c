// The residual function of one curve under solution: the calibration
// residuals as functions of the curve's unknown pillar discount factors, its
// Jacobian, and the residuals' derivatives with respect to the inputs it
// reads from elsewhere (the factors of solved curves, FX rates).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "math/linalg.hpp"
#include "quotes/calibrationinstrument.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "rates/bootstrapping/bootstrappedcurve.hpp"
#include "rates/bootstrapping/bootstrapstep.hpp"
#include "rates/bootstrapping/detail/residualplan.hpp"

namespace jorvane::rates::bootstrapping {

using SolvedCurves = std::unordered_map<indices::MarketIndex, BootstrappedCurve>;

class BootstrapObjectiveFunc {
 public:
  struct Inputs {
    indices::MarketIndex market_index;
    time::Date reference_date;
    math::Interpolator interpolator;
    time::DayCounter day_counter;
    std::vector<double> times;  // 0, then one per instrument
    std::span<const quotes::CalibrationInstrument> instruments;
    const SolvedCurves& solved_curves;
    const BootstrapDiscountPolicy& discount_policy;
    const quotes::FxStore& fx_store;
    const quotes::FixingStore* fixing_store;
  };

  // Pins its own trial curve in the curve map, hence never moved.
  [[nodiscard]] static utils::Result<std::unique_ptr<BootstrapObjectiveFunc>> create(Inputs inputs);
  BootstrapObjectiveFunc(const BootstrapObjectiveFunc&) = delete;
  BootstrapObjectiveFunc& operator=(const BootstrapObjectiveFunc&) = delete;

  // Factors 1 then x on the pillar times, without the optional parts.
  [[nodiscard]] utils::Result<BootstrappedCurve> create_trial_curve(std::span<const double> x) const;
  // One residual per instrument; a residual that is not finite fails.
  [[nodiscard]] utils::Result<std::vector<double>> call(std::span<const double> x);
  // Exact rows from the compiled residuals; the rows of instruments without
  // a compiled form by central differences, repriced only where the moved
  // factor can reach the dates they read.
  [[nodiscard]] utils::Result<math::Matrix> jacobian(std::span<const double> x);
  // d residual_i / d quote_i at x.
  [[nodiscard]] utils::Result<std::vector<double>> quote_sensitivities(std::span<const double> x);
  // n rows, one column per factor of the solved curve after its first; at x.
  [[nodiscard]] utils::Result<math::Matrix> upstream_derivatives(const indices::MarketIndex& upstream,
                                                                 std::span<const double> x);
  // n rows, one column per stored FX rate (in `FxStore::entries` order); at x.
  [[nodiscard]] utils::Result<math::Matrix> fx_derivatives(std::span<const double> x);
  // Whether any residual reads an FX rate on its own.
  [[nodiscard]] bool reads_fx() const;

 private:
  BootstrapObjectiveFunc(Inputs inputs, BootstrappedCurve trial, std::vector<time::Date> last_dates);

  void set_trial(std::span<const double> x);
  // The residual through its compiled form when it has one, else generically.
  [[nodiscard]] utils::Result<double> residual_at(std::size_t i) const;
  [[nodiscard]] utils::Result<double> residual_of(std::size_t i) const;
  [[nodiscard]] utils::Result<double> finite(std::size_t i, double r) const;
  // Gradient of compiled residual i, left in `gradients_`.
  void gradient_of(std::size_t i);
  // Residual i can depend on factor k (k >= 1) of a curve with these times.
  [[nodiscard]] bool reaches(std::size_t i, const BootstrappedCurve& curve, std::size_t k) const;

  Inputs in_;
  BootstrappedCurve trial_;
  CurveMap curves_;
  const quotes::FxStore* fx_;           // swapped for FX bumps
  std::vector<time::Date> last_dates_;  // the latest date each instrument reads
  detail::Slots slots_;                 // slot 0: the trial curve
  // The factors after the first at which slot 0's values were last worked out.
  std::optional<std::vector<double>> refreshed_at_;
  std::vector<std::optional<detail::ResidualPlan>> plans_;
  std::vector<std::vector<double>> gradients_;  // one row per slot
};

}  // namespace jorvane::rates::bootstrapping
