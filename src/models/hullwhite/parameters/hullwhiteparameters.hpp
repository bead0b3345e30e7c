// The Hull-White parameters a lattice, Fourier or swaption pricer carries
// through one valuation: the sigma schedule (fixed, or calibrated against the
// provider's quotes), and a differentiable copy whose sigmas are tape inputs
// chained by the calibration's sensitivities to the calibration surface or
// cube and to the calibration curve, so that a calibrated model's
// sensitivities are those with the model recalibrated.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/pricing/marketdata.hpp"
#include "indices/marketindex.hpp"
#include "models/hullwhite/hullwhitecalibrationrecord.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::hullwhite {

// (time in years, sigma): each sigma from its time to the next entry's, the
// first also before its time and the last after.
template <class S>
using SigmaSchedule = std::vector<std::pair<double, S>>;

template <ad::Scalar S>
struct HullWhiteParameters {
  // The calibration rows and d sigma_k / d vol_j.
  using Calibration = std::pair<HullWhiteCalibrationQuality, std::vector<std::vector<double>>>;

  // The calibration curve and d sigma_k / d its node factor c (row k).
  struct CurveSensitivities {
    indices::MarketIndex curve;
    std::vector<std::vector<double>> rows;
  };

  ModelConfiguration model;  // always the HullWhite variant
  SigmaSchedule<S> sigma_schedule;
  std::optional<Calibration> calibration;
  double alpha = 0.0;
  std::optional<time::DayCounter> day_counter;
  // Set by a calibration on a curve of discount-factor nodes.
  std::optional<CurveSensitivities> curve_sensitivities{};
};

// From a HullWhite configuration: a fixed sigma (finite, not negative) as the
// schedule [(0, sigma)], a calibrated one as an empty schedule.
[[nodiscard]] utils::Result<HullWhiteParameters<double>> make_hull_white_parameters(ModelConfiguration model);

// The calibration the market-data request must carry, when calibrated.
[[nodiscard]] std::optional<volatility::ModelCalibrationConfiguration> calibration_request(
    const HullWhiteParameters<double>& parameters);

// Calibrates on the provider's quotes and the curve of `curve_index`; does
// nothing for fixed parameters.
[[nodiscard]] utils::Result<void> resolve_calibration(HullWhiteParameters<double>& parameters,
                                                      const core::marketdatahandling::MarketData& market_data,
                                                      const indices::MarketIndex& curve_index);

// The market volatility of a calibration row read where the calibration read
// it, from the source's surface or cube in `store`: a number tied to the
// pillars of that surface or cube.
[[nodiscard]] utils::Result<ad::Dual> calibration_volatility(
    const volatility::CalibrationSource& source, const HullWhiteCalibrationRecord& row,
    const core::marketdatahandling::ConstructedElementStore& store);

// The sigmas as tape inputs; when calibrated, each moved by the calibration's
// sensitivities times the change of its instruments' volatilities in the
// market data's surface or cube since calibration, and of the calibration
// curve's node factors (zero in value, so that the tape carries the
// sensitivities of the cube's and the curve's pillars).
[[nodiscard]] utils::Result<HullWhiteParameters<ad::Dual>> ad_parameters(
    const HullWhiteParameters<double>& parameters, const core::marketdatahandling::MarketData& market_data);

// The integral of sigma(u)^2 exp(-2 alpha (t - u)) over [s, t].
template <ad::Scalar S>
[[nodiscard]] S hull_white_piecewise_variance(const SigmaSchedule<S>& schedule, double alpha, double s, double t);

// The factor's variance over each step [i dt, (i + 1) dt], i < n.
template <ad::Scalar S>
[[nodiscard]] utils::Result<std::vector<S>> transition_variances(const SigmaSchedule<S>& schedule, std::size_t n,
                                                                 double alpha, double dt);

#define JV_INSTANCES(S)                                                                                               \
  extern template S hull_white_piecewise_variance<S>(const SigmaSchedule<S>&, double, double, double);                \
  extern template utils::Result<std::vector<S>> transition_variances<S>(const SigmaSchedule<S>&, std::size_t, double, \
                                                                        double);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::hullwhite
