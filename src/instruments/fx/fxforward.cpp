/*
 * Reads the settlement currency and fixing date from the optional terms, without looking at the
 * non_deliverable flag.
 */
#include "instruments/fx/fxforward.hpp"

namespace jorvane::instruments {

std::optional<currencies::Currency> FxForward::settlement_currency() const {
  if (!terms_) return std::nullopt;
  return terms_->settlement_currency;
}

std::optional<time::Date> FxForward::fixing_date() const {
  if (!terms_) return std::nullopt;
  return terms_->fixing_date;
}

}  // namespace jorvane::instruments
