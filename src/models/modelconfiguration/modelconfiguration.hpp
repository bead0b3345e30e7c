// Which stochastic model drives a market index and where its parameters come
// from. Plain data: the consumers inspect the variants and check the values
// they use; any number is stored as read.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "utils/record_fwd.hpp"
#include "volatility/modelcalibration.hpp"

namespace jorvane::models {

// The constant volatility of a Gaussian short rate (Hull-White, LGM).
struct GaussianRateModelParameters {
  double sigma = 0.0;
  friend bool operator==(const GaussianRateModelParameters&, const GaussianRateModelParameters&) = default;
};

// Refuses a sigma that is not finite or is negative, or whose square (the
// scale of every variance) would not be finite, as every consumer of fixed
// Gaussian parameters must.
[[nodiscard]] utils::Result<void> check_sigma(const GaussianRateModelParameters& p);

// Refuses a Hull-White mean-reversion speed that is not finite and positive.
[[nodiscard]] utils::Result<void> check_hull_white_alpha(double alpha);
// Refuses one that is not finite; a simulation also takes a zero or negative speed.
[[nodiscard]] utils::Result<void> check_finite_hull_white_alpha(double alpha);

// The lognormal volatility of a spot.
struct LognormalModelParameters {
  double volatility = 0.0;
  friend bool operator==(const LognormalModelParameters&, const LognormalModelParameters&) = default;
};

// Fixed parameters, or a calibration to the quotes that a calibration
// configuration selects from a built surface or cube.
template <class P>
struct ParameterSource {
  std::variant<P, volatility::ModelCalibrationConfiguration> source;

  [[nodiscard]] static ParameterSource fixed(P parameters) { return {std::move(parameters)}; }
  [[nodiscard]] static ParameterSource calibrated(volatility::ModelCalibrationConfiguration configuration) {
    return {std::move(configuration)};
  }
  // The fixed parameters, or null for a calibrated source.
  [[nodiscard]] const P* fixed_parameters() const { return std::get_if<P>(&source); }
  // The calibration, or null for fixed parameters.
  [[nodiscard]] const volatility::ModelCalibrationConfiguration* calibration() const {
    return std::get_if<volatility::ModelCalibrationConfiguration>(&source);
  }
  friend bool operator==(const ParameterSource&, const ParameterSource&) = default;
};

// The three models, apart from their union so that they are complete types
// with their defaults where the union is declared.
struct HullWhiteModelConfiguration {
  double alpha = 0.0;  // mean-reversion speed
  ParameterSource<GaussianRateModelParameters> parameter_source;
  friend bool operator==(const HullWhiteModelConfiguration&, const HullWhiteModelConfiguration&) = default;
};
struct BrownianMotionModelConfiguration {
  ParameterSource<LognormalModelParameters> parameter_source;
  std::optional<double> dividend_rate;
  friend bool operator==(const BrownianMotionModelConfiguration&, const BrownianMotionModelConfiguration&) = default;
};
struct LgmModelConfiguration {
  double lambda = 0.0;  // also the Hull-White alpha when the sigma is calibrated
  ParameterSource<GaussianRateModelParameters> parameter_source;
  friend bool operator==(const LgmModelConfiguration&, const LgmModelConfiguration&) = default;
};

struct ModelConfiguration {
  using HullWhite = HullWhiteModelConfiguration;
  using BrownianMotion = BrownianMotionModelConfiguration;
  using Lgm = LgmModelConfiguration;

  std::variant<HullWhite, BrownianMotion, Lgm> model;

  friend bool operator==(const ModelConfiguration&, const ModelConfiguration&) = default;
};

// HullWhite { alpha: 0.03, parameter_source: Fixed(GaussianRateModelParameters { sigma: 0.01 }) }
[[nodiscard]] std::string debug_text(const ModelConfiguration& model);

}  // namespace jorvane::models

namespace jorvane::utils::record {
// {"sigma"}; unknown keys refused.
template <>
struct Record<models::GaussianRateModelParameters> {
  static ReadResult<models::GaussianRateModelParameters> read(const Input& in);
  static json::Value write(const models::GaussianRateModelParameters& p);
};
// {"volatility"}; unknown keys refused.
template <>
struct Record<models::LognormalModelParameters> {
  static ReadResult<models::LognormalModelParameters> read(const Input& in);
  static json::Value write(const models::LognormalModelParameters& p);
};
// {"Fixed": parameters} or {"Calibrated": calibration configuration}.
template <>
struct Record<models::ParameterSource<models::GaussianRateModelParameters>> {
  static ReadResult<models::ParameterSource<models::GaussianRateModelParameters>> read(const Input& in);
  static json::Value write(const models::ParameterSource<models::GaussianRateModelParameters>& s);
};
template <>
struct Record<models::ParameterSource<models::LognormalModelParameters>> {
  static ReadResult<models::ParameterSource<models::LognormalModelParameters>> read(const Input& in);
  static json::Value write(const models::ParameterSource<models::LognormalModelParameters>& s);
};
// {"HullWhite": {"alpha", "parameter_source"}}, {"BrownianMotion": {...}}, {"Lgm": {...}}.
template <>
struct Record<models::ModelConfiguration> {
  static ReadResult<models::ModelConfiguration> read(const Input& in);
  static json::Value write(const models::ModelConfiguration& model);
};
}  // namespace jorvane::utils::record
