/*
 * Evaluates payoff trees and rewrites them as a line plus calls. Evaluation recurses from the root
 * to the Const and Rate leaves. To find the calls, kinks() gathers the bends of both operands
 * bottom up and adds the points where the sides of a Max or Min cross, which crossings() finds by
 * sampling their difference. call_strip() then samples the whole tree at and around those points
 * and reads the slopes off the values.
 */
#include "instruments/cashflows/payoffops.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

#include "ad/scalar.hpp"

namespace jorvane::instruments {

// Recurses through make_unique, which calls this constructor again for each child, so the copy
// shares no node with the source.
PayoffOps::PayoffOps(const PayoffOps& other)
    : tag_(other.tag_),
      value_(other.value_),
      left_(other.left_ ? std::make_unique<PayoffOps>(*other.left_) : nullptr),
      right_(other.right_ ? std::make_unique<PayoffOps>(*other.right_) : nullptr) {}

PayoffOps& PayoffOps::operator=(const PayoffOps& other) {
  // The full copy exists before the old children are released, so assigning a node from one of its
  // own descendants works.
  if (this != &other) *this = PayoffOps(other);
  return *this;
}

template <ad::Scalar T>
utils::Result<T> PayoffOps::eval(const T& x) const {
  switch (tag_) {
    case Tag::Const: return T(value_);
    case Tag::Rate: return x;
    default: break;
  }
  // Leaves have returned by now. An operator node that was moved from keeps its tag but has null
  // children, and is caught here before they are read.
  if (!left_ || !right_) utils::abandon("payoff node without operands");
  const T l = JV_TRY(left_->eval(x));
  const T r = JV_TRY(right_->eval(x));
  switch (tag_) {
    case Tag::Max:
      if constexpr (std::is_same_v<T, double>) return l >= r ? l : r;
      else return ad::Dual::max(l, r);
    case Tag::Min:
      if constexpr (std::is_same_v<T, double>) return l <= r ? l : r;
      else return ad::Dual::min(l, r);
    case Tag::Mul: return T(l * r);
    case Tag::Add: return T(l + r);
    case Tag::Sub: return T(l - r);
    default: break;
  }
  return x;
}

bool PayoffOps::reads_rate() const {
  // Looks at the structure alone: rate minus rate still counts as reading the rate.
  if (tag_ == Tag::Rate) return true;
  return has_children() && (left_->reads_rate() || right_->reads_rate());
}

namespace {

// The ascending union of two ascending lists, without repeats.
std::vector<double> merged(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  std::ranges::set_union(a, b, std::back_inserter(out));
  // set_union keeps a value that one list holds twice, so repeats are dropped here; call_strip()
  // divides by the gaps between neighbouring points.
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

// Where h, linear between and beyond the ascending points `at`, crosses 0
// away from them.
std::optional<std::vector<double>> crossings(const PayoffOps& left, const PayoffOps& right,
                                             const std::vector<double>& at) {
  const auto h = [&](double x) -> std::optional<double> {
    const auto l = left.eval<double>(x);
    const auto r = right.eval<double>(x);
    if (!l || !r) return std::nullopt;
    return *l - *r;
  };
  std::vector<double> out;
  // A line through (a, ha) of slope m crosses 0 at a - ha / m; a slope
  // that is the rounding of parallel lines crosses nowhere.
  const auto on_line = [&](double a, double ha, double m, bool leftward) {
    if (std::fabs(m) <= 1e-12 * std::fmax(std::fabs(ha), 1.0) || ha == 0.0) return;
    const double x = a - ha / m;
    // Each outer line holds on one side of its anchor only; a crossing on the other side belongs
    // to another segment and is dropped.
    if (std::isfinite(x) && (leftward ? x < a : x > a)) out.push_back(x);
  };
  if (at.empty()) {
    const auto h0 = h(0.0), h1 = h(1.0);
    if (!h0 || !h1) return std::nullopt;
    // The anchor is no kink: a line through 0 there turns there.
    if (*h0 == 0.0) {
      if (std::fabs(*h1) > 1e-12) out.push_back(0.0);
      return out;
    }
    // Without bends h is one line, so it is searched on both sides of 0. For max(rate, 0.02), h(0)
    // = -0.02 and the slope is 1, so the rightward search finds 0.02.
    on_line(0.0, *h0, *h1 - *h0, false);
    on_line(0.0, *h0, *h1 - *h0, true);
    return out;
  }
  std::vector<double> values;
  for (const double x : at) {
    const auto v = h(x);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  const auto before = h(at.front() - 1.0), after = h(at.back() + 1.0);
  if (!before || !after) return std::nullopt;
  on_line(at.front(), values.front(), values.front() - *before, true);
  for (std::size_t i = 0; i + 1 < at.size(); ++i) {
    const double a = values[i], b = values[i + 1];
    // The signs must differ strictly, since a zero at an end is already a point of `at`. With -1
    // at 0.02 and 3 at 0.06 the crossing is 0.02 + 0.04 * (-1) / (-4) = 0.03.
    if ((a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0)) out.push_back(at[i] + (at[i + 1] - at[i]) * a / (a - b));
  }
  on_line(at.back(), values.back(), *after - values.back(), false);
  std::ranges::sort(out);
  return out;
}

}  // namespace

std::optional<std::vector<double>> PayoffOps::kinks() const {
  if (!has_children()) return std::vector<double>{};
  const auto left = left_->kinks();
  const auto right = right_->kinks();
  if (!left || !right) return std::nullopt;
  std::vector<double> at = merged(*left, *right);
  switch (tag_) {
    case Tag::Mul:
      // Two sides that read the rate can multiply to a curve, which has no finite set of bends.
      if (left_->reads_rate() && right_->reads_rate()) return std::nullopt;
      return at;
    case Tag::Max:
    case Tag::Min: {
      const auto turns = crossings(*left_, *right_, at);
      if (!turns) return std::nullopt;
      return merged(at, *turns);
    }
    default: return at;
  }
}

std::optional<CallStrip> PayoffOps::call_strip() const {
  const auto kinks = this->kinks();
  if (!kinks) return std::nullopt;
  bool failed = false;
  // Records a failure in the flag and returns 0 as a placeholder, so the flag must be tested
  // before a result is handed out.
  const auto g = [&](double x) {
    const auto v = eval<double>(x);
    if (!v) failed = true;
    return v ? *v : 0.0;
  };
  const std::vector<double>& k = *kinks;
  CallStrip out;
  if (k.empty()) {
    out.value = g(0.0);
    out.slope = g(1.0) - out.value;
    if (failed) return std::nullopt;
    return out;
  }
  std::vector<double> at;
  for (const double x : k) at.push_back(g(x));
  // Beyond the outermost kinks the tree is a straight line, so a step of 1 gives its slope exactly
  // up to rounding.
  double slope = at.front() - g(k.front() - 1.0);
  const double last = g(k.back() + 1.0) - at.back();
  if (failed) return std::nullopt;
  out.rate = k.front();
  out.value = at.front();
  out.slope = slope;
  for (std::size_t i = 0; i < k.size(); ++i) {
    const double next = i + 1 < k.size() ? (at[i + 1] - at[i]) / (k[i + 1] - k[i]) : last;
    // For max(rate, 0.02) the slope goes from 0 to 1 at 0.02, giving value 0.02, slope 0 and the
    // single call (0.02, 1). A kink where the slope stays equal adds no call.
    if (next != slope) out.calls.emplace_back(k[i], next - slope);
    slope = next;
  }
  return out;
}

#define JV_INSTANCES(S) template utils::Result<S> PayoffOps::eval<S>(const S&) const;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
