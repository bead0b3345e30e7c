#include "xva/preprocessing/fixingpreprocessor.hpp"

#include <cmath>

#include "indices/rateindex.hpp"

namespace jorvane::xva {

void FixingPreprocessor::process(ContingentClaim& claim) const {
  const bool floating = std::holds_alternative<strategy::FloatingCoupon>(claim.evaluation_strategy) ||
                        std::holds_alternative<strategy::OptionCoupon>(claim.evaluation_strategy);
  if (!floating || !claim.fixing_date || !(*claim.fixing_date < evaluation_date_) || !claim.index) return;
  const indices::MarketIndex& index = *claim.index;
  const time::Date start = claim.accrual_start.value_or(*claim.fixing_date);
  const time::Date end = claim.accrual_end.value_or(claim.payment_date);
  const auto details = index.rate_index_details();
  const bool in_arrears = !details || (*details)->is_in_arrears();
  if (!in_arrears) {
    if (const auto fixing = fixings_.fixing(index, *claim.fixing_date)) claim.fixing = *fixing;
    return;
  }
  if (end <= evaluation_date_) {
    const auto factor = compound_daily_fixings(index, start, end);
    const double yf = day_counter_.year_fraction(start, end);
    if (factor && std::abs(yf) > 1e-14) claim.fixing = (*factor - 1.0) / yf;
  } else if (start < evaluation_date_) {
    if (const auto factor = compound_daily_fixings(index, start, evaluation_date_)) {
      claim.compounded_fixing = std::pair{*factor, start};
      claim.accrual_start = evaluation_date_;
    }
  }
}

std::optional<double> FixingPreprocessor::compound_daily_fixings(const indices::MarketIndex& index,
                                                                 time::Date start, time::Date end) const {
  const auto series = fixings_.fixings(index);
  if (!series) return std::nullopt;
  const quotes::FixingStore::Series& fixings = series->get();
  double factor = 1.0;
  for (auto it = fixings.lower_bound(start); it != fixings.end() && it->first < end; ++it) {
    const auto next = std::next(it);
    const time::Date until = next != fixings.end() && next->first < end ? next->first : end;
    factor *= std::fma(it->second, day_counter_.year_fraction(it->first, until), 1.0);
  }
  return factor;
}

}  // namespace jorvane::xva
