#include "indices/rateindices/nowa.hpp"

namespace jorvane::indices::detail {

// Actual/365: the administrator publishes NOWA as a nominal annual rate on
// actual days over 365.
const RateIndexRow nowa_row{Kind::NOWA, Currency::NOK, weekends_only_calendar,
                            simple_quote(DayCounter::Actual365, Frequency::Annual), 1, true};

}  // namespace jorvane::indices::detail
