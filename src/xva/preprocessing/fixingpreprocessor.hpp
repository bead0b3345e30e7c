// Fixes floating and option coupons whose fixing date has passed from the
// stored fixings: a single fixing, or daily fixings compounded over the
// elapsed part of an in-arrears period, so that the paths project only what
// is still unknown. A missing fixing leaves the claim to the simulation.
#pragma once

#include <optional>
#include <unordered_map>

#include "indices/marketindex.hpp"
#include "quotes/fixingstore.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "xva/preprocessing/claimpreprocessor.hpp"

namespace jorvane::xva {

class FixingPreprocessor final : public ClaimPreprocessor {
 public:
  FixingPreprocessor(quotes::FixingStore fixings, time::Date evaluation_date, time::DayCounter day_counter)
      : fixings_(std::move(fixings)), evaluation_date_(evaluation_date), day_counter_(day_counter) {}

  void process(ContingentClaim& claim) const override;

  // prod (1 + r_i yf(d_i, d_{i+1})) over the stored dates d_i in
  // [start, end), the last one accruing to `end`; 1 when none lies there,
  // none when the index has no fixings at all.
  [[nodiscard]] std::optional<double> compound_daily_fixings(const indices::MarketIndex& index, time::Date start,
                                                             time::Date end) const;

 private:
  quotes::FixingStore fixings_;
  time::Date evaluation_date_;
  time::DayCounter day_counter_;
};

}  // namespace jorvane::xva
