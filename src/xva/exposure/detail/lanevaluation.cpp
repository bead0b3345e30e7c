// A block of paths valued lane by lane: each date's claims summed over the
// block's paths at once from the model's bonds, in the order of the
// path-by-path road; a group adds its claims' slopes before it reads the
// bonds, so every total, exposure and figure is that road's to 1e-13 of the
// notional. With sensitivities, each path's aggregators are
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
// A block's paths fill its lanes, never more.
static_assert(xva_block_paths <= block_lanes);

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
  utils::abandon("XVA lanes: a lane claim of no known kind");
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
  struct Forward {
    std::uint32_t start;
    std::uint32_t end;
    friend bool operator==(const Forward&, const Forward&) = default;
  };
  std::uint32_t set = 0;
  std::uint32_t live_dates = 0;
  std::optional<std::uint32_t> discount;
  std::optional<Forward> forward;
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
  // date, bonds (a bond it lacks after every bond) and the claim's place,
  // packed in three words compared whole (cheaper to sort than the groups);
  // the last word's low half is the group's place in the unmerged list,
  // which follows the claims' order.
  struct Entry {
    std::uint64_t order[3];

    friend bool operator<(const Entry& x, const Entry& y) {
      if (x.order[0] != y.order[0]) return x.order[0] < y.order[0];
      if (x.order[1] != y.order[1]) return x.order[1] < y.order[1];
      return x.order[2] < y.order[2];
    }
    [[nodiscard]] std::size_t place() const { return static_cast<std::uint32_t>(order[2]); }

    static std::uint64_t slot(std::optional<std::uint32_t> bond) {
      return bond.value_or(std::numeric_limits<std::uint32_t>::max());
    }
    static Entry of(const LaneGroup& g, std::uint64_t place) {
      const auto start = g.forward ? std::optional(g.forward->start) : std::nullopt;
      const auto end = g.forward ? std::optional(g.forward->end) : std::nullopt;
      return {{std::uint64_t{g.set} << 32 | g.live_dates, slot(g.discount) << 32 | slot(start),
               slot(end) << 32 | place}};
    }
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
      LaneGroup g{static_cast<std::uint32_t>(claim.netting_set), claim.live_dates, r.discount, std::nullopt, a, b};
      if (a != 0.0) g.forward = LaneGroup::Forward{*r.forward_start, r.forward_end};
      const std::uint64_t place = unmerged.size();
      if (place > std::numeric_limits<std::uint32_t>::max()) utils::abandon("lane groups past 32 bits");
      entries.push_back(Entry::of(g, place));
      unmerged.push_back(g);
    }
    std::sort(entries.begin(), entries.end());
    const auto same_bonds = [](const LaneGroup& x, const LaneGroup& y) {
      return std::tie(x.set, x.live_dates, x.discount) == std::tie(y.set, y.live_dates, y.discount);
    };
    std::size_t first_of_discount = 0;
    for (const Entry& e : entries) {
      const LaneGroup& g = unmerged[e.place()];
      if (!list.empty() && same_bonds(list.back(), g) && list.back().forward == g.forward) {
        list.back().a += g.a;
        list.back().b += g.b;
        continue;
      }
      if (list.empty() || !same_bonds(list[first_of_discount], g)) {
        first_of_discount = list.size();
      } else if (!g.forward) {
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
  const double* d = g.discount ? block.discount(*g.discount) : nullptr;
  if (!g.forward) {
    for (std::size_t l = 0; l < lanes; l += 2) {
      const math::Lanes2 value = d == nullptr ? math::Lanes2{b, b} : b * load2(d + l);
      store2(total + l, load2(total + l) + value);
    }
    return;
  }
  const double* s = block.bond(g.forward->start);
  const double* e = block.bond(g.forward->end);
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
  const double* d = g.discount ? block.discount(*g.discount) : nullptr;
  double* dbar = g.discount ? block.discount_adjoint(*g.discount) : nullptr;
  if (!g.forward) {
    if (d == nullptr) return;
    for (std::size_t l = 0; l < lanes; l += 2) store2(dbar + l, load2(dbar + l) + load2(bar + l) * g.b);
    return;
  }
  const double* s = block.bond(g.forward->start);
  const double* e = block.bond(g.forward->end);
  double* sbar = block.bond_adjoint(g.forward->start);
  double* ebar = block.bond_adjoint(g.forward->end);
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

namespace {

// The groups of a drawn block: the first block's serve every block whose
// bonds are numbered alike; a block whose are not makes its own in `own`.
const LaneGroupList& groups_of(const Plan& plan, const PathBlock& block, std::size_t n_dates,
                               std::optional<LaneGroupList>& own) {
  LaneGroups& shared = *plan.lane_groups;
  std::call_once(shared.made, [&] {
    shared.groups = LaneGroupList(plan, block, n_dates);
    shared.requests.reserve(plan.claims.size());
    for (const PlannedClaim& claim : plan.claims) shared.requests.push_back(block.request(claim.request));
  });
  if (read_alike(plan, block, shared.requests)) return shared.groups;
  return own.emplace(plan, block, n_dates);
}

// A drawn block's lanes, date by date and then path by path: each netting
// set's claims summed on every date, the numeraires and each margined set's
// remuneration discounts; from them each path's figures, in the path road's
// order and arithmetic; with sensitivities, the adjoints the paths' sweeps
// give to those numbers, carried back through the claims to the block's
// bonds.
class LaneBlock {
 public:
  LaneBlock(const ExposureInputs& in, const Plan& plan, PathBlock& block, BlockState& state,
            const LaneGroupList& groups, std::size_t first, std::size_t n)
      : in_(in),
        plan_(plan),
        block_(block),
        state_(state),
        groups_(groups),
        first_(first),
        n_(n),
        n_sets_(plan.names.size()),
        n_dates_(in.dates.size()),
        n_margined_(plan.margined.size()),
        taping_(in.sensitivities && state.aggregated),
        totals_(n_sets_ * n_dates_ * kLanes, 0.0),
        numeraires_(n_dates_ * kLanes, 0.0),
        remunerations_(n_margined_ * n_dates_ * kLanes, 1.0),
        bars_(taping_ ? totals_.size() : 0, 0.0),
        numeraire_bars_(taping_ ? numeraires_.size() : 0, 0.0),
        remuneration_bars_(taping_ ? remunerations_.size() : 0, 0.0),
        deflators_(n_dates_, Dual::constant(1.0)),
        values_(n_sets_),
        plain_deflators_(n_dates_, 1.0),
        plain_values_(n_dates_, 0.0),
        kept_(n_margined_ > 0 ? n_dates_ : 0),
        set_of_margin_(n_margined_, 0) {
    for (std::size_t k = 0; k < n_sets_; ++k) any_on_duals_ |= !plain_path_figures(in, plan, k);
    for (std::size_t m = 0, k = 0; k < n_sets_; ++k) {
      if (plan.margins[k] != nullptr && plan.margins[k]->csa.variation_margin) set_of_margin_[m++] = k;
    }
  }

  [[nodiscard]] bool taping() const { return taping_; }

  // Each date answered and its claims summed per set; false where a number
  // of the block is not finite.
  Result<bool> sum_dates() {
    const std::size_t lanes = block_.lanes();
    for (std::size_t i = 0; i < n_dates_; ++i) {
      JV_CHECK(utils::poll_cancellation());
      if (!block_.answer(i)) return false;
      std::copy_n(block_.numeraire(), lanes, &numeraires_[i * kLanes]);
      for (std::size_t g = 0; g < groups_.live[i]; ++g) {
        const LaneGroup& group = groups_.list[g];
        add_group(group, block_, &totals_[at(group.set, i)], lanes);
      }
      for (std::size_t k = 0; k < n_sets_; ++k) {
        if (!math::finite_lanes(&totals_[at(k, i)], n_)) return false;
      }
      for (std::size_t m = 0; m < n_margined_; ++m) {
        if (!remunerated(m, i)) continue;
        // Without a discount part the road path by path names what is missing.
        const auto bond = remuneration_of(m, i);
        if (!bond) return false;
        std::copy_n(block_.discount(*bond), lanes, &remunerations_[(m * n_dates_ + i) * kLanes]);
      }
    }
    return true;
  }

  // Path l's figures in the road's order: each netting set's row, margin,
  // exposures, discounted profiles and aggregators. With sensitivities the
  // numbers the lanes gave are tape inputs of their own: the values, the
  // deflators and the remuneration discounts, whose adjoints the sweep of
  // the aggregators gives.
  Result<void> path_figures(std::size_t l) {
    // A path's margin, aggregators and sweep grow with its sets and dates.
    JV_CHECK(utils::poll_cancellation());
    const std::size_t p = first_ + l;
    if (in_.sensitivities) Tape::rewind_to_mark_fwd();
    // N(0) / N(t) of each date on this path.
    if (in_.numeraire_request) {
      for (std::size_t i = 1; i < n_dates_; ++i) plain_deflators_[i] = numeraires_[l] / numeraires_[i * kLanes + l];
      if (any_on_duals_) {
        for (std::size_t i = 1; i < n_dates_; ++i) deflators_[i] = input(plain_deflators_[i]);
      }
    }
    keep_remunerations(l);
    std::optional<Dual> total;
    const std::span<const Dual> deflated =
        in_.numeraire_request ? std::span<const Dual>(deflators_) : std::span<const Dual>();
    for (std::size_t k = 0; k < n_sets_; ++k) {
      if (plain_path_figures(in_, plan_, k)) {
        for (std::size_t i = 0; i < n_dates_; ++i) plain_values_[i] = totals_[at(k, i) + l];
        const std::span<const double> d =
            in_.numeraire_request ? std::span<const double>(plain_deflators_) : std::span<const double>();
        JV_CHECK(add_plain_path_figures(in_, plan_, state_, k, p, plain_values_, d));
        continue;
      }
      const bool taped = !state_.bundles[k].empty();
      std::vector<Dual>& v = values_[k];
      v.resize(n_dates_);
      for (std::size_t i = 0; i < n_dates_; ++i) {
        const double x = totals_[at(k, i) + l];
        v[i] = taped ? input(x) : Dual::constant(x);
      }
      JV_CHECK(add_path_figures(in_, plan_, state_, k, p, v, kept_, deflated, total));
    }
    if (!taping_ || !total || !total->has_node()) return {};
    return path_adjoints(l, *total);
  }

  // The adjoints back through each date's claims and bonds, in reverse, and
  // the block's own sweep.
  Result<void> reverse() {
    const std::size_t lanes = block_.lanes();
    for (std::size_t i = n_dates_; i-- > 0;) {
      JV_CHECK(utils::poll_cancellation());
      if (!block_.answer(i)) utils::abandon("XVA lanes: a date answered once fails when answered again");
      double* nbar = block_.numeraire_adjoint();
      for (std::size_t l = 0; l < lanes; ++l) nbar[l] += numeraire_bars_[i * kLanes + l];
      for (std::size_t g = 0; g < groups_.live[i]; ++g) {
        const LaneGroup& group = groups_.list[g];
        if (state_.bundles[group.set].empty()) continue;
        reverse_group(group, block_, &bars_[at(group.set, i)], lanes);
      }
      for (std::size_t m = 0; m < n_margined_; ++m) {
        if (!remunerated(m, i)) continue;
        double* dbar = block_.discount_adjoint(*remuneration_of(m, i));
        const double* bar = &remuneration_bars_[(m * n_dates_ + i) * kLanes];
        for (std::size_t l = 0; l < lanes; ++l) dbar[l] += bar[l];
      }
      JV_CHECK(block_.reverse(i));
    }
    return block_.sweep();
  }

 private:
  [[nodiscard]] std::size_t at(std::size_t k, std::size_t i) const { return (k * n_dates_ + i) * kLanes; }
  [[nodiscard]] Dual input(double x) const { return taping_ ? Dual(x) : Dual::constant(x); }

  // Whether margined set m grows its balance from date i to the next.
  [[nodiscard]] bool remunerated(std::size_t m, std::size_t i) const {
    return i + 1 < n_dates_ && i < plan_.margined[m]->remuneration_request_indices.size();
  }
  [[nodiscard]] std::optional<std::uint32_t> remuneration_of(std::size_t m, std::size_t i) const {
    const std::vector<std::size_t>& requests = plan_.margined[m]->remuneration_request_indices;
    if (i >= requests.size()) return std::nullopt;
    return block_.request(static_cast<std::uint32_t>(requests[i])).discount;
  }

  // What margin reads of each date's row on path l: the remuneration
  // discounts at their places in the evaluation's own part.
  void keep_remunerations(std::size_t l) {
    for (std::size_t m = 0; m < n_margined_; ++m) {
      const VariationMarginSimulation& margin = *plan_.margins[set_of_margin_[m]];
      const bool taped = !state_.bundles[set_of_margin_[m]].empty();
      for (std::size_t i = 0; i + 1 < n_dates_ && i < margin.remuneration_request_indices.size(); ++i) {
        auto& answers = kept_[i];
        const std::size_t place = margin.remuneration_request_indices[i];
        if (answers.size() <= place) answers.resize(place + 1);
        const double discount = remunerations_[(m * n_dates_ + i) * kLanes + l];
        answers[place].discount = taped ? input(discount) : Dual::constant(discount);
      }
    }
  }

  // Path l's sweep from its total, its adjoints kept for the lanes.
  Result<void> path_adjoints(std::size_t l, Dual& total) {
    JV_CHECK(total.backward_to_mark());
    const auto adjoint = [](const Dual& x) -> Result<double> {
      if (!x.has_node()) return 0.0;
      return ad::plain_value(JV_TRY(x.adjoint()));
    };
    for (std::size_t k = 0; k < n_sets_; ++k) {
      for (std::size_t i = 0; i < values_[k].size(); ++i) bars_[at(k, i) + l] = JV_TRY(adjoint(values_[k][i]));
    }
    // d = N(0) / N(t).
    for (std::size_t i = 1; i < n_dates_ && in_.numeraire_request; ++i) {
      const double bar = JV_TRY(adjoint(deflators_[i]));
      if (bar == 0.0) continue;
      const double nt = numeraires_[i * kLanes + l];
      numeraire_bars_[i * kLanes + l] -= bar * numeraires_[l] / (nt * nt);
      numeraire_bars_[l] += bar / nt;
    }
    for (std::size_t m = 0; m < n_margined_; ++m) {
      const VariationMarginSimulation& margin = *plan_.margins[set_of_margin_[m]];
      for (std::size_t i = 0; i + 1 < n_dates_ && i < margin.remuneration_request_indices.size(); ++i) {
        const auto& discount = kept_[i][margin.remuneration_request_indices[i]].discount;
        remuneration_bars_[(m * n_dates_ + i) * kLanes + l] = JV_TRY(adjoint(*discount));
      }
    }
    return {};
  }

  const ExposureInputs& in_;
  const Plan& plan_;
  PathBlock& block_;
  BlockState& state_;
  const LaneGroupList& groups_;
  std::size_t first_;
  std::size_t n_;
  std::size_t n_sets_;
  std::size_t n_dates_;
  std::size_t n_margined_;
  bool taping_;
  bool any_on_duals_ = false;
  // Per set and date, or per date, a lane each.
  std::vector<double> totals_;
  std::vector<double> numeraires_;
  std::vector<double> remunerations_;  // each margined set's to the next date
  std::vector<double> bars_;
  std::vector<double> numeraire_bars_;
  std::vector<double> remuneration_bars_;
  // A path's numbers, reused from path to path.
  std::vector<Dual> deflators_;
  std::vector<std::vector<Dual>> values_;
  std::vector<double> plain_deflators_;
  std::vector<double> plain_values_;
  core::marketdatahandling::PathResponses kept_;
  std::vector<std::size_t> set_of_margin_;
};

}  // namespace

Result<bool> value_by_lanes(const ExposureInputs& in, const Plan& plan, PathBlock& block, BlockState& state,
                            std::size_t a, std::size_t b) {
  const std::size_t n = b - a;
  JV_CHECK(utils::poll_cancellation());
  if (!block.draw(a, n)) return false;
  std::optional<LaneGroupList> own;
  LaneBlock lanes(in, plan, block, state, groups_of(plan, block, in.dates.size(), own), a, n);
  if (!JV_TRY(lanes.sum_dates())) return false;
  for (std::size_t l = 0; l < n; ++l) JV_CHECK(lanes.path_figures(l));
  if (!in.sensitivities) return true;
  Tape::rewind_to_mark_fwd();
  if (!lanes.taping()) return true;
  JV_CHECK(lanes.reverse());
  return true;
}

}  // namespace jorvane::xva::detail
