/*
 * Reads and writes a simulation configuration through one table of keys and members, so both
 * directions use the same keys. Values are not checked here: a path count of zero is not refused
 * by this code.
 */
#include "models/modelconfiguration/simulationconfiguration.hpp"

#include "utils/json.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::utils::record {

namespace {

using models::SimulationConfiguration;

// Optional keys that are absent leave the struct's defaults, such as 1000 paths and seed 42.
// Because unknown keys are skipped, a misspelt "n_path" raises no error and the run keeps 1000
// paths.
constexpr auto simulation_fields = RecordFields{"struct SimulationConfiguration",
                                                field("market_index", &SimulationConfiguration::market_index),
                                                field("model", &SimulationConfiguration::model),
                                                optional_field("n_paths", &SimulationConfiguration::n_paths),
                                                optional_field("seed", &SimulationConfiguration::seed),
                                                field("horizon", &SimulationConfiguration::horizon),
                                                optional_field("frequency", &SimulationConfiguration::frequency),
                                                optional_field("day_counter", &SimulationConfiguration::day_counter)}
                                       .ignoring_unknown();

}  // namespace

ReadResult<SimulationConfiguration> Record<SimulationConfiguration>::read(const Input& in) {
  return simulation_fields.read(in);
}

json::Value Record<SimulationConfiguration>::write(const SimulationConfiguration& configuration) {
  return simulation_fields.write(configuration);
}

}  // namespace jorvane::utils::record
