/*
 * Gives TONARIndex its row; the one-day fixing lag counts Japan calendar business days.
 */
#include "indices/rateindices/tonar.hpp"

namespace jorvane::indices::detail {

const RateIndexRow tonar_row{Kind::TONAR, Currency::JPY, japan_calendar,
                             simple_quote(DayCounter::Actual365, Frequency::Annual), 1, true};

}  // namespace jorvane::indices::detail
