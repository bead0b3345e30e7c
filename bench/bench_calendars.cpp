// Counting the business days of fifty years: the inner loop of schedules,
// Business252 and every adjustment.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "time/calendar.hpp"

namespace {

using jorvane::time::Calendar;
using jorvane::time::Date;

// Measures two uses of a calendar: counting business days over a long span in one call, and
// adjusting single dates one at a time. Each benchmark builds its calendar from a name before the
// loop, so parsing isn't timed, and the name must be valid because the result is dereferenced
// unchecked. Both report their throughput in days.
void count_fifty_years(benchmark::State& state, const std::string& name) {
  const Calendar calendar = *Calendar::try_from(name);
  const Date from(2000, 1, 1), to(2050, 1, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(calendar.business_days_between(from, to, true, false));
  }
  // The span is 50 * 365 plus 13 leap days, 18263 days per iteration.
  state.SetItemsProcessed(state.iterations() * (to - from));
}

BENCHMARK_CAPTURE(count_fifty_years, TARGET, std::string("TARGET"));
BENCHMARK_CAPTURE(count_fifty_years, UnitedStatesSofr, std::string("UnitedStates(Sofr)"));
BENCHMARK_CAPTURE(count_fifty_years, UnitedStatesSettlement, std::string("UnitedStates(Settlement)"));
BENCHMARK_CAPTURE(count_fifty_years, Japan, std::string("Japan"));
BENCHMARK_CAPTURE(count_fifty_years, JointTargetUnitedKingdom,
                  std::string("JointCalendar(JoinHolidays,TARGET,UnitedKingdom(Settlement))"));

// Single questions through the calendar value, as schedules ask them.
void adjust_every_day(benchmark::State& state) {
  const Calendar calendar = *Calendar::try_from("TARGET");
  const Date from(2024, 1, 1);
  for (auto _ : state) {
    // 2024 is a leap year, so offsets 0 to 365 run from 1 January to 31 December.
    for (std::int64_t i = 0; i < 366; ++i) {
      benchmark::DoNotOptimize(
          calendar.adjust(from + i, jorvane::time::BusinessDayConvention::ModifiedFollowing));
    }
  }
  state.SetItemsProcessed(state.iterations() * 366);
}
BENCHMARK(adjust_every_day);

}  // namespace
