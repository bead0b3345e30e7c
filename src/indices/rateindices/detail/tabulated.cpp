/*
 * Builds the fixing calendars that index rows name by function pointer, so a row stays a small
 * constant and a calendar exists only once calendar() is called.
 */
#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices::detail {

time::Calendar sofr_calendar() { return time::UnitedStates(time::UnitedStates::Market::Sofr); }
time::Calendar target_calendar() { return time::TARGET{}; }
time::Calendar united_kingdom_calendar() { return time::UnitedKingdom{}; }
time::Calendar japan_calendar() { return time::Japan{}; }
time::Calendar weekends_only_calendar() { return time::WeekendsOnly{}; }
time::Calendar null_calendar() { return time::NullCalendar{}; }

}  // namespace jorvane::indices::detail
