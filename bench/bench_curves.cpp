// Discount factors and forward rates on a 60-pillar curve in double and Dual
// for every interpolator, the rebuild of the factors when the pillars go on
// the tape, and FX look-ups through a two-step chain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "ad/dual.hpp"
#include "math/interpolation/cubicsplineinterpolator.hpp"
#include "quotes/fxstore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::currencies::Currency;
using jorvane::math::Interpolator;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// The count includes the node at the reference date, which leaves 59 intervals and 59 pillars that
// can move.
constexpr std::size_t kPillars = 60;
constexpr std::size_t kQueries = 1000;
const Date kRef(2024, 1, 15);

std::vector<Date> pillar_dates() {
  std::vector<Date> out;
  for (std::size_t i = 0; i < kPillars; ++i) out.push_back(kRef + static_cast<std::int64_t>(91 * i));
  return out;
}

// The exponent is quadratic in time, so the zero rate climbs from 3% by 0.1% a year. The last
// node, at t = 14.75, has exp(-0.660), about 0.517.
double factor_at(std::size_t i) {
  const double t = 0.25 * static_cast<double>(i);
  return std::exp(-0.03 * t - 0.001 * t * t);
}

// The result is dereferenced without a check, which relies on the dates rising strictly and on one
// factor for each date, both given by the loops over kPillars.
template <class S>
DiscountTermStructure<S> make_curve(Interpolator kind) {
  std::vector<S> dfs;
  for (std::size_t i = 0; i < kPillars; ++i) {
    if constexpr (std::is_same_v<S, Dual>) {
      dfs.push_back(Dual::constant(factor_at(i)));
    } else {
      dfs.push_back(factor_at(i));
    }
  }
  return *DiscountTermStructure<S>::create(pillar_dates(), dfs, DayCounter::Actual365, kind, true);
}

std::vector<Date> query_dates() {
  std::vector<Date> out;
  // Multiplying before dividing spreads the queries in steps of about 5.4 days. The first falls on
  // day 1 and the last on day 1 + 5363 = 5364, just inside the last pillar on day 5369.
  for (std::size_t i = 0; i < kQueries; ++i) out.push_back(kRef + static_cast<std::int64_t>(1 + (91 * 59 * i) / kQueries));
  return out;
}

// One valuation per iteration in Dual: a fresh recording, the factors put on
// the tape, then the queries; the spline is recorded once per valuation.
template <class S, bool Forward>
void curve_queries(benchmark::State& state, Interpolator kind) {
  auto curve = make_curve<S>(kind);
  const auto dates = query_dates();
  const jorvane::rates::RateDefinition def{DayCounter::Actual360, jorvane::rates::Compounding::Simple,
                                           jorvane::time::Frequency::Annual};
  for (auto _ : state) {
    if constexpr (std::is_same_v<S, Dual>) {
      // Recording has to be on before the pillars are put on the tape, or the queries would have
      // no recorded inputs to depend on.
      Tape::start_recording_fwd();
      curve.put_pillars_on_tape();
    }
    for (std::size_t i = 0; i < dates.size(); ++i) {
      if constexpr (Forward) {
        // The period's end can lie past the curve: the last query ends on day 5364 + 91 = 5455,
        // beyond the pillar on day 5369.
        auto r = curve.forward_rate(dates[i], dates[i] + 91, def);
        benchmark::DoNotOptimize(r);
      } else {
        auto r = curve.discount_factor(dates[i]);
        benchmark::DoNotOptimize(r);
      }
    }
    if constexpr (std::is_same_v<S, Dual>) Tape::stop_recording_fwd();
  }
  // The tape is reached through static calls and outlives this function, so it is wound back for
  // the benchmarks that run after it.
  if constexpr (std::is_same_v<S, Dual>) Tape::rewind_to_init_fwd();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
}

// What a spline query cost when the spline was solved on every query.
void BM_SplineSolvedPerQuery(benchmark::State& state) {
  const auto curve = make_curve<double>(Interpolator::CubicSpline);
  std::vector<double> ts;
  // Dates become year fractions before the loop, with the curve's own day counter, so the timed
  // part holds only the interpolation.
  for (const Date& d : query_dates()) ts.push_back(DayCounter(DayCounter::Actual365).year_fraction(kRef, d));
  for (auto _ : state) {
    for (double t : ts) {
      auto r = jorvane::math::CubicSplineInterpolator::interpolate<double>(t, curve.times(), curve.discount_factors(), true);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
}

// Pillar values with dense sensitivity rows, as a bootstrapped curve carries them.
void BM_PutPillarsOnTape(benchmark::State& state) {
  std::vector<Dual> dfs;
  std::vector<Dual> values;
  std::vector<std::string> labels;
  // One row for each node after the first and one column for each pillar value, 59 by 59.
  std::vector<std::vector<double>> rows(kPillars - 1, std::vector<double>(kPillars - 1));
  for (std::size_t i = 0; i < kPillars; ++i) dfs.push_back(Dual::constant(factor_at(i)));
  for (std::size_t j = 0; j + 1 < kPillars; ++j) {
    values.push_back(Dual::constant(0.03 + 1e-4 * static_cast<double>(j)));
    labels.push_back("Q" + std::to_string(j));
    // Lower triangular: a node depends only on pillars at or before it. Row 2 reads -0.033, -0.05,
    // -0.1 and then zeros. The test j <= k also keeps the unsigned k - j from wrapping round.
    for (std::size_t k = 0; k + 1 < kPillars; ++k) rows[k][j] = j <= k ? -0.1 / (1.0 + static_cast<double>(k - j)) : 0.0;
  }
  auto base = *DiscountTermStructure<Dual>::create(pillar_dates(), dfs, DayCounter::Actual365,
                                                   Interpolator::LogLinear, true);
  auto valued = *std::move(base).with_pillar_values(values);
  auto labelled = *std::move(valued).with_pillar_labels(labels);
  auto curve = std::move(labelled).with_ift_sensitivities(rows);
  Tape::start_recording_fwd();
  for (auto _ : state) {
    // Winding back first makes each iteration write onto an empty tape; otherwise it would grow
    // with the iteration count. The cost of the rewind is part of the timing.
    Tape::rewind_to_init_fwd();
    curve.put_pillars_on_tape();
  }
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
}

template <bool Recording>
void fx_two_step_chain(benchmark::State& state) {
  // Recording starts before the store is built so that its rates are on the tape, and the mark is
  // set only afterwards.
  if (Recording) Tape::start_recording_fwd();
  // EUR/JPY is not quoted directly and has to go through USD: 1.08 * 151.5 = 163.62.
  const auto store = *jorvane::quotes::FxStore::from_records({{Currency::EUR, Currency::USD, 1.08},
                                                              {Currency::USD, Currency::JPY, 151.5},
                                                              {Currency::GBP, Currency::USD, 1.27},
                                                              {Currency::USD, Currency::CHF, 0.88}});
  // The rates stay below the mark; the chain's two nodes per look-up are dropped now and then.
  if (Recording) Tape::set_mark_fwd();
  std::size_t count = 0;
  for (auto _ : state) {
    auto r = store.get_fx_rate(Currency::EUR, Currency::JPY);
    benchmark::DoNotOptimize(r);
    // At two nodes per look-up the tape holds at most 8,192 nodes above the mark. The rare rewind
    // keeps its cost out of nearly all look-ups, and without recording the counter is not even
    // advanced.
    if (Recording && ++count % 4096 == 0) Tape::rewind_to_mark_fwd();
  }
  if (Recording) {
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
}

}  // namespace

namespace {

template <class S, bool Forward>
void register_curve(const char* name) {
  for (Interpolator kind : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
    const std::string full = std::string(name) + "/" + std::string(jorvane::math::to_string(kind));
    // The lambda runs long after this loop has ended, so it must capture the interpolator by
    // value.
    benchmark::RegisterBenchmark(full.c_str(), [kind](benchmark::State& state) { curve_queries<S, Forward>(state, kind); });
  }
}

// The initialiser registers the benchmarks before main starts; the constant itself exists only to
// make that happen.
const bool registered = [] {
  register_curve<double, false>("DiscountFactorDouble");
  register_curve<Dual, false>("DiscountFactorDual");
  register_curve<double, true>("ForwardRateDouble");
  register_curve<Dual, true>("ForwardRateDual");
  return true;
}();

}  // namespace

BENCHMARK(BM_SplineSolvedPerQuery);
BENCHMARK(BM_PutPillarsOnTape);
BENCHMARK(fx_two_step_chain<false>)->Name("FxTwoStepChain");
BENCHMARK(fx_two_step_chain<true>)->Name("FxTwoStepChainRecording");
