// Shared helpers of the differentiation tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"

namespace jorvane::ad::testing {

inline Fwd2 fwd2(double v, double d1, double d2, double d12) {
  return Fwd2(Fwd<double>(v, d1), Fwd<double>(d2, d12));
}
inline double d1(const Fwd2& x) { return x.value.derivative; }
inline double d2(const Fwd2& x) { return x.derivative.value; }
inline double d12(const Fwd2& x) { return x.derivative.derivative; }

// Each test records on a fresh tape and leaves the thread's tape empty.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override { Tape<>::start_recording_fwd(); }
  void TearDown() override {
    Tape<>::stop_recording_fwd();
    Tape<>::rewind_to_init_fwd();
  }
};

// The sensitivity read from an input after a sweep.
inline double sensitivity(const Dual& x) {
  auto adj = x.adjoint();
  EXPECT_TRUE(adj.has_value());
  return adj ? plain_value(*adj) : std::nan("");
}

struct Parent {
  const TapeNode<Fwd2>* node;
  double partial;
};
inline std::vector<Parent> parents_of(const Dual& y) {
  std::vector<Parent> out;
  const auto* n = y.node();
  if (n == nullptr) return out;
  for (std::uint32_t i = 0; i < n->parent_count(); ++i) out.push_back({n->parent(i), plain_value(n->partial(i))});
  return out;
}

// Central finite difference of a plain-double function.
template <class F>
double central_difference(F f, double x) {
  const double h = 1e-6 * std::max(1.0, std::abs(x));
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

}  // namespace jorvane::ad::testing
