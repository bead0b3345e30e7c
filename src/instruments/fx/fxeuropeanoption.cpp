/*
 * Reads the currency pair out of the option's market index, failing when the index holds none.
 */
#include "instruments/fx/fxeuropeanoption.hpp"

namespace jorvane::instruments {

utils::Result<indices::FxPair> FxEuropeanOption::pair() const {
  if (auto pair = market_index_.fx_pair()) return *pair;
  return std::unexpected(utils::JVError::invalid_value("Invalid Market Index for FXEuropeanOption"));
}

}  // namespace jorvane::instruments
