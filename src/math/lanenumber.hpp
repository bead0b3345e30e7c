// Numbers over a block of Monte Carlo paths, one lane a path, and the tape
// that carries their adjoints back: each operation writes its result's lanes
// and, while the tape records, what its adjoint rule reads, so that a
// formula over lanes is written once and its adjoint follows. A number that
// every lane shares (a model's H or zeta, a curve's factor) is a scalar of
// the tape: what the lanes owe it is summed over them, and the scalars made
// from sensitivity numbers hand their adjoints to the thread's tape as one
// statement. A block that cannot keep a whole run's lanes records a stretch
// at a time (`mark`, `rewind`, `reverse_to`) and carries the adjoints of
// what one stretch hands the next across by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "math/callstrip.hpp"
#include "utils/errors.hpp"

namespace jorvane::math {

inline constexpr std::size_t kLaneWidth = 256;

class LaneTape;

// A lane-valued number of a tape, and a number its lanes share.
struct Lane {
  std::uint32_t id = 0;
};
struct LaneScalar {
  std::uint32_t id = 0;
};

// Where a number's lanes are kept off the tape, for a caller that reads
// them again after the tape rewinds past it: worked out at `at`, or,
// `known` there from a pass before, read where they are. The caller leaves
// them as they are while the number is on the tape.
struct KeptLanes {
  double* at = nullptr;
  bool known = false;
};

class LaneTape {
 public:
  // Records operations for their adjoints when `recording`; else it only
  // works out values.
  explicit LaneTape(bool recording);

  [[nodiscard]] bool recording() const { return recording_; }
  [[nodiscard]] bool can_record() const { return can_record_; }
  // Whether operations record: off for a pass that only needs the values.
  void set_recording(bool on) { recording_ = on && can_record_; }
  // The lanes worked out, a multiple of two up to kLaneWidth.
  void set_lanes(std::size_t lanes);
  [[nodiscard]] std::size_t lanes() const { return lanes_; }

  // Scalars: an input (its adjoint handed to `x`'s tape by `hand_over`), a
  // plain number (no adjoint goes anywhere), and the arithmetic of scalars.
  [[nodiscard]] LaneScalar input(const ad::Dual& x);
  [[nodiscard]] LaneScalar number(double x);
  [[nodiscard]] double value(LaneScalar s) const { return scalars_[s.id]; }
  [[nodiscard]] double adjoint(LaneScalar s) const { return scalar_adjoints_[s.id]; }
  [[nodiscard]] LaneScalar add(LaneScalar a, LaneScalar b);
  [[nodiscard]] LaneScalar sub(LaneScalar a, LaneScalar b);
  [[nodiscard]] LaneScalar mul(LaneScalar a, LaneScalar b);
  [[nodiscard]] LaneScalar div(LaneScalar a, LaneScalar b);
  [[nodiscard]] LaneScalar sqrt(LaneScalar a);
  [[nodiscard]] LaneScalar log(LaneScalar a);

  // Lanes: given values (`constant` takes no adjoint, `leaf` one the caller
  // reads), read where they are, so that the caller leaves them as they are
  // while the lane is on the tape; one value on every lane, and the
  // arithmetic.
  [[nodiscard]] Lane constant(const double* values);
  [[nodiscard]] Lane leaf(const double* values);
  [[nodiscard]] Lane broadcast(LaneScalar s);
  [[nodiscard]] const double* values(Lane x) const { return at_[x.id]; }
  // A lane's adjoints, on a tape that can record. Those of a lane made while
  // recording is off, a leaf's apart, are not cleared: they are not to be
  // read or added onto, nor is such a lane a sum that a recorded
  // `accumulate` grows.
  [[nodiscard]] double* adjoints(Lane x) { return &adjoints_[adjoint_offset(x)]; }
  [[nodiscard]] const double* adjoints(Lane x) const { return &adjoints_[adjoint_offset(x)]; }
  // Two lanes' sum, difference, product and ratio, `kept` as the bonds are.
  [[nodiscard]] Lane add(Lane a, Lane b, KeptLanes kept = {});
  [[nodiscard]] Lane sub(Lane a, Lane b, KeptLanes kept = {});
  [[nodiscard]] Lane mul(Lane a, Lane b, KeptLanes kept = {});
  [[nodiscard]] Lane div(Lane a, Lane b, KeptLanes kept = {});
  [[nodiscard]] Lane add(Lane a, LaneScalar s);
  [[nodiscard]] Lane mul(Lane a, LaneScalar s);
  [[nodiscard]] Lane exp(Lane a);
  [[nodiscard]] Lane log(Lane a);
  [[nodiscard]] Lane max(Lane a, double floor);
  // a s + t.
  [[nodiscard]] Lane affine(Lane a, LaneScalar s, LaneScalar t);
  // a + t w, w a lane of no adjoint (a draw), `kept` as the bonds are.
  [[nodiscard]] Lane add_scaled(Lane a, LaneScalar t, Lane w, KeptLanes kept = {});

  // The LGM formulas every path reads most, one operation each: the zero
  // bond p_T / p_t exp(-(h_T - h_t) x - (h_T^2 - h_t^2) zeta / 2) and the
  // numeraire exp(h x + h^2 zeta / 2) / p at state x.
  [[nodiscard]] Lane zero_bond(Lane x, LaneScalar h_t, LaneScalar zeta, LaneScalar p_t, LaneScalar h_big_t,
                               LaneScalar p_big_t, KeptLanes kept = {});
  [[nodiscard]] Lane numeraire(Lane x, LaneScalar h, LaneScalar zeta, LaneScalar p, KeptLanes kept = {});

  // An option coupon before its fixing: strip_expectation of `terms` lane
  // by lane, about the mean (start / end) exp(move), formed in that order
  // as the path-by-path road forms it, with log deviation `deviation`; at a
  // deviation of 0 the payoff of the mean's rate, owing the deviation
  // nothing. The operation keeps a pointer to `terms`, and so reads its
  // calls where they are: both are the caller's, left as they are while the
  // operation is on the tape. Its lanes are worked out on a replay too:
  // what reads them reverses from them.
  [[nodiscard]] Lane strip(Lane start, Lane end, LaneScalar move, LaneScalar deviation, const StripTerms& terms);

  // A sum that grows in place: zero on every lane, each `accumulate`
  // adding (a (start / end - 1) + b) × discount × fx onto it, or
  // (a x + b) × discount × fx, each part that is none left out. Read its
  // values once the last is added; its adjoint reaches every addition.
  // Where `kept`, it grows there, or is read there as a pass before left it.
  [[nodiscard]] Lane accumulator(KeptLanes kept = {});
  struct Ratio {
    Lane start;
    Lane end;
  };
  void accumulate(Lane sum, std::optional<Ratio> ratio, double a, double b, std::optional<Lane> discount,
                  std::optional<Lane> fx);
  void accumulate(Lane sum, Lane x, double a, double b, std::optional<Lane> discount, std::optional<Lane> fx);

  // Whether what is recorded repeats a stretch whose values were read
  // already, for its reverse alone: `accumulate` then records its
  // additions without making them, and a sum's values are not to be read.
  void set_replay(bool on) { replay_ = on; }

  // Where the tape stands, to rewind to and to reverse down to. Scalars
  // made after a mark go with it.
  struct Mark {
    std::size_t ops = 0;
    std::size_t lanes = 0;
    std::size_t scalars = 0;
  };
  [[nodiscard]] Mark mark() const { return {ops_.size(), n_lanes_, scalars_.size()}; }
  void rewind(Mark to);
  // Carries the adjoints of every operation recorded after `to` back to
  // their operands, last first; the adjoints of lanes and scalars are
  // added onto, never cleared.
  void reverse_to(Mark to);
  // What the inputs are owed, as one statement on the thread's tape swept
  // down to its mark; nothing while that tape does not record.
  [[nodiscard]] utils::Result<void> hand_over() const;

  // What a tape holds beyond its lanes: per lane and per scalar.
  static constexpr std::size_t bytes_per_lane(bool recording) {
    return kLaneWidth * sizeof(double) * (recording ? 2 : 1) + sizeof(double*);
  }
  static std::size_t bytes_per_scalar(bool recording);
  static std::size_t bytes_per_operation();
  [[nodiscard]] std::size_t bytes() const;
  // What a tape holds at its most with `lanes` lanes at once, `scalars`
  // scalars of which `inputs` are sensitivity numbers, and `ops` operations
  // recorded at once: lanes and lists grow by doubling, and each growth
  // holds the old room while it copies it.
  static std::size_t bytes_for(std::size_t lanes, std::size_t scalars, std::size_t inputs, std::size_t ops,
                               bool recording);

 private:
  enum class Kind : std::uint8_t {
    // Scalars: out = a op b.
    ScalarAdd, ScalarSub, ScalarMul, ScalarDiv, ScalarSqrt, ScalarLog,
    // Lanes.
    Broadcast, Add, Sub, Mul, Div, AddScalar, MulScalar, Exp, Log, Max, Affine, AddScaled, ZeroBond, Numeraire,
    Accumulate, Strip,
  };
  // An operation as its adjoint rule reads it: its result, its lanes and
  // scalars, and its plain numbers.
  struct Op {
    Kind kind{};
    std::uint8_t parts = 0;  // Accumulate: which of ratio or lane, discount and fx it has
    std::uint32_t out = 0;
    std::uint32_t lane[4] = {};
    std::uint32_t scalar[5] = {};  // Strip: move, deviation, and the pointer to its terms in two halves
    double k[2] = {};
  };

  [[nodiscard]] std::size_t offset(Lane x) const { return std::size_t{x.id} * kLaneWidth; }
  [[nodiscard]] std::size_t adjoint_offset(Lane x) const {
    if (!can_record_) no_adjoints();
    return offset(x);
  }
  [[noreturn]] static void no_adjoints();
  [[nodiscard]] Lane new_lane();
  // A lane whose values are `at`, kept by the caller.
  [[nodiscard]] Lane kept_lane(double* at);
  [[nodiscard]] double* out(Lane x) { return at_[x.id]; }
  [[nodiscard]] LaneScalar new_scalar(double value);
  void record(const Op& op);
  // Both `accumulate`s: `term` the bit of a ratio of `first` and `second`,
  // of the lane `first`, or none.
  void accumulate_parts(Lane sum, std::uint8_t term, Lane first, Lane second, double a, double b,
                        std::optional<Lane> discount, std::optional<Lane> fx);
  void reverse(const Op& op);

  bool can_record_;
  bool recording_;
  bool replay_ = false;
  std::size_t lanes_ = kLaneWidth;
  std::size_t n_lanes_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<double[]> values_;
  // Per lane, where its values are: on the tape, or kept by the caller.
  std::vector<double*> at_;
  std::unique_ptr<double[]> adjoints_;
  std::vector<double> scalars_;
  std::vector<double> scalar_adjoints_;
  // Per scalar made by `input` of a number on the thread's tape, its place;
  // the sensitivity numbers apart.
  std::vector<std::pair<std::uint32_t, ad::Dual>> inputs_;
  std::vector<Op> ops_;
};

}  // namespace jorvane::math
