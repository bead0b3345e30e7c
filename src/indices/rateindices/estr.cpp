/*
 * Gives ESTRIndex its row; here the fixing lag is one TARGET business day.
 */
#include "indices/rateindices/estr.hpp"

namespace jorvane::indices::detail {

const RateIndexRow estr_row{Kind::ESTR, Currency::EUR, target_calendar,
                            simple_quote(DayCounter::Actual360, Frequency::Annual), 1, true};

}  // namespace jorvane::indices::detail
