// What a volatility surface answers: a volatility by option expiry and smile
// coordinate, and the metadata its consumers check before they use it.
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
class VolatilitySurface {
 public:
  virtual ~VolatilitySurface() = default;

  [[nodiscard]] virtual utils::Result<T> volatility_from_date(time::Date date, double key) const = 0;
  [[nodiscard]] virtual utils::Result<T> volatility_from_period(time::Period expiry, double key) const = 0;
  [[nodiscard]] virtual VolatilityType volatility_type() const = 0;
  [[nodiscard]] virtual const indices::MarketIndex& market_index() const = 0;
  [[nodiscard]] virtual time::Date reference_date() const = 0;
  [[nodiscard]] virtual SmileType smile_type() const = 0;
  // The identifiers of the quotes usable as calibration instruments.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> calibration_instrument_ids() const = 0;
  // Whether the keys are strikes or offsets from the forward; a surface that
  // does not say is read at strikes.
  [[nodiscard]] virtual SmileGrid smile_grid() const { return SmileGrid::Strike; }

 protected:
  VolatilitySurface() = default;
  VolatilitySurface(const VolatilitySurface&) = default;
  VolatilitySurface& operator=(const VolatilitySurface&) = default;
};

}  // namespace jorvane::volatility
