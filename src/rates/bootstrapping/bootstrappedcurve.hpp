// A discount curve in plain doubles under construction by the bootstrap:
// the solver prices its instruments on one per trial point, and the finished
// curve of an index carries what the emitted Dual curve is made of.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "indices/marketindex.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/compounding.hpp"
#include "rates/yieldtermstructure/detail/curvegrid.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

class BootstrappedCurve {
 public:
  using Row = std::vector<double>;

  // Times strictly increasing from 0, one factor per time, the first 1;
  // at least two pillars, since lookups always extrapolate.
  [[nodiscard]] static utils::Result<BootstrappedCurve> create(indices::MarketIndex market_index,
                                                               time::Date reference_date, std::vector<double> times,
                                                               std::vector<double> discount_factors,
                                                               math::Interpolator interpolator,
                                                               time::DayCounter day_counter);

  // Extrapolated beyond the pillars whatever the configuration says, before
  // the reference date too.
  [[nodiscard]] utils::Result<double> discount_factor(time::Date date) const;
  // Accrued under the rate definition's own day counter.
  [[nodiscard]] utils::Result<double> forward_rate(time::Date start, time::Date end,
                                                   const RateDefinition& definition) const;

  [[nodiscard]] utils::Result<std::span<const ad::Dual>> pillar_values() const;
  [[nodiscard]] utils::Result<std::span<const ad::Dual>> output_discount_factors() const;
  [[nodiscard]] const std::optional<std::vector<std::string>>& pillar_labels() const { return labels_; }
  [[nodiscard]] const std::optional<std::vector<Row>>& ift_sensitivities() const { return sensitivities_; }

  // What the solver attaches to a finished curve.
  [[nodiscard]] BootstrappedCurve with_pillar_values(std::vector<ad::Dual> values) &&;
  [[nodiscard]] BootstrappedCurve with_output_discount_factors(std::vector<ad::Dual> factors) &&;
  [[nodiscard]] BootstrappedCurve with_pillar_labels(std::vector<std::string> labels) &&;
  [[nodiscard]] BootstrappedCurve with_ift_sensitivities(std::vector<Row> rows) &&;

  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] time::Date reference_date() const { return reference_date_; }
  [[nodiscard]] const std::vector<double>& times() const { return grid_.times(); }
  [[nodiscard]] const std::vector<double>& discount_factors() const { return grid_.factors(); }
  [[nodiscard]] math::Interpolator interpolator() const { return grid_.interpolator(); }
  // The solver moves trial and bumped factors in place; the first stays 1.
  [[nodiscard]] std::vector<double>& discount_factors_for_update() { return grid_.factors_for_update(); }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }

 private:
  BootstrappedCurve(indices::MarketIndex market_index, time::Date reference_date, rates::detail::CurveGrid<double> grid,
                    time::DayCounter day_counter);

  indices::MarketIndex market_index_;
  time::Date reference_date_;
  rates::detail::CurveGrid<double> grid_;
  time::DayCounter day_counter_;
  std::optional<std::vector<ad::Dual>> values_;
  std::optional<std::vector<std::string>> labels_;
  std::optional<std::vector<ad::Dual>> outputs_;
  std::optional<std::vector<Row>> sensitivities_;
};

}  // namespace jorvane::rates::bootstrapping
