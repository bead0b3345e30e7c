/*
 * Holds the two TIBOR rows, alike but for their kind; the lag of 2 counts weekdays, so a Japanese
 * holiday does not lengthen it.
 */
#include "indices/rateindices/tibor.hpp"

namespace jorvane::indices::detail {

const RateIndexRow tibor_3m_row{Kind::TIBOR3m, Currency::JPY, weekends_only_calendar,
                                simple_quote(DayCounter::Actual365, Frequency::Semiannual), 2, false};
const RateIndexRow tibor_6m_row{Kind::TIBOR6m, Currency::JPY, weekends_only_calendar,
                                simple_quote(DayCounter::Actual365, Frequency::Semiannual), 2, false};

}  // namespace jorvane::indices::detail
