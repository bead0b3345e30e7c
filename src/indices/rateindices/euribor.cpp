/*
 * Holds the four EURIBOR rows, which differ only in their kind, so a change of convention has to
 * be made in each of them.
 */
#include "indices/rateindices/euribor.hpp"

namespace jorvane::indices::detail {

// The trailing 2 and false are the lag in TARGET business days and the in-arrears flag: a term
// rate is known before its period starts.
const RateIndexRow euribor_1m_row{Kind::EURIBOR1m, Currency::EUR, target_calendar,
                                  simple_quote(DayCounter::Actual360, Frequency::Annual), 2, false};
const RateIndexRow euribor_3m_row{Kind::EURIBOR3m, Currency::EUR, target_calendar,
                                  simple_quote(DayCounter::Actual360, Frequency::Annual), 2, false};
const RateIndexRow euribor_6m_row{Kind::EURIBOR6m, Currency::EUR, target_calendar,
                                  simple_quote(DayCounter::Actual360, Frequency::Annual), 2, false};
const RateIndexRow euribor_12m_row{Kind::EURIBOR12m, Currency::EUR, target_calendar,
                                   simple_quote(DayCounter::Actual360, Frequency::Annual), 2, false};

}  // namespace jorvane::indices::detail
