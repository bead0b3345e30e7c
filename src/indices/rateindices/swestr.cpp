/*
 * Holds the row behind SWESTRIndex: one weekday of fixing lag, rate known in arrears.
 */
#include "indices/rateindices/swestr.hpp"

namespace jorvane::indices::detail {

const RateIndexRow swestr_row{Kind::SWESTR, Currency::SEK, weekends_only_calendar,
                              simple_quote(DayCounter::Actual360, Frequency::Annual), 1, true};

}  // namespace jorvane::indices::detail
