// Cost of legs: building a 30-year quarterly floating leg and a 30-year
// overnight leg compounded daily, and computing all their amounts, in
// plain doubles and in Dual with the tape recording.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "time/calendars/target.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::ad::Tape;
using jorvane::instruments::FloatingRateCoupon;
using jorvane::instruments::Leg;
using jorvane::instruments::MakeLeg;
using jorvane::instruments::OvernightConventions;
using jorvane::instruments::PaymentStructure;
using jorvane::instruments::RateType;
using jorvane::time::Date;
using jorvane::time::Frequency;
using Index = jorvane::indices::MarketIndex;

// The gap to the reference date leaves room for the overnight lookback: two days before 15 January
// is 13 January, still after the 10th, so observation starts past the reference.
const Date start(2025, 1, 15);
const Date reference(2025, 1, 10);

template <class T>
Leg<T> floating_leg(Index index, Frequency frequency) {
  return *MakeLeg<T>()
              .with_payment_structure(PaymentStructure::Bullet)
              .with_payment_frequency(frequency)
              .with_side(jorvane::core::Side::LongReceive)
              .with_currency(jorvane::currencies::Currency::EUR)
              .with_asset_class(jorvane::core::AssetClass::InterestRate)
              .with_rate_type(RateType::Floating)
              .with_spread(0.001)
              .with_forward_index(index)
              .with_calendar(jorvane::time::TARGET{})
              .with_business_day_convention(jorvane::time::BusinessDayConvention::ModifiedFollowing)
              .with_start_date(start)
              .with_end_date(Date(2055, 1, 15))
              .with_notional(1e6)
              .build();
}

// Gives each floating coupon the same 3% fixing, so no curve is involved. The leg is const, yet
// set_fixing changes state inside its coupons, which amount() then reads; the fixing therefore has
// to come first.
template <class T>
T sum_amounts(const Leg<T>& leg) {
  T sum(0.0);
  for (const auto& cf : leg.cashflows()) {
    // A cash flow of another type yields null here and adds nothing to the sum.
    if (const auto* c = cf.template get_if<FloatingRateCoupon<T>>()) {
      c->set_fixing(T(0.03));
      sum = T(sum + *c->amount());
    }
  }
  return sum;
}

template <class T>
T overnight_amounts(const Leg<T>& leg, const T& zero_rate) {
  using std::exp;
  // A flat curve with continuous compounding, in time from the reference over 365 days: at a rate
  // of 0.025, 10 January 2026 is 365 days on, giving exp(-0.025) = 0.9753. The rate is captured by
  // reference, so in Dual all discount factors depend on the one input.
  const auto df = [&](Date d) -> jorvane::utils::Result<T> { return T(exp(-zero_rate * ((d - reference) / 365.0))); };
  const auto fixings = [](Date) -> std::optional<double> { return std::nullopt; };
  T sum(0.0);
  for (const auto& cf : leg.cashflows()) {
    if (const auto* c = cf.template get_if<FloatingRateCoupon<T>>()) {
      // The compounded rate becomes the coupon's fixing, and amount() then works as in
      // sum_amounts.
      c->set_fixing(*c->overnight_rate(reference, df, fixings));
      sum = T(sum + *c->amount());
    }
  }
  return sum;
}

template <class T>
Leg<T> overnight_leg() {
  Leg<T> leg = floating_leg<T>(Index::Kind::ESTR, Frequency::Annual);
  // A lookback turns the telescoping short cut off: every business day is compounded.
  OvernightConventions conventions;
  conventions.lookback = 2;
  // The conventions are set on the finished leg's own coupons, hence the non-const loop, and
  // before overnight_amounts asks them for a rate.
  for (auto& cf : leg.cashflows()) {
    if (auto* c = cf.template get_if<FloatingRateCoupon<T>>()) (void)c->set_overnight_conventions(conventions);
  }
  return leg;
}

void BM_QuarterlyFloatingDouble(benchmark::State& state) {
  // The leg is built inside the loop, so each time covers building as well as summing.
  for (auto _ : state) benchmark::DoNotOptimize(sum_amounts(floating_leg<double>(Index::Kind::EURIBOR3m, Frequency::Quarterly)));
}
BENCHMARK(BM_QuarterlyFloatingDouble);

void BM_QuarterlyFloatingDual(benchmark::State& state) {
  for (auto _ : state) {
    Tape<>::start_recording_fwd();
    const Dual sum = sum_amounts(floating_leg<Dual>(Index::Kind::EURIBOR3m, Frequency::Quarterly));
    Tape<>::stop_recording_fwd();
    // The backward sweep is part of the timed work, but runs after recording has stopped.
    benchmark::DoNotOptimize(sum.backward_to_mark());
    // Without this rewind the tape would grow with each iteration.
    Tape<>::rewind_to_init_fwd();
  }
}
BENCHMARK(BM_QuarterlyFloatingDual);

void BM_DailyOvernightDouble(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(overnight_amounts(overnight_leg<double>(), 0.025));
}
BENCHMARK(BM_DailyOvernightDouble)->Unit(benchmark::kMillisecond);

void BM_DailyOvernightDual(benchmark::State& state) {
  for (auto _ : state) {
    Tape<>::start_recording_fwd();
    // Created after recording starts, as the one input that all discount factors of this iteration
    // share.
    const Dual z(0.025);
    const Dual sum = overnight_amounts(overnight_leg<Dual>(), z);
    Tape<>::stop_recording_fwd();
    benchmark::DoNotOptimize(sum.backward_to_mark());
    Tape<>::rewind_to_init_fwd();
  }
}
BENCHMARK(BM_DailyOvernightDual)->Unit(benchmark::kMillisecond);

}  // namespace
