// Interpolation on a 40-pillar curve, a 4096-point FFT and a 40-unknown
// Newton solve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "ad/dual.hpp"
#include "math/fft.hpp"
#include "math/interpolation/interpolator.hpp"
#include "math/vectornewton.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::math::Interpolator;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

constexpr std::size_t kPillars = 40;
constexpr std::size_t kQueries = 1000;

template <class S>
void interpolate_curve(benchmark::State& state, Interpolator kind) {
  std::vector<double> times;
  std::vector<double> dfs;
  for (std::size_t i = 0; i < kPillars; ++i) {
    // Pillar times run from 0 to 9.75 years.
    times.push_back(0.25 * static_cast<double>(i));
    dfs.push_back(std::exp(-0.03 * times.back() - 0.001 * times.back() * times.back()));
  }
  std::vector<double> queries;
  // Queries run evenly from 0 to 9.75 * 999 / 1000 = 9.74, so each falls between two pillars and
  // none lies beyond the last.
  for (std::size_t i = 0; i < kQueries; ++i) queries.push_back(times.back() * static_cast<double>(i) / kQueries);

  for (auto _ : state) {
    // The Dual form runs while the tape records, as pillar sensitivities do.
    if constexpr (std::is_same_v<S, Dual>) Tape::start_recording_fwd();
    // The pillars are copied into S in each iteration. For Dual the rewind below removes the
    // previous copies from the tape, so they must be made anew after recording starts; the plain
    // form pays for the same copying, which keeps the two comparable.
    const std::vector<S> xs(times.begin(), times.end());
    const std::vector<S> ys(dfs.begin(), dfs.end());
    for (double q : queries) {
      auto r = jorvane::math::interpolate<S>(kind, S(q), xs, ys, false);
      benchmark::DoNotOptimize(r);
    }
    if constexpr (std::is_same_v<S, Dual>) {
      Tape::stop_recording_fwd();
      Tape::rewind_to_init_fwd();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kQueries));
}

void BM_Fft4096(benchmark::State& state) {
  std::vector<jorvane::math::Complex<double>> input(4096);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = {std::sin(0.01 * i), std::cos(0.03 * i)};
  std::vector<jorvane::math::Complex<double>> data(input.size());
  for (auto _ : state) {
    // Fresh input each time: the unscaled transform grows the data by up to n
    // per pass, which would overflow to infinities within a hundred passes.
    std::copy(input.begin(), input.end(), data.begin());
    // Transforms data in place, which is why the input is kept in a separate vector.
    auto r = jorvane::math::fft_core<double>(data, true);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(data.data());
  }
}

// r_i = x_i^2 - c_i + 0.1 (x_{i-1} + x_{i+1}) x_i with its analytic Jacobian.
struct CoupledSystem {
  std::vector<double> c;
  // The missing neighbour at either end counts as zero. With all x = 0.99 and c = 0.7, an inner
  // residual is 0.9801 - 0.7 + 0.1 * 1.98 * 0.99 = 0.476.
  jorvane::utils::Result<std::vector<double>> call(std::span<const double> x) const {
    std::vector<double> r(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double left = i > 0 ? x[i - 1] : 0.0;
      const double right = i + 1 < x.size() ? x[i + 1] : 0.0;
      r[i] = x[i] * x[i] - c[i] + 0.1 * (left + right) * x[i];
    }
    return r;
  }
  // Must stay the exact derivative of call(): a change to the residual has to be made here too.
  jorvane::utils::Result<jorvane::math::Matrix> jacobian(std::span<const double> x) const {
    const std::size_t n = x.size();
    // Starts as all zeros, because only the diagonal and its two neighbours are filled. At x =
    // 0.99 an inner row holds 2.178 on the diagonal and 0.099 on each side, so the diagonal
    // clearly dominates at the starting point.
    jorvane::math::Matrix j(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
      const double left = i > 0 ? x[i - 1] : 0.0;
      const double right = i + 1 < n ? x[i + 1] : 0.0;
      j[i][i] = 2.0 * x[i] + 0.1 * (left + right);
      if (i > 0) j[i][i - 1] = 0.1 * x[i];
      if (i + 1 < n) j[i][i + 1] = 0.1 * x[i];
    }
    return j;
  }
};

void BM_VectorNewton40(benchmark::State& state) {
  CoupledSystem system;
  // The constants rise from 0.5 to 0.89, so the unknowns do not all share one solution value.
  for (std::size_t i = 0; i < 40; ++i) system.c.push_back(0.5 + 0.01 * static_cast<double>(i));
  for (auto _ : state) {
    // A fresh starting vector each time makes all iterations repeat the same solve.
    auto s = jorvane::math::VectorNewton::solve(system, std::vector<double>(40, 0.99));
    // Reports an error, so that a failed solve does not pass for a timing.
    if (!s) state.SkipWithError("solve failed");
    benchmark::DoNotOptimize(s);
  }
}

// These wrappers fix the number type, which gives the plain and the Dual runs separate benchmark
// names.
void BM_InterpolateDouble(benchmark::State& state, Interpolator kind) { interpolate_curve<double>(state, kind); }
void BM_InterpolateDual(benchmark::State& state, Interpolator kind) { interpolate_curve<Dual>(state, kind); }

}  // namespace

BENCHMARK_CAPTURE(BM_InterpolateDouble, linear, Interpolator::Linear);
BENCHMARK_CAPTURE(BM_InterpolateDouble, loglinear, Interpolator::LogLinear);
BENCHMARK_CAPTURE(BM_InterpolateDouble, cubicspline, Interpolator::CubicSpline);
BENCHMARK_CAPTURE(BM_InterpolateDual, linear, Interpolator::Linear);
BENCHMARK_CAPTURE(BM_InterpolateDual, loglinear, Interpolator::LogLinear);
BENCHMARK_CAPTURE(BM_InterpolateDual, cubicspline, Interpolator::CubicSpline);
BENCHMARK(BM_Fft4096);
BENCHMARK(BM_VectorNewton40);
