/*
 * Checks the in-place fast Fourier transform against a direct summation, against transforms known
 * in closed form, and against its own inverse. The forward direction uses the negative exponent;
 * the core leaves both directions unscaled, and the separate inverse also divides by the length.
 * Lengths that are not a power of two are refused with the data left as it was, though an empty
 * array is accepted. The last tests repeat the transform on Dual numbers.
 */
#include "math/fft.hpp"
#include "math/ifft.hpp"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sensitivity_check.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::math::Complex;
using jorvane::math::fft_core;
using jorvane::math::ifft;
using Data = std::vector<Complex<double>>;

Data random_data(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Data d(n);
  // Braces evaluate from left to right, so the real part is drawn before the imaginary one and a
  // seed gives a repeatable sequence.
  for (auto& c : d) c = {u(gen), u(gen)};
  return d;
}

Data naive_dft(const Data& x, bool forward) {
  const std::size_t n = x.size();
  const double sign = forward ? -1.0 : 1.0;
  Data out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      // The product j k is reduced modulo n before the angle is formed, which changes nothing in
      // exact arithmetic but keeps the angle below one turn and its rounding small. With n = 8, j
      // = 5 and k = 7, 35 becomes 3, or 3/8 of a turn.
      const double angle = sign * 2.0 * M_PI * static_cast<double>((j * k) % n) / static_cast<double>(n);
      sum += std::complex<double>(x[j].re, x[j].im) * std::polar(1.0, angle);
    }
    out[k] = {sum.real(), sum.imag()};
  }
  return out;
}

void expect_near(const Data& a, const Data& b, double tol) {
  // A length mismatch leaves this helper before any element is read out of range, but the calling
  // test carries on.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].re, b[i].re, tol) << i;
    EXPECT_NEAR(a[i].im, b[i].im, tol) << i;
  }
}

TEST(Fft, MatchesTheNaiveTransformInBothDirections) {
  for (std::size_t n : {2u, 4u, 8u, 16u, 64u, 256u}) {
    for (bool forward : {true, false}) {
      const Data x = random_data(n, static_cast<unsigned>(n) + forward);
      Data y = x;
      ASSERT_TRUE(fft_core<double>(y, forward));
      // Each output is a sum of n terms, so the allowed error grows with n.
      expect_near(y, naive_dft(x, forward), 1e-12 * static_cast<double>(n));
    }
  }
}

TEST(Fft, ClosedFormTransforms) {
  const std::size_t n = 8;
  Data impulse(n, {0.0, 0.0});
  impulse[0] = {1.0, 0.0};
  ASSERT_TRUE(fft_core<double>(impulse, true));
  expect_near(impulse, Data(n, {1.0, 0.0}), 1e-15);

  Data ones(n, {1.0, 0.0});
  ASSERT_TRUE(fft_core<double>(ones, true));
  Data spike(n, {0.0, 0.0});
  spike[0] = {8.0, 0.0};
  expect_near(ones, spike, 1e-14);

  // exp(+2 pi i j / n) has all its weight at index 1 under the forward sign.
  Data wave(n);
  for (std::size_t j = 0; j < n; ++j) wave[j] = {std::cos(2 * M_PI * j / n), std::sin(2 * M_PI * j / n)};
  ASSERT_TRUE(fft_core<double>(wave, true));
  Data at_one(n, {0.0, 0.0});
  // The wrong sign in the exponent would put the weight at index 7, so this case tells the two
  // directions apart.
  at_one[1] = {8.0, 0.0};
  expect_near(wave, at_one, 1e-14);

  // At length 2 the factors are 1 and -1 in either direction: the sum is (4, 1) and the difference
  // (-2, 3), with no rounding, hence the tolerance of 0.
  Data two = {{1.0, 2.0}, {3.0, -1.0}};
  ASSERT_TRUE(fft_core<double>(two, false));
  expect_near(two, {{4.0, 1.0}, {-2.0, 3.0}}, 0.0);
}

TEST(Fft, InverseUndoesTheForwardTransform) {
  const Data x = random_data(128, 7);
  Data y = x;
  ASSERT_TRUE(fft_core<double>(y, true));
  // The copy must be taken before the inverse overwrites y, so that both roads back start from the
  // same spectrum. This one comes back 128 times too large.
  Data unscaled = y;
  ASSERT_TRUE(ifft<double>(y));
  expect_near(y, x, 1e-14);
  ASSERT_TRUE(fft_core<double>(unscaled, false));
  Data scaled = x;
  for (auto& c : scaled) c = {c.re * 128, c.im * 128};
  expect_near(unscaled, scaled, 1e-12);
}

TEST(Fft, TrivialAndInvalidLengths) {
  Data empty;
  EXPECT_TRUE(fft_core<double>(empty, true));
  EXPECT_TRUE(ifft<double>(empty));
  Data single = {{2.5, -1.0}};
  EXPECT_TRUE(fft_core<double>(single, true));
  EXPECT_TRUE(ifft<double>(single));
  expect_near(single, {{2.5, -1.0}}, 0.0);

  for (std::size_t n : {3u, 6u, 12u}) {
    const Data x = random_data(n, 1);
    Data y = x;
    auto f = fft_core<double>(y, true);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().to_string(), "Invalid value error: FFT length must be a power of two");
    // The inverse gets the array the forward call has just refused, so the comparison below shows
    // that neither of them altered it.
    auto i = ifft<double>(y);
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error().to_string(), "Invalid value error: IFFT length must be a power of two");
    expect_near(y, x, 0.0);
  }
}


using jorvane::ad::Dual;
using jorvane::math::testing::expect_matches_double;

// A weighted sum of the transformed parts, as a function of the input parts.
template <class S>
S transformed_functional(const std::vector<S>& in, int direction) {
  std::vector<Complex<S>> data;
  for (std::size_t i = 0; i + 1 < in.size(); i += 2) data.push_back({in[i], in[i + 1]});
  // Direction 0 is the scaled inverse, 1 the forward transform and -1 the unscaled inverse.
  auto r = direction == 0 ? ifft<S>(data) : fft_core<S>(data, direction > 0);
  EXPECT_TRUE(r);
  S sum(0.0);
  for (std::size_t k = 0; k < data.size(); ++k) {
    // The weights differ by index and between the two parts, so outputs in the wrong order change
    // the sum. At k = 2, w is 0.5 and the imaginary part is weighted by -0.25.
    const double w = 0.3 + 0.1 * static_cast<double>(k);
    sum += data[k].re * w - data[k].im * (w * w);
    sum += data[k].re * data[k].im;  // nonlinear, so the partials depend on the point
  }
  return sum;
}

TEST(Fft, DualSensitivitiesMatchFiniteDifferences) {
  const Data x = random_data(8, 3);
  std::vector<double> in;
  for (const auto& c : x) {
    in.push_back(c.re);
    in.push_back(c.im);
  }
  for (int direction : {1, -1, 0}) {
    SCOPED_TRACE(direction);
    expect_matches_double(
        in, [&](const std::vector<Dual>& v) { return transformed_functional(v, direction); },
        [&](const std::vector<double>& v) { return transformed_functional(v, direction); });
  }
}

TEST(Fft, DualInstanceRefusesTheSameLengths) {
  std::vector<Complex<Dual>> data(6, {Dual(1.0), Dual(0.0)});
  EXPECT_FALSE(fft_core<Dual>(data, true));
  EXPECT_FALSE(ifft<Dual>(data));
  // The refusal leaves the values in place for Dual too.
  EXPECT_EQ(data[0].re.value(), 1.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
