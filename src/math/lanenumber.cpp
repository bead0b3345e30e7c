/*
 * Evaluates arithmetic on short blocks of doubles, called lanes, and on scalars shared by a whole
 * block, and differentiates it in reverse. Each operation computes its result at once and, while
 * recording, appends an Op holding the ids of its operands. Lanes and scalars have separate id
 * spaces, and a lane's values may lie in the tape's own buffer or in the caller's memory, while
 * its adjoints stay in the tape. Once the result's adjoint is set, reverse_to walks the operations
 * backwards, and hand_over passes what the input scalars are owed to the outer ad tape. A mark
 * lets the caller rewind and reuse the room for another block.
 */
#include "math/lanenumber.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "math/exparray.hpp"
#include "math/lanes.hpp"

namespace jorvane::math {

namespace {

// The sum of n lanes, two at a time.
double lane_sum(const double* x, std::size_t n) {
  Lanes2 s = {};
  // The step of two needs an even n, or the last load would read one past the end; set_lanes
  // refuses odd counts for this reason.
  for (std::size_t l = 0; l < n; l += 2) s += load2(x + l);
  return sum2(s);
}

// The sum of x y over n lanes.
double lane_dot(const double* x, const double* y, std::size_t n) {
  Lanes2 s = {};
  for (std::size_t l = 0; l < n; l += 2) s += load2(x + l) * load2(y + l);
  return sum2(s);
}

// For y = c exp(slope x + ...): the exponent's adjoint e = ybar y on each
// lane goes onto x's as slope e; its sums over the lanes, of e and of e x,
// are what the scalars owe.
std::pair<double, double> exponent_adjoints(const double* ybar, const double* y, const double* x, double slope,
                                            double* xbar, std::size_t n) {
  Lanes2 sum_e = {};
  Lanes2 sum_ex = {};
  for (std::size_t l = 0; l < n; l += 2) {
    // With ybar = 1, y = 2, x = 3 and slope = 0.5, e is 2, the sums gain 2 and 6, and xbar gains
    // 1.
    const Lanes2 e = load2(ybar + l) * load2(y + l);
    sum_e += e;
    sum_ex += e * load2(x + l);
    store2(xbar + l, load2(xbar + l) + slope * e);
  }
  return {sum2(sum_e), sum2(sum_ex)};
}

}  // namespace

// can_record_ decides whether adjoint storage exists at all; recording_ decides whether operations
// are appended and the adjoints of new lanes cleared.
LaneTape::LaneTape(bool recording) : can_record_(recording), recording_(recording) {}

// Storage is spaced by kLaneWidth whatever the count, so a smaller even count just leaves the end
// of each lane's room unused.
void LaneTape::set_lanes(std::size_t lanes) {
  if (lanes == 0 || lanes > kLaneWidth || lanes % 2 != 0) utils::abandon("lane tape: lanes not a multiple of two");
  lanes_ = lanes;
}

std::size_t LaneTape::bytes_per_scalar(bool recording) {
  // The two doubles are the value and its adjoint, which is stored even without recording. The
  // pair allows for each scalar being an input.
  return 2 * sizeof(double) + (recording ? sizeof(std::pair<std::uint32_t, ad::Dual>) : 0);
}

std::size_t LaneTape::bytes_per_operation() { return sizeof(Op); }

std::size_t LaneTape::bytes() const {
  // Capacities are counted rather than sizes, because rewind shrinks the lists without giving
  // memory back.
  return capacity_ * bytes_per_lane(can_record_) + scalars_.capacity() * 2 * sizeof(double) +
         inputs_.capacity() * sizeof(inputs_[0]) + ops_.capacity() * sizeof(Op);
}

namespace {

// The lanes a tape first makes room for; it doubles from there.
constexpr std::size_t kFirstLanes = 64;
// A count past what any machine holds, as a saturated one.
constexpr std::size_t kMostItems = std::size_t{1} << 48;

// A list of `n` items of `each` bytes grown by doubling, at the copy of its
// last growth.
std::size_t grown_bytes(std::size_t n, std::size_t each) {
  if (n == 0) return 0;
  // Five items of 8 bytes count as (8 + 4) * 8 = 96 bytes: the new room for eight beside the old
  // room for four.
  const std::size_t capacity = std::bit_ceil(n);
  return (capacity + capacity / 2) * each;
}

}  // namespace

std::size_t LaneTape::bytes_for(std::size_t lanes, std::size_t scalars, std::size_t inputs, std::size_t ops,
                                bool recording) {
  // The early return also keeps bit_ceil away from counts whose next power of two cannot be
  // represented.
  if (std::max({lanes, scalars, inputs, ops}) > kMostItems) return std::numeric_limits<std::size_t>::max();
  // This follows the growth in new_lane: 10 lanes take the first 64, 100 lanes take 128, and none
  // take nothing.
  const std::size_t capacity = lanes > 0 ? std::bit_ceil(std::max(lanes, kFirstLanes)) : 0;
  // The new values and adjoints beside the old adjoints, not yet copied.
  const std::size_t growing = capacity > kFirstLanes ? capacity / 2 * kLaneWidth * sizeof(double) : 0;
  // Scalars count twice because their values and adjoints are two lists that grow separately.
  return capacity * bytes_per_lane(recording) + growing + 2 * grown_bytes(scalars, sizeof(double)) +
         (recording ? grown_bytes(inputs, sizeof(std::pair<std::uint32_t, ad::Dual>)) + grown_bytes(ops, sizeof(Op))
                    : 0);
}

void LaneTape::no_adjoints() { utils::abandon("lane tape: the adjoints of a tape that records nothing"); }

// Growth moves the tape's own buffers, so pointers into them from before the call may dangle. This
// is why the operations create their result first and only then fetch the operands' pointers.
Lane LaneTape::new_lane() {
  if (n_lanes_ == capacity_) {
    const std::size_t grown = std::max(kFirstLanes, capacity_ * 2);
    auto values = std::make_unique_for_overwrite<double[]>(grown * kLaneWidth);
    std::copy_n(values_.get(), n_lanes_ * kLaneWidth, values.get());
    // Kept lanes stay where their caller keeps them.
    for (std::size_t i = 0; i < n_lanes_; ++i) {
      // A lane belongs to the tape if it still points at its own slot. The test needs the old
      // buffer, so it has to run before values_ is replaced.
      if (at_[i] == &values_[i * kLaneWidth]) at_[i] = &values[i * kLaneWidth];
    }
    values_ = std::move(values);
    at_.resize(grown);
    if (can_record_) {
      auto adjoints = std::make_unique_for_overwrite<double[]>(grown * kLaneWidth);
      std::copy_n(adjoints_.get(), n_lanes_ * kLaneWidth, adjoints.get());
      adjoints_ = std::move(adjoints);
    }
    capacity_ = grown;
  }
  const Lane x{static_cast<std::uint32_t>(n_lanes_++)};
  at_[x.id] = &values_[offset(x)];
  // The buffer starts uninitialised and slots are reused after a rewind, while reverse only adds
  // to adjoints, so they must start from zero here.
  if (recording_) std::fill_n(&adjoints_[offset(x)], lanes_, 0.0);
  return x;
}

// The lane still takes an id and a slot, and its adjoints live in the tape; only its values are
// redirected. The caller's memory must stay valid and unchanged for as long as operations or
// reverse read the lane.
Lane LaneTape::kept_lane(double* at) {
  const Lane x = new_lane();
  at_[x.id] = at;
  return x;
}

// Both lists grow together so that one id indexes the value and its adjoint.
LaneScalar LaneTape::new_scalar(double value) {
  scalars_.push_back(value);
  scalar_adjoints_.push_back(0.0);
  return {static_cast<std::uint32_t>(scalars_.size() - 1)};
}

void LaneTape::record(const Op& op) {
  if (recording_) ops_.push_back(op);
}

LaneScalar LaneTape::input(const ad::Dual& x) {
  const LaneScalar s = new_scalar(x.value());
  // Only inputs with a node are remembered for hand_over. The test is on can_record_, so an input
  // made while recording is paused still counts.
  if (can_record_ && x.has_node()) inputs_.emplace_back(s.id, x);
  return s;
}

// A plain number may gather an adjoint in reverse, but hand_over never looks at it.
LaneScalar LaneTape::number(double x) { return new_scalar(x); }

// The Op keeps ids only, so reverse reads the operands' values from the tape; they must still be
// there when it runs.
LaneScalar LaneTape::add(LaneScalar a, LaneScalar b) {
  const LaneScalar y = new_scalar(value(a) + value(b));
  record({.kind = Kind::ScalarAdd, .out = y.id, .scalar = {a.id, b.id}});
  return y;
}

LaneScalar LaneTape::sub(LaneScalar a, LaneScalar b) {
  const LaneScalar y = new_scalar(value(a) - value(b));
  record({.kind = Kind::ScalarSub, .out = y.id, .scalar = {a.id, b.id}});
  return y;
}

LaneScalar LaneTape::mul(LaneScalar a, LaneScalar b) {
  const LaneScalar y = new_scalar(value(a) * value(b));
  record({.kind = Kind::ScalarMul, .out = y.id, .scalar = {a.id, b.id}});
  return y;
}

LaneScalar LaneTape::div(LaneScalar a, LaneScalar b) {
  const LaneScalar y = new_scalar(value(a) / value(b));
  record({.kind = Kind::ScalarDiv, .out = y.id, .scalar = {a.id, b.id}});
  return y;
}

LaneScalar LaneTape::sqrt(LaneScalar a) {
  const LaneScalar y = new_scalar(std::sqrt(value(a)));
  record({.kind = Kind::ScalarSqrt, .out = y.id, .scalar = {a.id}});
  return y;
}

LaneScalar LaneTape::log(LaneScalar a) {
  const LaneScalar y = new_scalar(std::log(value(a)));
  record({.kind = Kind::ScalarLog, .out = y.id, .scalar = {a.id}});
  return y;
}

// The tape writes a lane's values only in the operation that makes it, so
// that given ones are read where they are.
Lane LaneTape::constant(const double* values) { return kept_lane(const_cast<double*>(values)); }

Lane LaneTape::leaf(const double* values) {
  const Lane x = kept_lane(const_cast<double*>(values));
  // new_lane clears adjoints only while recording. A leaf made during a pause can still receive
  // some later, so it is cleared here.
  if (!recording_ && can_record_) std::fill_n(&adjoints_[offset(x)], lanes_, 0.0);
  return x;
}

Lane LaneTape::broadcast(LaneScalar s) {
  const Lane y = new_lane();
  std::fill_n(out(y), lanes_, value(s));
  record({.kind = Kind::Broadcast, .out = y.id, .scalar = {s.id}});
  return y;
}

// y = f(a, b) lane by lane, two at a time.
#define JV_LANE_BINARY(name, kind_name, expression)                       \
  Lane LaneTape::name(Lane a, Lane b, KeptLanes kept) {                   \
    const Lane y = kept.at != nullptr ? kept_lane(kept.at) : new_lane();  \
    if (!kept.known) {                                                    \
      const double* pa = values(a);                                       \
      const double* pb = values(b);                                       \
      double* py = out(y);                                                \
      for (std::size_t l = 0; l < lanes_; l += 2) {                       \
        const Lanes2 u = load2(pa + l);                                   \
        const Lanes2 v = load2(pb + l);                                   \
        store2(py + l, expression);                                       \
      }                                                                   \
    }                                                                     \
    record({.kind = Kind::kind_name, .out = y.id, .lane = {a.id, b.id}}); \
    return y;                                                             \
  }
// With kept.at the result lives in the caller's memory, and kept.known says that memory already
// holds it, so the loop is skipped. The operation is recorded in either case. known is meaningful
// only together with at, since a fresh lane of the tape holds nothing yet.
JV_LANE_BINARY(add, Add, u + v)
JV_LANE_BINARY(sub, Sub, u - v)
JV_LANE_BINARY(mul, Mul, u * v)
JV_LANE_BINARY(div, Div, u / v)
#undef JV_LANE_BINARY

Lane LaneTape::add(Lane a, LaneScalar s) {
  const Lane y = new_lane();
  const double* pa = values(a);
  double* py = out(y);
  const double c = value(s);
  for (std::size_t l = 0; l < lanes_; l += 2) store2(py + l, load2(pa + l) + c);
  record({.kind = Kind::AddScalar, .out = y.id, .lane = {a.id}, .scalar = {s.id}});
  return y;
}

Lane LaneTape::mul(Lane a, LaneScalar s) {
  const Lane y = new_lane();
  const double* pa = values(a);
  double* py = out(y);
  const double c = value(s);
  for (std::size_t l = 0; l < lanes_; l += 2) store2(py + l, load2(pa + l) * c);
  record({.kind = Kind::MulScalar, .out = y.id, .lane = {a.id}, .scalar = {s.id}});
  return y;
}

Lane LaneTape::exp(Lane a) {
  const Lane y = new_lane();
  exp_array(values(a), out(y), lanes_);
  record({.kind = Kind::Exp, .out = y.id, .lane = {a.id}});
  return y;
}

Lane LaneTape::log(Lane a) {
  const Lane y = new_lane();
  const double* pa = values(a);
  double* py = out(y);
  for (std::size_t l = 0; l < lanes_; ++l) py[l] = std::log(pa[l]);
  record({.kind = Kind::Log, .out = y.id, .lane = {a.id}});
  return y;
}

Lane LaneTape::max(Lane a, double floor) {
  const Lane y = new_lane();
  const double* pa = values(a);
  double* py = out(y);
  // std::max returns its first argument when the comparison is false, so a NaN lane stays NaN
  // instead of becoming the floor.
  for (std::size_t l = 0; l < lanes_; ++l) py[l] = std::max(pa[l], floor);
  record({.kind = Kind::Max, .out = y.id, .lane = {a.id}, .k = {floor}});
  return y;
}

// Gives a * s + t in one lane and one operation, where mul followed by add would take two of each.
Lane LaneTape::affine(Lane a, LaneScalar s, LaneScalar t) {
  const Lane y = new_lane();
  const double* pa = values(a);
  double* py = out(y);
  const double m = value(s);
  const double c = value(t);
  for (std::size_t l = 0; l < lanes_; l += 2) store2(py + l, load2(pa + l) * m + c);
  record({.kind = Kind::Affine, .out = y.id, .lane = {a.id}, .scalar = {s.id, t.id}});
  return y;
}

// Gives a + t * w. Reverse passes adjoints to a and t but none to w, so w is treated as a
// constant.
Lane LaneTape::add_scaled(Lane a, LaneScalar t, Lane w, KeptLanes kept) {
  const Lane y = kept.at != nullptr ? kept_lane(kept.at) : new_lane();
  if (!kept.known) {
    const double* pa = values(a);
    const double* pw = values(w);
    double* py = out(y);
    const double m = value(t);
    for (std::size_t l = 0; l < lanes_; l += 2) store2(py + l, load2(pa + l) + m * load2(pw + l));
  }
  record({.kind = Kind::AddScaled, .out = y.id, .lane = {a.id, w.id}, .scalar = {t.id}});
  return y;
}

// Gives p_big_t / p_t * exp(-(h_big_t - h_t) x - c). With h_t = 1, h_big_t = 2 and zeta = 0.04,
// the slope is -1 and c is 0.5 * 3 * 0.04 = 0.06.
Lane LaneTape::zero_bond(Lane x, LaneScalar h_t, LaneScalar zeta, LaneScalar p_t, LaneScalar h_big_t,
                         LaneScalar p_big_t, KeptLanes kept) {
  const Lane y = kept.at != nullptr ? kept_lane(kept.at) : new_lane();
  if (!kept.known) {
    const double ht = value(h_t);
    const double hb = value(h_big_t);
    // r exp(a x - c), as the path-by-path road orders P_discount_from.
    const double c = 0.5 * (hb * hb - ht * ht) * value(zeta);
    const double r = value(p_big_t) / value(p_t);
    exp_affine_array(values(x), -(hb - ht), -c, r, out(y), lanes_);
  }
  // Reverse unpacks the scalars by position, so this order and the one in its ZeroBond case must
  // change together.
  record({.kind = Kind::ZeroBond,
          .out = y.id,
          .lane = {x.id},
          .scalar = {h_t.id, zeta.id, p_t.id, h_big_t.id, p_big_t.id}});
  return y;
}

// Gives exp(h x + h * h * zeta / 2) / p. With h = 2 and zeta = 0.04 the constant in the exponent
// is 0.08.
Lane LaneTape::numeraire(Lane x, LaneScalar h, LaneScalar zeta, LaneScalar p, KeptLanes kept) {
  const Lane y = kept.at != nullptr ? kept_lane(kept.at) : new_lane();
  if (!kept.known) {
    double* py = out(y);
    const double hv = value(h);
    exp_affine_array(values(x), hv, 0.5 * hv * hv * value(zeta), 1.0, py, lanes_);
    const double pv = value(p);
    for (std::size_t l = 0; l < lanes_; l += 2) store2(py + l, load2(py + l) / pv);
  }
  record({.kind = Kind::Numeraire, .out = y.id, .lane = {x.id}, .scalar = {h.id, zeta.id, p.id}});
  return y;
}

namespace {

// A strip's terms kept in the two scalar places it leaves free, so that no
// operation grows for it.
using PointerHalves = std::array<std::uint32_t, 2>;
// bit_cast needs equal sizes, so a target whose pointers are not 64 bits wide stops here at
// compile time.
static_assert(sizeof(const StripTerms*) == sizeof(PointerHalves));

}  // namespace

// Only the address of terms is recorded, not a copy, so the object must outlive the operation
// until it has been reversed or rewound.
Lane LaneTape::strip(Lane start, Lane end, LaneScalar move, LaneScalar deviation, const StripTerms& terms) {
  const Lane y = new_lane();
  const double* ps = values(start);
  const double* pe = values(end);
  double* py = out(y);
  // The move is shared by all lanes, so its exponential is taken once; each lane's mean is start /
  // end * growth.
  const double growth = std::exp(value(move));
  const double s = value(deviation);
  for (std::size_t l = 0; l < lanes_; ++l) py[l] = strip_expectation<double>(terms, ps[l] / pe[l] * growth, s);
  const auto at = std::bit_cast<PointerHalves>(&terms);
  record({.kind = Kind::Strip,
          .out = y.id,
          .lane = {start.id, end.id},
          .scalar = {move.id, deviation.id, at[0], at[1]}});
  return y;
}

// No operation is recorded for the zeros, since they depend on nothing. The accumulations that
// follow add into this lane in place.
Lane LaneTape::accumulator(KeptLanes kept) {
  const Lane y = kept.at != nullptr ? kept_lane(kept.at) : new_lane();
  if (!kept.known) std::fill_n(out(y), lanes_, 0.0);
  return y;
}

namespace {

// kRatio and kLane exclude each other, as both put their first lane in slot 0; kDiscount and kFx
// combine freely with either or neither.
constexpr std::uint8_t kRatio = 1;
constexpr std::uint8_t kDiscount = 2;
constexpr std::uint8_t kFx = 4;
constexpr std::uint8_t kLane = 8;

// What an accumulation multiplies a by: nothing, start / end - 1, or x.
enum class Term : std::uint8_t { none, ratio, lane };

// An accumulation's numbers: the ratio's start and end, or the lane x in
// the start's place, the discount and the FX rate (each null where it has
// none), their adjoints, and a and b.
struct Parts {
  const double* s;
  const double* e;
  const double* d;
  const double* f;
  double* sbar;
  double* ebar;
  double* dbar;
  double* fbar;
  double a;
  double b;
};

// One loop per set of parts, so that none tests a part on every lane.
template <Term T, bool D, bool F>
void add_parts(const Parts& p, double* total, std::size_t n) {
  for (std::size_t l = 0; l < n; l += 2) {
    // With start 1, end 0.8, a = 100, b = 5 and a discount of 0.5, a lane adds (100 * 0.25 + 5) *
    // 0.5 = 15.
    Lanes2 value = Lanes2{p.b, p.b};
    if constexpr (T == Term::ratio) value = p.a * (load2(p.s + l) / load2(p.e + l) - 1.0) + p.b;
    if constexpr (T == Term::lane) value = p.a * load2(p.s + l) + p.b;
    if constexpr (D) value *= load2(p.d + l);
    if constexpr (F) value *= load2(p.f + l);
    store2(total + l, load2(total + l) + value);
  }
}

// This is the product rule: each factor receives ybar times the other factors. The total's own
// adjoint is left alone, because the new total is the old one plus a term, so earlier
// accumulations into it are owed the same amount.
template <Term T, bool D, bool F>
void reverse_parts(const Parts& p, const double* ybar, std::size_t n) {
  for (std::size_t l = 0; l < n; l += 2) {
    const Lanes2 w = load2(ybar + l);
    // One division a lane: adjoints need no last bit of the ratio.
    Lanes2 inverse = Lanes2{1.0, 1.0};
    Lanes2 ratio = Lanes2{1.0, 1.0};
    Lanes2 u = Lanes2{p.b, p.b};
    if constexpr (T == Term::ratio) {
      inverse = 1.0 / load2(p.e + l);
      ratio = load2(p.s + l) * inverse;
      u = p.a * (ratio - 1.0) + p.b;
    }
    if constexpr (T == Term::lane) u = p.a * load2(p.s + l) + p.b;
    Lanes2 dv = Lanes2{1.0, 1.0};
    Lanes2 fv = Lanes2{1.0, 1.0};
    if constexpr (D) dv = load2(p.d + l);
    if constexpr (F) fv = load2(p.f + l);
    if constexpr (D) store2(p.dbar + l, load2(p.dbar + l) + w * u * fv);
    if constexpr (F) store2(p.fbar + l, load2(p.fbar + l) + w * u * dv);
    if constexpr (T == Term::ratio) {
      // d ratio / d start = 1 / end, d ratio / d end = -ratio / end.
      const Lanes2 rbar = w * dv * fv * p.a * inverse;
      store2(p.sbar + l, load2(p.sbar + l) + rbar);
      store2(p.ebar + l, load2(p.ebar + l) - rbar * ratio);
    }
    if constexpr (T == Term::lane) store2(p.sbar + l, load2(p.sbar + l) + w * dv * fv * p.a);
  }
}

// loop<T, D, F>() for the parts' bits: kRatio or kLane, kDiscount, kFx.
template <typename Loop>
void by_parts(std::uint8_t parts, Loop&& loop) {
  const auto by_factors = [&]<Term T>() {
    switch (parts & (kDiscount | kFx)) {
      case 0: return loop.template operator()<T, false, false>();
      case kDiscount: return loop.template operator()<T, true, false>();
      case kFx: return loop.template operator()<T, false, true>();
      default: return loop.template operator()<T, true, true>();
    }
  };
  // The bits known at run time become template arguments here, first the term and then the two
  // factors, so the choice is made once per call.
  if ((parts & kRatio) != 0) return by_factors.template operator()<Term::ratio>();
  if ((parts & kLane) != 0) return by_factors.template operator()<Term::lane>();
  return by_factors.template operator()<Term::none>();
}

}  // namespace

// The sum is overwritten in place, so operations that read its value should follow the last
// accumulation; otherwise reverse would find a later total in its place.
void LaneTape::accumulate(Lane sum, std::optional<Ratio> ratio, double a, double b, std::optional<Lane> discount,
                          std::optional<Lane> fx) {
  if (ratio) return accumulate_parts(sum, kRatio, ratio->start, ratio->end, a, b, discount, fx);
  accumulate_parts(sum, 0, {}, {}, a, b, discount, fx);
}

void LaneTape::accumulate(Lane sum, Lane x, double a, double b, std::optional<Lane> discount,
                          std::optional<Lane> fx) {
  accumulate_parts(sum, kLane, x, {}, a, b, discount, fx);
}

void LaneTape::accumulate_parts(Lane sum, std::uint8_t term, Lane first, Lane second, double a, double b,
                                std::optional<Lane> discount, std::optional<Lane> fx) {
  const std::uint8_t parts = term | (discount ? kDiscount : 0) | (fx ? kFx : 0);
  // During a replay the total is left as it stands while the operation is recorded as usual.
  // Adding again to totals already complete would count each term twice.
  if (!replay_) {
    const Parts p{.s = term != 0 ? values(first) : nullptr,
                  .e = term == kRatio ? values(second) : nullptr,
                  .d = discount ? values(*discount) : nullptr,
                  .f = fx ? values(*fx) : nullptr,
                  .sbar = nullptr,
                  .ebar = nullptr,
                  .dbar = nullptr,
                  .fbar = nullptr,
                  .a = a,
                  .b = b};
    double* total = out(sum);
    by_parts(parts, [&]<Term T, bool D, bool F>() { add_parts<T, D, F>(p, total, lanes_); });
  }
  // Id 0 stands in for an absent factor but is also a valid lane, so reverse must consult parts
  // before it reads a slot.
  record({.kind = Kind::Accumulate,
          .parts = parts,
          .out = sum.id,
          .lane = {first.id, second.id, discount ? discount->id : 0, fx ? fx->id : 0},
          .k = {a, b}});
}

void LaneTape::rewind(Mark to) {
  if (to.ops > ops_.size() || to.lanes > n_lanes_ || to.scalars > scalars_.size()) {
    utils::abandon("lane tape: a rewind past its end");
  }
  // Ids handed out after the mark are reused from here on, so the caller must drop them. Adjoints
  // before the mark keep what they have gathered, which lets blocks add up on shared scalars.
  // Inputs were appended in id order, so dropping them from the back is enough.
  ops_.resize(to.ops);
  n_lanes_ = to.lanes;
  scalars_.resize(to.scalars);
  scalar_adjoints_.resize(to.scalars);
  while (!inputs_.empty() && inputs_.back().first >= to.scalars) inputs_.pop_back();
}

// The operations stay on the tape, so reversing past the same ones again without a rewind would
// add their contributions twice.
void LaneTape::reverse_to(Mark to) {
  if (!can_record_) utils::abandon("lane tape: a reverse of a tape that records nothing");
  for (std::size_t i = ops_.size(); i-- > to.ops;) reverse(ops_[i]);
}

void LaneTape::reverse(const Op& op) {
  std::vector<double>& sb = scalar_adjoints_;
  const std::size_t n = lanes_;
  const auto sv = [&](std::size_t i) { return scalars_[op.scalar[i]]; };
  const auto sa = [&](std::size_t i) -> double& { return sb[op.scalar[i]]; };
  // This split depends on the order of Kind: the scalar kinds must come no later than ScalarLog
  // and the lane kinds after it.
  if (op.kind <= Kind::ScalarLog) {
    const double ybar = sb[op.out];
    // Besides saving work, this keeps an unused result from spoiling its operands: for sqrt(0)
    // with no adjoint, 0 * 0.5 / 0 would be NaN.
    if (ybar == 0.0) return;
    const double y = scalars_[op.out];
    switch (op.kind) {
      case Kind::ScalarAdd:
        sa(0) += ybar;
        sa(1) += ybar;
        return;
      case Kind::ScalarSub:
        sa(0) += ybar;
        sa(1) -= ybar;
        return;
      case Kind::ScalarMul:
        sa(0) += ybar * sv(1);
        sa(1) += ybar * sv(0);
        return;
      case Kind::ScalarDiv:
        sa(0) += ybar / sv(1);
        // The result is reused, as dy/db = -y / b. For 6 / 3 and ybar = 1, a gains 1/3 and b loses
        // 2/3.
        sa(1) -= ybar * y / sv(1);
        return;
      case Kind::ScalarSqrt:
        sa(0) += ybar * 0.5 / y;
        return;
      case Kind::ScalarLog:
        sa(0) += ybar / sv(0);
        return;
      default:
        break;
    }
  }
  // reverse_to checked that the tape records.
  const double* ybar = &adjoints_[offset(Lane{op.out})];
  const double* y = values(Lane{op.out});
  const auto in = [&](std::size_t i) { return values(Lane{op.lane[i]}); };
  const auto bar = [&](std::size_t i) { return &adjoints_[offset(Lane{op.lane[i]})]; };
  switch (op.kind) {
    case Kind::Broadcast:
      // One scalar feeds every lane, so it is owed the sum of their adjoints.
      sa(0) += lane_sum(ybar, n);
      return;
    case Kind::Add:
    case Kind::Sub: {
      double* a = bar(0);
      double* b = bar(1);
      const double sign = op.kind == Kind::Add ? 1.0 : -1.0;
      for (std::size_t l = 0; l < n; l += 2) {
        const Lanes2 w = load2(ybar + l);
        store2(a + l, load2(a + l) + w);
        // b is loaded only after a is stored, so add(x, x) correctly leaves twice the adjoint on
        // x.
        store2(b + l, load2(b + l) + sign * w);
      }
      return;
    }
    case Kind::Mul: {
      double* a = bar(0);
      double* b = bar(1);
      const double* u = in(0);
      const double* v = in(1);
      for (std::size_t l = 0; l < n; l += 2) {
        const Lanes2 w = load2(ybar + l);
        store2(a + l, load2(a + l) + w * load2(v + l));
        store2(b + l, load2(b + l) + w * load2(u + l));
      }
      return;
    }
    case Kind::Div: {
      double* a = bar(0);
      double* b = bar(1);
      const double* v = in(1);
      for (std::size_t l = 0; l < n; l += 2) {
        // q is already the share of a; b is owed -q * y, so the result's values must still be in
        // place.
        const Lanes2 q = load2(ybar + l) / load2(v + l);
        store2(a + l, load2(a + l) + q);
        store2(b + l, load2(b + l) - q * load2(y + l));
      }
      return;
    }
    case Kind::AddScalar:
    case Kind::AddScaled: {
      double* a = bar(0);
      for (std::size_t l = 0; l < n; l += 2) store2(a + l, load2(a + l) + load2(ybar + l));
      // The scalar's adjoint: y = a + s, or y = a + t w.
      sa(0) += op.kind == Kind::AddScalar ? lane_sum(ybar, n) : lane_dot(ybar, in(1), n);
      return;
    }
    case Kind::MulScalar:
    case Kind::Affine: {
      double* a = bar(0);
      const double m = sv(0);
      for (std::size_t l = 0; l < n; l += 2) store2(a + l, load2(a + l) + load2(ybar + l) * m);
      // The factor is shared by all lanes, so it gathers ybar times a over them; the offset of
      // Affine gathers plain ybar.
      sa(0) += lane_dot(ybar, in(0), n);
      if (op.kind == Kind::Affine) sa(1) += lane_sum(ybar, n);
      return;
    }
    case Kind::Exp: {
      double* a = bar(0);
      // The derivative of exp is its own result, so y is read and the operand is not.
      for (std::size_t l = 0; l < n; l += 2) store2(a + l, load2(a + l) + load2(ybar + l) * load2(y + l));
      return;
    }
    case Kind::Log: {
      double* a = bar(0);
      const double* u = in(0);
      for (std::size_t l = 0; l < n; l += 2) store2(a + l, load2(a + l) + load2(ybar + l) / load2(u + l));
      return;
    }
    case Kind::Max: {
      double* a = bar(0);
      const double* u = in(0);
      for (std::size_t l = 0; l < n; ++l) {
        // The test is strict: with a floor of 0, lanes at 2, 0 and -1 pass on only the first
        // adjoint.
        if (u[l] > op.k[0]) a[l] += ybar[l];
      }
      return;
    }
    case Kind::ZeroBond: {
      const double ht = sv(0), z = sv(1), pt = sv(2), hb = sv(3), pb = sv(4);
      const auto [e1, ex] = exponent_adjoints(ybar, y, in(0), -(hb - ht), bar(0), n);
      if (e1 == 0.0 && ex == 0.0) return;
      // These are the derivatives of ln y weighted by e, with e1 the sum of e and ex the sum of e
      // x. For h_t = 1, h_big_t = 2, zeta = 0.04, e1 = 1 and ex = 0.5, h_big_t gains -0.58, h_t
      // gains 0.54 and zeta gains -1.5.
      sa(4) += e1 / pb;
      sa(2) -= e1 / pt;
      sa(3) += -ex - hb * z * e1;
      sa(0) += ex + ht * z * e1;
      sa(1) += -0.5 * (hb * hb - ht * ht) * e1;
      return;
    }
    case Kind::Numeraire: {
      const double h = sv(0), zeta = sv(1), p = sv(2);
      const auto [e1, ex] = exponent_adjoints(ybar, y, in(0), h, bar(0), n);
      if (e1 == 0.0 && ex == 0.0) return;
      // Here ln y = h x + h * h * zeta / 2 - ln p, so h is owed x + h * zeta per unit of e, and p
      // is owed -1 / p.
      sa(2) -= e1 / p;
      sa(0) += ex + h * zeta * e1;
      sa(1) += 0.5 * h * h * e1;
      return;
    }
    case Kind::Accumulate: {
      const bool r = (op.parts & kRatio) != 0;
      // A ratio's start and a plain lane share slot 0, so either bit makes it readable; only a
      // ratio fills slot 1.
      const bool x = (op.parts & (kRatio | kLane)) != 0;
      const bool d = (op.parts & kDiscount) != 0;
      const bool f = (op.parts & kFx) != 0;
      const Parts p{.s = x ? in(0) : nullptr,
                    .e = r ? in(1) : nullptr,
                    .d = d ? in(2) : nullptr,
                    .f = f ? in(3) : nullptr,
                    .sbar = x ? bar(0) : nullptr,
                    .ebar = r ? bar(1) : nullptr,
                    .dbar = d ? bar(2) : nullptr,
                    .fbar = f ? bar(3) : nullptr,
                    .a = op.k[0],
                    .b = op.k[1]};
      by_parts(op.parts, [&]<Term T, bool D, bool F>() { reverse_parts<T, D, F>(p, ybar, n); });
      return;
    }
    case Kind::Strip: {
      // Rebuilds the address that strip split over the last two scalar slots; these two are not
      // scalar ids and must not be used as such.
      const auto& terms = *std::bit_cast<const StripTerms*>(PointerHalves{op.scalar[2], op.scalar[3]});
      const double growth = std::exp(sv(0));
      const double s = sv(1);
      const double* start = in(0);
      const double* end = in(1);
      double* start_bar = bar(0);
      double* end_bar = bar(1);
      double by_move = 0.0;
      double by_s = 0.0;
      for (std::size_t l = 0; l < n; ++l) {
        // The forward's mean, bit for bit.
        const double mean = start[l] / end[l] * growth;
        const StripPartials owed = strip_partials(terms, mean, s);
        // mean = start / end e^move.
        const double mean_bar = ybar[l] * owed.mean;
        // With start 1, end 0.5 and growth 1, the mean is 2, and each unit of mean_bar adds 2 to
        // start, -4 to end and 2 to the move.
        start_bar[l] += mean_bar * growth / end[l];
        end_bar[l] -= mean_bar * mean / end[l];
        by_move += mean_bar * mean;
        by_s += ybar[l] * owed.deviation;
      }
      sa(0) += by_move;
      sa(1) += by_s;
      return;
    }
    default:
      utils::abandon("lane tape: an operation of no known kind");
  }
}

utils::Result<void> LaneTape::hand_over() const {
  // Without an outer tape recording there is nobody to receive the adjoints, which counts as
  // success.
  if (!can_record_ || !ad::TapeHolder<ad::Fwd2>::recording()) return {};
  std::vector<ad::Dual> parents;
  std::vector<double> partials;
  for (const auto& [id, x] : inputs_) {
    const double owed = scalar_adjoints_[id];
    // Inputs that are owed nothing are left out of the statement.
    if (owed == 0.0) continue;
    parents.push_back(x);
    partials.push_back(owed);
  }
  if (parents.empty()) return {};
  // The statement's value is irrelevant. Its partials are the gathered adjoints, so running it
  // backwards adds to each input exactly what it is owed. The adjoints are not cleared here, so a
  // second call would hand them over again.
  const ad::Dual owed = ad::record_statement(0.0, parents, partials);
  if (!owed.has_node()) return {};
  return owed.backward_to_mark();
}

}  // namespace jorvane::math
