/*
 * Defines the CORRA row; the included header's extern gives this const object external linkage.
 */
#include "indices/rateindices/corra.hpp"

namespace jorvane::indices::detail {

const RateIndexRow corra_row{Kind::CORRA, Currency::CAD, weekends_only_calendar,
                             simple_quote(DayCounter::Actual365, Frequency::Annual), 0, true};

}  // namespace jorvane::indices::detail
