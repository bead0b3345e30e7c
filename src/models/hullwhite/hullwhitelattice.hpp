// The plain-number Hull-White trinomial lattice of the callable-bond engine:
// the branching of every reachable node, the drift fit to the curve, the
// capped backward induction, and the reverse pass of both inductions that
// gives the value's partials to the step variances, the discount factors,
// the step cashflows and the spread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome::detail {

inline constexpr double kVarianceFloor = 2.220446049250313e-16;
inline constexpr double kProbabilityTolerance = 1e-12;

// The nodes of one step i, indices lo .. lo + size - 1, with their branching
// to step i + 1: children k - 1, k, k + 1 with probabilities (down, middle, up).
struct LatticeLayer {
  std::int32_t lo = 0;
  std::vector<std::int32_t> middle;
  std::vector<std::array<double, 3>> probabilities;
  std::vector<std::uint8_t> reachable;
};

struct Lattice {
  std::vector<LatticeLayer> layers;  // N + 1; the last one has no branching
  std::vector<double> spacings;      // s_0 .. s_N
  std::vector<double> variances;     // V_0 .. V_(N-1)
  double dt = 0.0;
  double decay = 1.0;
  bool deterministic = false;
};

// The nodes every step can reach, counted without building them; refused
// when the steps' variances mix the floor with positive values.
[[nodiscard]] utils::Result<std::size_t> lattice_node_count(std::span<const double> variances, double alpha,
                                                            double dt);

[[nodiscard]] utils::Result<Lattice> lattice_transitions(std::span<const double> variances, double alpha, double dt);

// What the valuation reads: the discount factors P((i + 1) dt), the step
// cashflows (N + 1) and call prices (N + 1).
struct LatticeInputs {
  std::span<const double> discount_factors;
  std::span<const double> cashflows;
  std::span<const std::optional<double>> call_prices;
  double spread = 0.0;
};

struct LatticeGradient {
  std::vector<double> variances;
  std::vector<double> discount_factors;
  std::vector<double> cashflows;
  double spread = 0.0;
};

// The drifts that fit the lattice to the discount factors P((i + 1) dt):
// they depend on neither the spread nor the cashflows, so a spread solve
// fits them once.
[[nodiscard]] utils::Result<std::vector<double>> lattice_drifts(const Lattice& lattice,
                                                                std::span<const double> discount_factors);

[[nodiscard]] utils::Result<double> lattice_value(const Lattice& lattice, const LatticeInputs& inputs);
// The value on drifts already fitted to the inputs' discount factors.
[[nodiscard]] utils::Result<double> lattice_value(const Lattice& lattice, std::span<const double> drifts,
                                                  const LatticeInputs& inputs);
// The value and its partials.
[[nodiscard]] utils::Result<std::pair<double, LatticeGradient>> lattice_value_and_gradient(
    const Lattice& lattice, const LatticeInputs& inputs);

}  // namespace jorvane::pricers::fixedincome::detail
