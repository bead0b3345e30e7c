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
#include <optional>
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
  // d value / d factor at `lo` and at `lo + 1`, one per read; empty until
  // `compute_partials` and again after the factors move.
  std::vector<double> partial_lo;
  std::vector<double> partial_hi;

  // The slot of a curve, added when new.
  std::uint32_t slot_of(const BootstrappedCurve* curve);
  // The id of a read, added with its value when new.
  ReadId add_read(const Read& read);
  // The read of a date on a slot's curve (which is not a spline): the segment
  // lookup of its interpolator, the pillar pair below and above the date's
  // time, the end pairs beyond the grid. Done once per date and slot.
  ReadId read_at(std::uint32_t slot, time::Date date);
  // Refreshes the logs and the read values of one slot after its factors moved.
  void refresh(std::uint32_t slot);
  // The partials of every read at the current values, for the gradients.
  void compute_partials();
  [[nodiscard]] bool has_partials() const { return partial_lo.size() == reads.size(); }

 private:
  // Read ids by a two-word key, open addressing on flat cells: a solve adds a
  // few hundred keys and looks each up several times.
  class Index {
   public:
    // The id under the key, if any, and the cell it is or would be in.
    [[nodiscard]] std::pair<std::optional<ReadId>, std::size_t> find(std::uint64_t a, std::uint64_t b);
    // Stores the id in the cell `find` gave for the key.
    void add(std::size_t cell, std::uint64_t a, std::uint64_t b, ReadId id);

   private:
    struct Cell {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      ReadId id = 0;
      bool used = false;
    };
    std::vector<Cell> cells_;
    std::size_t used_ = 0;
  };
  [[nodiscard]] double value_of(const Read& r) const;

  Index ids_;    // by slot, segment and weight
  Index dated_;  // by slot and date serial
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
// factors) it also adds d residual / d factor to them, from the slots' partials.
[[nodiscard]] double evaluate(const ResidualPlan& plan, const Slots& slots,
                              std::vector<std::vector<double>>* gradients);

// d residual / d quote at the slots' read values; the plan has a quote derivative.
[[nodiscard]] double quote_derivative(const ResidualPlan& plan, const Slots& slots);

}  // namespace jorvane::rates::bootstrapping::detail
