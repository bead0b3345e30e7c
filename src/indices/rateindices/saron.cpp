/*
 * Gives SARONIndex its row: fixing lag 0 and a rate known in arrears.
 */
#include "indices/rateindices/saron.hpp"

namespace jorvane::indices::detail {

const RateIndexRow saron_row{Kind::SARON, Currency::CHF, weekends_only_calendar,
                             simple_quote(DayCounter::Actual360, Frequency::Annual), 0, true};

}  // namespace jorvane::indices::detail
