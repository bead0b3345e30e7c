/*
 * Holds the constant row AONIAIndex answers from: no fixing lag, rate known in arrears.
 */
#include "indices/rateindices/aonia.hpp"

namespace jorvane::indices::detail {

const RateIndexRow aonia_row{Kind::AONIA, Currency::AUD, weekends_only_calendar,
                             simple_quote(DayCounter::Actual365, Frequency::Annual), 0, true};

}  // namespace jorvane::indices::detail
