// The backward rollback of a bond on a uniform grid of the Hull-White state
// in plain doubles, with the hand-written adjoint of every step: each step is
// a linear map (Gaussian convolution, linear re-sample, discount, call cap),
// so its adjoint is the same convolution, a scatter with the re-sample's
// weights and the diagonal discount and cap.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome::detail {

struct FourierRollbackInputs {
  std::span<const double> variances;  // V_i, one per step
  std::span<const double> drifts;     // phi_i, one per step
  std::span<const double> cashflows;  // F_i, one per grid time
  std::span<const std::optional<double>> call_prices;  // K_i, one per grid time
  double decay = 1.0;                 // exp(-alpha dt)
  double dt = 0.0;
  double half_width = 0.0;
  double spread = 0.0;
  std::size_t points = 0;             // a power of two, at least 8
};

// Partials of the value to each input of the rollback.
struct FourierRollbackGradient {
  std::vector<double> variances;
  std::vector<double> drifts;
  std::vector<double> cashflows;
  double half_width = 0.0;
  double spread = 0.0;
};

struct FourierRollback {
  double value = 0.0;
  std::optional<FourierRollbackGradient> gradient;
};

// The angular frequency of bin m of a length-n transform on spacing dx, in
// units of 2 pi / (n dx): m up to n / 2 (which takes the positive one), then
// m - n.
inline double fourier_frequency_index(std::size_t m, std::size_t n) {
  return m > n / 2 ? static_cast<double>(m) - static_cast<double>(n) : static_cast<double>(m);
}
inline constexpr double two_pi = 6.283185307179586;

// Bytes per step and grid point that the rollback keeps for its adjoint.
inline constexpr std::size_t fourier_adjoint_bytes_per_node = 24;

// The value at x = 0 and, when asked, its partials.
[[nodiscard]] utils::Result<FourierRollback> fourier_rollback(const FourierRollbackInputs& in, bool with_gradient);

// The state grid's half-width: the largest of standard_deviations times the
// widest state deviation, six step deviations, and 0.0001; a NaN candidate is
// passed over. The Dual keeps the chosen candidate's sensitivities; the
// floor has none.
template <ad::Scalar S>
[[nodiscard]] S fourier_half_width(std::span<const S> variances, double decay, double standard_deviations);

// The drifts phi_i that make the rollback of a unit paid at step i + 1
// return discount_factors[i]; positive discount factors only.
template <ad::Scalar S>
[[nodiscard]] utils::Result<std::vector<S>> fourier_drifts(std::span<const S> variances, double decay, double dt,
                                                           std::span<const S> discount_factors);

#define JV_INSTANCES(S)                                                                                       \
  extern template S fourier_half_width<S>(std::span<const S>, double, double);                               \
  extern template utils::Result<std::vector<S>> fourier_drifts<S>(std::span<const S>, double, double,        \
                                                                  std::span<const S>);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::pricers::fixedincome::detail
