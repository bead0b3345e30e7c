/*
 * Checks, prints and serialises model configurations. Reading goes from the tag of a JSON object
 * to an index in a variant table, and from there to the field table that fills the matching
 * struct; writing starts from the alternative held and puts its fields under the same tag. The
 * order of the variant tables and the index tests in the readers must therefore agree. Reading
 * calls none of the value checks, so a negative sigma is refused only where a consumer calls
 * check_sigma.
 */
#include "models/modelconfiguration/modelconfiguration.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "utils/json.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::models {

namespace {

using utils::json::debug_number;

std::string debug_text(const GaussianRateModelParameters& p) {
  return fmt::format("GaussianRateModelParameters {{ sigma: {} }}", debug_number(p.sigma));
}
std::string debug_text(const LognormalModelParameters& p) {
  return fmt::format("LognormalModelParameters {{ volatility: {} }}", debug_number(p.volatility));
}
template <class P>
std::string debug_text(const ParameterSource<P>& s) {
  // The source holds one of two alternatives, so a null calibration means the fixed parameters are
  // present and can be dereferenced below.
  if (const auto* calibration = s.calibration()) return fmt::format("Calibrated({})", calibration->debug_string());
  return fmt::format("Fixed({})", debug_text(*s.fixed_parameters()));
}

}  // namespace

utils::Result<void> check_sigma(const GaussianRateModelParameters& p) {
  // NaN and the infinities fail the first test and negative values the second; zero passes, giving
  // a rate without volatility.
  if (!std::isfinite(p.sigma) || !(p.sigma >= 0.0)) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("Gaussian short-rate sigma must be finite and non-negative, got {}", debug_number(p.sigma))));
  }
  // A finite sigma can still overflow when squared: 1e200 would give 1e400, beyond the largest
  // double of about 1.8e308, and is refused, while 1e150 gives 1e300 and passes.
  if (!std::isfinite(p.sigma * p.sigma)) {
    return std::unexpected(utils::JVError::invalid_value(fmt::format(
        "Gaussian short-rate sigma {} is too large: its variance would not be finite", debug_number(p.sigma))));
  }
  return {};
}

utils::Result<void> check_finite_hull_white_alpha(double alpha) {
  if (std::isfinite(alpha)) return {};
  return std::unexpected(
      utils::JVError::invalid_value(fmt::format("Hull-White alpha must be finite, got {}", debug_number(alpha))));
}

utils::Result<void> check_hull_white_alpha(double alpha) {
  // Stricter than check_finite_hull_white_alpha: an alpha of 0 or -0.02 passes there and is
  // refused here.
  if (!std::isfinite(alpha) || !(alpha > 0.0)) {
    return std::unexpected(utils::JVError::invalid_value("Hull-White alpha must be finite and positive"));
  }
  return {};
}

std::string debug_text(const ModelConfiguration& model) {
  // One overload per alternative and no generic one, so a model added to the union does not
  // compile here until it has its own text.
  struct Visitor {
    std::string operator()(const ModelConfiguration::HullWhite& m) const {
      return fmt::format("HullWhite {{ alpha: {}, parameter_source: {} }}", debug_number(m.alpha),
                         debug_text(m.parameter_source));
    }
    std::string operator()(const ModelConfiguration::BrownianMotion& m) const {
      // An absent dividend rate prints as None, which keeps it distinct from a rate given as zero.
      const std::string dividend = m.dividend_rate ? fmt::format("Some({})", debug_number(*m.dividend_rate)) : "None";
      return fmt::format("BrownianMotion {{ parameter_source: {}, dividend_rate: {} }}", debug_text(m.parameter_source),
                         dividend);
    }
    std::string operator()(const ModelConfiguration::Lgm& m) const {
      return fmt::format("Lgm {{ lambda: {}, parameter_source: {} }}", debug_number(m.lambda),
                         debug_text(m.parameter_source));
    }
  };
  return std::visit(Visitor{}, model.model);
}

}  // namespace jorvane::models

namespace jorvane::utils::record {

namespace {

using models::GaussianRateModelParameters;
using models::LognormalModelParameters;
using models::ModelConfiguration;
using models::ParameterSource;

// Each field table pairs a JSON key with a member pointer and serves both read and write, so the
// two directions cannot disagree on a key.
constexpr auto gaussian_fields =
    RecordFields{"struct GaussianRateModelParameters", field("sigma", &GaussianRateModelParameters::sigma)};
constexpr auto lognormal_fields =
    RecordFields{"struct LognormalModelParameters", field("volatility", &LognormalModelParameters::volatility)};

constexpr auto hull_white_fields =
    RecordFields{"struct variant ModelConfiguration::HullWhite", field("alpha", &ModelConfiguration::HullWhite::alpha),
                 field("parameter_source", &ModelConfiguration::HullWhite::parameter_source)}
        .variant_body();
constexpr auto brownian_fields =
    RecordFields{"struct variant ModelConfiguration::BrownianMotion",
                 field("parameter_source", &ModelConfiguration::BrownianMotion::parameter_source),
                 optional_field("dividend_rate", &ModelConfiguration::BrownianMotion::dividend_rate)}
        .variant_body();
constexpr auto lgm_model_fields =
    RecordFields{"struct variant ModelConfiguration::Lgm", field("lambda", &ModelConfiguration::Lgm::lambda),
                 field("parameter_source", &ModelConfiguration::Lgm::parameter_source)}
        .variant_body();

// The position of an entry is the index handed to the callback in read_source: 0 for Fixed, 1 for
// Calibrated. The names must also match the literals in write_source, or written output could not
// be read back.
constexpr std::array<Variant, 2> parameter_source_variants{Variant{"Fixed", VariantKind::Newtype},
                                                 Variant{"Calibrated", VariantKind::Newtype}};
// Positions 0, 1 and 2 are the cases of the switch in the ModelConfiguration reader; reordering
// the entries without the cases would send a body to the wrong field table.
constexpr std::array<Variant, 3> model_variants{Variant{"HullWhite", VariantKind::Struct},
                                                Variant{"BrownianMotion", VariantKind::Struct},
                                                Variant{"Lgm", VariantKind::Struct}};

template <class P>
ReadResult<ParameterSource<P>> read_source(const Input& in) {
  // Filled inside the callback, since the variant index is known only there; the optional avoids
  // building a placeholder source first.
  std::optional<ParameterSource<P>> out;
  // A failure leaves the function here, so the dereference at the end is reached only after the
  // callback has set the result.
  JV_CHECK(read_tagged(in, parameter_source_variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    if (variant == 1) {
      // JV_TRY returns from the lambda, not from read_source; the error travels through
      // read_tagged to the outer JV_CHECK.
      out = ParameterSource<P>::calibrated(JV_TRY(Record<volatility::ModelCalibrationConfiguration>::read(*content)));
    } else {
      out = ParameterSource<P>::fixed(JV_TRY(Record<P>::read(*content)));
    }
    return {};
  }));
  return std::move(*out);
}

// Gives an object with a single key, the tag: a fixed sigma of 0.01 becomes {"Fixed": {"sigma":
// 0.01}}.
template <class P>
json::Value write_source(const ParameterSource<P>& s) {
  json::Value out;
  if (const auto* calibration = s.calibration()) {
    out.insert("Calibrated", Record<volatility::ModelCalibrationConfiguration>::write(*calibration));
  } else {
    out.insert("Fixed", Record<P>::write(*s.fixed_parameters()));
  }
  return out;
}

}  // namespace

ReadResult<GaussianRateModelParameters> Record<GaussianRateModelParameters>::read(const Input& in) {
  return gaussian_fields.read(in);
}
json::Value Record<GaussianRateModelParameters>::write(const GaussianRateModelParameters& p) {
  return gaussian_fields.write(p);
}
ReadResult<LognormalModelParameters> Record<LognormalModelParameters>::read(const Input& in) {
  return lognormal_fields.read(in);
}
json::Value Record<LognormalModelParameters>::write(const LognormalModelParameters& p) {
  return lognormal_fields.write(p);
}

ReadResult<ParameterSource<GaussianRateModelParameters>> Record<ParameterSource<GaussianRateModelParameters>>::read(
    const Input& in) {
  // The parameter type has to be named, because the input does not reveal it; write_source deduces
  // it from its argument.
  return read_source<GaussianRateModelParameters>(in);
}
json::Value Record<ParameterSource<GaussianRateModelParameters>>::write(
    const ParameterSource<GaussianRateModelParameters>& s) {
  return write_source(s);
}
ReadResult<ParameterSource<LognormalModelParameters>> Record<ParameterSource<LognormalModelParameters>>::read(
    const Input& in) {
  return read_source<LognormalModelParameters>(in);
}
json::Value Record<ParameterSource<LognormalModelParameters>>::write(
    const ParameterSource<LognormalModelParameters>& s) {
  return write_source(s);
}

ReadResult<ModelConfiguration> Record<ModelConfiguration>::read(const Input& in) {
  std::optional<ModelConfiguration> out;
  JV_CHECK(read_tagged(in, model_variants, [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    switch (variant) {
      case 0: out = ModelConfiguration{JV_TRY(hull_white_fields.read(*content))}; break;
      case 1: out = ModelConfiguration{JV_TRY(brownian_fields.read(*content))}; break;
      // Serves index 2, Lgm. A fourth entry in model_variants would also end up here unless it
      // gets a case of its own.
      default: out = ModelConfiguration{JV_TRY(lgm_model_fields.read(*content))}; break;
    }
    return {};
  }));
  return std::move(*out);
}

json::Value Record<ModelConfiguration>::write(const ModelConfiguration& model) {
  json::Value out;
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        // The branch is chosen at compile time because each field table accepts only its own
        // struct; with a plain if, every branch would have to compile for every model.
        if constexpr (std::is_same_v<M, ModelConfiguration::HullWhite>) {
          out.insert("HullWhite", hull_white_fields.write(m));
        } else if constexpr (std::is_same_v<M, ModelConfiguration::BrownianMotion>) {
          out.insert("BrownianMotion", brownian_fields.write(m));
        } else {
          // Takes whatever the two tests above leave, which is Lgm as long as the union has three
          // alternatives.
          out.insert("Lgm", lgm_model_fields.write(m));
        }
      },
      model.model);
  return out;
}

}  // namespace jorvane::utils::record
