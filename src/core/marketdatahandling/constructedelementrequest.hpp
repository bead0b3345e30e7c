// A request for one built market object: its kind and market index.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "indices/marketindex.hpp"

namespace jorvane::core::marketdatahandling {

// Identifies a built market object by a kind tag together with a market index. Each factory sets
// its tag and moves the index it was given into the request, without checking that the index suits
// the kind.
struct ConstructedElementRequest {
  // The tags in their fixed order.
  enum class Kind : std::uint8_t {
    DiscountCurve = 0,
    DividendCurve = 1,
    OptionalDividendCurve = 2,  // a dividend curve that may be absent
    CreditCurve = 3,
    VolatilitySurface = 4,
    VolatilityCube = 5,
    Simulation = 6,
  };

  // The factories fill the members by position, so the tag must stay declared ahead of the index.
  Kind kind;
  indices::MarketIndex market_index;

  [[nodiscard]] static ConstructedElementRequest discount_curve(indices::MarketIndex index) {
    return {Kind::DiscountCurve, std::move(index)};
  }
  [[nodiscard]] static ConstructedElementRequest dividend_curve(indices::MarketIndex index) {
    return {Kind::DividendCurve, std::move(index)};
  }
  [[nodiscard]] static ConstructedElementRequest optional_dividend_curve(indices::MarketIndex index) {
    return {Kind::OptionalDividendCurve, std::move(index)};
  }
  [[nodiscard]] static ConstructedElementRequest credit_curve(indices::MarketIndex index) {
    return {Kind::CreditCurve, std::move(index)};
  }
  [[nodiscard]] static ConstructedElementRequest volatility_surface(indices::MarketIndex index) {
    return {Kind::VolatilitySurface, std::move(index)};
  }
  [[nodiscard]] static ConstructedElementRequest volatility_cube(indices::MarketIndex index) {
    return {Kind::VolatilityCube, std::move(index)};
  }
  [[nodiscard]] static ConstructedElementRequest simulation(indices::MarketIndex index) {
    return {Kind::Simulation, std::move(index)};
  }

  // Compares tag and index, so a DividendCurve and an OptionalDividendCurve request on the same
  // index are different requests.
  friend bool operator==(const ConstructedElementRequest&, const ConstructedElementRequest&) = default;
};

}  // namespace jorvane::core::marketdatahandling
