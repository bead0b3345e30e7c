// A block of paths answered together on a lane tape (math/lanenumber.hpp),
// one lane per path, for a caller that values many claims on every path and
// date: per date the numeraire, the zero bonds its requests are made of and
// the FX rates they convert at, each a lane number whose adjoint the tape
// carries back to the model's numbers and, in one statement per block, to
// the thread's tape. Each number is the one the path-by-path road answers
// for the same path, to the last bits of its exponentials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "math/lanenumber.hpp"
#include "utils/errors.hpp"

namespace jorvane::core::marketdatahandling {

inline constexpr std::size_t block_lanes = math::kLaneWidth;

// How the parts of one request follow from its date's numbers.
struct LaneRequest {
  // The discount part's bond; none: the request has no discount part.
  std::optional<std::uint32_t> discount;
  // The forward part, the simple rate (start / end - 1) / accrual over the
  // bonds at its period's ends; none: no forward part.
  std::optional<std::uint32_t> forward_start;
  std::uint32_t forward_end = 0;
  double accrual = 0.0;
  // The FX part, one unit of the base currency in the quote currency: the
  // FX factors' places of each (none: the model's base currency, worth 1);
  // both none where it is 1.
  std::optional<std::uint32_t> fx_base;
  std::optional<std::uint32_t> fx_quote;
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
  // The tape the block's numbers live on; the model's numbers are its
  // scalars, made with the block.
  [[nodiscard]] virtual math::LaneTape& tape() = 0;

  // Draws the paths [first, first + n), n at most block_lanes.
  [[nodiscard]] virtual utils::Result<void> draw(std::size_t first, std::size_t n) = 0;
  // The lanes worked out: the paths drawn and up to three more, which hold
  // finite numbers of no path, so that a caller reads whole fours.
  [[nodiscard]] virtual std::size_t lanes() const = 0;
  // Records date k on the tape: the step to it from the states the block
  // kept of the date before, then its numeraire, the bonds of the requests
  // listed on it and its FX rates, read below until the next answer. Dates
  // go in ascending order, and a date may be recorded again (after its
  // stretch of the tape was rewound) once every later date was. A number
  // that is not finite on a path fails, without saying where: the
  // path-by-path road names it.
  [[nodiscard]] virtual utils::Result<void> answer(std::size_t k) = 0;
  [[nodiscard]] virtual math::Lane numeraire() const = 0;
  // A bond as a forward reads it, and as a discount part reads it: none
  // (1) once its time is the date's.
  [[nodiscard]] virtual math::Lane bond(std::uint32_t b) const = 0;
  [[nodiscard]] virtual std::optional<math::Lane> discount(std::uint32_t b) const = 0;
  // The FX part of a request on the answered date; none where it is 1.
  [[nodiscard]] virtual std::optional<math::Lane> fx(const LaneRequest& request) = 0;
  // Around the tape's reverse over date k's stretch, the dates last first:
  // before, the adjoints the later dates owe the states it leaves go onto
  // them; after, what it owes the states it started from is kept for date
  // k - 1.
  virtual void before_reverse(std::size_t k) = 0;
  virtual void after_reverse(std::size_t k) = 0;
};

// Why a set's paths go one by one rather than a block at a time, for the
// caller to read: the path-by-path road answers what the lanes cannot, or
// names what fails it.
enum class PathByPath : std::uint8_t {
  // The caller's own: it has no claim the lanes value, a number a block
  // worked out is not finite on a path, or a discount it reads is not one
  // that a request of the block answers.
  NoLaneClaims,
  LaneNotFinite,
  DiscountNotAnswered,
  // The model's: it answers no block; every path of it fails; a rate
  // factor, the base one or an FX currency's, has no rate model; a
  // component reads a rate model the market model does not hold; an FX
  // factor's currency has no rate factor.
  NoBlocks,
  UnrepresentableModel,
  FactorWithoutModel,
  ComponentNotStored,
  FxWithoutRateFactor,
  // A request asked on the lanes: a spot, a path-dependent number, an FX
  // rate of a currency without a spot, a forward over a period of no
  // length.
  SpotRequest,
  PathDependentRequest,
  FxOfUnsimulatedCurrency,
  InstantaneousForward,
  // A number the block reads: a rate model's on the time grid, a curve's
  // factor at a grid or bond time, fails or is not finite.
  ModelNotFinite,
  CurveNotFinite,
};

// A block, or why there is none.
using MadeBlock = std::expected<std::unique_ptr<PathBlock>, PathByPath>;

}  // namespace jorvane::core::marketdatahandling
