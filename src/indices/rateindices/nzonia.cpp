/*
 * Holds the constants NZONIAIndex answers from, with fixing lag 0 and the rate known in arrears.
 */
#include "indices/rateindices/nzonia.hpp"

namespace jorvane::indices::detail {

const RateIndexRow nzonia_row{Kind::NZONIA, Currency::NZD, weekends_only_calendar,
                              simple_quote(DayCounter::Actual365, Frequency::Annual), 0, true};

}  // namespace jorvane::indices::detail
