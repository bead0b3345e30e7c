// Year fractions, a million per convention over quarterly accrual periods,
// and a 30-year quarterly schedule under each generation rule.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "time/calendar.hpp"
#include "time/daycounter.hpp"
#include "time/schedule.hpp"

namespace {

using jorvane::time::Date;
using jorvane::time::DayCounter;

// Periods times rounds gives the million year fractions of one iteration; a small set of dates
// repeated often keeps the memory traffic low.
constexpr int kPeriods = 1000;
constexpr int kRounds = 1000;

void year_fractions(benchmark::State& state) {
  const DayCounter dc = jorvane::time::all_day_counters[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(dc.name()));
  std::vector<Date> starts;
  std::vector<Date> ends;
  // Start dates advance one day at a time from 1 January 2020, so the periods cross month ends,
  // year ends and a 29 February; each one lasts 91 days.
  for (int i = 0; i < kPeriods; ++i) {
    starts.push_back(Date(2020, 1, 1) + std::int64_t{i});
    ends.push_back(starts.back() + std::int64_t{91});
  }
  for (auto _ : state) {
    // Summing makes each year fraction count towards a value that is kept, so the compiler cannot
    // drop the calls.
    double sum = 0.0;
    for (int r = 0; r < kRounds; ++r) {
      for (int i = 0; i < kPeriods; ++i) sum += dc.year_fraction(starts[i], ends[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPeriods * kRounds);
}
// Both bounds are included, giving six runs; each argument indexes all_day_counters, so the range
// must stay within that array.
BENCHMARK(year_fractions)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void quarterly_schedule(benchmark::State& state) {
  const auto rule = jorvane::time::all_date_generation_rules[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(jorvane::time::name(rule)));
  // Made once outside the loop, so building the calendar is not timed.
  const jorvane::time::Calendar target = jorvane::time::TARGET();
  for (auto _ : state) {
    auto schedule = jorvane::time::MakeSchedule(Date(2024, 3, 20), Date(2054, 3, 20))
                        .with_calendar(target)
                        .with_frequency(jorvane::time::Frequency::Quarterly)
                        .with_convention(jorvane::time::BusinessDayConvention::ModifiedFollowing)
                        .with_termination_date_convention(jorvane::time::BusinessDayConvention::ModifiedFollowing)
                        .with_rule(rule)
                        .build();
    if (!schedule) state.SkipWithError(schedule.error().to_string().c_str());
    benchmark::DoNotOptimize(schedule);
  }
}
// Ten runs, indices 0 to 9, one for each rule indexed; the upper bound has to follow the array of
// rules.
BENCHMARK(quarterly_schedule)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace
