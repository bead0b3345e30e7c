// One Monte Carlo simulation a pricing context builds: the index, its model,
// the number of paths and the seed, and the dates (horizon, spacing, day
// counter). Plain data; the simulation builder checks what it uses.
#pragma once

#include <cstdint>

#include "indices/marketindex.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::models {

struct SimulationConfiguration {
  indices::MarketIndex market_index = indices::MarketIndex::Kind::SOFR;
  ModelConfiguration model;
  std::uint64_t n_paths = 1000;
  std::uint64_t seed = 42;
  time::Period horizon;
  time::Frequency frequency = time::Frequency::Monthly;
  time::DayCounter day_counter = time::DayCounter::Actual365;

  friend bool operator==(const SimulationConfiguration&, const SimulationConfiguration&) = default;
};

}  // namespace jorvane::models

namespace jorvane::utils::record {
// market_index, model and horizon required; unknown keys skipped unread.
template <>
struct Record<models::SimulationConfiguration> {
  static ReadResult<models::SimulationConfiguration> read(const Input& in);
  static json::Value write(const models::SimulationConfiguration& configuration);
};
}  // namespace jorvane::utils::record
