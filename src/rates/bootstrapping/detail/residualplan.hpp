// Calibration residuals compiled once per curve solve into sums over
// discount-factor reads at fixed positions on fixed pillar grids: the dates,
// year fractions and interpolation weights of every coupon are worked out
// once, and each evaluation gives the residual with its exact gradient with
// respect to the pillar factors of every curve it reads. Instruments the
// compiled form does not cover (curves on cubic splines, overnight coupons
// that need daily compounding or past fixings, bonds, options) have no plan
// and are priced generically.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quotes/calibrationinstrument.hpp"
#include "rates/bootstrapping/bootstrappedcurve.hpp"
#include "rates/bootstrapping/bootstrapstep.hpp"

namespace jorvane::rates::bootstrapping::detail {

// The factor at one time: f_lo^(1-u) f_hi^u (log-linear) or the linear blend.
struct Read {
  std::uint32_t slot;
  std::uint32_t lo;
  double u;
};

// A read by its position in `Slots::reads`.
using ReadId = std::uint32_t;

// Factor reads go to slots: slot 0 is the trial curve, the others are the
// solved curves the plans read. Coupons and instruments share most of their
// dates, so each distinct read is kept once with its value at the current
// factors, and an evaluation only looks the values up.
struct Slots {
  std::vector<const BootstrappedCurve*> curves;
  std::vector<std::vector<double>> logs;  // ln of each factor, log-linear slots only
  std::vector<Read> reads;
  std::vector<double> values;  // one per read

  // The slot of a curve, added when new.
  std::uint32_t slot_of(const BootstrappedCurve* curve);
  // The id of a read, added with its value when new.
  ReadId add_read(const Read& read);
  // Refreshes the logs and the read values of one slot after its factors moved.
  void refresh(std::uint32_t slot);

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept {
      return std::hash<std::uint64_t>{}(k.first * 0x9e3779b97f4a7c15ULL ^ k.second);
    }
  };
  [[nodiscard]] double value_of(const Read& r) const;

  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, ReadId, KeyHash> ids_;
};

struct LinearTerm {
  ReadId at;
  double coefficient;
};

// scale × ((f(start) / f(end) - 1) × inv_tau + spread) × f(pay).
struct FloatTerm {
  ReadId start;
  ReadId end;
  ReadId pay;
  double scale;
  double inv_tau;
  double spread;
};

struct ResidualPlan {
  enum class Shape : std::uint8_t {
    Sum,          // Σ terms
    ForwardRate,  // (f(start) / f(end) - 1) × inv_tau - target
    FxForward,    // spot f(start) / f(end) - target, less spot for points
  };
  Shape shape = Shape::Sum;
  std::vector<LinearTerm> linear;
  std::vector<FloatTerm> floating;
  ReadId start{};
  ReadId end{};
  double inv_tau = 0.0;
  double spot = 0.0;
  bool points = false;
  double target = 0.0;
  // d residual / d quote as Σ coefficient × factor read, for the swaps whose
  // quote is the rate or spread of leg 0's coupons; none for the others.
  std::optional<std::vector<LinearTerm>> quote_derivative;
};

// None when the instrument has no compiled form; `step` holds the trial
// curve under the curve's own index.
[[nodiscard]] std::optional<ResidualPlan> compile(const quotes::CalibrationInstrument& instrument,
                                                  const BootstrapStep& step, Slots& slots);

// The residual at the slots' read values; with `gradients` (one row per slot, as long as the slot's
// factors) it also adds d residual / d factor to them.
[[nodiscard]] double evaluate(const ResidualPlan& plan, const Slots& slots,
                              std::vector<std::vector<double>>* gradients);

// d residual / d quote at the slots' read values; the plan has a quote derivative.
[[nodiscard]] double quote_derivative(const ResidualPlan& plan, const Slots& slots);

}  // namespace jorvane::rates::bootstrapping::detail
