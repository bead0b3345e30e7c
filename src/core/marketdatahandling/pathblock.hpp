// A block of paths answered together: each simulated number an array over
// the block's paths, one lane per path, for a caller that values many
// claims on every path and date. Per date it gives the numeraire and the
// zero bonds its requests are made of; a caller that differentiates hands
// back the adjoints of those arrays, which the block carries to the model's
// tape inputs in one statement per block instead of a tape per path. Each
// number is the one the path-by-path road answers for the same path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "utils/errors.hpp"

namespace jorvane::core::marketdatahandling {

inline constexpr std::size_t block_lanes = 256;

// How the parts of one request follow from its date's bonds; its FX part,
// in the model's base currency, is exactly 1.
struct LaneRequest {
  // The discount part's bond; none: the request has no discount part.
  std::optional<std::uint32_t> discount;
  // The forward part, the simple rate (start / end - 1) / accrual over the
  // bonds at its period's ends; none: no forward part.
  std::optional<std::uint32_t> forward_start;
  std::uint32_t forward_end = 0;
  double accrual = 0.0;
};

// The evaluation dates on which a block answers a request: [first, end).
struct LaneDates {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

class PathBlock {
 public:
  virtual ~PathBlock() = default;

  [[nodiscard]] virtual const LaneRequest& request(std::uint32_t r) const = 0;

  // Draws the paths [first, first + n), n at most block_lanes.
  [[nodiscard]] virtual utils::Result<void> draw(std::size_t first, std::size_t n) = 0;
  // The lanes worked out: the paths drawn and up to three more, which hold
  // finite numbers of no path, so that a caller reads whole fours.
  [[nodiscard]] virtual std::size_t lanes() const = 0;
  // Date k's numeraire and the bonds of the requests listed on it, read
  // below until the next answer. A number that is not finite on a path
  // fails, without saying where: the path-by-path road names it.
  [[nodiscard]] virtual utils::Result<void> answer(std::size_t k) = 0;
  [[nodiscard]] virtual const double* numeraire() const = 0;
  // A bond as a forward reads it, and as a discount part reads it: 1 once
  // its time is the date's.
  [[nodiscard]] virtual const double* bond(std::uint32_t b) const = 0;
  [[nodiscard]] virtual const double* discount(std::uint32_t b) const = 0;

  // The adjoints of the answered date's numbers, zero after `answer`, for
  // the caller to add onto before `reverse`; a discount part that is 1 has
  // an adjoint that goes nowhere.
  [[nodiscard]] virtual double* numeraire_adjoint() = 0;
  [[nodiscard]] virtual double* bond_adjoint(std::uint32_t b) = 0;
  [[nodiscard]] virtual double* discount_adjoint(std::uint32_t b) = 0;
  // Carries the adjoints of date k back to the paths' states and the
  // model's numbers: the dates in descending order, each right after its
  // `answer`.
  [[nodiscard]] virtual utils::Result<void> reverse(std::size_t k) = 0;
  // After date 0: what the block's paths owe the model's tape inputs, as one
  // statement on the calling thread's tape swept down to its mark.
  [[nodiscard]] virtual utils::Result<void> sweep() = 0;
};

}  // namespace jorvane::core::marketdatahandling
