/*
 * Reads the engine's configuration, and the rate and FX entries it holds, from structured input.
 * Each record type has a constant table that ties key names to struct members and marks which may
 * be left out, and its `read` hands the input to that table. A new setting therefore needs both a
 * struct member and a table entry.
 */
#include "xva/engine/xvaengineconfig.hpp"

#include "utils/json.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::utils::record {

namespace {

using xva::FxModelConfig;
using xva::LgmModelConfig;
using xva::XvaEngineConfig;

// The index is required even though the struct defaults it to SOFR.
constexpr auto lgm_config_fields = RecordFields{"struct LgmModelConfig", field("market_index", &LgmModelConfig::market_index),
                                         optional_field("lambda", &LgmModelConfig::lambda),
                                         optional_field("parameter_source", &LgmModelConfig::parameter_source),
                                         optional_field("driver", &LgmModelConfig::driver)};

// Currency and volatility must be given, so the struct's USD and 0.0 never stand in for a
// forgotten key.
constexpr auto fx_fields =
    RecordFields{"struct FxModelConfig", field("foreign_currency", &FxModelConfig::foreign_currency),
                 field("fx_vol", &FxModelConfig::fx_vol), optional_field("rho", &FxModelConfig::rho)};

// An input without `frequency` is refused, not run as Quarterly.
constexpr auto engine_fields = RecordFields{"struct XvaEngineConfig",
                                            field("model_configs", &XvaEngineConfig::model_configs),
                                            optional_field("fx_configs", &XvaEngineConfig::fx_configs),
                                            field("n_paths", &XvaEngineConfig::n_paths),
                                            field("seed", &XvaEngineConfig::seed),
                                            field("frequency", &XvaEngineConfig::frequency)};

}  // namespace

// The tables are local to this source, so other code reaches them through these definitions.
ReadResult<LgmModelConfig> Record<LgmModelConfig>::read(const Input& in) { return lgm_config_fields.read(in); }
ReadResult<FxModelConfig> Record<FxModelConfig>::read(const Input& in) { return fx_fields.read(in); }
ReadResult<XvaEngineConfig> Record<XvaEngineConfig>::read(const Input& in) { return engine_fields.read(in); }

}  // namespace jorvane::utils::record
