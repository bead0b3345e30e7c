/*
 * Prices a bond with call caps on a recombining three-way tree and differentiates the price by
 * hand. lattice_transitions fixes nodes and probabilities from the variances, alpha and dt alone;
 * fit_drifts walks forward with state prices to find the drift that reproduces each discount
 * factor, and roll_back walks backward from the last cash flow to the root.
 * lattice_value_and_gradient runs both with their intermediate values kept, then reverses them in
 * opposite order: first the roll-back, which yields adjoints of the drifts, then the fit, which
 * consumes them. Node j is stored at index j - lo, and unreachable slots are skipped.
 */
#include "models/hullwhite/hullwhitelattice.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "utils/cancellation.hpp"

namespace jorvane::pricers::fixedincome::detail {

using utils::JVError;
using utils::Result;

namespace {

// The probabilities of a node whose expectation falls exactly on its middle child: with spacing
// sqrt(3 V), two outer moves of probability 1/6 give the variance 2 * 3 V / 6 = V.
constexpr double kOuter = 1.0 / 6.0;
constexpr double kMiddle = 2.0 / 3.0;

// round(x) halves away from zero, saturated to 32 bits; not a number gives 0.
std::int32_t round_index(double x) {
  // NaN has to be caught first: it fails both range tests below, and casting it to an integer is
  // undefined.
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// The branching of node j: the mean-reverted expectation M = j s decay
// matched in mean and variance by the three nodes around round(M / s').
struct Branch {
  std::int32_t k = 0;
  double eta = 0.0;
  std::array<double, 3> raw{};  // down, middle, up before clipping
  std::array<double, 3> p{};
  double sum = 1.0;
};

// The raw probabilities and their clipped sum of a node whose middle child
// is k: the part of the branching the reverse pass reads besides the
// probabilities themselves.
struct RawBranch {
  double eta = 0.0;
  std::array<double, 3> raw{};  // down, middle, up before clipping
  double sum = 1.0;
};

// Here eta is how far the expectation lies from the middle child. With variance 1/3, s_next = 1
// and eta = 0.25, q = 0.03125 and h = 0.125, so down, middle and up are 0.0729, 0.6042 and 0.3229:
// they sum to 1 and have mean 0.25. The build and the reverse pass both come through here, so they
// work with identical raw terms.
RawBranch raw_branch(std::int32_t j, std::int32_t k, double s_prev, double s_next, double variance, double decay) {
  RawBranch b;
  const double m = j * s_prev * decay;
  b.eta = m - k * s_next;
  const double q = b.eta * b.eta / (6.0 * variance);
  const double h = b.eta / (2.0 * s_next);
  b.raw = {kOuter + q - h, kMiddle - 2.0 * q, kOuter + q + h};
  std::array<double, 3> clipped{};
  for (int c = 0; c < 3; ++c) clipped[c] = b.raw[c] > 0.0 ? b.raw[c] : 0.0;
  b.sum = (clipped[0] + clipped[1]) + clipped[2];
  return b;
}

Result<Branch> branch(std::int32_t j, double s_prev, double s_next, double variance, double decay) {
  Branch b;
  // The nearest middle child keeps |eta| within s_next / 2, where the smallest raw probability is
  // 1/6 + 1/8 - 1/4 = 1/24. An index saturated by round_index can break that bound, and the check
  // below then refuses the node.
  b.k = round_index(j * s_prev * decay / s_next);
  const RawBranch r = raw_branch(j, b.k, s_prev, s_next, variance, decay);
  b.eta = r.eta;
  b.raw = r.raw;
  b.sum = r.sum;
  for (double x : b.raw) {
    if (x < -kProbabilityTolerance) {
      return std::unexpected(JVError::invalid_value("Hull-White lattice produced a negative transition probability"));
    }
  }
  // A slightly negative value inside the tolerance becomes 0, and dividing by the clipped sum
  // makes the three add up to 1 again.
  for (int c = 0; c < 3; ++c) b.p[c] = (b.raw[c] > 0.0 ? b.raw[c] : 0.0) / b.sum;
  return b;
}

// Refuses a floor variance among positive ones; true when all are at the floor.
Result<bool> is_deterministic(std::span<const double> variances) {
  // An empty span counts as deterministic, so callers read variances.front() only when there is
  // one. A NaN is not at the floor, and then fails the second loop's test as well, so it is
  // refused.
  bool all_floor = true;
  for (double v : variances) all_floor = all_floor && v <= kVarianceFloor;
  if (all_floor) return true;
  for (double v : variances) {
    if (!(v > kVarianceFloor)) {
      return std::unexpected(
          JVError::invalid_value("Hull-White tree requires positive variance on each stochastic interval"));
    }
  }
  return false;
}

// Three variances per squared step is what makes the 1/6, 2/3, 1/6 weights match the variance.
double spacing(double variance) { return std::sqrt(3.0 * variance); }

// Children c of a node: the middle one alone on the deterministic lattice.
int first_child(const Lattice& l) { return l.deterministic ? 1 : 0; }
int last_child(const Lattice& l) { return l.deterministic ? 1 : 2; }

// exp(-j s dt) for the layer's nodes: powers of exp(-s dt), re-anchored on
// the exact exponential every 32 nodes so that rounding cannot build up.
void node_discounts(const LatticeLayer& layer, double s, double dt, std::vector<double>& out) {
  const std::size_t size = layer.reachable.size();
  out.resize(size);
  const double ratio = std::exp(-s * dt);
  for (std::size_t x = 0; x < size; ++x) {
    // x = 0 takes the exact branch, so out[x - 1] is never read before the start. Unreachable
    // slots are filled too, which keeps the chain of products unbroken.
    out[x] = x % 32 == 0 ? std::exp(-static_cast<double>(layer.lo + static_cast<std::int32_t>(x)) * s * dt)
                         : out[x - 1] * ratio;
  }
}

struct Forward {
  std::vector<double> drifts;
  std::vector<double> sums;                       // A_i
  std::vector<std::vector<double>> state_prices;  // Q_i, kept for the reverse pass
};

// q[x] is today's value of a unit paid at node x of the current layer. Discounting it by the
// node's own rate and summing gives A_i, and the drift must satisfy A_i exp(-a dt) = P_i. At the
// root A_0 = 1, so a factor of 0.98 with dt = 0.5 gives a = ln(1 / 0.98) / 0.5 = 0.0404. dfs needs
// one entry per step.
Result<Forward> fit_drifts(const Lattice& l, std::span<const double> dfs, bool keep) {
  const std::size_t n = l.layers.size() - 1;
  Forward f;
  f.drifts.resize(n);
  f.sums.resize(n);
  std::vector<double> q{1.0};
  std::vector<double> e;
  for (std::size_t i = 0; i < n; ++i) {
    JV_CHECK(utils::poll_cancellation());
    const LatticeLayer& layer = l.layers[i];
    const LatticeLayer& next = l.layers[i + 1];
    node_discounts(layer, l.spacings[i], l.dt, e);
    double a_sum = 0.0;
    for (std::size_t x = 0; x < q.size(); ++x) {
      if (layer.reachable[x]) a_sum += q[x] * e[x];
    }
    const double p = dfs[i];
    if (!(p > 0.0)) return std::unexpected(JVError::invalid_value("Bond lattice requires positive discount factors"));
    const double a = std::log(a_sum / p) / l.dt;
    f.drifts[i] = a;
    f.sums[i] = a_sum;
    const double drift_discount = std::exp(-a * l.dt);
    std::vector<double> qn(next.reachable.size(), 0.0);
    for (std::size_t x = 0; x < q.size(); ++x) {
      if (!layer.reachable[x]) continue;
      const double w = q[x] * e[x] * drift_discount;
      for (int c = first_child(l); c <= last_child(l); ++c) {
        // middle - 1 + c is the child's node number, and subtracting next.lo turns it into an
        // index: middle 2, c = 0 and lo = -3 give node 1 at index 4.
        qn[layer.middle[x] - 1 + c - next.lo] += layer.probabilities[x][c] * w;
      }
    }
    // Moved out before q is replaced. The last layer's state prices are not stored, since no drift
    // is fitted from them.
    if (keep) f.state_prices.push_back(std::move(q));
    q = std::move(qn);
  }
  return f;
}

double continuation(const Lattice& l, const LatticeLayer& layer, std::size_t x, const LatticeLayer& next,
                    const std::vector<double>& v) {
  const std::int32_t base = layer.middle[x] - 1 - next.lo;
  const auto& p = layer.probabilities[x];
  // A deterministic layer has one slot and base is -1 there, so v[base] and v[base + 2] would be
  // out of range.
  if (l.deterministic) return ((0.0 + p[1] * v[base + 1]) + 0.0);
  return (p[0] * v[base] + p[1] * v[base + 1]) + p[2] * v[base + 2];
}

// The backward induction; every step's values kept when asked.
Result<double> roll_back(const Lattice& l, const LatticeInputs& in, std::span<const double> drifts,
                         std::vector<std::vector<double>>* kept) {
  // Reads n + 1 cash flows but n drifts and n call prices: the last layer has no cap.
  const std::size_t n = l.layers.size() - 1;
  std::vector<double> v(l.layers[n].reachable.size(), 0.0);
  for (std::size_t x = 0; x < v.size(); ++x) {
    if (l.layers[n].reachable[x]) v[x] = in.cashflows[n];
  }
  if (kept != nullptr) kept->assign(n + 1, {});
  std::vector<double> e;
  for (std::size_t i = n; i-- > 0;) {
    JV_CHECK(utils::poll_cancellation());
    const LatticeLayer& layer = l.layers[i];
    node_discounts(layer, l.spacings[i], l.dt, e);
    // The spread enters here and not in the drift fit, so it moves the price away from the fitted
    // discount factors.
    const double rate_discount = std::exp(-(drifts[i] + in.spread) * l.dt);
    std::vector<double> vi(layer.reachable.size(), 0.0);
    for (std::size_t x = 0; x < vi.size(); ++x) {
      if (!layer.reachable[x]) continue;
      double c = continuation(l, layer, x, l.layers[i + 1], v) * (e[x] * rate_discount);
      // Capped before the cash flow is added, so a called node still receives that date's payment.
      // A missing or NaN call price leaves c as it is.
      if (const auto& k = in.call_prices[i]; k && *k < c) c = *k;
      vi[x] = c + in.cashflows[i];
    }
    // v can be moved only now, after layer i has read it; kept[i + 1] ends up with the values of
    // layer i + 1.
    if (kept != nullptr) (*kept)[i + 1] = std::move(v);
    v = std::move(vi);
  }
  if (v.empty() || !l.layers[0].reachable[0]) return std::unexpected(JVError::not_found("Hull-White lattice root is missing"));
  const double root = v[0];
  if (kept != nullptr) (*kept)[0] = std::move(v);
  return root;
}

// Adds the partials of node x's probabilities to the variances and spacings;
// the probabilities and middle child are the lattice's, only the raw terms
// are worked out again (exactly as the lattice's own were).
void push_probability_adjoint(const Lattice& l, std::size_t i, std::size_t x, const std::array<double, 3>& pbar,
                              std::vector<double>& sbar, std::vector<double>& vbar) {
  // The deterministic probabilities are constants, and the zero spacings would be divisors below.
  if (l.deterministic) return;
  const LatticeLayer& layer = l.layers[i];
  const std::int32_t j = layer.lo + static_cast<std::int32_t>(x);
  const std::int32_t k = layer.middle[x];
  const double s = l.spacings[i];
  const double s_next = l.spacings[i + 1];
  const double variance = l.variances[i];
  const RawBranch b = raw_branch(j, k, s, s_next, variance, l.decay);
  const std::array<double, 3>& p = layer.probabilities[x];
  const double dot = pbar[0] * p[0] + pbar[1] * p[1] + pbar[2] * p[2];
  std::array<double, 3> rbar{};
  // Each p is a clipped raw term over the common sum, so raising one raw term also lowers the
  // others: that is the subtracted dot. A clipped term is constant at 0 and passes nothing back.
  for (int c = 0; c < 3; ++c) rbar[c] = b.raw[c] > 0.0 ? (pbar[c] - dot) / b.sum : 0.0;
  // q enters down, middle and up with factors 1, -2, 1, and h with -1, 0, 1.
  const double qbar = rbar[0] + rbar[2] - 2.0 * rbar[1];
  const double hbar = rbar[2] - rbar[0];
  const double etabar = qbar * 2.0 * b.eta / (6.0 * variance) + hbar / (2.0 * s_next);
  vbar[i] -= qbar * b.eta * b.eta / (6.0 * variance * variance);
  // eta = j s decay - k s_next gives the slopes -k and j decay. k is held fixed, being a rounded
  // integer. The variance's effect through the spacings is not in vbar yet; the caller adds it at
  // the end.
  sbar[i + 1] -= hbar * b.eta / (2.0 * s_next * s_next) + etabar * k;
  sbar[i] += etabar * j * l.decay;
}

}  // namespace

// Follows just the two outermost nodes, since rounding preserves order and their outer children
// bound the next layer. Gaps inside the range are counted, as lattice_transitions allocates them.
// With equal variances and decay 1 the layers hold 1, 3 and 5 nodes, so two steps give 9; with
// decay 0.5 the width stays at 5, because round(2 * 0.5) + 1 is 2 again.
Result<std::size_t> lattice_node_count(std::span<const double> variances, double alpha, double dt) {
  const std::size_t n = variances.size();
  if (JV_TRY(is_deterministic(variances))) return n + 1;
  const double decay = std::exp(-alpha * dt);
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::size_t count = 1;
  double s = spacing(variances.front());
  for (std::size_t i = 0; i < n; ++i) {
    const double s_next = spacing(variances[i]);
    lo = round_index(static_cast<double>(lo) * s * decay / s_next) - 1;
    hi = round_index(static_cast<double>(hi) * s * decay / s_next) + 1;
    count += static_cast<std::size_t>(hi - lo + 1);
    s = s_next;
  }
  return count;
}

Result<Lattice> lattice_transitions(std::span<const double> variances, double alpha, double dt) {
  const std::size_t n = variances.size();
  Lattice l;
  l.dt = dt;
  l.decay = std::exp(-alpha * dt);
  l.variances.assign(variances.begin(), variances.end());
  l.deterministic = JV_TRY(is_deterministic(variances));
  l.layers.resize(n + 1);
  if (l.deterministic) {
    l.spacings.assign(n + 1, 0.0);
    for (std::size_t i = 0; i <= n; ++i) {
      // One node per layer, with a certain move to the middle child; the last layer has no
      // branching to store.
      l.layers[i].reachable = {1};
      if (i < n) {
        l.layers[i].middle = {0};
        l.layers[i].probabilities = {std::array<double, 3>{0.0, 1.0, 0.0}};
      }
    }
    return l;
  }
  l.spacings.reserve(n + 1);
  l.spacings.push_back(spacing(variances.front()));
  l.layers[0].reachable = {1};
  // Steps must run in order: each one sizes and marks the layer that the next one reads.
  for (std::size_t i = 0; i < n; ++i) {
    JV_CHECK(utils::poll_cancellation());
    LatticeLayer& layer = l.layers[i];
    const double s = l.spacings[i];
    const double s_next = spacing(variances[i]);
    const std::size_t size = layer.reachable.size();
    layer.middle.assign(size, 0);
    layer.probabilities.assign(size, {});
    std::int32_t k_lo = std::numeric_limits<std::int32_t>::max();
    std::int32_t k_hi = std::numeric_limits<std::int32_t>::min();
    for (std::size_t x = 0; x < size; ++x) {
      // A skipped slot keeps middle 0 and zero probabilities, which are placeholders and not a
      // branch.
      if (!layer.reachable[x]) continue;
      const Branch b = JV_TRY(branch(layer.lo + static_cast<std::int32_t>(x), s, s_next, variances[i], l.decay));
      layer.middle[x] = b.k;
      layer.probabilities[x] = b.p;
      k_lo = std::min(k_lo, b.k);
      k_hi = std::max(k_hi, b.k);
    }
    LatticeLayer& next = l.layers[i + 1];
    // Room for one child on either side of the extreme middles: middles from -1 to 1 give lo = -2
    // and 1 + 1 + 3 = 5 slots.
    next.lo = k_lo - 1;
    next.reachable.assign(static_cast<std::size_t>(k_hi - k_lo + 3), 0);
    for (std::size_t x = 0; x < size; ++x) {
      if (!layer.reachable[x]) continue;
      // Needs next.lo, hence a second pass. When the spacing shrinks, gaps can remain: middles at
      // -5, 0 and 5 leave nodes 2 and 3 unreachable.
      for (int c = 0; c < 3; ++c) next.reachable[layer.middle[x] - 1 + c - next.lo] = 1;
    }
    l.spacings.push_back(s_next);
  }
  return l;
}

Result<std::vector<double>> lattice_drifts(const Lattice& lattice, std::span<const double> discount_factors) {
  return JV_TRY(fit_drifts(lattice, discount_factors, false)).drifts;
}

Result<double> lattice_value(const Lattice& lattice, const LatticeInputs& inputs) {
  const std::vector<double> drifts = JV_TRY(lattice_drifts(lattice, inputs.discount_factors));
  return lattice_value(lattice, drifts, inputs);
}

// Takes the drifts as given and does not read inputs.discount_factors; the overload above fits
// them first.
Result<double> lattice_value(const Lattice& lattice, std::span<const double> drifts, const LatticeInputs& inputs) {
  return roll_back(lattice, inputs, drifts, nullptr);
}

// The drifts depend on the discount factors and on the lattice itself, so partials reach the
// variances both directly through the roll-back and through the fit.
Result<std::pair<double, LatticeGradient>> lattice_value_and_gradient(const Lattice& l, const LatticeInputs& in) {
  const std::size_t n = l.layers.size() - 1;
  const Forward f = JV_TRY(fit_drifts(l, in.discount_factors, true));
  std::vector<std::vector<double>> values;
  const double root = JV_TRY(roll_back(l, in, f.drifts, &values));

  LatticeGradient g;
  g.variances.assign(n, 0.0);
  g.discount_factors.assign(n, 0.0);
  g.cashflows.assign(n + 1, 0.0);
  std::vector<double> sbar(n + 1, 0.0);
  std::vector<double> abar(n, 0.0);

  // Reverse of the backward induction, from the root outwards.
  std::vector<double> vbar{1.0};
  std::vector<double> node_e;
  for (std::size_t i = 0; i < n; ++i) {
    JV_CHECK(utils::poll_cancellation());
    const LatticeLayer& layer = l.layers[i];
    const LatticeLayer& next = l.layers[i + 1];
    const std::vector<double>& v = values[i + 1];
    node_discounts(layer, l.spacings[i], l.dt, node_e);
    const double rate_discount = std::exp(-(f.drifts[i] + in.spread) * l.dt);
    std::vector<double> vbar_next(next.reachable.size(), 0.0);
    for (std::size_t x = 0; x < vbar.size(); ++x) {
      if (!layer.reachable[x]) continue;
      const double b = vbar[x];
      // Counted before the cap test, because a capped node still pays its cash flow.
      g.cashflows[i] += b;
      const std::int32_t j = layer.lo + static_cast<std::int32_t>(x);
      const double cont = continuation(l, layer, x, next, v);
      const double e = node_e[x] * rate_discount;
      const double c = cont * e;
      // The cap is a constant: a capped or tied node passes nothing on.
      if (const auto& k = in.call_prices[i]; k && !(c < *k)) continue;
      const double sb = b * e;
      // The node's rate is j s + drift + spread, so one rate adjoint serves all three, with the
      // factor j for the spacing.
      const double x_rate = b * cont * e * -l.dt;
      sbar[i] += x_rate * j;
      abar[i] += x_rate;
      g.spread += x_rate;
      const std::int32_t base = layer.middle[x] - 1 - next.lo;
      std::array<double, 3> pbar{};
      for (int ch = first_child(l); ch <= last_child(l); ++ch) {
        pbar[ch] = sb * v[base + ch];
        vbar_next[base + ch] += sb * layer.probabilities[x][ch];
      }
      push_probability_adjoint(l, i, x, pbar, sbar, g.variances);
    }
    vbar = std::move(vbar_next);
  }
  // What reaches the last layer is the partial to its cash flow, which each reachable node
  // received once.
  for (std::size_t x = 0; x < vbar.size(); ++x) {
    if (l.layers[n].reachable[x]) g.cashflows[n] += vbar[x];
  }

  // Reverse of the drift fit, from the last step back.
  std::vector<double> qbar_next(l.layers[n].reachable.size(), 0.0);
  // The last layer's state prices feed no drift, so the adjoint starts at zero. Going backward, a
  // layer's adjoint is complete before the step that produced it is reversed.
  for (std::size_t i = n; i-- > 0;) {
    JV_CHECK(utils::poll_cancellation());
    const LatticeLayer& layer = l.layers[i];
    const LatticeLayer& next = l.layers[i + 1];
    const std::vector<double>& q = f.state_prices[i];
    node_discounts(layer, l.spacings[i], l.dt, node_e);
    const double drift_discount = std::exp(-f.drifts[i] * l.dt);
    std::vector<double> qbar(layer.reachable.size(), 0.0);
    for (std::size_t x = 0; x < qbar.size(); ++x) {
      if (!layer.reachable[x]) continue;
      const std::int32_t j = layer.lo + static_cast<std::int32_t>(x);
      const double d = node_e[x] * drift_discount;
      const std::int32_t base = layer.middle[x] - 1 - next.lo;
      double qb = 0.0;
      std::array<double, 3> pbar{};
      for (int ch = first_child(l); ch <= last_child(l); ++ch) {
        // Gathers the children's adjoints through the same probabilities that spread the state
        // price forward.
        qb += layer.probabilities[x][ch] * qbar_next[base + ch];
        pbar[ch] = qbar_next[base + ch] * q[x] * d;
      }
      qbar[x] += qb * d;
      const double x_rate = qb * q[x] * d * -l.dt;
      sbar[i] += x_rate * j;
      abar[i] += x_rate;
      push_probability_adjoint(l, i, x, pbar, sbar, g.variances);
    }
    // a_i = ln(A_i / P_i) / dt
    const double a_sum_bar = abar[i] / (f.sums[i] * l.dt);
    // Only after the node loop is abar[i] complete: it holds the roll-back's share plus that of
    // the later state prices, which this drift discounts.
    g.discount_factors[i] = -abar[i] / (in.discount_factors[i] * l.dt);
    for (std::size_t x = 0; x < qbar.size(); ++x) {
      if (!layer.reachable[x]) continue;
      const std::int32_t j = layer.lo + static_cast<std::int32_t>(x);
      // A_i is the sum of q times the node discount, so its adjoint reaches the state price
      // through the discount and the spacing through the discount's slope -j dt.
      qbar[x] += a_sum_bar * node_e[x];
      sbar[i] += a_sum_bar * q[x] * node_e[x] * -j * l.dt;
    }
    qbar_next = std::move(qbar);
  }

  // s_0 = sqrt(3 V_0), s_(i+1) = sqrt(3 V_i).
  if (!l.deterministic) {
    // ds/dV = 3 / (2 s): for V = 3, s = 3 and the slope is 0.5. The first variance collects two
    // terms, as it sets both s_0 and s_1. The deterministic lattice is left out because its
    // spacings are zero.
    g.variances[0] += sbar[0] * 1.5 / l.spacings[0];
    for (std::size_t i = 0; i < n; ++i) g.variances[i] += sbar[i + 1] * 1.5 / l.spacings[i + 1];
  }
  return std::pair{root, std::move(g)};
}

}  // namespace jorvane::pricers::fixedincome::detail
