// The state and the node-walking operations of the interpolated surface and
// cube, which differ only in their lookups.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "core/pillars.hpp"
#include "time/period.hpp"
#include "volatility/volatilitygridsettings.hpp"

namespace jorvane::volatility {

// The node maps, whose iteration order is the node order. Periods order by
// length, then unit (1Y, 2Y, 6M, 18M); keys ascending.
using Smile = std::map<F64Key, ad::Dual>;
using SurfaceVolatilities = std::map<time::Period, Smile>;
using CubeVolatilities = std::map<time::Period, std::map<time::Period, Smile>>;

}  // namespace jorvane::volatility

namespace jorvane::volatility::detail {

// Element is the element interface implemented, Volatilities the nested
// ordered maps of its nodes.
template <class Element, class Volatilities>
class InterpolatedGrid : public Element {
 public:
  [[nodiscard]] VolatilityType volatility_type() const override { return settings_.volatility_type; }
  [[nodiscard]] const indices::MarketIndex& market_index() const override { return settings_.market_index; }
  [[nodiscard]] time::Date reference_date() const override { return settings_.reference_date; }
  [[nodiscard]] SmileType smile_type() const override { return settings_.smile_type; }
  [[nodiscard]] std::optional<std::vector<std::string>> calibration_instrument_ids() const override {
    return calibration_instrument_ids_;
  }
  [[nodiscard]] SmileGrid smile_grid() const override { return settings_.smile_grid; }

  // The labels paired with the nodes in node order, up to the shorter list.
  [[nodiscard]] std::optional<std::vector<core::Pillar<ad::Dual>>> pillars() const override;
  [[nodiscard]] std::optional<std::vector<std::string>> pillar_labels() const override { return labels_; }
  // Every node, labelled or not, becomes a fresh tape input.
  void put_pillars_on_tape() override;

  [[nodiscard]] const Volatilities& volatilities() const { return volatilities_; }
  [[nodiscard]] math::ExtrapolationPolicy extrapolation_policy() const { return settings_.extrapolation_policy; }

 protected:
  InterpolatedGrid(Volatilities volatilities, VolatilityGridSettings settings);

  [[nodiscard]] const VolatilityGridSettings& settings() const { return settings_; }
  [[nodiscard]] std::size_t node_count() const { return node_count_; }
  [[nodiscard]] bool flat() const { return settings_.extrapolation_policy == math::ExtrapolationPolicy::Flat; }

  std::optional<std::vector<std::string>> labels_;
  std::optional<std::vector<std::string>> calibration_instrument_ids_;

 private:
  Volatilities volatilities_;
  VolatilityGridSettings settings_;
  std::size_t node_count_;
};

}  // namespace jorvane::volatility::detail
