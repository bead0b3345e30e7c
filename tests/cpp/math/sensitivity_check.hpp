// Tape gradients of Dual routines, and the central finite differences of
// their double twins that they are checked against.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"

namespace jorvane::math::testing {

using ad::Dual;

struct TapeResult {
  double value;
  std::vector<double> gradient;
};

// Records f on fresh tape inputs made from x and sweeps back once from its result.
inline TapeResult tape_gradient(const std::vector<double>& x, const std::function<Dual(const std::vector<Dual>&)>& f) {
  using Tape = ad::Tape<ad::Fwd2>;
  Tape::start_recording_fwd();
  std::vector<Dual> inputs;
  inputs.reserve(x.size());
  for (double v : x) inputs.emplace_back(v);
  const Dual y = f(inputs);
  Tape::stop_recording_fwd();
  TapeResult out{y.value(), std::vector<double>(x.size(), 0.0)};
  if (y.backward_to_mark()) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      auto adjoint = inputs[i].adjoint();
      if (adjoint) out.gradient[i] = ad::plain_value(*adjoint);
    }
  }
  Tape::rewind_to_init_fwd();
  return out;
}

inline std::vector<double> central_differences(const std::vector<double>& x,
                                               const std::function<double(const std::vector<double>&)>& f,
                                               double h = 1e-6) {
  std::vector<double> g(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::vector<double> up = x;
    std::vector<double> down = x;
    up[i] += h;
    down[i] -= h;
    g[i] = (f(up) - f(down)) / (2 * h);
  }
  return g;
}

// The Dual instance gives the double instance's value and its gradient
// matches central differences of the double instance.
inline void expect_matches_double(const std::vector<double>& x,
                                  const std::function<Dual(const std::vector<Dual>&)>& dual_f,
                                  const std::function<double(const std::vector<double>&)>& double_f,
                                  double tolerance = 1e-7) {
  const TapeResult t = tape_gradient(x, dual_f);
  EXPECT_NEAR(t.value, double_f(x), 1e-14 * std::max(1.0, std::fabs(t.value)));
  const std::vector<double> fd = central_differences(x, double_f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(t.gradient[i], fd[i], tolerance * std::max(1.0, std::fabs(fd[i]))) << "input " << i;
  }
}

}  // namespace jorvane::math::testing
