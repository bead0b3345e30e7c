// Monte Carlo valuation of scripts over the LGM market model, per path, with
// the tape off and recording: a 40-period caplet strip, a 20-date
// autocallable (smoothed) and a target-redemption note with a loop; the
// ratio of the two variants is read from their times. The caplet strip's
// counter "variance_ratio" is the variance of its mean over seeds without
// the controls over that with them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ad/tape.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "scripting/scriptengine.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::indices::MarketIndex;
using jorvane::models::lgm::LgmMarketModel;
using jorvane::models::lgm::LgmRateModel;
using jorvane::rates::DiscountTermStructure;
using jorvane::time::Date;
using jorvane::time::DayCounter;
using namespace jorvane::scripting;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

const Date bench_reference(2025, 1, 2);
Date bench_date(int days) { return bench_reference + days; }

struct BenchMarket {
  std::vector<Dual> dfs;
  std::unique_ptr<DiscountTermStructure<Dual>> curve;
  std::unique_ptr<LgmMarketModel> model;
};

BenchMarket bench_market(std::size_t paths, std::uint64_t seed) {
  BenchMarket m;
  std::vector<Date> dates{bench_reference};
  std::vector<Dual> values{Dual::constant(1.0)};
  for (double t : {1.0, 2.0, 5.0, 10.0, 15.0, 20.0}) {
    dates.push_back(bench_reference + static_cast<int>(365 * t));
    values.push_back(Dual(std::exp(-0.03 * t)));
    m.dfs.push_back(values.back());
  }
  m.curve = std::make_unique<DiscountTermStructure<Dual>>(*DiscountTermStructure<Dual>::create(
      dates, values, DayCounter::Actual365, jorvane::math::Interpolator::LogLinear, true));
  m.model = std::make_unique<LgmMarketModel>(jorvane::currencies::Currency::USD, MarketIndex(MarketIndex::Kind::SOFR),
                                             bench_reference, DayCounter::Actual365);
  m.model->add_curve_model(MarketIndex(MarketIndex::Kind::SOFR),
                           *LgmRateModel<Dual>::new_piecewise(Dual::constant(0.03), {{0.0, Dual::constant(0.01)}},
                                                              *m.curve));
  m.model->set_n_paths(paths);
  m.model->set_seed(seed);
  return m;
}

ScriptEngine bench_engine(const std::vector<CodedEvent>& coded) {
  auto stream = EventStream::try_from(coded);
  auto engine = ScriptEngine::create(std::move(*stream), bench_reference, jorvane::currencies::Currency::USD,
                                     MarketIndex(MarketIndex::Kind::SOFR));
  if (!engine) jorvane::utils::abandon(engine.error().to_string());
  return std::move(*engine);
}

// Quarterly caplets on the zero bond of each period, paid at its start.
std::vector<CodedEvent> caplet_strip() {
  std::vector<CodedEvent> coded;
  for (int k = 1; k <= 40; ++k) {
    const std::string end = bench_date(91 * (k + 1)).to_string();
    std::string code = k == 1 ? "x = 0; " : "";
    code += "x pays 1.0075 * max(0.992556 - Df(\"" + end + "\"), 0);";
    coded.push_back({code, bench_date(91 * k)});
  }
  return coded;
}

// Redeems at par plus a coupon at the first quarterly date whose 5Y bond is
// above its level; smoothed by its if.
std::vector<CodedEvent> autocallable() {
  std::vector<CodedEvent> coded;
  for (int k = 1; k <= 20; ++k) {
    const Date d = bench_date(91 * k);
    std::string code = k == 1 ? "x = 0; alive = 1; " : "";
    code += "b = Df(\"" + (d + 1826).to_string() + "\"); if b > 0.86 { x pays alive * (1 + 0.01 * " +
            std::to_string(k) + "); alive = 0; }";
    if (k == 20) code += " x pays alive * 0.9;";
    coded.push_back({code, d});
  }
  return coded;
}

// Pays quarterly coupons until their running sum reaches the target; each
// date loops over a short list of fixings.
std::vector<CodedEvent> target_note() {
  std::vector<CodedEvent> coded;
  for (int k = 1; k <= 20; ++k) {
    const Date d = bench_date(91 * k);
    std::string code = k == 1 ? "x = 0; sum = 0; " : "";
    code += "c = 0; for w in [0.2, 0.3, 0.5] { c += w * (1 / Df(\"" + (d + 91).to_string() +
            "\") - 1); } c = min(c, max(0.05 - sum, 0)); sum += c; x pays c;";
    coded.push_back({code, d});
  }
  return coded;
}

void run_script(benchmark::State& state, const std::vector<CodedEvent>& coded, bool sensitivities) {
  const ScriptEngine engine = bench_engine(coded);
  const auto paths = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    if (sensitivities) Tape::start_recording_fwd();
    BenchMarket market = bench_market(paths, 42);
    auto means = engine.evaluate(*market.model, "x");
    if (!means) state.SkipWithError(means.error().to_string().c_str());
    benchmark::DoNotOptimize(means);
    if (sensitivities) {
      double sum = 0.0;
      for (const Dual& d : market.dfs) sum += jorvane::ad::plain_value(d.adjoint().value_or(jorvane::ad::Fwd2(0.0)));
      benchmark::DoNotOptimize(sum);
      Tape::stop_recording_fwd();
      Tape::rewind_to_init_fwd();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["paths_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

void BM_CapletStrip(benchmark::State& s) { run_script(s, caplet_strip(), false); }
void BM_CapletStripSensitivities(benchmark::State& s) { run_script(s, caplet_strip(), true); }
void BM_Autocallable(benchmark::State& s) { run_script(s, autocallable(), false); }
void BM_AutocallableSensitivities(benchmark::State& s) { run_script(s, autocallable(), true); }
void BM_TargetNote(benchmark::State& s) { run_script(s, target_note(), false); }
void BM_TargetNoteSensitivities(benchmark::State& s) { run_script(s, target_note(), true); }
BENCHMARK(BM_CapletStrip)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapletStripSensitivities)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autocallable)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutocallableSensitivities)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargetNote)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargetNoteSensitivities)->Arg(1000)->Unit(benchmark::kMillisecond);

// The variance of the caplet strip's mean over seeds, without and with the
// controls; one iteration is the whole study.
void BM_CapletStripControlVariance(benchmark::State& state) {
  const ScriptEngine engine = bench_engine(caplet_strip());
  constexpr int seeds = 16;
  double ratio = 0.0;
  for (auto _ : state) {
    std::vector<double> plain, controlled;
    for (int s = 0; s < seeds; ++s) {
      BenchMarket a = bench_market(256, 1000 + s), b = bench_market(256, 1000 + s);
      plain.push_back(engine.evaluate(*a.model, std::nullopt)->at("x"));
      controlled.push_back(engine.evaluate(*b.model, "x")->at("x"));
    }
    const auto variance = [](const std::vector<double>& v) {
      double m = 0.0, q = 0.0;
      for (double x : v) m += x / static_cast<double>(v.size());
      for (double x : v) q += (x - m) * (x - m) / static_cast<double>(v.size() - 1);
      return q;
    };
    ratio = variance(plain) / variance(controlled);
  }
  state.counters["variance_ratio"] = ratio;
}
BENCHMARK(BM_CapletStripControlVariance)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
