/*
 * Holds the row behind SONIAIndex; its last field, true, marks a rate known in arrears.
 */
#include "indices/rateindices/sonia.hpp"

namespace jorvane::indices::detail {

const RateIndexRow sonia_row{Kind::SONIA, Currency::GBP, united_kingdom_calendar,
                             simple_quote(DayCounter::Actual365, Frequency::Annual), 0, true};

}  // namespace jorvane::indices::detail
