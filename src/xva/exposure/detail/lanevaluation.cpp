// A block of paths valued lane by lane: each date's claims summed over the
// block's paths at once from the model's bonds, in the order and with the
// arithmetic of the path-by-path road, so that every total, exposure and
// figure is that road's. With sensitivities, each path's aggregators are
// recorded on the tape over its exposures alone; the exposures' adjoints
// then go back through the claims and the block's bonds by hand, and reach
// the tape as one statement of the block.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "ad/tape.hpp"
#include "math/lanes.hpp"
#include "utils/cancellation.hpp"
#include "utils/saturating.hpp"
#include "xva/exposure/detail/exposureplan.hpp"

namespace jorvane::xva::detail {

using ad::Dual;
using core::marketdatahandling::block_lanes;
using core::marketdatahandling::LaneRequest;
using core::marketdatahandling::PathBlock;
using utils::Result;

namespace {

using Tape = ad::Tape<ad::Fwd2>;
constexpr std::size_t kLanes = block_lanes;
constexpr std::uint32_t kNoBond = std::numeric_limits<std::uint32_t>::max();

// The claim's slope and constant.
std::pair<double, double> linear_form(const LaneClaim& c, const LaneRequest& r) {
  const double n = c.notional;
  switch (c.kind) {
    case LaneClaim::Kind::Fixed:
      return {0.0, c.amount * n};
    case LaneClaim::Kind::Floating:
      // ((ratio - 1) / accrual + spread) tau n.
      return {r.forward_start ? c.tau * n / r.accrual : 0.0, c.spread * c.tau * n};
    case LaneClaim::Kind::Compounded:
      // ((K (1 + F tau) - 1) / tau0 + spread) tau0 n = (K - 1 + spread tau0 + K tau F) n.
      return {r.forward_start ? c.factor * c.tau * n / r.accrual : 0.0, (c.factor - 1.0 + c.spread * c.tau0) * n};
  }
  return {0.0, 0.0};
}

}  // namespace

// The claims of one netting set paid on one date whose requests read the
// same bonds, summed into one formula on each lane: (a (start / end - 1) +
// b) × discount, without the ratio where they read no forward and without
// the discount where they have none. A claim's value is u × discount ×
// notional (its FX part is 1); with the forward F = (start / end - 1) /
// accrual, u × notional is linear in the ratio less one, and the claims of
// one date and bonds add up their slopes and constants.
struct LaneGroup {
  std::uint32_t set = 0;
  std::uint32_t live_dates = 0;
  std::uint32_t discount = kNoBond;
  std::uint32_t start = kNoBond;
  std::uint32_t end = kNoBond;
  double a = 0.0;
  double b = 0.0;
};

// The plan's claims in groups, those live longest first, so that the groups
// live on date i are the first `live[i]`. Claims that read a forward make
// the groups; the others join the first of their set, date and discount,
// where there is one. Each group adds its claims in plan order.
struct LaneGroupList {
  std::vector<LaneGroup> list;
  std::vector<std::size_t> live;

  // Where a claim's group goes before they are merged: ordered by its set,
  // date, bonds and the claim's place, packed in three words compared whole
  // (cheaper to sort than the groups); the last word's low half is the
  // group's place in the unmerged list, which follows the claims' order.
  struct Entry {
    std::uint64_t order[3];

    friend bool operator<(const Entry& x, const Entry& y) {
      if (x.order[0] != y.order[0]) return x.order[0] < y.order[0];
      if (x.order[1] != y.order[1]) return x.order[1] < y.order[1];
      return x.order[2] < y.order[2];
    }
    [[nodiscard]] std::size_t place() const { return static_cast<std::uint32_t>(order[2]); }
  };

  LaneGroupList() = default;
  LaneGroupList(const Plan& plan, const PathBlock& block, std::size_t n_dates) {
    std::vector<LaneGroup> unmerged;
    std::vector<Entry> entries;
    unmerged.reserve(plan.claims.size());
    entries.reserve(plan.claims.size());
    for (std::size_t c = 0; c < plan.claims.size(); ++c) {
      const PlannedClaim& claim = plan.claims[c];
      if (claim.live_dates == 0) continue;
      const LaneRequest& r = block.request(claim.request);
      const auto [a, b] = linear_form(plan.lanes[c], r);
      LaneGroup g{static_cast<std::uint32_t>(claim.netting_set),
                  claim.live_dates,
                  r.discount.value_or(kNoBond),
                  kNoBond,
                  kNoBond,
                  a,
                  b};
      if (a != 0.0) {
        g.start = *r.forward_start;
        g.end = r.forward_end;
      }
      const std::uint64_t place = unmerged.size();
      if (place > std::numeric_limits<std::uint32_t>::max()) utils::abandon("lane groups past 32 bits");
      entries.push_back({{std::uint64_t{g.set} << 32 | g.live_dates, std::uint64_t{g.discount} << 32 | g.start,
                          std::uint64_t{g.end} << 32 | place}});
      unmerged.push_back(g);
    }
    std::sort(entries.begin(), entries.end());
    const auto same_bonds = [](const LaneGroup& x, const LaneGroup& y) {
      return std::tie(x.set, x.live_dates, x.discount) == std::tie(y.set, y.live_dates, y.discount);
    };
    std::size_t first_of_discount = 0;
    for (const Entry& e : entries) {
      const LaneGroup& g = unmerged[e.place()];
      if (!list.empty() && same_bonds(list.back(), g) && list.back().start == g.start && list.back().end == g.end) {
        list.back().a += g.a;
        list.back().b += g.b;
        continue;
      }
      if (list.empty() || !same_bonds(list[first_of_discount], g)) {
        first_of_discount = list.size();
      } else if (g.start == kNoBond) {
        // Without a forward, after the groups of its discount that read one.
        list[first_of_discount].b += g.b;
        continue;
      }
      list.push_back(g);
    }
    std::ranges::stable_sort(list, std::greater{}, &LaneGroup::live_dates);
    live.assign(n_dates, 0);
    for (std::size_t i = 0; i < n_dates; ++i) {
      live[i] = static_cast<std::size_t>(
          std::ranges::partition_point(list, [&](const LaneGroup& g) { return g.live_dates > i; }) - list.begin());
    }
  }
};

namespace {

// total += (a (ratio - 1) + b) × discount on each lane, two at a time. The
// group's numbers are read once: the totals' stores could alias them.
void add_group(const LaneGroup& g, const PathBlock& block, double* total, std::size_t lanes) {
  using math::load2;
  using math::store2;
  const double a = g.a;
  const double b = g.b;
  const double* d = g.discount != kNoBond ? block.discount(g.discount) : nullptr;
  if (g.start == kNoBond) {
    for (std::size_t l = 0; l < lanes; l += 2) {
      const math::Lanes2 value = d == nullptr ? math::Lanes2{b, b} : b * load2(d + l);
      store2(total + l, load2(total + l) + value);
    }
    return;
  }
  const double* s = block.bond(g.start);
  const double* e = block.bond(g.end);
  if (d == nullptr) {
    for (std::size_t l = 0; l < lanes; l += 2) {
      store2(total + l, load2(total + l) + (a * (load2(s + l) / load2(e + l) - 1.0) + b));
    }
    return;
  }
  for (std::size_t l = 0; l < lanes; l += 2) {
    const math::Lanes2 value = (a * (load2(s + l) / load2(e + l) - 1.0) + b) * load2(d + l);
    store2(total + l, load2(total + l) + value);
  }
}

// The adjoint `bar` of the group's value carried to its bonds.
void reverse_group(const LaneGroup& g, PathBlock& block, const double* bar, std::size_t lanes) {
  using math::load2;
  using math::store2;
  const double* d = g.discount != kNoBond ? block.discount(g.discount) : nullptr;
  double* dbar = g.discount != kNoBond ? block.discount_adjoint(g.discount) : nullptr;
  if (g.start == kNoBond) {
    if (d == nullptr) return;
    for (std::size_t l = 0; l < lanes; l += 2) store2(dbar + l, load2(dbar + l) + load2(bar + l) * g.b);
    return;
  }
  const double* s = block.bond(g.start);
  const double* e = block.bond(g.end);
  double* sbar = block.bond_adjoint(g.start);
  double* ebar = block.bond_adjoint(g.end);
  for (std::size_t l = 0; l < lanes; l += 2) {
    // One division a lane: adjoints need no last bit of the ratio.
    const math::Lanes2 inverse = 1.0 / load2(e + l);
    const math::Lanes2 ratio = load2(s + l) * inverse;
    math::Lanes2 scaled = load2(bar + l);
    if (d != nullptr) {
      store2(dbar + l, load2(dbar + l) + scaled * (g.a * (ratio - 1.0) + g.b));
      scaled *= load2(d + l);
    }
    // d ratio / d start = 1 / end, d ratio / d end = -ratio / end.
    const math::Lanes2 rbar = scaled * g.a * inverse;
    store2(sbar + l, load2(sbar + l) + rbar);
    store2(ebar + l, load2(ebar + l) - rbar * ratio);
  }
}

// Whether the requests the claims read are answered from the same bonds
// in `block` as in `requests`.
bool read_alike(const Plan& plan, const PathBlock& block, const std::vector<LaneRequest>& requests) {
  for (std::size_t c = 0; c < plan.claims.size(); ++c) {
    const LaneRequest& a = block.request(plan.claims[c].request);
    const LaneRequest& b = requests[c];
    if (a.discount != b.discount || a.forward_start != b.forward_start || a.forward_end != b.forward_end ||
        a.accrual != b.accrual) {
      return false;
    }
  }
  return true;
}

}  // namespace

struct LaneGroups {
  std::once_flag made;
  LaneGroupList groups;
  std::vector<LaneRequest> requests;  // per claim, what its request read
};

std::shared_ptr<LaneGroups> no_lane_groups_yet() { return std::make_shared<LaneGroups>(); }

std::uint64_t lane_group_bytes(std::uint64_t claims) {
  // Per claim its sort entry, its group before and after the merge, and
  // what its request read.
  return utils::saturating_mul(claims, sizeof(LaneGroupList::Entry) + 2 * sizeof(LaneGroup) + sizeof(LaneRequest));
}

utils::JVError exposure_not_finite(const std::string& netting_set, time::Date date, std::size_t path) {
  return utils::JVError::evaluation(fmt::format("The exposure of netting set '{}' at {} on path {} is not finite",
                                                netting_set, date.to_string(), path));
}

utils::JVError aggregate_not_finite(std::string_view aggregator, const std::string& netting_set, std::size_t path) {
  return utils::JVError::evaluation(
      fmt::format("The {} of netting set '{}' on path {} is not finite", aggregator, netting_set, path));
}

Result<bool> value_by_lanes(const ExposureInputs& in, const Plan& plan, PathBlock& block, BlockState& state,
                            std::size_t a, std::size_t b) {
  const std::size_t n = b - a;
  const std::size_t n_sets = plan.names.size();
  const std::size_t n_dates = in.dates.size();
  const std::span<const time::Date> dates = in.dates;
  const auto at = [&](std::size_t k, std::size_t i) { return (k * n_dates + i) * kLanes; };

  JV_CHECK(utils::poll_cancellation());
  if (!block.draw(a, n)) return false;
  const std::size_t lanes = block.lanes();
  // The first block's groups serve every block whose bonds are numbered
  // alike; a block whose are not makes its own.
  LaneGroups& shared = *plan.lane_groups;
  std::call_once(shared.made, [&] {
    shared.groups = LaneGroupList(plan, block, n_dates);
    shared.requests.reserve(plan.claims.size());
    for (const PlannedClaim& claim : plan.claims) {
      shared.requests.push_back(block.request(claim.request));
    }
  });
  std::optional<LaneGroupList> own;
  if (!read_alike(plan, block, shared.requests)) own.emplace(plan, block, n_dates);
  const LaneGroupList& groups = own ? *own : shared.groups;
  std::vector<double> totals(n_sets * n_dates * kLanes, 0.0);
  std::vector<double> numeraires(n_dates * kLanes, 0.0);
  // Each margined set's remuneration discount from each date to the next.
  const std::size_t n_margined = plan.margined.size();
  std::vector<double> remunerations(n_margined * n_dates * kLanes, 1.0);
  const auto remuneration_of = [&](std::size_t m, std::size_t i) -> std::optional<std::uint32_t> {
    const std::vector<std::size_t>& requests = plan.margined[m]->remuneration_request_indices;
    if (i >= requests.size()) return std::nullopt;
    return block.request(static_cast<std::uint32_t>(requests[i])).discount;
  };
  for (std::size_t i = 0; i < n_dates; ++i) {
    JV_CHECK(utils::poll_cancellation());
    if (!block.answer(i)) return false;
    std::copy_n(block.numeraire(), lanes, &numeraires[i * kLanes]);
    for (std::size_t g = 0; g < groups.live[i]; ++g) {
      const LaneGroup& group = groups.list[g];
      add_group(group, block, &totals[at(group.set, i)], lanes);
    }
    for (std::size_t k = 0; k < n_sets; ++k) {
      if (!math::finite_lanes(&totals[at(k, i)], n)) return false;
    }
    for (std::size_t m = 0; m < n_margined; ++m) {
      if (i + 1 >= n_dates || i >= plan.margined[m]->remuneration_request_indices.size()) continue;
      // Without a discount part the road path by path names what is missing.
      const auto bond = remuneration_of(m, i);
      if (!bond) return false;
      std::copy_n(block.discount(*bond), lanes, &remunerations[(m * n_dates + i) * kLanes]);
    }
  }

  // Path by path, in the road's order: each netting set's row, margin,
  // exposures, discounted profiles and aggregators. With sensitivities the
  // numbers the lanes gave are tape inputs of their own: the values, the
  // deflators and the remuneration discounts, whose adjoints the sweep of
  // the aggregators gives and the lanes carry back.
  const bool sensitivities = in.sensitivities;
  const bool taping = sensitivities && state.aggregated;
  const auto input = [&](double x) { return taping ? Dual(x) : Dual::constant(x); };
  std::vector<double> bars(taping ? totals.size() : 0, 0.0);
  std::vector<double> numeraire_bars(taping ? numeraires.size() : 0, 0.0);
  std::vector<double> remuneration_bars(taping ? remunerations.size() : 0, 0.0);
  std::vector<Dual> deflators(n_dates, Dual::constant(1.0));
  std::vector<std::vector<Dual>> values(n_sets);
  bool any_on_duals = false;
  for (std::size_t k = 0; k < n_sets; ++k) any_on_duals |= !plain_path_figures(in, plan, k);
  std::vector<double> plain_deflators(n_dates, 1.0);
  std::vector<double> plain_values(n_dates, 0.0);
  // What margin reads of each date's row: the remuneration discounts at
  // their places in the evaluation's own part.
  core::marketdatahandling::PathResponses kept(n_margined > 0 ? n_dates : 0);
  std::vector<std::size_t> set_of_margin(n_margined, 0);
  for (std::size_t m = 0, k = 0; k < n_sets; ++k) {
    if (plan.margins[k] != nullptr && plan.margins[k]->csa.variation_margin) set_of_margin[m++] = k;
  }
  for (std::size_t l = 0; l < n; ++l) {
    // A path's margin, aggregators and sweep grow with its sets and dates.
    JV_CHECK(utils::poll_cancellation());
    const std::size_t p = a + l;
    if (sensitivities) Tape::rewind_to_mark_fwd();
    // N(0) / N(t) of each date on this path.
    if (in.numeraire_request) {
      for (std::size_t i = 1; i < n_dates; ++i) plain_deflators[i] = numeraires[l] / numeraires[i * kLanes + l];
      if (any_on_duals) {
        for (std::size_t i = 1; i < n_dates; ++i) deflators[i] = input(plain_deflators[i]);
      }
    }
    for (std::size_t m = 0; m < n_margined; ++m) {
      const VariationMarginSimulation& margin = *plan.margins[set_of_margin[m]];
      const bool taped = !state.bundles[set_of_margin[m]].empty();
      for (std::size_t i = 0; i + 1 < n_dates && i < margin.remuneration_request_indices.size(); ++i) {
        auto& answers = kept[i];
        const std::size_t place = margin.remuneration_request_indices[i];
        if (answers.size() <= place) answers.resize(place + 1);
        const double discount = remunerations[(m * n_dates + i) * kLanes + l];
        answers[place].discount = taped ? input(discount) : Dual::constant(discount);
      }
    }
    std::optional<Dual> total;
    const std::span<const Dual> deflated = in.numeraire_request ? std::span<const Dual>(deflators) : std::span<Dual>();
    for (std::size_t k = 0; k < n_sets; ++k) {
      if (plain_path_figures(in, plan, k)) {
        for (std::size_t i = 0; i < n_dates; ++i) plain_values[i] = totals[at(k, i) + l];
        const std::span<const double> d = in.numeraire_request ? std::span<const double>(plain_deflators)
                                                               : std::span<const double>();
        JV_CHECK(add_plain_path_figures(in, plan, state, k, p, plain_values, d));
        continue;
      }
      const bool taped = !state.bundles[k].empty();
      std::vector<Dual>& v = values[k];
      v.resize(n_dates);
      for (std::size_t i = 0; i < n_dates; ++i) {
        const double x = totals[at(k, i) + l];
        v[i] = taped ? input(x) : Dual::constant(x);
      }
      JV_CHECK(add_path_figures(in, plan, state, k, p, v, kept, deflated, total));
    }
    if (!taping || !total || !total->has_node()) continue;
    JV_CHECK(total->backward_to_mark());
    const auto adjoint = [](const Dual& x) -> Result<double> {
      if (!x.has_node()) return 0.0;
      return ad::plain_value(JV_TRY(x.adjoint()));
    };
    for (std::size_t k = 0; k < n_sets; ++k) {
      for (std::size_t i = 0; i < values[k].size(); ++i) bars[at(k, i) + l] = JV_TRY(adjoint(values[k][i]));
    }
    // d = N(0) / N(t).
    for (std::size_t i = 1; i < n_dates && in.numeraire_request; ++i) {
      const double bar = JV_TRY(adjoint(deflators[i]));
      if (bar == 0.0) continue;
      const double nt = numeraires[i * kLanes + l];
      numeraire_bars[i * kLanes + l] -= bar * numeraires[l] / (nt * nt);
      numeraire_bars[l] += bar / nt;
    }
    for (std::size_t m = 0; m < n_margined; ++m) {
      const VariationMarginSimulation& margin = *plan.margins[set_of_margin[m]];
      for (std::size_t i = 0; i + 1 < n_dates && i < margin.remuneration_request_indices.size(); ++i) {
        const auto& discount = kept[i][margin.remuneration_request_indices[i]].discount;
        remuneration_bars[(m * n_dates + i) * kLanes + l] = JV_TRY(adjoint(*discount));
      }
    }
  }
  if (!sensitivities) return true;
  Tape::rewind_to_mark_fwd();
  if (!taping) return true;

  // The adjoints back through each date's claims and bonds.
  for (std::size_t i = n_dates; i-- > 0;) {
    JV_CHECK(utils::poll_cancellation());
    if (!block.answer(i)) utils::abandon("XVA lanes: a date answered once fails when answered again");
    double* nbar = block.numeraire_adjoint();
    for (std::size_t l = 0; l < lanes; ++l) nbar[l] += numeraire_bars[i * kLanes + l];
    for (std::size_t g = 0; g < groups.live[i]; ++g) {
      const LaneGroup& group = groups.list[g];
      if (state.bundles[group.set].empty()) continue;
      reverse_group(group, block, &bars[at(group.set, i)], lanes);
    }
    for (std::size_t m = 0; m < n_margined; ++m) {
      if (i + 1 >= n_dates || i >= plan.margined[m]->remuneration_request_indices.size()) continue;
      double* dbar = block.discount_adjoint(*remuneration_of(m, i));
      const double* bar = &remuneration_bars[(m * n_dates + i) * kLanes];
      for (std::size_t l = 0; l < lanes; ++l) dbar[l] += bar[l];
    }
    JV_CHECK(block.reverse(i));
  }
  JV_CHECK(block.sweep());
  return true;
}

}  // namespace jorvane::xva::detail
