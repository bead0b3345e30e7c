// Fixes the floating and option coupons that have started accruing by the
// evaluation date from the stored fixings, by the valuation's own rules
// (the coupon's): a term coupon takes the fixing of its fixing date, a
// running overnight coupon compounds the business days already past and
// projects the rest, so that the paths project only what is still unknown.
// A coupon not started stays projected.
#pragma once

#include <unordered_map>

#include "indices/marketindex.hpp"
#include "quotes/fixingstore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "time/date.hpp"
#include "xva/preprocessing/claimpreprocessor.hpp"

namespace jorvane::xva {

class FixingPreprocessor final : public ClaimPreprocessor {
 public:
  using Curves = std::unordered_map<indices::MarketIndex, rates::DiscountTermStructure<double>>;

  // `curves`: today's curves of the indices the paths project on.
  FixingPreprocessor(quotes::FixingStore fixings, time::Date evaluation_date, Curves curves = {})
      : fixings_(std::move(fixings)), evaluation_date_(evaluation_date), curves_(std::move(curves)) {}

  // The store's NotFound "Fixings of index {} for date {} not found in
  // fixings data." for a term coupon, the coupon's "Missing {} overnight
  // fixing for {}" for a day of an overnight one, as the valuation fails.
  [[nodiscard]] utils::Result<void> process(ContingentClaim& claim) const override;

 private:
  quotes::FixingStore fixings_;
  time::Date evaluation_date_;
  Curves curves_;
};

}  // namespace jorvane::xva
