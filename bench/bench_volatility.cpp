// One lookup on a 15-expiry x 10-strike surface and a 15 x 10 x 7 cube, off
// and on a recording tape, and the build of a 1,000-quote cube.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "quotes/quotestore.hpp"
#include "volatility/interpolatedvolatilitycube.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::time::Period;
using jorvane::time::TimeUnit;
using namespace jorvane::volatility;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// Times single reads from volatility grids and the build of a cube from quotes. The grids are
// filled before the timed loop, and lookup() repeats one read with the tape off or on, as the
// benchmark's argument says. Surface and cube share their settings, expiries and smile, so the
// cube differs by its tenor axis. The points read lie between grid nodes on every axis, so a read
// cannot simply return a stored value.
const jorvane::time::Date kReference(2024, 1, 15);

// Steps of three months: n = 15 ends at 45 months.
std::vector<Period> expiries(int n) {
  std::vector<Period> out;
  for (int i = 1; i <= n; ++i) out.push_back({3 * i, TimeUnit::Months});
  return out;
}

VolatilityGridSettings settings() {
  return {jorvane::indices::MarketIndex::Kind::SOFR, kReference, VolatilityType::Black,
          jorvane::math::ExtrapolationPolicy::Flat, SmileType::Strike, SmileGrid::Strike};
}

// Every expiry has the same smile: k = 3 gives strike 0.04 and volatility 0.203.
InterpolatedVolatilitySurface surface() {
  SurfaceVolatilities vols;
  for (const Period& e : expiries(15))
    for (int k = 0; k < 10; ++k) vols[e].insert_or_assign(F64Key(0.01 * (k + 1)), Dual(0.2 + 0.001 * k));
  return {std::move(vols), settings()};
}

// Repeats the surface's smile for each of the seven tenors, 15 * 7 * 10 = 1,050 points in all.
InterpolatedVolatilityCube cube() {
  CubeVolatilities vols;
  const int tenors[] = {1, 2, 3, 5, 7, 10, 30};
  for (const Period& e : expiries(15))
    for (int t : tenors)
      for (int k = 0; k < 10; ++k)
        vols[e][{t, TimeUnit::Years}].insert_or_assign(F64Key(0.01 * (k + 1)), Dual(0.2 + 0.001 * k));
  return {std::move(vols), settings()};
}

// The read is a template parameter, so the lambda can be inlined and adds no indirect call to the
// short time measured.
template <class Read>
void lookup(benchmark::State& state, bool recording, Read read) {
  if (recording) Tape::start_recording_fwd();
  for (auto _ : state) {
    auto v = read();
    benchmark::DoNotOptimize(v);
    // Keep the tape from growing over the run.
    if (recording) Tape::start_recording_fwd();
  }
  // The last iteration has started a recording again, so it is stopped and the tape rewound before
  // the next benchmark.
  if (recording) {
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
}

void BM_SurfaceLookup(benchmark::State& state) {
  const auto s = surface();
  // 17 months falls between the nodes at 15 and 18, and 0.043 between the strikes 0.04 and 0.05.
  lookup(state, state.range(0) != 0, [&] { return s.volatility_from_period({17, TimeUnit::Months}, 0.043); });
}
BENCHMARK(BM_SurfaceLookup)->Arg(0)->Arg(1)->ArgName("recording");

void BM_CubeLookup(benchmark::State& state) {
  // Built before lookup() turns recording on, so filling the grid is not recorded. The 6Y tenor
  // read below lies between the 5Y and 7Y nodes.
  const auto c = cube();
  lookup(state, state.range(0) != 0,
         [&] { return c.volatility_from_period({17, TimeUnit::Months}, {6, TimeUnit::Years}, 0.043); });
}
BENCHMARK(BM_CubeLookup)->Arg(0)->Arg(1)->ArgName("recording");

void BM_CubeBuild1000Quotes(benchmark::State& state) {
  // 20 expiries x 10 tenors x 5 strikes of swaptions.
  jorvane::quotes::QuoteStore store(kReference);
  std::vector<std::string> ids;
  for (int e = 1; e <= 20; ++e)
    for (int t = 1; t <= 10; ++t)
      for (int k = 1; k <= 5; ++k) {
        // For e = 2, t = 3, k = 4 the id is Swaption_USD_SOFR_6M_3Y_Absolute_0.04_Black. The
        // strike is spelled by appending k to "0.0", which holds only for one digit: 10 would read
        // as 0.010.
        const std::string id = "Swaption_USD_SOFR_" + std::to_string(3 * e) + "M_" + std::to_string(t) +
                               "Y_Absolute_0.0" + std::to_string(k) + "_Black";
        store.add_quote({*jorvane::quotes::QuoteDetails::parse(id, '_'), {0.2, std::nullopt, std::nullopt}});
        ids.push_back(id);
      }
  // The store and the builder are set up once, so the loop times the build alone.
  const VolatilityCubeBuilder builder({{jorvane::indices::MarketIndex::Kind::SOFR, VolatilityType::Black,
                                        SmileType::Strike, ids}});
  for (auto _ : state) {
    auto built = builder.build(store, jorvane::quotes::Level::Mid);
    if (!built) state.SkipWithError(built.error().to_string().c_str());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_CubeBuild1000Quotes)->Unit(benchmark::kMicrosecond);

}  // namespace
