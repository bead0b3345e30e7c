// What a volatility cube answers: a volatility by option expiry, underlying
// tenor and smile coordinate, and the metadata of its surface sibling.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::volatility {

template <class T>
class VolatilityCube {
 public:
  virtual ~VolatilityCube() = default;

  [[nodiscard]] virtual utils::Result<T> volatility_from_date(time::Date date, time::Period tenor,
                                                              double key) const = 0;
  [[nodiscard]] virtual utils::Result<T> volatility_from_period(time::Period expiry, time::Period tenor,
                                                                double key) const = 0;
  [[nodiscard]] virtual VolatilityType volatility_type() const = 0;
  [[nodiscard]] virtual const indices::MarketIndex& market_index() const = 0;
  [[nodiscard]] virtual time::Date reference_date() const = 0;
  [[nodiscard]] virtual SmileType smile_type() const = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> calibration_instrument_ids() const = 0;
  // Whether the keys are strikes or offsets from the forward; a cube that
  // does not say is read at strikes.
  [[nodiscard]] virtual SmileGrid smile_grid() const { return SmileGrid::Strike; }

 protected:
  VolatilityCube() = default;
  VolatilityCube(const VolatilityCube&) = default;
  VolatilityCube& operator=(const VolatilityCube&) = default;
};

}  // namespace jorvane::volatility
