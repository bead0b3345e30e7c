// The XVA engine's configuration: the simulated rate curves, the simulated FX
// factors, the path count, the sampler's seed and the evaluation-date
// frequency. Plain data, read only; the engine checks how the fields fit
// together when it is built. Credit, funding and collateral travel with each
// netting set's CSA terms instead.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "time/enums.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::xva {

// One simulated rate curve.
struct LgmModelConfig {
  indices::MarketIndex market_index = indices::MarketIndex::Kind::SOFR;
  std::optional<double> lambda;  // also the Hull-White alpha when sigma is calibrated
  std::optional<models::ParameterSource<models::GaussianRateModelParameters>> parameter_source;
  // Another configured index whose rate dynamics this curve inherits.
  std::optional<indices::MarketIndex> driver;
};

// One simulated FX factor, against the engine's base currency.
struct FxModelConfig {
  currencies::Currency foreign_currency = currencies::Currency::USD;
  double fx_vol = 0.0;
  double rho = 0.0;
};

struct XvaEngineConfig {
  std::vector<LgmModelConfig> model_configs;  // in the given order, repeats kept
  std::vector<FxModelConfig> fx_configs;
  std::uint64_t n_paths = 0;
  std::uint64_t seed = 0;
  time::Frequency frequency = time::Frequency::Quarterly;
};

}  // namespace jorvane::xva

namespace jorvane::utils::record {
// Unknown keys refused; JSON text also takes the positional array form.
template <>
struct Record<xva::LgmModelConfig> {
  static ReadResult<xva::LgmModelConfig> read(const Input& in);
};
// `rho` 0 when absent (not when null).
template <>
struct Record<xva::FxModelConfig> {
  static ReadResult<xva::FxModelConfig> read(const Input& in);
};
// `fx_configs` empty when absent (not when null).
template <>
struct Record<xva::XvaEngineConfig> {
  static ReadResult<xva::XvaEngineConfig> read(const Input& in);
};
}  // namespace jorvane::utils::record
