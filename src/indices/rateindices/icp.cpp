/*
 * Gives ICPIndex its row; under the null calendar the one-day lag counts weekends too.
 */
#include "indices/rateindices/icp.hpp"

namespace jorvane::indices::detail {

const RateIndexRow icp_row{Kind::ICP, Currency::CLP, null_calendar,
                           simple_quote(DayCounter::Actual360, Frequency::Annual), 1, true};

}  // namespace jorvane::indices::detail
