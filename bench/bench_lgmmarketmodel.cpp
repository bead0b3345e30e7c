// generate_path of the LGM market model per path: one factor over 40
// quarterly dates with one request per date (compact layout), and 3 rate
// and 2 FX factors over 120 dates answering 1,000 requests on every date
// (full layout); each in plain numbers and on a recording tape. And the
// same paths visited date by date, as the XVA engine reads them: each date's
// live requests in pieces of 256, summing their discount factors, also with
// the answers in plain numbers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::core::marketdatahandling::DiscountRequest;
using jorvane::core::marketdatahandling::ForwardRateRequest;
using jorvane::core::marketdatahandling::FxRequest;
using jorvane::core::marketdatahandling::SimulationRequest;
using jorvane::currencies::Currency;
using jorvane::models::lgm::LgmFxModel;
using jorvane::models::lgm::LgmMarketModel;
using jorvane::models::lgm::LgmRateModel;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using Kind = jorvane::indices::MarketIndex::Kind;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

const Date kRef(2025, 1, 2);

// A quarter is a flat 91 days, not a calendar quarter: quarter(40) is 3640 days after kRef, just
// short of ten years.
Date quarter(int q) { return kRef + static_cast<std::int64_t>(91 * q); }

jorvane::rates::DiscountTermStructure<Dual> market_curve(double level) {
  std::vector<Date> dates;
  std::vector<Dual> dfs;
  // Pillars reach quarter(160). The furthest dates requested are quarter(60) in the compact set-up
  // and quarter(149) in the full one, so both stay on the curve.
  for (int i = 0; i <= 160; ++i) {
    dates.push_back(quarter(i));
    const double t = DayCounter(DayCounter::Actual365).year_fraction(kRef, dates.back());
    dfs.push_back(Dual(std::exp(-level * t - 0.0004 * t * t)));
  }
  return *jorvane::rates::DiscountTermStructure<Dual>::create(dates, dfs, DayCounter::Actual365,
                                                              jorvane::math::Interpolator::LogLinear, true);
}

LgmRateModel<Dual> market_rate(const jorvane::rates::DiscountTermStructure<Dual>& curve) {
  LgmRateModel<Dual>::SigmaSchedule schedule;
  for (int i = 0; i < 20; ++i) schedule.emplace_back(1.5 * i, Dual(0.008 + 0.0002 * i));
  return *LgmRateModel<Dual>::new_piecewise(Dual(0.03), schedule, curve);
}

// Holds the curves beside the model built from them. Members are destroyed in reverse order, so
// the model, declared last, goes before the curves.
struct BenchMarket {
  jorvane::rates::DiscountTermStructure<Dual> usd = market_curve(0.03);
  jorvane::rates::DiscountTermStructure<Dual> eur = market_curve(0.02);
  jorvane::rates::DiscountTermStructure<Dual> gbp = market_curve(0.035);
  LgmMarketModel model{Currency::USD, Kind::SOFR, kRef, DayCounter::Actual365};
};

void compact_one_factor(BenchMarket& m) {
  m.model.add_curve_model(Kind::SOFR, market_rate(m.usd));
  std::vector<Date> dates;
  std::vector<SimulationRequest> requests;
  std::vector<std::optional<Date>> request_dates;
  for (int q = 1; q <= 40; ++q) {
    dates.push_back(quarter(q));
    SimulationRequest r;
    // Each date asks for one discount factor to a maturity 20 quarters later, 1820 days or about
    // five years.
    r.discount = DiscountRequest{Kind::SOFR, quarter(q + 20)};
    requests.push_back(r);
    // Request dates are matched to requests by position, so both vectors must grow together in
    // this loop.
    request_dates.emplace_back(quarter(q));
  }
  m.model.set_evaluation_dates(dates);
  m.model.set_requests(requests);
  m.model.set_request_dates(request_dates);
}

void full_five_factors(BenchMarket& m) {
  // The rate models go in first, because the FX models below are made from what rate_model()
  // returns for these indices.
  m.model.add_curve_model(Kind::SOFR, market_rate(m.usd));
  m.model.add_curve_model(Kind::ESTR, market_rate(m.eur));
  m.model.add_curve_model(Kind::SONIA, market_rate(m.gbp));
  (void)m.model.add_fx_model(Currency::EUR, LgmFxModel<Dual>(*m.model.rate_model(Kind::SOFR),
                                                             *m.model.rate_model(Kind::ESTR), Dual(0.1), Dual(1.1),
                                                             Dual(0.3)));
  (void)m.model.add_fx_model(Currency::GBP, LgmFxModel<Dual>(*m.model.rate_model(Kind::SOFR),
                                                             *m.model.rate_model(Kind::SONIA), Dual(0.09), Dual(1.3),
                                                             Dual(-0.2)));
  std::vector<Date> dates;
  for (int q = 1; q <= 120; ++q) dates.push_back(quarter(q));
  m.model.set_evaluation_dates(dates);
  const Kind indices[] = {Kind::SOFR, Kind::ESTR, Kind::SONIA};
  const Currency currencies[] = {Currency::EUR, Currency::GBP};
  std::vector<SimulationRequest> requests;
  for (int i = 0; i < 1000; ++i) {
    SimulationRequest r;
    const Kind index = indices[i % 3];
    // Request dates cycle through quarters 10 to 149, while the evaluation dates end at quarter
    // 120, so some requests are dated after the last evaluation date.
    r.request_date = quarter(10 + i % 140);
    // Even requests ask for a discount factor and odd ones for a forward rate over one quarter.
    // For example, i = 1 gives ESTR, request date quarter(11) and a forward from quarter(10) to
    // quarter(11).
    if (i % 2 == 0) {
      r.discount = DiscountRequest{index, quarter(10 + i % 140)};
    } else {
      r.forward_rate = ForwardRateRequest{index, quarter(9 + i % 140), quarter(9 + i % 140), quarter(10 + i % 140)};
    }
    // SOFR belongs to the domestic currency and needs no FX rate. Remainder 1 is ESTR and takes
    // EUR, remainder 2 is SONIA and takes GBP, in step with the order of both arrays.
    if (index != Kind::SOFR) r.fx = FxRequest{std::nullopt, currencies[i % 3 == 1 ? 0 : 1], std::nullopt};
    requests.push_back(r);
  }
  // Here each request carries its own date, so set_request_dates is not called as it is in
  // compact_one_factor.
  m.model.set_requests(requests);
}

// The set-up function is a template argument, so each market gets its own benchmark name, while
// the run-time argument chooses between plain (0) and recording (1).
template <void (*Setup)(BenchMarket&)>
void BM_GeneratePath(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  BenchMarket m;
  Setup(m);
  if (recording) Tape::start_recording_fwd();
  std::size_t path = 0;
  for (auto _ : state) {
    // Drops the previous path's records first, so the tape never holds more than one path. The
    // model was set up before recording began and does not depend on them.
    if (recording) Tape::rewind_to_init_fwd();
    if (recording) Tape::start_recording_fwd();
    // A new path number each time, so the result averages over different paths.
    auto result = m.model.generate_path(path++);
    benchmark::DoNotOptimize(result);
  }
  if (recording) {
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
  state.SetLabel(recording ? "recording" : "plain");
}

// Every request of date k's layout that has not expired, in pieces of 256.
jorvane::core::marketdatahandling::DateRequests live_requests(const LgmMarketModel& model) {
  jorvane::core::marketdatahandling::DateRequests out;
  for (std::size_t k = 0; k < model.evaluation_dates().size(); ++k) {
    // Added even when no request is live on the date, which keeps position k here equal to
    // evaluation date k.
    out.add_date();
    std::size_t in_piece = 0;
    for (const std::size_t r : model.request_layout(k)) {
      const auto& expires = model.expiries()[r];
      // A request expiring on the date itself already counts as expired; one without an expiry
      // stays live on every date whose layout includes it.
      if (expires && *expires <= model.evaluation_dates()[k]) continue;
      out.add(static_cast<std::uint32_t>(r));
      // The count restarts on each date. With 600 live requests, cuts fall after the 256th and the
      // 512th, and the last 88 form the final piece.
      if (++in_piece == 256) {
        out.cut();
        in_piece = 0;
      }
    }
  }
  return out;
}

// Arg: 0 the answers in sensitivity numbers off the tape, 1 recording, 2
// in plain numbers, as a run without sensitivities visits.
template <void (*Setup)(BenchMarket&)>
void BM_VisitPath(benchmark::State& state) {
  const bool recording = state.range(0) == 1;
  const bool plain = state.range(0) == 2;
  BenchMarket m;
  Setup(m);
  // Worked out once outside the timed loop, since the live requests depend on the dates and not on
  // the path.
  const auto requests = live_requests(m.model);
  // Both buffers outlive the loop and are handed to each visit, so they can be reused from path to
  // path.
  jorvane::core::marketdatahandling::PathBuffers buffers;
  jorvane::core::marketdatahandling::PlainPathBuffers plain_buffers;
  double sum = 0.0;
  const auto visit = [&](std::size_t, std::span<const jorvane::core::marketdatahandling::SimulationResponse> answers)
      -> jorvane::utils::Result<void> {
    // Only the plain value is added to a plain double, so the summing itself records nothing.
    // Answers without a discount factor, such as those to forward-rate requests, count as zero.
    for (const auto& a : answers) sum += a.discount ? a.discount->value() : 0.0;
    return {};
  };
  const auto visit_plain =
      [&](std::size_t,
          std::span<const jorvane::core::marketdatahandling::PlainResponse> answers) -> jorvane::utils::Result<void> {
    for (const auto& a : answers) sum += a.discount.value_or(0.0);
    return {};
  };
  if (recording) Tape::start_recording_fwd();
  std::size_t path = 0;
  for (auto _ : state) {
    if (recording) Tape::rewind_to_init_fwd();
    if (recording) Tape::start_recording_fwd();
    // Only the chosen branch is evaluated, so the path number advances once per iteration in
    // either mode.
    auto result = plain ? m.model.visit_plain_path(path++, requests, plain_buffers, visit_plain)
                        : m.model.visit_path(path++, requests, buffers, visit);
    benchmark::DoNotOptimize(result);
  }
  // Uses the sum, so the compiler cannot remove the visitors' reads of the answers.
  benchmark::DoNotOptimize(sum);
  if (recording) {
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
  state.SetLabel(recording ? "recording" : plain ? "plain answers" : "plain");
}

BENCHMARK(BM_GeneratePath<compact_one_factor>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratePath<full_five_factors>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitPath<compact_one_factor>)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisitPath<full_five_factors>)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
