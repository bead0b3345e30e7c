// A block of paths valued lane by lane: each date's claims summed over the
// block's paths at once from the model's lane numbers (its bonds, numeraire
// and FX rates), in the order of the path-by-path road; a group adds its
// claims' slopes before it reads the bonds, so every total, exposure and
// figure is that road's to 1e-13 of the notional. With sensitivities, each
// path's margin and aggregators are recorded on the thread's tape over its
// exposures alone; the exposures' adjoints then go back through the block's
// lane tape, a date at a time, and reach the thread's tape as one statement
// of the block. A claim without a lane formula (a payoff or a script) is
// valued on each path as the path road values it, and its values are added
// to the lanes' before the path's margin.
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
#include "math/lanenumber.hpp"
#include "math/lanes.hpp"
#include "utils/budget.hpp"
#include "utils/cancellation.hpp"
#include "utils/saturating.hpp"
#include "xva/exposure/detail/exposureplan.hpp"

namespace jorvane::xva::detail {

using ad::Dual;
using core::marketdatahandling::block_lanes;
using core::marketdatahandling::LaneRequest;
using core::marketdatahandling::PathBlock;
using core::marketdatahandling::PathByPath;
using math::Lane;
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
// same bonds and FX rate, summed into one formula on each lane: (a (start /
// end - 1) + b) × discount × fx, without the ratio where they read no
// forward, without the discount where they have none and without the FX
// rate where it is 1. A claim's value is u × discount × fx × notional; with
// the forward F = (start / end - 1) / accrual, u × notional is linear in the
// ratio less one, and the claims of one date and numbers add up their
// slopes and constants.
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
  std::optional<std::uint32_t> fx_base;
  std::optional<std::uint32_t> fx_quote;
  double a = 0.0;
  double b = 0.0;

  [[nodiscard]] LaneRequest fx() const {
    LaneRequest r;
    r.fx_base = fx_base;
    r.fx_quote = fx_quote;
    return r;
  }
};

// The plan's claims in groups, those live longest first, so that the groups
// live on date i are the first `live[i]`. Claims that read a forward make
// the groups; the others join the first of their set, date, FX rate and
// discount, where there is one. Each group adds its claims in plan order.
struct LaneGroupList {
  std::vector<LaneGroup> list;
  std::vector<std::size_t> live;

  // Where a claim's group goes before they are merged: ordered by its set,
  // date, FX rate, bonds (a number it lacks after every other) and the
  // claim's place, packed in four words compared whole (cheaper to sort
  // than the groups); the last word's low half is the group's place in the
  // unmerged list, which follows the claims' order.
  struct Entry {
    std::uint64_t order[4];

    friend bool operator<(const Entry& x, const Entry& y) {
      for (std::size_t w = 0; w < 4; ++w) {
        if (x.order[w] != y.order[w]) return x.order[w] < y.order[w];
      }
      return false;
    }
    [[nodiscard]] std::size_t place() const { return static_cast<std::uint32_t>(order[3]); }

    static std::uint64_t slot(std::optional<std::uint32_t> at) {
      return at.value_or(std::numeric_limits<std::uint32_t>::max());
    }
    static Entry of(const LaneGroup& g, std::uint64_t place) {
      const auto start = g.forward ? std::optional(g.forward->start) : std::nullopt;
      const auto end = g.forward ? std::optional(g.forward->end) : std::nullopt;
      return {{std::uint64_t{g.set} << 32 | g.live_dates, slot(g.fx_base) << 32 | slot(g.fx_quote),
               slot(g.discount) << 32 | slot(start), slot(end) << 32 | place}};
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
      if (claim.live_dates == 0 || !plan.lanes[c]) continue;
      const LaneRequest& r = block.request(claim.request);
      const auto [a, b] = linear_form(*plan.lanes[c], r);
      LaneGroup g{static_cast<std::uint32_t>(claim.netting_set), claim.live_dates, r.discount, std::nullopt,
                  r.fx_base, r.fx_quote, a, b};
      if (a != 0.0) g.forward = LaneGroup::Forward{*r.forward_start, r.forward_end};
      const std::uint64_t place = unmerged.size();
      if (place > std::numeric_limits<std::uint32_t>::max()) utils::abandon("lane groups past 32 bits");
      entries.push_back(Entry::of(g, place));
      unmerged.push_back(g);
    }
    std::sort(entries.begin(), entries.end());
    const auto same_numbers = [](const LaneGroup& x, const LaneGroup& y) {
      return std::tie(x.set, x.live_dates, x.fx_base, x.fx_quote, x.discount) ==
             std::tie(y.set, y.live_dates, y.fx_base, y.fx_quote, y.discount);
    };
    std::size_t first_of_discount = 0;
    for (const Entry& e : entries) {
      const LaneGroup& g = unmerged[e.place()];
      if (!list.empty() && same_numbers(list.back(), g) && list.back().forward == g.forward) {
        list.back().a += g.a;
        list.back().b += g.b;
        continue;
      }
      if (list.empty() || !same_numbers(list[first_of_discount], g)) {
        first_of_discount = list.size();
      } else if (!g.forward) {
        // Without a forward, after the groups of its numbers that read one.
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

// Whether the requests the claims read are answered from the same bonds
// in `block` as in `requests`.
bool read_alike(const Plan& plan, const PathBlock& block, const std::vector<LaneRequest>& requests) {
  for (std::size_t c = 0; c < plan.claims.size(); ++c) {
    const LaneRequest& a = block.request(plan.claims[c].request);
    const LaneRequest& b = requests[c];
    if (a.discount != b.discount || a.forward_start != b.forward_start || a.forward_end != b.forward_end ||
        a.accrual != b.accrual || a.fx_base != b.fx_base || a.fx_quote != b.fx_quote) {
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

// The claims without a lane formula, valued path by path in the run's
// number type; both null where every claim is on the lanes.
struct OffLanes {
  PathValuer<Dual>* taped = nullptr;
  PathValuer<double>* plain = nullptr;
};

// A drawn block's lanes, date by date and then path by path: each netting
// set's claims summed on every date, the numeraires' ratios that deflate
// the exposures, and each margined set's remuneration discounts and
// collateral FX rates; from them each path's figures, in the path road's
// order and arithmetic; with sensitivities, the adjoints the paths' sweeps
// give to those numbers, carried back by the lane tape date by date.
class LaneBlock {
 public:
  LaneBlock(const ExposureInputs& in, const Plan& plan, PathBlock& block, BlockState& state,
            const LaneGroupList& groups, OffLanes off_lanes, std::size_t first, std::size_t n)
      : in_(in),
        plan_(plan),
        block_(block),
        off_lanes_(off_lanes),
        tape_(block.tape()),
        state_(state),
        groups_(groups),
        first_(first),
        n_(n),
        n_sets_(plan.names.size()),
        n_dates_(in.dates.size()),
        n_margined_(plan.margined.size()),
        taping_(in.sensitivities && state.aggregated),
        totals_(n_sets_ * n_dates_ * kLanes, 0.0),
        deflations_(n_dates_ * kLanes, 1.0),
        remunerations_(n_margined_ * n_dates_ * kLanes, 1.0),
        conversions_(n_margined_ * n_dates_ * kLanes, 1.0),
        bars_(taping_ ? totals_.size() : 0, 0.0),
        deflation_bars_(taping_ ? deflations_.size() : 0, 0.0),
        remuneration_bars_(taping_ ? remunerations_.size() : 0, 0.0),
        conversion_bars_(taping_ ? conversions_.size() : 0, 0.0),
        numeraire_today_(kLanes, 0.0),
        deflators_(n_dates_, Dual::constant(1.0)),
        values_(n_sets_),
        lane_values_(n_sets_),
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

  // Each date's values, its claims summed per set and its numbers kept for
  // the paths' figures, recorded on the tape only for its reverse: a date's
  // stretch is worked out again then, cheaper than holding every date's
  // lanes. Where a date cannot be valued on the lanes, why.
  Result<std::optional<PathByPath>> sum_dates() {
    tape_.set_recording(false);
    for (std::size_t i = 0; i < n_dates_; ++i) {
      JV_CHECK(utils::poll_cancellation());
      const math::LaneTape::Mark mark = tape_.mark();
      Recorded date;
      if (const auto why = JV_TRY(record_date(i, date, false))) return why;
      tape_.rewind(mark);
    }
    return std::nullopt;
  }

  // Path l's figures in the road's order: each netting set's row, margin,
  // exposures, discounted profiles and aggregators. With sensitivities the
  // numbers the lanes gave are tape inputs of their own: the values, the
  // deflators, and the remuneration discounts and FX rates of margin, whose
  // adjoints the sweep of the aggregators gives. The claims without a lane
  // formula are valued on the path first, and added to the lanes' values.
  Result<void> path_figures(std::size_t l) {
    // A path's margin, aggregators and sweep grow with its sets and dates.
    JV_CHECK(utils::poll_cancellation());
    const std::size_t p = first_ + l;
    if (in_.sensitivities) Tape::rewind_to_mark_fwd();
    if (off_lanes_.taped != nullptr) JV_CHECK(off_lanes_.taped->value(p));
    if (off_lanes_.plain != nullptr) JV_CHECK(off_lanes_.plain->value(p));
    // N(0) / N(t) of each date on this path.
    if (in_.numeraire_request) {
      for (std::size_t i = 1; i < n_dates_; ++i) plain_deflators_[i] = deflations_[i * kLanes + l];
      if (any_on_duals_) {
        for (std::size_t i = 1; i < n_dates_; ++i) deflators_[i] = input(plain_deflators_[i]);
      }
    }
    keep_margin_numbers(l);
    std::optional<Dual> total;
    const std::span<const Dual> deflated =
        in_.numeraire_request ? std::span<const Dual>(deflators_) : std::span<const Dual>();
    for (std::size_t k = 0; k < n_sets_; ++k) {
      if (plain_path_figures(in_, plan_, k)) {
        for (std::size_t i = 0; i < n_dates_; ++i) plain_values_[i] = totals_[at(k, i) + l];
        if (off_lanes_.plain != nullptr) {
          for (std::size_t i = 0; i < n_dates_; ++i) plain_values_[i] += off_lanes_.plain->totals[k][i];
        }
        const std::span<const double> d =
            in_.numeraire_request ? std::span<const double>(plain_deflators_) : std::span<const double>();
        JV_CHECK(add_plain_path_figures(in_, plan_, state_, k, p, plain_values_, {}, d));
        continue;
      }
      const bool taped = !state_.bundles[k].empty();
      std::vector<Dual>& v = values_[k];
      std::vector<Dual>& lanes = lane_values_[k];
      v.resize(n_dates_);
      lanes.resize(n_dates_);
      for (std::size_t i = 0; i < n_dates_; ++i) {
        const double x = totals_[at(k, i) + l];
        // Made once and stored twice: a copy read back from lanes[i] waits
        // on the stores just made there.
        const Dual lane = taped ? input(x) : Dual::constant(x);
        lanes[i] = lane;
        v[i] = lane;
        if (off_lanes_.taped != nullptr) v[i] = v[i] + off_lanes_.taped->totals[k][i];
        if (off_lanes_.plain != nullptr) v[i] = Dual::constant(x + off_lanes_.plain->totals[k][i]);
      }
      JV_CHECK(add_path_figures(in_, plan_, state_, k, p, v, kept_, deflated, total));
    }
    if (!taping_ || !total || !total->has_node()) return {};
    return path_adjoints(l, *total);
  }

  // The adjoints back through each date's lanes, last date first, then
  // through the block's own numbers, to the thread's tape.
  Result<void> reverse() {
    tape_.set_recording(true);
    // The dates' values were kept as they were summed: the stretches are
    // recorded again for their operations alone.
    tape_.set_replay(true);
    std::vector<double> today_bar(kLanes, 0.0);
    for (std::size_t i = n_dates_; i-- > 0;) {
      JV_CHECK(utils::poll_cancellation());
      Recorded date;
      if (JV_TRY(record_date(i, date, true))) utils::abandon("XVA lanes: a date worked out once fails when recorded");
      seed(date, i, today_bar);
      block_.before_reverse(i);
      tape_.reverse_to(date.mark);
      block_.after_reverse(i);
      if (date.today) add_lanes(&today_bar[0], tape_.adjoints(*date.today));
      tape_.rewind(date.mark);
    }
    tape_.set_replay(false);
    tape_.reverse_to({});
    return tape_.hand_over();
  }

 private:
  // What a date recorded: where its stretch starts and the lanes its
  // figures read.
  struct Recorded {
    math::LaneTape::Mark mark;
    std::vector<Lane> totals;  // per set
    std::optional<Lane> numeraire;
    std::optional<Lane> today;  // date 0's numeraire, taken again as a leaf
    std::optional<Lane> deflation;
    std::vector<std::optional<Lane>> remunerations;  // per margined set
    std::vector<std::optional<Lane>> conversions;
  };

  [[nodiscard]] std::size_t at(std::size_t k, std::size_t i) const { return (k * n_dates_ + i) * kLanes; }
  [[nodiscard]] Dual input(double x) const { return taping_ ? Dual(x) : Dual::constant(x); }
  void add_lanes(double* to, const double* from) const {
    const std::size_t lanes = block_.lanes();
    for (std::size_t l = 0; l < lanes; ++l) to[l] += from[l];
  }
  void copy_lanes(std::optional<Lane> x, double* to) const {
    if (x) {
      std::copy_n(tape_.values(*x), block_.lanes(), to);
    } else {
      std::fill_n(to, block_.lanes(), 1.0);
    }
  }

  // Whether margined set m grows its balance from date i to the next.
  [[nodiscard]] bool remunerated(std::size_t m, std::size_t i) const {
    return i + 1 < n_dates_ && i < plan_.margined[m]->remuneration_request_indices.size();
  }

  // Date i on the tape: the block's numbers, the claims' groups onto each
  // set's total, the deflation N(0) / N(t) and the margined sets' numbers,
  // their values kept for the paths unless the date is `replayed` for its
  // reverse, its values kept already. Where the date cannot be valued on
  // the lanes, why.
  Result<std::optional<PathByPath>> record_date(std::size_t i, Recorded& date, bool replayed) {
    date.mark = tape_.mark();
    if (!block_.answer(i)) return PathByPath::LaneNotFinite;
    const std::size_t lanes = block_.lanes();
    const Lane numeraire = block_.numeraire();
    date.numeraire = numeraire;
    if (i == 0) std::copy_n(tape_.values(numeraire), lanes, numeraire_today_.data());
    if (in_.numeraire_request && i > 0) {
      date.today = tape_.leaf(numeraire_today_.data());
      date.deflation = tape_.div(*date.today, numeraire, {&deflations_[i * kLanes], replayed});
    }
    // Each set's total sums where the paths read it.
    date.totals.resize(n_sets_);
    for (std::size_t k = 0; k < n_sets_; ++k) date.totals[k] = tape_.accumulator({&totals_[at(k, i)], replayed});
    for (std::size_t g = 0; g < groups_.live[i]; ++g) {
      const LaneGroup& group = groups_.list[g];
      std::optional<math::LaneTape::Ratio> ratio;
      if (group.forward) ratio = math::LaneTape::Ratio{block_.bond(group.forward->start), block_.bond(group.forward->end)};
      const std::optional<Lane> discount = group.discount ? block_.discount(*group.discount) : std::nullopt;
      tape_.accumulate(date.totals[group.set], ratio, group.a, group.b, discount, block_.fx(group.fx()));
    }
    for (std::size_t k = 0; k < n_sets_ && !replayed; ++k) {
      if (!math::finite_lanes(&totals_[at(k, i)], n_)) return PathByPath::LaneNotFinite;
    }
    date.remunerations.assign(n_margined_, std::nullopt);
    date.conversions.assign(n_margined_, std::nullopt);
    for (std::size_t m = 0; m < n_margined_; ++m) {
      const VariationMarginSimulation& margin = *plan_.margined[m];
      if (margin.fx_conversion) {
        date.conversions[m] = block_.fx(block_.request(static_cast<std::uint32_t>(margin.fx_request_index)));
        if (!replayed) copy_lanes(date.conversions[m], &conversions_[(m * n_dates_ + i) * kLanes]);
      }
      if (!remunerated(m, i)) continue;
      const LaneRequest& request =
          block_.request(static_cast<std::uint32_t>(margin.remuneration_request_indices[i]));
      // Without a discount part the road path by path names what is missing.
      if (!request.discount) return PathByPath::DiscountNotAnswered;
      date.remunerations[m] = block_.discount(*request.discount);
      if (!replayed) copy_lanes(date.remunerations[m], &remunerations_[(m * n_dates_ + i) * kLanes]);
    }
    return std::nullopt;
  }

  // What the paths' sweeps gave date i's numbers, onto their lanes, and
  // what the later dates' deflations owe date 0's numeraire.
  void seed(const Recorded& date, std::size_t i, const std::vector<double>& today_bar) {
    for (std::size_t k = 0; k < n_sets_; ++k) add_lanes(tape_.adjoints(date.totals[k]), &bars_[at(k, i)]);
    if (date.deflation) add_lanes(tape_.adjoints(*date.deflation), &deflation_bars_[i * kLanes]);
    if (i == 0 && date.numeraire) add_lanes(tape_.adjoints(*date.numeraire), today_bar.data());
    for (std::size_t m = 0; m < n_margined_; ++m) {
      const std::size_t place = (m * n_dates_ + i) * kLanes;
      if (date.remunerations[m]) add_lanes(tape_.adjoints(*date.remunerations[m]), &remuneration_bars_[place]);
      if (date.conversions[m]) add_lanes(tape_.adjoints(*date.conversions[m]), &conversion_bars_[place]);
    }
  }

  // What margin reads of each date's row on path l: the remuneration
  // discounts and collateral FX rates at their places in the evaluation's
  // own part.
  void keep_margin_numbers(std::size_t l) {
    for (std::size_t m = 0; m < n_margined_; ++m) {
      const VariationMarginSimulation& margin = *plan_.margins[set_of_margin_[m]];
      const bool taped = !state_.bundles[set_of_margin_[m]].empty();
      for (std::size_t i = 0; i < n_dates_; ++i) {
        auto& answers = kept_[i];
        if (margin.fx_conversion) {
          if (answers.size() <= margin.fx_request_index) answers.resize(margin.fx_request_index + 1);
          const double fx = conversions_[(m * n_dates_ + i) * kLanes + l];
          answers[margin.fx_request_index].fx = taped ? input(fx) : Dual::constant(fx);
        }
        if (!remunerated(m, i)) continue;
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
      const std::vector<Dual>& lanes = lane_values_[k];
      for (std::size_t i = 0; i < lanes.size(); ++i) bars_[at(k, i) + l] = JV_TRY(adjoint(lanes[i]));
    }
    for (std::size_t i = 1; i < n_dates_ && in_.numeraire_request; ++i) {
      deflation_bars_[i * kLanes + l] = JV_TRY(adjoint(deflators_[i]));
    }
    for (std::size_t m = 0; m < n_margined_; ++m) {
      const VariationMarginSimulation& margin = *plan_.margins[set_of_margin_[m]];
      for (std::size_t i = 0; i < n_dates_; ++i) {
        const std::size_t place = (m * n_dates_ + i) * kLanes + l;
        if (margin.fx_conversion) conversion_bars_[place] = JV_TRY(adjoint(*kept_[i][margin.fx_request_index].fx));
        if (!remunerated(m, i)) continue;
        remuneration_bars_[place] = JV_TRY(adjoint(*kept_[i][margin.remuneration_request_indices[i]].discount));
      }
    }
    return {};
  }

  const ExposureInputs& in_;
  const Plan& plan_;
  PathBlock& block_;
  OffLanes off_lanes_;
  math::LaneTape& tape_;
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
  std::vector<double> deflations_;
  std::vector<double> remunerations_;  // each margined set's to the next date
  std::vector<double> conversions_;    // each margined set's collateral FX rate
  std::vector<double> bars_;
  std::vector<double> deflation_bars_;
  std::vector<double> remuneration_bars_;
  std::vector<double> conversion_bars_;
  std::vector<double> numeraire_today_;
  // A path's numbers, reused from path to path.
  std::vector<Dual> deflators_;
  std::vector<std::vector<Dual>> values_;
  std::vector<std::vector<Dual>> lane_values_;  // of those, the lanes' part
  std::vector<double> plain_deflators_;
  std::vector<double> plain_values_;
  core::marketdatahandling::PathResponses kept_;
  std::vector<std::size_t> set_of_margin_;
};

}  // namespace

std::uint64_t lane_block_bytes(std::uint64_t sets, std::uint64_t dates, std::uint64_t margined,
                               std::optional<std::uint64_t> kept, bool sensitivities) {
  using utils::saturating_mul;
  // Per set, date and lane its totals, the deflations, and per margined set
  // its remunerations and conversions, with their adjoints where the block
  // records; date 0's numeraire and its adjoint; the deflators and the
  // paths' plain numbers by date, each set's values and lane values; and the
  // rows margin keeps.
  const std::uint64_t dated_lanes = saturating_mul(dates, kLanes * sizeof(double));
  const std::uint64_t copies = sensitivities ? 2 : 1;
  return utils::sum_bytes({
      saturating_mul(saturating_mul(sets, dated_lanes), copies),
      saturating_mul(dated_lanes, copies),
      saturating_mul(saturating_mul(saturating_mul(margined, dated_lanes), copies), 2),
      3 * kLanes * sizeof(double),
      saturating_mul(utils::list_bytes(dates, sizeof(double)), 2),
      saturating_mul(sets + 1, utils::list_bytes(dates, 3 * sizeof(Dual))),
      kept ? saturating_mul(dates, utils::grown_list_bytes(*kept, sizeof(core::marketdatahandling::SimulationResponse)))
           : 0,
  });
}

Result<std::optional<PathByPath>> value_by_lanes(const ExposureInputs& in, const Plan& plan,
                                                 const core::marketdatahandling::MarketModel& model, PathBlock& block,
                                                 BlockState& state, std::size_t a, std::size_t b) {
  const std::size_t n = b - a;
  JV_CHECK(utils::poll_cancellation());
  JV_CHECK(block.draw(a, n));
  std::optional<LaneGroupList> own;
  std::optional<PathValuer<Dual>> taped;
  std::optional<PathValuer<double>> plain;
  if (plan.off_lanes) {
    const PathRows& rows = off_lane_rows(in, plan);
    if (in.sensitivities) {
      taped.emplace(in, plan, rows, model, state.aggregated, true);
    } else {
      plain.emplace(in, plan, rows, model, state.aggregated, true);
    }
  }
  LaneBlock lanes(in, plan, block, state, groups_of(plan, block, in.dates.size(), own),
                  {taped ? &*taped : nullptr, plain ? &*plain : nullptr}, a, n);
  if (const auto why = JV_TRY(lanes.sum_dates())) return why;
  for (std::size_t l = 0; l < n; ++l) JV_CHECK(lanes.path_figures(l));
  if (!in.sensitivities) return std::nullopt;
  Tape::rewind_to_mark_fwd();
  if (!lanes.taping()) return std::nullopt;
  JV_CHECK(lanes.reverse());
  return std::nullopt;
}

}  // namespace jorvane::xva::detail
