// The XVA engine's per-path pieces: one claim's value per evaluation date
// (fixed, floating and scripted, with plain answers and with answers on a
// recording tape), and variation margin (both ways), CVA and FVA over one
// path of 120 monthly dates. Then whole runs, values alone and with every
// sensitivity, counting paths x dates x trades per second, the CPU time of
// all threads and the peak resident memory: a book of 100 quarterly swaps to
// 10Y on 1, 2, 4 and 8 threads (16,384 paths, eight blocks a thread at
// eight); 10 EUR/USD cross-currency swaps on 2,048 paths, which go path by
// path; the four swaps of bench/python/bench_xva_reference.py on one thread; and, when
// JORVANE_BENCH_XVA_LARGE is set, 1,000 swaps to 30Y and 1,000 of 3Y.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "instruments/rates/makeswap.hpp"
#include "parallel/workerpool.hpp"
#include "xva/aggregators/cva.hpp"
#include "xva/aggregators/fva.hpp"
#include "xva/claims/contingentclaim.hpp"
#include "xva/claims/intocontingentclaims.hpp"
#include "xva/engine/xvaengine.hpp"
#include "xva/exposure/variationmarginsimulation.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::marketdatahandling::PathResponsesOf;
using jorvane::core::marketdatahandling::PlainResponse;
using jorvane::core::marketdatahandling::SimulationResponse;
using jorvane::core::marketdatahandling::SimulationResponseOf;
using jorvane::time::Date;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;
namespace xva = jorvane::xva;

constexpr int kDates = 120;

// A script paying the average of its forward answers.
class AveragingScript final : public xva::ScriptedPayment {
 public:
  [[nodiscard]] std::span<const jorvane::core::marketdatahandling::SimulationRequest> requests() const override {
    return requests_;
  }
  [[nodiscard]] jorvane::utils::Result<Dual> evaluate(Date, std::span<const SimulationResponse> r) const override {
    return Dual(0.5 * (*r[0].forward_rate + *r[1].forward_rate));
  }
  [[nodiscard]] jorvane::utils::Result<double> evaluate_value(Date, std::span<const PlainResponse> r) const override {
    return 0.5 * (*r[0].forward_rate + *r[1].forward_rate);
  }

 private:
  std::vector<jorvane::core::marketdatahandling::SimulationRequest> requests_ =
      std::vector<jorvane::core::marketdatahandling::SimulationRequest>(2);
};

xva::ContingentClaim claim_of(int kind) {
  const Date start(2025, 1, 2);
  xva::ClaimEvaluationStrategy strategy = xva::strategy::FixedAmount{0.03};
  if (kind == 1) strategy = xva::strategy::FloatingCoupon{0.001, jorvane::time::DayCounter::Actual360};
  if (kind == 2) strategy = xva::strategy::Scripted{std::make_shared<AveragingScript>()};
  xva::ContingentClaim claim(std::move(strategy), "BENCH", start + 365);
  claim.accrual_start = start + 182;
  claim.accrual_end = start + 365;
  claim.notional = 1e6;
  claim.response_index = 0;
  return claim;
}

// One row of three responses, their answers tape inputs when recording.
template <class S>
std::vector<SimulationResponseOf<S>> row_of() {
  std::vector<SimulationResponseOf<S>> row(3);
  for (auto& r : row) {
    r.discount = S(0.97);
    r.fx = S(1.1);
    r.forward_rate = S(0.031);
  }
  return row;
}

// Per claim and date; on a recording tape the row's answers are inputs
// below the mark and each value is rewound, else the plain value a run
// without sensitivities asks for.
void claim_per_date(benchmark::State& state, int kind, bool recording) {
  const xva::ContingentClaim claim = claim_of(kind);
  const Date date(2025, 3, 3);
  if (recording) Tape::start_recording_fwd();
  const auto row = row_of<Dual>();
  const auto plain_row = row_of<double>();
  Tape::set_mark_fwd();
  for (auto _ : state) {
    if (recording) {
      auto value = claim.evaluate_dualfwd(date, row);
      benchmark::DoNotOptimize(value);
      Tape::rewind_to_mark_fwd();
    } else {
      auto value = claim.evaluate_value(date, plain_row);
      benchmark::DoNotOptimize(value);
    }
  }
  if (recording) Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
  state.SetItemsProcessed(state.iterations());
}

void BM_FixedClaim(benchmark::State& s) { claim_per_date(s, 0, false); }
void BM_FixedClaimRecording(benchmark::State& s) { claim_per_date(s, 0, true); }
void BM_FloatingClaim(benchmark::State& s) { claim_per_date(s, 1, false); }
void BM_FloatingClaimRecording(benchmark::State& s) { claim_per_date(s, 1, true); }
void BM_ScriptedClaim(benchmark::State& s) { claim_per_date(s, 2, false); }
void BM_ScriptedClaimRecording(benchmark::State& s) { claim_per_date(s, 2, true); }
BENCHMARK(BM_FixedClaim);
BENCHMARK(BM_FixedClaimRecording);
BENCHMARK(BM_FloatingClaim);
BENCHMARK(BM_FloatingClaimRecording);
BENCHMARK(BM_ScriptedClaim);
BENCHMARK(BM_ScriptedClaimRecording);

std::vector<Date> monthly_dates() {
  std::vector<Date> dates;
  for (int i = 0; i < kDates; ++i) dates.push_back(Date(2025, 1, 2) + static_cast<std::int64_t>(30 * i));
  return dates;
}

template <class S = Dual>
std::vector<S> path_values() {
  std::vector<S> values;
  for (int i = 0; i < kDates; ++i) values.emplace_back(50.0 * std::sin(0.3 * i) + 10.0);
  return values;
}

// The path's work on a recording tape, rewound after each path.
template <class F>
void per_path(benchmark::State& state, F f) {
  Tape::start_recording_fwd();
  Tape::set_mark_fwd();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f());
    Tape::rewind_to_mark_fwd();
  }
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
}

// The margin of one path in S: in sensitivity numbers, the path's answers
// and values tape inputs where the tape records.
template <class S>
auto margined_path(const xva::VariationMarginSimulation& vm) {
  PathResponsesOf<S> responses(kDates);
  for (auto& row : responses) {
    SimulationResponseOf<S> r;
    r.discount = S(0.9998);
    r.fx = S(1.1);
    row.push_back(r);
  }
  const std::vector<S> values = path_values<S>();
  return vm.adjust_path(std::span<const S>(values), responses);
}

// Recording, rewound after each path; else in plain numbers, as a run
// without sensitivities margins.
void variation_margin_path(benchmark::State& state, bool recording) {
  xva::VariationMarginSimulation vm;
  vm.csa.variation_margin = true;
  vm.csa.counterparty_threshold = 5.0;
  vm.csa.own_threshold = 5.0;
  vm.csa.minimum_transfer_amount = 1.0;
  vm.fx_conversion = true;
  vm.remuneration_request_indices.assign(kDates - 1, 0);
  if (recording) {
    per_path(state, [&] { return margined_path<Dual>(vm); });
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(margined_path<double>(vm));
}
void BM_VariationMarginPath(benchmark::State& s) { variation_margin_path(s, true); }
void BM_VariationMarginPlainPath(benchmark::State& s) { variation_margin_path(s, false); }
BENCHMARK(BM_VariationMarginPath);
BENCHMARK(BM_VariationMarginPlainPath);

void aggregator_path(benchmark::State& state, const xva::PfeAggregatorFactory& factory) {
  const auto dates = monthly_dates();
  Tape::start_recording_fwd();
  const auto bundle = factory.create_aggregator(dates.front(), dates);
  Tape::set_mark_fwd();
  for (auto _ : state) {
    const auto values = path_values();
    benchmark::DoNotOptimize(bundle.aggregator->aggregate_path(values, dates));
    Tape::rewind_to_mark_fwd();
  }
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
}

std::vector<double> discounts() {
  std::vector<double> out;
  for (int i = 0; i < kDates; ++i) out.push_back(std::exp(-0.03 * i / 12.0));
  return out;
}

void BM_CvaPath(benchmark::State& state) { aggregator_path(state, xva::CvaFactory(discounts(), 0.01, 0.4, 1000)); }
void BM_FvaPath(benchmark::State& state) { aggregator_path(state, xva::FvaFactory(discounts(), 0.005, 1000)); }
BENCHMARK(BM_CvaPath);
BENCHMARK(BM_FvaPath);

// One flat-ish curve of `index` from `eval` to 31Y, its zero rates `level`
// and up, with a pillar a year labelled `prefix`.nY, and its LGM dynamics
// (lambda 3%, sigma 1%).
xva::SimulatedCurve rate_curve(jorvane::indices::MarketIndex index, const std::string& prefix, double level,
                               Date eval) {
  xva::CurveSnapshot curve;
  curve.dates.push_back(eval);
  curve.discount_factors.push_back(1.0);
  std::vector<std::vector<double>> rows;
  for (int y = 1; y <= 31; ++y) {
    const Date d = eval + jorvane::time::Period{y, jorvane::time::TimeUnit::Years};
    const double t = jorvane::time::DayCounter(jorvane::time::DayCounter::Actual365).year_fraction(eval, d);
    const double z = level + 0.0002 * y;
    curve.dates.push_back(d);
    curve.discount_factors.push_back(std::exp(-z * t));
    curve.pillar_labels.push_back(prefix + "." + std::to_string(y) + "Y");
    curve.pillar_values.push_back(z);
    std::vector<double> row(31, 0.0);
    row[y - 1] = -t * curve.discount_factors.back();
    rows.push_back(std::move(row));
  }
  curve.ift_sensitivities = std::move(rows);
  xva::LgmResolvedParams params;
  params.sigma_schedule = {{0.0, 0.01}};
  params.lambda = 0.03;
  return {std::move(index), std::move(curve), std::move(params)};
}

// The simulated market of every run: SOFR at 3%.
xva::SimulatedCurve sofr_curve(Date eval) {
  return rate_curve(jorvane::indices::MarketIndex::Kind::SOFR, "SOFR", 0.03, eval);
}

// A run's engine and its one netting set, "BOOK".
struct Book {
  xva::XvaEngine engine;
  std::map<std::string, xva::NettingSet> sets;
  std::size_t trades = 0;
};

Book book_of(Date eval, std::size_t trades, std::vector<xva::ContingentClaim> claims, std::uint64_t paths,
             bool sensitivities) {
  Book b;
  b.trades = trades;
  b.engine.base_index = jorvane::indices::MarketIndex::Kind::SOFR;
  b.engine.evaluation_date = eval;
  b.engine.simulated.push_back(sofr_curve(eval));
  b.engine.n_paths = paths;
  b.engine.seed = 42;
  b.engine.frequency = jorvane::time::Frequency::Quarterly;
  b.engine.sensitivities = sensitivities;
  xva::CsaTerms csa;
  csa.credit_spread = 0.01;
  csa.recovery = 0.4;
  csa.funding_spread = 0.005;
  b.sets.emplace("BOOK", xva::NettingSet::with_csa_terms(std::move(claims), std::move(csa)));
  return b;
}

const Date kBookEval(2025, 1, 15);

// The end of quarter q after the books' evaluation date.
Date quarter_end(int q) { return kBookEval + jorvane::time::Period{3 * q, jorvane::time::TimeUnit::Months}; }

// Trade k's quarters among `trades`, their maturities spread over 3Y to `years`.
int quarters_of(std::size_t k, std::size_t trades, int years) {
  return 12 + static_cast<int>((k * static_cast<std::size_t>(4 * years - 12)) / std::max<std::size_t>(trades - 1, 1));
}

// The floating coupon of quarter q on `index`, without spread.
xva::ContingentClaim quarter_coupon(const std::string& id, jorvane::indices::MarketIndex index, int q, double notional,
                                    jorvane::core::Side side) {
  xva::ContingentClaim flt(xva::strategy::FloatingCoupon{0.0, jorvane::time::DayCounter::Actual360}, id,
                           quarter_end(q));
  flt.index = std::move(index);
  flt.fixing_date = flt.accrual_start = quarter_end(q - 1);
  flt.accrual_end = quarter_end(q);
  flt.notional = notional;
  flt.side = side;
  return flt;
}

// `trades` payer and receiver swaps, quarterly on both legs, maturities
// spread over 3Y to `years`.
Book swap_book(std::size_t trades, int years, std::uint64_t paths, bool sensitivities) {
  const jorvane::indices::MarketIndex sofr = jorvane::indices::MarketIndex::Kind::SOFR;
  std::vector<xva::ContingentClaim> claims;
  for (std::size_t k = 0; k < trades; ++k) {
    const bool payer = k % 2 == 0;
    const std::string id = "SWAP" + std::to_string(k);
    for (int q = 1; q <= quarters_of(k, trades, years); ++q) {
      claims.push_back(
          quarter_coupon(id, sofr, q, 1e6, payer ? jorvane::core::Side::LongReceive : jorvane::core::Side::PayShort));
      xva::ContingentClaim fix(xva::strategy::FixedAmount{0.0325 * 0.25}, id, quarter_end(q));
      fix.notional = 1e6;
      fix.side = payer ? jorvane::core::Side::PayShort : jorvane::core::Side::LongReceive;
      claims.push_back(fix);
    }
  }
  return book_of(kBookEval, trades, std::move(claims), paths, sensitivities);
}

// `trades` EUR/USD float-float cross-currency swaps, quarterly, maturities
// spread over 3Y to `years`: SOFR on 1e6 USD against ESTR on the same in EUR
// at spot 1.1, both notionals paid back at maturity, on SOFR, ESTR and the
// EUR cash curve under USD collateral, and an EUR FX factor. The EUR
// payments read the FX rate, so every block goes path by path.
Book cross_currency_book(std::size_t trades, int years, std::uint64_t paths, bool sensitivities) {
  using jorvane::currencies::Currency;
  const double spot = 1.1;
  std::vector<xva::ContingentClaim> claims;
  for (std::size_t k = 0; k < trades; ++k) {
    const int quarters = quarters_of(k, trades, years);
    const bool payer = k % 2 == 0;
    const std::string id = "XCCY" + std::to_string(k);
    const struct {
      jorvane::indices::MarketIndex index;
      Currency currency;
      double notional;
      jorvane::core::Side side;
    } legs[] = {{jorvane::indices::MarketIndex::Kind::SOFR, Currency::USD, 1e6,
                 payer ? jorvane::core::Side::LongReceive : jorvane::core::Side::PayShort},
                {jorvane::indices::MarketIndex::Kind::ESTR, Currency::EUR, 1e6 / spot,
                 payer ? jorvane::core::Side::PayShort : jorvane::core::Side::LongReceive}};
    for (const auto& leg : legs) {
      for (int q = 1; q <= quarters; ++q) {
        xva::ContingentClaim flt = quarter_coupon(id, leg.index, q, leg.notional, leg.side);
        flt.payment_currency = leg.currency;
        claims.push_back(flt);
      }
      xva::ContingentClaim redemption(xva::strategy::FixedAmount{1.0}, id, quarter_end(quarters));
      redemption.notional = leg.notional;
      redemption.side = leg.side;
      redemption.payment_currency = leg.currency;
      claims.push_back(redemption);
    }
  }
  Book b = book_of(kBookEval, trades, std::move(claims), paths, sensitivities);
  b.engine.simulated.push_back(rate_curve(jorvane::indices::MarketIndex::Kind::ESTR, "ESTR", 0.022, kBookEval));
  b.engine.simulated.push_back(
      rate_curve(jorvane::indices::MarketIndex::collateral(Currency::EUR, Currency::USD), "EURUSD", 0.024, kBookEval));
  b.engine.fx_configs.push_back({Currency::EUR, 0.1, 0.0});
  b.engine.fx_spots[Currency::EUR] = spot;
  return b;
}

// The netting set of bench/python/bench_xva_reference.py, built as the
// Python swaps are: 10Y annual, 5Y semiannual, 20Y semiannual fixed against
// quarterly floating, 1Yx7Y quarterly.
Book four_swaps(std::uint64_t paths, bool sensitivities) {
  using jorvane::time::Frequency;
  struct Terms {
    const char* id;
    Date start, maturity;
    double notional, rate;
    jorvane::core::Side side;
    Frequency fixed, floating;
  };
  const jorvane::core::Side pay = jorvane::core::Side::PayShort;
  const jorvane::core::Side receive = jorvane::core::Side::LongReceive;
  const Terms terms[] = {
      {"SOFR-10Y", Date(2026, 12, 16), Date(2036, 12, 16), 10e6, 0.0350, pay, Frequency::Annual, Frequency::Annual},
      {"SOFR-5Y", Date(2026, 12, 16), Date(2031, 12, 16), 25e6, 0.0340, receive, Frequency::Semiannual,
       Frequency::Semiannual},
      {"SOFR-20Y", Date(2026, 12, 16), Date(2046, 12, 16), 10e6, 0.0365, pay, Frequency::Semiannual,
       Frequency::Quarterly},
      {"SOFR-1Yx7Y", Date(2027, 12, 16), Date(2034, 12, 16), 20e6, 0.0355, receive, Frequency::Quarterly,
       Frequency::Quarterly}};
  std::vector<xva::ContingentClaim> claims;
  for (const Terms& t : terms) {
    auto swap = jorvane::instruments::MakeSwap<double>()
                    .with_identifier(t.id)
                    .with_fixed_rate(t.rate)
                    .with_rate_definition({jorvane::time::DayCounter::Actual360, jorvane::rates::Compounding::Simple,
                                           Frequency::Semiannual})
                    .with_fixed_leg_frequency(t.fixed)
                    .with_floating_leg_frequency(t.floating)
                    .with_notional(t.notional)
                    .with_start_date(t.start)
                    .with_maturity_date(t.maturity)
                    .with_currency(jorvane::currencies::Currency::USD)
                    .with_market_index(jorvane::indices::MarketIndex::Kind::SOFR)
                    .with_side(t.side)
                    .build();
    if (!swap) throw std::runtime_error(swap.error().to_string());
    auto more = xva::into_contingent_claims(
        jorvane::instruments::SwapTrade<double>{std::move(*swap), t.notional, Date(2026, 12, 14), t.side});
    if (!more) throw std::runtime_error(more.error().to_string());
    claims.insert(claims.end(), more->begin(), more->end());
  }
  return book_of(Date(2026, 12, 14), std::size(terms), std::move(claims), paths, sensitivities);
}

// User and system time of every thread of the process.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's peak resident memory so far, in MiB.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One run of the book `make` gives, the book built outside the timing.
template <class Make>
void xva_run(benchmark::State& state, std::size_t threads, std::uint64_t paths, Make make) {
  auto pool = jorvane::parallel::WorkerPool::create(threads);
  if (!pool) {
    state.SkipWithError(pool.error().to_string().c_str());
    return;
  }
  std::size_t dates = 0;
  std::size_t trades = 0;
  double cpu = 0.0;
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Book b = make();
    trades = b.trades;
    const double before = process_cpu_seconds();
    const double peak = peak_rss_mib();
    state.ResumeTiming();
    auto result = b.engine.run(b.sets, pool->get());
    state.PauseTiming();
    cpu += process_cpu_seconds() - before;
    growth = std::max(growth, peak_rss_mib() - peak);
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    dates = result->cubes[0].dates.size();
    benchmark::DoNotOptimize(result);
    // The book is made untimed, so it goes untimed, and the result with it:
    // freeing a cube's rows (a few milliseconds for 16,384 paths, on one
    // thread whatever the workers) is the caller's, whenever it drops them.
    { const auto released = std::move(result); }
    { const Book released = std::move(b); }
    state.ResumeTiming();
  }
  state.counters["path_date_trades/s"] = benchmark::Counter(
      static_cast<double>(paths * dates * trades), benchmark::Counter::kIsIterationInvariantRate);
  // The CPU column counts the main thread alone, which waits for the workers.
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  // Of the whole process: a case run alone (--benchmark_filter) shows its
  // own, and the run's growth past the peak before it, against the
  // working-set estimate.
  state.counters["peak_rss_MB"] = peak_rss_mib();
  state.counters["run_growth_MB"] = growth;
}

// Args: threads, sensitivities (0 or 1), trades, paths, last maturity in
// years, of the book `book` (trades, years, paths, sensitivities) gives.
template <class MakeBook>
void book_run(benchmark::State& state, MakeBook book) {
  const auto trades = static_cast<std::size_t>(state.range(2));
  const auto paths = static_cast<std::uint64_t>(state.range(3));
  const int years = static_cast<int>(state.range(4));
  xva_run(state, static_cast<std::size_t>(state.range(0)), paths,
          [&] { return book(trades, years, paths, state.range(1) != 0); });
}

// Swaps; 16,384 paths are 64 blocks, eight per worker on eight threads.
void BM_XvaRun(benchmark::State& state) { book_run(state, swap_book); }
BENCHMARK(BM_XvaRun)
    ->ArgNames({"threads", "sens", "trades", "paths", "years"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}, {100}, {16384}, {10}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
// Args: threads, sets, trades per set, paths. Set k's swaps mature over 3Y
// to 3 + k years. The sets valued in one run, timed, against the same sets
// each in a run of its own (`apart_s`, their wall times summed), and the
// process's CPU time of both.
void BM_XvaSets(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto n_sets = static_cast<int>(state.range(1));
  const auto trades = static_cast<std::size_t>(state.range(2));
  const auto paths = static_cast<std::uint64_t>(state.range(3));
  const auto make = [&](int first, int last) {
    Book b = swap_book(trades, 3 + first, paths, true);
    const xva::CsaTerms csa = *b.sets.begin()->second.csa_terms;
    b.sets.clear();
    for (int k = first; k <= last; ++k) {
      Book one = swap_book(trades, 3 + k, paths, true);
      b.sets.emplace("SET" + std::to_string(k),
                     xva::NettingSet::with_csa_terms(std::move(one.sets.begin()->second.claims), csa));
    }
    b.trades = trades * static_cast<std::size_t>(last - first + 1);
    return b;
  };
  auto pool = jorvane::parallel::WorkerPool::create(threads);
  if (!pool) {
    state.SkipWithError(pool.error().to_string().c_str());
    return;
  }
  double apart = 0.0;
  double apart_cpu = 0.0;
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 1; k <= n_sets; ++k) {
      Book one = make(k, k);
      const auto start = std::chrono::steady_clock::now();
      const double before = process_cpu_seconds();
      auto result = one.engine.run(one.sets, pool->get());
      apart_cpu += process_cpu_seconds() - before;
      apart += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!result) {
        state.SkipWithError(result.error().to_string().c_str());
        return;
      }
    }
    Book b = make(1, n_sets);
    const double before = process_cpu_seconds();
    state.ResumeTiming();
    auto result = b.engine.run(b.sets, pool->get());
    state.PauseTiming();
    cpu += process_cpu_seconds() - before;
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    { const auto released = std::move(result); }
    { const Book released = std::move(b); }
    state.ResumeTiming();
  }
  state.counters["apart_s"] = benchmark::Counter(apart, benchmark::Counter::kAvgIterations);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["apart_cpu_s"] = benchmark::Counter(apart_cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_XvaSets)
    ->ArgNames({"threads", "sets", "trades", "paths"})
    ->ArgsProduct({{1, 8}, {10}, {10}, {16384}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
// One block of paths: a quick case to profile the path loop on one thread.
BENCHMARK(BM_XvaRun)
    ->ArgsProduct({{1}, {0, 1}, {4}, {256}, {8}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Cross-currency swaps, which every block values path by path.
void BM_XvaCrossCurrency(benchmark::State& state) { book_run(state, cross_currency_book); }
BENCHMARK(BM_XvaCrossCurrency)
    ->ArgNames({"threads", "sens", "trades", "paths", "years"})
    ->ArgsProduct({{1, 8}, {0, 1}, {10}, {2048}, {10}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Args: sensitivities (0 or 1); 256 paths on one thread, as the Python
// reference script runs them.
void BM_XvaFourSwaps(benchmark::State& state) {
  const bool sensitivities = state.range(0) != 0;
  xva_run(state, 1, 256, [&] { return four_swaps(256, sensitivities); });
}
BENCHMARK(BM_XvaFourSwaps)->ArgName("sens")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A desk's netting set: 1,000 swaps to 30Y, 2,048 paths, values alone
// and with every sensitivity (Arg), on the pool size JORVANE_NUM_THREADS
// sets (all processors by default). Long and large, so registered only
// when JORVANE_BENCH_XVA_LARGE is set; run each case alone for its peak
// memory.
void BM_XvaLargeBook(benchmark::State& state) {
  const auto threads = jorvane::parallel::configured_threads();
  if (!threads) {
    state.SkipWithError(threads.error().to_string().c_str());
    return;
  }
  state.counters["threads"] = static_cast<double>(*threads);
  const bool sensitivities = state.range(0) != 0;
  xva_run(state, *threads, 2048, [&] { return swap_book(1000, 30, 2048, sensitivities); });
}
const bool large_registered = [] {
  if (std::getenv("JORVANE_BENCH_XVA_LARGE") == nullptr) return false;
  benchmark::RegisterBenchmark("BM_XvaLargeBook", BM_XvaLargeBook)
      ->ArgName("sens")
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime()
      ->Iterations(1);
  // Many short trades (1,000 swaps of 3Y): each block's model is large
  // against its paths' work, for the memory estimate on each worker count.
  benchmark::RegisterBenchmark("BM_XvaRun", BM_XvaRun)
      ->ArgNames({"threads", "sens", "trades", "paths", "years"})
      ->ArgsProduct({{1, 2, 4, 8}, {0}, {1000}, {2048}, {3}})
      ->Unit(benchmark::kSecond)
      ->UseRealTime()
      ->Iterations(1);
  return true;
}();

}  // namespace
