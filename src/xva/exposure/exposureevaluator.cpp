#include "xva/exposure/exposureevaluator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "ad/tape.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"
#include "xva/exposure/detail/exposureplan.hpp"
#include "xva/exposure/workingset.hpp"

namespace jorvane::xva {

using ad::Dual;
using core::marketdatahandling::MarketModel;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationResponse;
using utils::JVError;
using utils::Result;

namespace {

using Tape = ad::Tape<ad::Fwd2>;

using detail::BlockState;
using detail::Plan;
using detail::PlannedClaim;

std::uint32_t request_position(std::size_t request) {
  if (request > std::numeric_limits<std::uint32_t>::max()) utils::abandon("a request position past 32 bits");
  return static_cast<std::uint32_t>(request);
}

Plan plan_of(const ExposureInputs& in, std::optional<detail::LaneForms> lanes) {
  Plan plan;
  const std::size_t n_dates = in.dates.size();
  std::size_t n_margined = 0;
  for (const auto& [name, claims] : in.claims) {
    const auto m = in.margins.find(name);
    if (m != in.margins.end() && m->second.csa.variation_margin) ++n_margined;
  }
  // Stable addresses: the margins point into it.
  plan.margins_on_rows.reserve(n_margined);
  // The evaluation's own requests of date i: the numeraire's first, then
  // per margined set its FX rate, then per margined set its remuneration.
  std::vector<std::uint32_t>& front = plan.front;
  if (in.numeraire_request) front.push_back(request_position(*in.numeraire_request));
  std::vector<const VariationMarginSimulation*>& margined = plan.margined;
  for (const auto& [name, claims] : in.claims) {
    plan.names.push_back(name);
    const auto f = in.factories.find(name);
    plan.factories.push_back(f != in.factories.end() ? &f->second : nullptr);
    const auto m = in.margins.find(name);
    const VariationMarginSimulation* margin = m != in.margins.end() ? &m->second : nullptr;
    if (margin != nullptr && margin->csa.variation_margin) {
      VariationMarginSimulation& moved = plan.margins_on_rows.emplace_back(*margin);
      if (margin->fx_conversion) {
        moved.fx_request_index = front.size();
        front.push_back(request_position(margin->fx_request_index));
      }
      margined.push_back(margin);
      margin = &moved;
      plan.margin_reads_rows = true;
    }
    plan.margins.push_back(margin);
    for (const ContingentClaim& claim : claims) {
      const std::uint32_t request = claim.response_index ? request_position(*claim.response_index) : 0;
      plan.claims.push_back({plan.names.size() - 1, &claim, row_width(claim), 0, request});
    }
  }

  // A claim is live on the dates strictly before its payment.
  for (PlannedClaim& c : plan.claims) {
    const auto before = std::ranges::lower_bound(in.dates, c.claim->payment_date) - in.dates.begin();
    c.live_dates = request_position(static_cast<std::size_t>(before));
  }
  // Each margined set's remuneration of date i, after the front in the
  // evaluation's own part of the row.
  for (std::size_t i = 0; i < n_dates; ++i) {
    std::size_t at = plan.front.size();
    for (std::size_t m = 0; m < plan.margined.size(); ++m) {
      if (i < plan.margined[m]->remuneration_request_indices.size()) {
        plan.margins_on_rows[m].remuneration_request_indices[i] = at++;
      }
    }
  }
  if (lanes) {
    plan.lanes = std::move(*lanes);
    plan.off_lanes = std::ranges::any_of(plan.lanes, [](const auto& form) { return !form.has_value(); });
    plan.lane_dates.assign(in.n_requests, {});
    const auto answer = [&](std::size_t request, std::uint32_t first, std::uint32_t end) {
      if (request >= plan.lane_dates.size()) plan.lane_dates.resize(request + 1);
      auto& dates = plan.lane_dates[request];
      if (dates.first >= dates.end) {
        dates = {first, end};
      } else {
        dates = {std::min(dates.first, first), std::max(dates.end, end)};
      }
    };
    for (std::size_t c = 0; c < plan.claims.size(); ++c) {
      if (plan.lanes[c]) answer(plan.claims[c].request, 0, plan.claims[c].live_dates);
    }
    if (in.numeraire_request) answer(*in.numeraire_request, 0, request_position(n_dates));
    for (const VariationMarginSimulation* margin : plan.margined) {
      const std::vector<std::size_t>& remuneration = margin->remuneration_request_indices;
      for (std::size_t i = 0; i < remuneration.size() && i < n_dates; ++i) {
        answer(remuneration[i], request_position(i), request_position(i + 1));
      }
      if (margin->fx_conversion) answer(margin->fx_request_index, 0, request_position(n_dates));
    }
    plan.lane_groups = detail::no_lane_groups_yet();
  } else {
    (void)detail::path_rows(in, plan);
  }
  return plan;
}

}  // namespace

std::uint64_t detail::Plan::bytes_for(const Size& size) {
  using utils::grown_list_bytes;
  using utils::list_bytes;
  // Its lists grown set by set and claim by claim, the margins moved onto
  // the rows with their remuneration lists, and with lane formulas each
  // claim's (grown as they are made) and each request's dates.
  return utils::sum_bytes({
      grown_list_bytes(size.sets,
                       sizeof(std::string) + sizeof(const FactoryList*) + sizeof(const VariationMarginSimulation*)),
      grown_list_bytes(size.claims, sizeof(PlannedClaim)),
      grown_list_bytes(size.front, sizeof(std::uint32_t)),
      list_bytes(size.margined, sizeof(VariationMarginSimulation) + sizeof(const VariationMarginSimulation*)),
      list_bytes(size.remunerations, sizeof(std::size_t)),
      size.lanes ? grown_list_bytes(size.claims, sizeof(std::optional<LaneClaim>)) : 0,
      size.lanes ? list_bytes(size.lane_requests, sizeof(core::marketdatahandling::LaneDates)) : 0,
  });
}

std::uint64_t detail::PathRows::bytes_for(std::uint64_t dates, std::uint64_t live, std::uint64_t answers) {
  using utils::list_bytes;
  // Each date's range of the live claims and their list; the rows (each
  // date's start, the answers and the pieces they are cut in) and each
  // date's own answers, sized once; the counts, totals and cursors of the
  // dates while they are laid out.
  return utils::sum_bytes({
      list_bytes(dates + 1, sizeof(std::size_t)),
      list_bytes(live, sizeof(std::uint32_t)),
      list_bytes(dates + 1, sizeof(std::size_t)),
      list_bytes(answers, sizeof(std::uint32_t)),
      list_bytes(dates + answers / xva_piece_answers + 1, sizeof(std::size_t)),
      list_bytes(dates, sizeof(std::uint32_t)),
      utils::saturating_mul(list_bytes(dates, sizeof(std::size_t)), 3),
  });
}

namespace {

// Each date's live claims of those `listed`, sized from the counts before
// they are filled, and the rows of their requests.
template <class Listed>
void lay_out_rows(const ExposureInputs& in, const Plan& plan, Listed listed, detail::PathRows& out) {
  const std::size_t n_dates = in.dates.size();
  std::vector<std::size_t> count(n_dates, 0);
  for (std::size_t c = 0; c < plan.claims.size(); ++c) {
    if (plan.claims[c].live_dates > 0 && listed(c)) ++count[plan.claims[c].live_dates - 1];
  }
  out.live_starts.assign(n_dates + 1, 0);
  std::size_t live = 0;
  std::vector<std::size_t> on(n_dates);
  for (std::size_t i = n_dates; i-- > 0;) on[i] = live += count[i];
  for (std::size_t i = 0; i < n_dates; ++i) out.live_starts[i + 1] = out.live_starts[i] + on[i];
  out.live.resize(out.live_starts[n_dates]);
  std::vector<std::size_t> cursor(out.live_starts.begin(), out.live_starts.end() - 1);
  std::size_t answers = 0;
  for (std::size_t c = 0; c < plan.claims.size(); ++c) {
    if (!listed(c)) continue;
    for (std::size_t i = 0; i < plan.claims[c].live_dates; ++i) out.live[cursor[i]++] = request_position(c);
    answers += std::size_t{plan.claims[c].width} * plan.claims[c].live_dates;
  }

  out.rows.reserve(n_dates, n_dates + answers / xva_piece_answers,
                   answers + n_dates * (plan.front.size() + plan.margined.size()));
  out.own.reserve(n_dates);
  for (std::size_t i = 0; i < n_dates; ++i) {
    out.rows.add_date();
    std::size_t in_piece = 0;
    for (const std::uint32_t c : out.live_on(i)) {
      const PlannedClaim& planned = plan.claims[c];
      for (std::uint32_t j = 0; j < planned.width; ++j) {
        out.rows.add(request_position(std::size_t{planned.request} + j));
      }
      in_piece += planned.width;
      if (in_piece >= xva_piece_answers) {
        out.rows.cut();
        in_piece = 0;
      }
    }
    for (const std::uint32_t r : plan.front) out.rows.add(r);
    std::size_t at = plan.front.size();
    for (const VariationMarginSimulation* margin : plan.margined) {
      const std::vector<std::size_t>& remuneration = margin->remuneration_request_indices;
      if (i >= remuneration.size()) continue;
      ++at;
      out.rows.add(request_position(remuneration[i]));
    }
    out.own.push_back(request_position(at));
  }
}

// A swept adjoint, which must be a number: the sensitivity of the figures to
// `label` over the block's paths [a, b).
Result<double> adjoint_of(const Dual& x, std::string_view label, std::size_t a, std::size_t b) {
  const auto adjoint = JV_TRY(x.adjoint());
  const double value = ad::plain_value(adjoint);
  if (std::isfinite(value)) return value;
  return std::unexpected(JVError::evaluation(
      fmt::format("The sensitivity of the XVA figures to {} over paths {} to {} is not finite", label, a, b - 1)));
}

// Where a claim is valued: its trade, set and payment, the date and path.
std::string claim_place(const Plan& plan, const PlannedClaim& live, time::Date date, std::size_t p) {
  const ContingentClaim& claim = *live.claim;
  return fmt::format("trade '{}' in netting set '{}', its payment of {}, at {} on path {}", claim.trade_id,
                     plan.names[live.netting_set], claim.payment_date.to_string(), date.to_string(), p);
}

// A claim's value on path p at `date`, or the error that says where.
template <class V>
Result<V> checked_value(Result<V> value, const Plan& plan, const PlannedClaim& live, time::Date date, std::size_t p) {
  const auto where = [&] { return claim_place(plan, live, date, p); };
  if (!value) return std::unexpected(std::move(value).error().context("valuing " + where()));
  double plain = 0.0;
  if constexpr (std::is_same_v<V, double>) {
    plain = *value;
  } else {
    plain = value->value();
  }
  if (!std::isfinite(plain)) {
    return std::unexpected(JVError::evaluation(fmt::format("The value of {} is not finite", where())));
  }
  return value;
}

// Where each observing claim of the plan reads what it observes: the date
// among the evaluation's, which must hold every observation made before
// the claim is paid, and from the first one on.
Result<void> plan_observations(const ExposureInputs& in, Plan& plan) {
  const std::span<const time::Date> dates = in.dates;
  for (PlannedClaim& c : plan.claims) {
    if (c.width == 0) continue;
    const ContingentClaim& claim = *c.claim;
    const std::vector<time::Date> on = claim.observation_dates();
    if (on.empty()) continue;
    detail::Observing o;
    o.forward = claim.unfixed_option_forward();
    if (!o.forward && on.size() != c.width - 1)
      utils::abandon("a script's observation dates do not match its requests");
    for (const time::Date t : on) {
      // Observed on or after the payment, it is seen from every live date.
      if (t >= claim.payment_date || (o.forward && t < dates.front())) {
        o.on.push_back(detail::Observing::kEveryDate);
        continue;
      }
      const auto at = std::ranges::lower_bound(dates, t);
      if (at == dates.end() || *at != t) {
        return std::unexpected(JVError::invalid_value(fmt::format(
            "trade '{}', its payment of {}, observes the market on {}, which is not one of the evaluation dates "
            "from {} to {}: a path can keep only what it saw on them",
            claim.trade_id, claim.payment_date.to_string(), t.to_string(), dates.front().to_string(),
            dates.back().to_string())));
      }
      o.on.push_back(request_position(static_cast<std::size_t>(at - dates.begin())));
    }
    o.kept = request_position(plan.n_kept);
    plan.n_kept += o.on.size();
    c.observing = request_position(plan.observing.size());
    plan.observing.push_back(std::move(o));
  }
  return {};
}

}  // namespace

template <class R>
detail::PathValuer<R>::PathValuer(const ExposureInputs& in, const Plan& plan, const PathRows& rows,
                                  const MarketModel& model, bool aggregated, bool claims_only)
    : totals(plan.names.size(), std::vector<R>(in.dates.size())),
      deflators(in.dates.size(), ad::constant_of<R>(1.0)),
      kept(plan.margin_reads_rows && !claims_only ? in.dates.size() : 0),
      in_(in),
      plan_(plan),
      rows_(rows),
      model_(model),
      aggregated_(aggregated),
      claims_only_(claims_only),
      kept_answers_(plan.n_kept) {}

template <class R>
Result<std::span<const typename detail::PathValuer<R>::Response>> detail::PathValuer<R>::observed_answers(
    const PlannedClaim& live, std::size_t i, std::span<const Response> row, std::size_t at,
    std::optional<core::marketdatahandling::ForwardLaw>& law) {
  const Observing& o = plan_.observing[live.observing];
  const std::span<const Response> own = row.subspan(at, live.width);
  Response* kept = kept_answers_.data() + o.kept;
  // Answers are copied only where what the path saw replaces some.
  if (o.forward) {
    // An option coupon: its forward as the path fixed it, or its law to the fixing.
    const std::uint32_t fixed = o.on.front();
    if (fixed == Observing::kEveryDate || i < fixed) {
      law = JV_TRY(model_.forward_law(in_.dates[i], *o.forward));
      return own;
    }
    if (i == fixed) {
      kept[0].forward_rate = own[0].forward_rate;
      return own;
    }
    observed_.assign(own.begin(), own.end());
    observed_[0].forward_rate = kept[0].forward_rate;
    return std::span<const Response>(observed_);
  }
  bool replaced = false;
  for (std::size_t r = 0; r < o.on.size(); ++r) {
    if (o.on[r] == Observing::kEveryDate || i < o.on[r]) continue;
    if (i == o.on[r]) {
      kept[r] = own[r + 1];
    } else {
      replaced = true;
    }
  }
  if (!replaced) return own;
  observed_.assign(own.begin(), own.end());
  for (std::size_t r = 0; r < o.on.size(); ++r) {
    if (o.on[r] != Observing::kEveryDate && i > o.on[r]) observed_[r + 1] = kept[r];
  }
  return std::span<const Response>(observed_);
}

template <class R>
std::uint64_t detail::PathValuer<R>::bytes_for(std::uint64_t sets, std::uint64_t dates, std::uint64_t widest,
                                               std::optional<std::uint64_t> kept) {
  using utils::saturating_mul;
  // Each set's totals and the deflators by date, a date's answers as its
  // buffers grow to the widest piece, and the rows margin keeps.
  return utils::sum_bytes({
      saturating_mul(sets, utils::list_bytes(dates, sizeof(R))),
      utils::list_bytes(dates, sizeof(R)),
      utils::grown_list_bytes(widest, sizeof(Response)),
      kept ? saturating_mul(dates, utils::grown_list_bytes(*kept, sizeof(Response))) : 0,
  });
}

// A date comes in pieces cut between claims: the claims whose answers the
// piece holds, from where the last piece of the date left off, then, once
// every claim is valued, the evaluation's own answers.
template <class R>
Result<void> detail::PathValuer<R>::value_date(std::size_t p, std::size_t i, std::span<const Response> row) {
  constexpr bool taped = std::is_same_v<R, Dual>;
  const std::span<const time::Date> dates = in_.dates;
  if (i != date_) {
    ++visited_;
    date_ = i;
    next_ = 0;
  }
  const std::span<const std::uint32_t> claims = rows_.live_on(i);
  std::size_t at = 0;
  for (; next_ < claims.size() && at + plan_.claims[claims[next_]].width <= row.size(); ++next_) {
    const PlannedClaim& live = plan_.claims[claims[next_]];
    const ContingentClaim& claim = *live.claim;
    std::span<const Response> own = live.width > 0 ? row : std::span<const Response>{};
    std::size_t from = at;
    std::optional<core::marketdatahandling::ForwardLaw> law;
    if (live.observing != PlannedClaim::kNotObserving) {
      auto observed = observed_answers(live, i, row, at, law);
      if (!observed) {
        return std::unexpected(std::move(observed).error().context("valuing " + claim_place(plan_, live, dates[i], p)));
      }
      own = *observed;
      from = 0;
    }
    const core::marketdatahandling::ForwardLaw* fixing_law = law ? &*law : nullptr;
    if constexpr (taped) {
      Dual& total = totals[live.netting_set][i];
      auto value = live.width > 0 ? claim.add_dualfwd_onto(total, dates[i], own, from, fixing_law)
                                  : claim.add_dualfwd_onto(total, dates[i], own);
      JV_CHECK(checked_value(std::move(value), plan_, live, dates[i], p));
    } else {
      auto value =
          live.width > 0 ? claim.evaluate_value(dates[i], own, from, fixing_law) : claim.evaluate_value(dates[i], own);
      totals[live.netting_set][i] += JV_TRY(checked_value(std::move(value), plan_, live, dates[i], p));
    }
    at += live.width;
  }
  // The evaluation's own answers follow the last claim's, in its piece or the next.
  if (claims_only_ || next_ < claims.size() || row.size() - at < rows_.own[i]) return {};
  // N(0) / N(t) of each date on this path.
  if (in_.numeraire_request) {
    if (at >= row.size() || !row[at].numeraire) {
      return std::unexpected(JVError::evaluation(fmt::format("Missing numeraire at {}", dates[i].to_string())));
    }
    if (i == 0) today_ = *row[at].numeraire;
    const R& then = *row[at].numeraire;
    if (i == 0) {
      deflators[i] = ad::constant_of<R>(1.0);
    } else if constexpr (taped) {
      deflators[i] = aggregated_ ? Dual(today_ / then) : Dual::constant(today_.value() / then.value());
    } else {
      deflators[i] = today_ / then;
    }
  }
  if (plan_.margin_reads_rows) kept[i].assign(row.begin() + static_cast<std::ptrdiff_t>(at), row.end());
  return {};
}

template <class R>
Result<void> detail::PathValuer<R>::value(std::size_t p) {
  for (auto& row : totals) std::fill(row.begin(), row.end(), ad::constant_of<R>(0.0));
  visited_ = 0;
  date_ = in_.dates.size();
  // A date that fails stops the path with its own error, not the model's.
  std::optional<JVError> failed;
  const auto on_date = [&](std::size_t i, std::span<const Response> row) -> Result<void> {
    auto done = value_date(p, i, row);
    if (done) return {};
    failed = std::move(done).error();
    return std::unexpected(JVError::evaluation("stopped by its evaluation"));
  };
  auto generated = [&] {
    if constexpr (std::is_same_v<R, Dual>) {
      return model_.visit_path(p, rows_.rows, buffers_, on_date);
    } else {
      return model_.visit_plain_path(p, rows_.rows, buffers_, on_date);
    }
  }();
  if (!generated) {
    if (failed) return std::unexpected(std::move(*failed));
    return std::unexpected(std::move(generated).error().context(fmt::format("generating XVA path {}", p)));
  }
  if (visited_ != in_.dates.size()) utils::abandon("path rows do not match the evaluation dates");
  return {};
}

template class detail::PathValuer<Dual>;
template class detail::PathValuer<double>;

std::uint64_t detail::BlockState::bytes_for(std::uint64_t dates, std::uint64_t aggregators, bool sensitivities) {
  // A path's exposures as they grow, and each aggregator's numbers by date.
  const std::uint64_t exposure = sensitivities ? sizeof(Dual) + sizeof(double) : sizeof(double);
  return utils::saturating_add(utils::grown_list_bytes(dates, exposure),
                               utils::saturating_mul(aggregators, utils::list_bytes(dates, 2 * sizeof(Dual))));
}

std::uint64_t ChunkResult::bytes_for(std::uint64_t sets, std::uint64_t dates, std::uint64_t aggregators,
                                     std::uint64_t labels, std::uint64_t label_bytes) {
  using utils::list_bytes;
  using utils::saturating_mul;
  // Its lists per set, each aggregator's sum, the discounted profiles by
  // date, and the labelled adjoints as they grow with their texts. The
  // paths' rows are the value cube's.
  return utils::sum_bytes({
      list_bytes(sets, sizeof(std::vector<std::vector<double>>)),
      list_bytes(sets, sizeof(std::vector<double>)),
      saturating_mul(aggregators, sizeof(double) + utils::allocation_bytes),
      list_bytes(sets, sizeof(NpvCube::Profiles)),
      saturating_mul(saturating_mul(sets, 3), list_bytes(dates, sizeof(double))),
      utils::grown_list_bytes(labels, sizeof(std::pair<std::string, double>)),
      label_bytes,
  });
}

namespace {

// The paths [a, b) drawn one by one on the model, with answers in R: in
// sensitivity numbers above the tape's mark where the run has
// sensitivities, else in plain numbers all the way.
template <class R>
Result<void> value_paths_in(const ExposureInputs& in, const Plan& plan, const MarketModel& model, BlockState& state,
                            std::size_t a, std::size_t b) {
  constexpr bool taped = std::is_same_v<R, Dual>;
  const std::size_t n_sets = plan.names.size();
  detail::PathValuer<R> path(in, plan, detail::path_rows(in, plan), model, state.aggregated, false);
  for (std::size_t p = a; p < b; ++p) {
    if constexpr (taped) Tape::rewind_to_mark_fwd();
    JV_CHECK(path.value(p));
    const std::span<const R> deflated =
        in.numeraire_request ? std::span<const R>(path.deflators) : std::span<const R>();
    std::optional<Dual> total;
    for (std::size_t k = 0; k < n_sets; ++k) {
      if constexpr (taped) {
        JV_CHECK(detail::add_path_figures(in, plan, state, k, p, path.totals[k], path.kept, deflated, total));
      } else {
        JV_CHECK(detail::add_plain_path_figures(in, plan, state, k, p, path.totals[k], path.kept, deflated));
      }
    }
    if (total && total->has_node()) JV_CHECK(total->backward_to_mark());
  }
  return {};
}

Result<void> value_by_paths(const ExposureInputs& in, const Plan& plan, const MarketModel& model, BlockState& state,
                            std::size_t a, std::size_t b) {
  if (in.sensitivities) return value_paths_in<Dual>(in, plan, model, state, a, b);
  return value_paths_in<double>(in, plan, model, state, a, b);
}

// One block of paths [a, b) on the model the set-up built for it: lane by
// lane where the plan and the model allow, else path by path.
Result<ChunkResult> run_block(const ExposureInputs& in, const Plan& plan, MarketModel& model,
                              const LabelledInputs& model_inputs, std::size_t a, std::size_t b) {
  const std::size_t n_sets = plan.names.size();
  const std::size_t n_dates = in.dates.size();
  const std::span<const time::Date> dates = in.dates;

  BlockState state;
  std::vector<std::vector<AggregatorBundle>>& bundles = state.bundles;
  ChunkResult& out = state.out;
  bundles.resize(n_sets);
  out.paths.resize(n_sets);
  out.aggregator_sums.resize(n_sets);
  const std::vector<double> zeros(n_dates, 0.0);
  out.discounted.assign(n_sets, NpvCube::Profiles{zeros, zeros, zeros});
  for (std::size_t k = 0; k < n_sets; ++k) {
    out.paths[k].reserve(b - a);
    if (plan.factories[k] == nullptr) continue;
    for (const auto& factory : *plan.factories[k]) {
      bundles[k].push_back(factory->create_aggregator(dates.front(), dates));
    }
    out.aggregator_sums[k].assign(bundles[k].size(), 0.0);
  }
  // Only the aggregators differentiate the deflated exposures; the
  // discounted profiles read their plain values.
  state.aggregated = std::ranges::any_of(bundles, [](const auto& list) { return !list.empty(); });

  // What the paths share goes on the tape below the mark they record above.
  using core::marketdatahandling::PathByPath;
  core::marketdatahandling::MadeBlock lanes = std::unexpected(PathByPath::NoLaneClaims);
  if (!plan.lanes.empty()) lanes = model.path_block(plan.lane_dates);
  // The claims valued path by path beside the lanes read the taped layout.
  if ((!lanes || plan.off_lanes) && in.sensitivities) model.keep_taped_layout();
  if (in.sensitivities) Tape::set_mark_fwd();
  out.path_by_path = lanes ? JV_TRY(detail::value_by_lanes(in, plan, model, **lanes, state, a, b)) : lanes.error();
  if (out.path_by_path) {
    if (lanes && in.sensitivities) {
      model.keep_taped_layout();
      Tape::set_mark_fwd();
    }
    JV_CHECK(value_by_paths(in, plan, model, state, a, b));
  }
  if (!in.sensitivities) return std::move(out);
  Tape::propagate_mark_to_start_fwd();
  for (const auto& [label, x] : model_inputs) {
    if (x.has_node()) out.sensitivities.emplace_back(label, JV_TRY(adjoint_of(x, label, a, b)));
  }
  for (std::size_t k = 0; k < n_sets; ++k) {
    for (const AggregatorBundle& bundle : bundles[k]) {
      for (const auto& [label, x] : bundle.inputs) {
        if (!x.has_node()) continue;
        std::string named = fmt::format("{}.{}", plan.names[k], label);
        const double adjoint = JV_TRY(adjoint_of(x, named, a, b));
        out.sensitivities.emplace_back(std::move(named), adjoint);
      }
      for (const auto& [label, x] : bundle.market_inputs) {
        if (x.has_node()) out.sensitivities.emplace_back(label, JV_TRY(adjoint_of(x, label, a, b)));
      }
    }
  }
  return std::move(out);
}

// Sums of finite path values may still overflow: every figure, profile and
// sensitivity of the merged result must be a number.
Result<void> check_figures(const ExposureResult& result) {
  for (const XvaValue& v : *result.xva_values) {
    if (!std::isfinite(v.value)) {
      return std::unexpected(
          JVError::evaluation(fmt::format("The {} of netting set '{}' is not finite", v.measure, v.netting_set)));
    }
  }
  for (const NpvCube& cube : result.cubes) {
    const NpvCube::Profiles& p = *cube.discounted;
    for (std::size_t i = 0; i < cube.dates.size(); ++i) {
      if (std::isfinite(p.epe[i]) && std::isfinite(p.ene[i]) && std::isfinite(p.ee[i])) continue;
      return std::unexpected(
          JVError::evaluation(fmt::format("The discounted exposure of netting set '{}' at {} is not finite",
                                          cube.netting_set, cube.dates[i].to_string())));
    }
  }
  for (const auto& [label, value] : *result.sensitivities) {
    if (!std::isfinite(value)) {
      return std::unexpected(
          JVError::evaluation(fmt::format("The sensitivity of the XVA figures to {} is not finite", label)));
    }
  }
  return {};
}

}  // namespace

const detail::PathRows& detail::path_rows(const ExposureInputs& in, const Plan& plan) {
  detail::PathRows& rows = *plan.path_rows;
  std::call_once(rows.made, [&] { lay_out_rows(in, plan, [](std::size_t) { return true; }, rows); });
  return rows;
}

const detail::PathRows& detail::off_lane_rows(const ExposureInputs& in, const Plan& plan) {
  detail::PathRows& rows = *plan.off_lane_rows;
  std::call_once(rows.made, [&] { lay_out_rows(in, plan, [&](std::size_t c) { return !plan.lanes[c]; }, rows); });
  return rows;
}

namespace {

// Netting set k's discounted profiles and aggregators on path p from its
// deflated exposures: `state.plain_exposures`, and `exposures` on the tape
// where `taped`.
Result<void> add_deflated_figures(const ExposureInputs& in, const Plan& plan, BlockState& state, std::size_t k,
                                  std::size_t p, std::span<const Dual> exposures, bool taped,
                                  std::optional<Dual>& total) {
  const std::span<const time::Date> dates = in.dates;
  NpvCube::Profiles& discounted = state.out.discounted[k];
  const std::vector<double>& plain = state.plain_exposures;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const double v = plain[i];
    // A floor would hide it: max(NaN, 0) is 0.
    if (!std::isfinite(v)) return std::unexpected(detail::exposure_not_finite(plan.names[k], dates[i], p));
    if (v > 0.0) discounted.epe[i] += v;
    if (v < 0.0) discounted.ene[i] += v;
    discounted.ee[i] += v;
  }
  const std::vector<AggregatorBundle>& bundles = state.bundles[k];
  for (std::size_t j = 0; j < bundles.size(); ++j) {
    const PfeAggregator& aggregator = *bundles[j].aggregator;
    std::optional<Dual> taped_value;
    const double v = taped ? taped_value.emplace(aggregator.aggregate_path(exposures, dates)).value()
                           : aggregator.aggregate_values(plain, dates);
    if (!std::isfinite(v)) return std::unexpected(detail::aggregate_not_finite(aggregator.name(), plan.names[k], p));
    state.out.aggregator_sums[k][j] += v;
    if (taped_value) total = total ? Dual(*total + *taped_value) : *taped_value;
  }
  return {};
}

// Netting set k's exposures on path p after its margin, which reads
// `kept`, into `out`.
template <ad::Scalar S>
Result<void> margined_exposures(const ExposureInputs& in, const Plan& plan, std::size_t k, std::size_t p,
                                std::span<const S> values, const core::marketdatahandling::PathResponsesOf<S>& kept,
                                std::vector<S>& out) {
  if (plan.margins[k] == nullptr) {
    out.assign(values.begin(), values.end());
    return {};
  }
  auto margined = plan.margins[k]->adjust_path(values, kept, in.dates);
  if (!margined) {
    return std::unexpected(
        std::move(margined).error().context(fmt::format("netting set '{}' on path {}", plan.names[k], p)));
  }
  out = std::move(*margined);
  return {};
}

}  // namespace

Result<void> detail::add_path_figures(const ExposureInputs& in, const Plan& plan, BlockState& state, std::size_t k,
                                      std::size_t p, std::span<const Dual> values, const PathResponses& kept,
                                      std::span<const Dual> deflators, std::optional<Dual>& total) {
  std::vector<double>& row = state.out.paths[k].emplace_back(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) row[i] = values[i].value();
  std::vector<Dual>& exposures = state.exposures;
  JV_CHECK(margined_exposures(in, plan, k, p, values, kept, exposures));
  // Only the aggregators differentiate the deflated exposures, and only
  // with sensitivities; the discounted profiles, and the aggregators of a
  // run without them, read their plain values.
  const bool taped = !state.bundles[k].empty() && in.sensitivities;
  std::vector<double>& plain = state.plain_exposures;
  plain.resize(exposures.size());
  for (std::size_t i = 0; i < exposures.size(); ++i) {
    double v = exposures[i].value();
    if (!deflators.empty() && taped) {
      exposures[i] = exposures[i] * deflators[i];
      v = exposures[i].value();
    } else if (!deflators.empty()) {
      v *= deflators[i].value();
    }
    plain[i] = v;
  }
  return add_deflated_figures(in, plan, state, k, p, exposures, taped, total);
}

Result<void> detail::add_plain_path_figures(const ExposureInputs& in, const Plan& plan, BlockState& state,
                                            std::size_t k, std::size_t p, std::span<const double> values,
                                            const core::marketdatahandling::PlainPathResponses& kept,
                                            std::span<const double> deflators) {
  if (in.sensitivities) utils::abandon("plain path figures in a run with sensitivities");
  state.out.paths[k].emplace_back(values.begin(), values.end());
  std::vector<double>& plain = state.plain_exposures;
  JV_CHECK(margined_exposures(in, plan, k, p, values, kept, plain));
  if (!deflators.empty()) {
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] *= deflators[i];
  }
  std::optional<Dual> none;
  return add_deflated_figures(in, plan, state, k, p, {}, false, none);
}

std::optional<detail::LaneForms> detail::lane_claims(const ExposureInputs& in) {
  LaneForms out;
  bool any = false;
  for (const auto& [name, claims] : in.claims) {
    for (const ContingentClaim& claim : claims) {
      out.push_back(row_width(claim) == 1 ? claim.lane_form() : std::nullopt);
      any = any || out.back().has_value();
    }
  }
  if (!any) return std::nullopt;
  return out;
}

std::uint32_t row_width(const ContingentClaim& claim) {
  if (!claim.response_index) return 0;
  const auto* scripted = std::get_if<strategy::Scripted>(&claim.evaluation_strategy);
  return request_position(1 + (scripted != nullptr && scripted->payoff ? scripted->payoff->n_requests() : 0));
}

namespace {

// The evaluation of `in` by the plan of its claims' lane formulas.
Result<ExposureResult> evaluate_planned(const ExposureInputs& in, const XvaModelSetup& setup,
                                        parallel::WorkerPool& pool, std::size_t workers,
                                        std::optional<detail::LaneForms> lanes) {
  Plan plan = plan_of(in, std::move(lanes));
  JV_CHECK(plan_observations(in, plan));
  const std::size_t n_paths = setup.n_paths();
  auto chunks = JV_TRY(parallel::parallel_blocks(
      pool, n_paths, xva_block_paths,
      [&](std::size_t, std::size_t a, std::size_t b) -> Result<ChunkResult> {
        if (in.sensitivities) Tape::start_recording_fwd();
        return setup.with_model(in.dates, [&](MarketModel& model, const LabelledInputs& inputs) {
          return run_block(in, plan, model, inputs, a, b);
        });
      },
      std::max<std::size_t>(workers, 1)));
  std::vector<std::vector<std::string>> factory_names;
  for (const FactoryList* list : plan.factories) {
    auto& names = factory_names.emplace_back();
    if (list == nullptr) continue;
    for (const auto& factory : *list) names.emplace_back(factory->name());
  }
  ExposureResult result = reduce_chunk_results(std::move(chunks), plan.names, factory_names, in.dates);
  JV_CHECK(check_figures(result));
  return result;
}

}  // namespace

Result<ExposureResult> evaluate_with_margin(const ExposureInputs& in, const XvaModelSetup& setup,
                                            parallel::WorkerPool& pool) {
  if (in.dates.empty()) utils::abandon("exposure evaluation without dates");
  // Each claim's lane formula, once: both the estimate and the plan read them.
  std::optional<detail::LaneForms> lanes = detail::lane_claims(in);
  const std::uint64_t workers =
      JV_TRY(check_working_set(xva_working_set(in, setup, pool.size(), lanes ? &*lanes : nullptr)));
  return evaluate_planned(in, setup, pool, workers, std::move(lanes));
}

Result<ExposureResult> evaluate_sized(const ExposureInputs& in, const XvaModelSetup& setup, parallel::WorkerPool& pool,
                                      std::size_t workers) {
  if (in.dates.empty()) utils::abandon("exposure evaluation without dates");
  return evaluate_planned(in, setup, pool, workers, detail::lane_claims(in));
}

ExposureResult reduce_chunk_results(std::vector<ChunkResult> chunks, std::span<const std::string> names,
                                    std::span<const std::vector<std::string>> factory_names,
                                    std::span<const time::Date> dates) {
  const std::size_t n_sets = names.size();
  std::vector<std::vector<double>> totals(n_sets);
  for (std::size_t k = 0; k < n_sets; ++k) totals[k].assign(factory_names[k].size(), 0.0);
  std::map<std::string, double> sensitivities;
  ExposureResult result;
  const std::vector<double> zeros(dates.size(), 0.0);
  for (std::size_t k = 0; k < n_sets; ++k) {
    result.cubes.push_back(
        NpvCube{names[k], {dates.begin(), dates.end()}, {}, NpvCube::Profiles{zeros, zeros, zeros}, {}, {}});
    // Every block's rows, without regrowing the list on the way.
    std::size_t rows = 0;
    for (const ChunkResult& chunk : chunks) rows += k < chunk.paths.size() ? chunk.paths[k].size() : 0;
    result.cubes.back().values.reserve(rows);
  }
  for (ChunkResult& chunk : chunks) {
    for (std::size_t k = 0; k < n_sets && k < chunk.discounted.size(); ++k) {
      NpvCube::Profiles& sums = *result.cubes[k].discounted;
      const NpvCube::Profiles& part = chunk.discounted[k];
      for (std::size_t i = 0; i < zeros.size() && i < part.ee.size(); ++i) {
        sums.epe[i] += part.epe[i];
        sums.ene[i] += part.ene[i];
        sums.ee[i] += part.ee[i];
      }
    }
    for (std::size_t k = 0; k < n_sets && k < chunk.aggregator_sums.size(); ++k) {
      for (std::size_t j = 0; j < totals[k].size() && j < chunk.aggregator_sums[k].size(); ++j) {
        totals[k][j] += chunk.aggregator_sums[k][j];
      }
    }
    for (auto& [label, value] : chunk.sensitivities) sensitivities[std::move(label)] += value;
    for (NpvCube& cube : result.cubes) {
      if (!cube.path_by_path) cube.path_by_path = chunk.path_by_path;
    }
    for (std::size_t k = 0; k < n_sets && k < chunk.paths.size(); ++k) {
      auto& rows = result.cubes[k].values;
      for (auto& row : chunk.paths[k]) rows.push_back(std::move(row));
    }
  }
  // Means over the paths, by the factor the aggregators divide by.
  for (NpvCube& cube : result.cubes) {
    if (cube.values.empty()) continue;
    const double inv_paths = detail::inverse_paths(cube.values.size());
    for (auto* list : {&cube.discounted->epe, &cube.discounted->ene, &cube.discounted->ee}) {
      for (double& v : *list) v *= inv_paths;
    }
  }
  auto& values = result.xva_values.emplace();
  for (std::size_t k = 0; k < n_sets; ++k) {
    for (std::size_t j = 0; j < totals[k].size(); ++j) values.push_back({names[k], factory_names[k][j], totals[k][j]});
  }
  result.sensitivities.emplace(sensitivities.begin(), sensitivities.end());
  return result;
}

}  // namespace jorvane::xva
