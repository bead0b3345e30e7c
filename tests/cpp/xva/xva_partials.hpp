// Checks every tape input of an XVA calculation against a central difference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"

namespace jorvane::xva::testing {

// What one evaluation gives: the result and the tape inputs, in the order of
// the parameters they were made from.
struct XvaRun {
  ad::Dual result;
  std::vector<ad::Dual> inputs;
};

// Runs `run` once on a recording tape, sweeps the result and compares the
// adjoint of each input with a central difference of the plain run.
inline void expect_partials_match(const std::vector<double>& parameters,
                                  const std::function<XvaRun(const std::vector<double>&)>& run,
                                  const std::string& what, double relative = 1e-8) {
  ad::Tape<>::start_recording_fwd();
  const XvaRun recorded = run(parameters);
  ASSERT_EQ(recorded.inputs.size(), parameters.size()) << what;
  ASSERT_TRUE(recorded.result.backward_to_mark()) << what;
  std::vector<double> adjoints;
  for (const auto& input : recorded.inputs) {
    auto adjoint = input.adjoint();
    adjoints.push_back(adjoint ? ad::plain_value(*adjoint) : std::nan(""));
  }
  ad::Tape<>::stop_recording_fwd();
  ad::Tape<>::rewind_to_init_fwd();
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const double h = 1e-5 * std::max(1e-2, std::abs(parameters[k]));
    std::vector<double> up = parameters, down = parameters;
    up[k] += h;
    down[k] -= h;
    const double fd = (run(up).result.value() - run(down).result.value()) / (2 * h);
    EXPECT_NEAR(adjoints[k], fd, relative * std::abs(fd) + 1e-12)
        << what << ", parameter " << k;
  }
}

}  // namespace jorvane::xva::testing
