// Where a calibrated model takes its calibration instruments from: the built
// volatility surface or cube of one index, narrowed by a basket of option
// expiries and underlying tenors, with an optional strike rule for all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/marketdatahandling/constructedelementstore.hpp"
#include "indices/marketindex.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::volatility {

struct CalibrationSource {
  enum class Kind : std::uint8_t { Surface = 0, Cube = 1 };

  Kind kind = Kind::Surface;
  indices::MarketIndex market_index = indices::MarketIndex::Kind::SOFR;

  [[nodiscard]] static CalibrationSource surface(indices::MarketIndex index) { return {Kind::Surface, std::move(index)}; }
  [[nodiscard]] static CalibrationSource cube(indices::MarketIndex index) { return {Kind::Cube, std::move(index)}; }

  // The source's element in the store, whatever its kind; NotFound
  // "Volatility surface (cube) not found for index {}" when there is none.
  [[nodiscard]] utils::Result<const core::elements::VolatilitySurfaceElement*> surface_element(
      const core::marketdatahandling::ConstructedElementStore& store) const;
  [[nodiscard]] utils::Result<const core::elements::VolatilityCubeElement*> cube_element(
      const core::marketdatahandling::ConstructedElementStore& store) const;

  // "Surface { market_index: SOFR }".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const CalibrationSource&, const CalibrationSource&) = default;
};

// An absent list passes every instrument, an empty one none.
struct CalibrationBasket {
  std::optional<std::vector<time::Period>> expiries;
  // Compared with a cube quote's underlying tenor, a surface quote's index tenor.
  std::optional<std::vector<time::Period>> tenors;
  // Applied by the calibrations to every pillar in place of the quotes' own strikes.
  std::optional<Strike> strike;

  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const CalibrationBasket&, const CalibrationBasket&) = default;
};

struct ModelCalibrationConfiguration {
  CalibrationSource source;
  CalibrationBasket calibration_basket;

  // The identifiers of the source's calibration instruments that the basket
  // selects, in the source's order (the node order of a built surface or
  // cube). Every identifier of the source must parse and belong to its index.
  [[nodiscard]] utils::Result<std::vector<std::string>> resolve_instrument_ids(
      const core::marketdatahandling::ConstructedElementStore& store) const;

  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const ModelCalibrationConfiguration&, const ModelCalibrationConfiguration&) = default;
};

}  // namespace jorvane::volatility

namespace jorvane::utils::record {
template <>
struct Record<volatility::CalibrationSource> {
  static ReadResult<volatility::CalibrationSource> read(const Input& in);
  static json::Value write(const volatility::CalibrationSource& source);
};
template <>
struct Record<volatility::CalibrationBasket> {
  static ReadResult<volatility::CalibrationBasket> read(const Input& in);
  static json::Value write(const volatility::CalibrationBasket& basket);
};
template <>
struct Record<volatility::ModelCalibrationConfiguration> {
  static ReadResult<volatility::ModelCalibrationConfiguration> read(const Input& in);
  static json::Value write(const volatility::ModelCalibrationConfiguration& configuration);
};
}  // namespace jorvane::utils::record
