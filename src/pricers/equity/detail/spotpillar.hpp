// The equity spot fixing as the one pillar of a pricer's spot exposure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "core/pillars.hpp"

namespace jorvane::pricers::detail {

// Presents a single spot value as a labelled pillar, so that it can pass through the same
// sensitivity code as curve pillars.
class SpotPillar final : public core::Pillars<ad::Dual> {
 public:
  SpotPillar(std::string label, const ad::Dual& spot) : label_(std::move(label)), spot_(spot) {}
  [[nodiscard]] std::optional<std::vector<core::Pillar<ad::Dual>>> pillars() const override {
    return std::vector<core::Pillar<ad::Dual>>{{label_, std::cref(spot_)}};
  }
  [[nodiscard]] std::optional<std::vector<std::string>> pillar_labels() const override {
    return std::vector<std::string>{label_};
  }
  // Nothing to do, as the value step has already made the spot a tape input.
  void put_pillars_on_tape() override {}

 private:
  std::string label_;
  // Not owned: the Dual must outlive this object and the pillars it returns.
  const ad::Dual& spot_;
};

}  // namespace jorvane::pricers::detail
