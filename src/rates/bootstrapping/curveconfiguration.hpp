// The record that drives the bootstrap of one discount curve: the index it is
// for, how the finished curve interpolates, and the quotes that calibrate it;
// with the calibration instruments resolved from those quotes at run time.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "indices/marketindex.hpp"
#include "math/interpolation/interpolator.hpp"
#include "quotes/calibrationinstrument.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::rates::bootstrapping {

class CurveConfiguration {
 public:
  explicit CurveConfiguration(indices::MarketIndex index) : market_index(std::move(index)) {}

  // The record fields, in record order.
  indices::MarketIndex market_index;
  time::DayCounter day_counter = time::DayCounter::Actual360;
  math::Interpolator interpolator = math::Interpolator::LogLinear;
  bool enable_extrapolation = true;
  std::vector<std::string> quotes;

  // Sets the reference date to the selector's, then builds one instrument per
  // quote, ordered by pillar date (equal dates in list order). On failure the
  // instruments stay as they were. A quote listed twice is refused.
  [[nodiscard]] utils::Result<void> resolve(const quotes::QuoteSelector& selector, quotes::Level level,
                                            std::optional<double> fx_spot);

  // The indices whose curves the resolved instruments read, this curve's own included.
  [[nodiscard]] utils::Result<std::unordered_set<indices::MarketIndex>> dependencies(
      const BootstrapDiscountPolicy& policy) const;

  // In instrument order; empty before resolving.
  [[nodiscard]] std::vector<time::Date> pillar_dates() const;
  [[nodiscard]] std::vector<std::string> pillar_labels() const;

  [[nodiscard]] utils::Result<time::Date> reference_date() const;
  [[nodiscard]] const std::optional<std::vector<quotes::CalibrationInstrument>>& instruments() const {
    return instruments_;
  }

 private:
  std::optional<std::vector<quotes::CalibrationInstrument>> instruments_;
  std::optional<time::Date> reference_date_;
};

}  // namespace jorvane::rates::bootstrapping

namespace jorvane::utils::record {
template <>
struct Record<rates::bootstrapping::CurveConfiguration> {
  static ReadResult<rates::bootstrapping::CurveConfiguration> read(const Input& in);
  static json::Value write(const rates::bootstrapping::CurveConfiguration& value);
};
}  // namespace jorvane::utils::record
