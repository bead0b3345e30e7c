/*
 * Lays the events' market data requests out in one flat list and later cuts the answers back into
 * one SimulationData per event. The layout records in an EventResponseMap where each kind of
 * request starts and how many there are, and the reading functions use those positions, less an
 * offset when a list holds only part of the flat requests. Reading a path and reading a date share
 * event_data; they differ in where the numeraire comes from and in the number type of the answers.
 * The first missing answer ends the reading with an error.
 */
#include "scripting/visitors/scenariodata.hpp"

#include <algorithm>
#include <expected>
#include <map>
#include <optional>

#include <fmt/format.h>

namespace jorvane::scripting {

namespace {

using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::PlainResponse;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using core::marketdatahandling::SimulationResponseOf;

// Picks the optional that belongs to the kind by reference, so testing it for presence copies
// nothing.
template <class R>
const std::optional<R>& part(const SimulationResponseOf<R>& response, ResponseKind kind) {
  switch (kind) {
    case ResponseKind::Discount: return response.discount;
    case ResponseKind::Forward: return response.forward_rate;
    case ResponseKind::Fx: return response.fx;
    case ResponseKind::Spot: return response.spot;
  }
  utils::abandon("Unknown response kind");
}

// The evaluators' numbers: a plain answer as a constant of no tape.
ad::Dual scenario_number(const ad::Dual& x) { return x; }
ad::Dual scenario_number(double x) { return ad::Dual::constant(x); }

// The values of that kind at positions `start`, `start` + 1, ... of the
// list, or the position of the first one missing.
template <class R>
std::expected<std::vector<ad::Dual>, std::size_t> values_at(std::span<const SimulationResponseOf<R>> list,
                                                            std::size_t start, std::size_t count, ResponseKind kind) {
  // A count of 0 gives an empty vector whatever start is, even past the end of the list.
  std::vector<ad::Dual> values;
  values.reserve(count);
  for (std::size_t p = start; p < start + count; ++p) {
    // A list that is too short and an entry lacking this kind are treated alike: the caller gets
    // the position p within the list, not the flat one.
    if (p >= list.size() || !part(list[p], kind)) return std::unexpected(p);
    values.push_back(scenario_number(*part(list[p], kind)));
  }
  return values;
}

utils::JVError missing_response(std::size_t position, std::size_t event, ResponseKind kind) {
  return utils::JVError::not_found(
      fmt::format("missing {} response {} for event {}", response_kind_word(kind), position, event));
}

// One event's data from its list, positions shifted down by `offset`.
template <class R>
utils::Result<SimulationData> event_data(std::span<const SimulationResponseOf<R>> list, const EventResponseMap& map,
                                         std::size_t offset, std::size_t event, ad::Dual numeraire,
                                         const MissingResponse* missing) {
  // Turns one range of flat positions into values. With offset 5, a range starting at flat
  // position 7 is read from position 2 of the list.
  const auto collect = [&](std::size_t start, std::size_t count, ResponseKind kind) -> utils::Result<std::vector<ad::Dual>> {
    // A range that starts before the list does is refused here, because subtracting the offset
    // would wrap around in unsigned arithmetic. An empty range is let through, as it reads
    // nothing.
    if (count > 0 && start < offset) {
      return std::unexpected(utils::JVError::not_found(
          fmt::format("missing {} response before the list of event {}", response_kind_word(kind), event)));
    }
    // The min matters for an empty range before the offset: start 3 with offset 5 gives 0 and not
    // a wrapped number.
    auto values = values_at(list, start - std::min(start, offset), count, kind);
    if (values) return std::move(*values);
    const std::size_t p = values.error();
    // The callback expects a position in the flat request list, so the offset is added back: list
    // position 2 with offset 5 is reported as 7. The default message names the list position 2
    // instead.
    return std::unexpected(missing != nullptr ? (*missing)(p + offset, event, kind) : missing_response(p, event, kind));
  };
  SimulationData data;
  // The kinds are read in this order, so when several are missing the discount error wins. The
  // answers to the forwards' extra discount requests are not copied into the data.
  data.dfs = JV_TRY(collect(map.df_start, map.df_count, ResponseKind::Discount));
  data.fwds = JV_TRY(collect(map.fwd_start, map.fwd_count, ResponseKind::Forward));
  data.fxs = JV_TRY(collect(map.fx_start, map.fx_count, ResponseKind::Fx));
  data.spots = JV_TRY(collect(map.spot_start, map.spot_count, ResponseKind::Spot));
  data.numeraire = std::move(numeraire);
  return data;
}

utils::Result<std::vector<SimulationData>> read_path_scenario(std::span<const std::vector<SimulationResponse>> lists,
                                                              std::span<const EventResponseMap> maps,
                                                              std::span<const std::size_t> offsets,
                                                              std::span<const ad::Dual> fallback_numeraires,
                                                              const MissingResponse* missing) {
  // The shortest of the four spans decides how many events are read, which keeps the indexing
  // below in range.
  const std::size_t events = std::min({lists.size(), maps.size(), offsets.size(), fallback_numeraires.size()});
  std::vector<SimulationData> scenario;
  scenario.reserve(events);
  for (std::size_t i = 0; i < events; ++i) {
    // The whole list is searched, not just the part from the event's offset on, so events that
    // share a list find the same numeraire.
    const auto carrying =
        std::ranges::find_if(lists[i], [](const SimulationResponse& r) { return r.numeraire.has_value(); });
    ad::Dual numeraire = carrying != lists[i].end() ? *carrying->numeraire : fallback_numeraires[i];
    // The number type is spelled out because it cannot be deduced from a vector passed where a
    // span is expected.
    scenario.push_back(JV_TRY(event_data<ad::Dual>(lists[i], maps[i], offsets[i], i, std::move(numeraire), missing)));
  }
  return scenario;
}

}  // namespace

// Appends the requests event by event and notes each range as it goes. An event at flat position 0
// with 1 discount, 2 forwards, no FX and 1 spot gets starts 0, 1, 3, 5 and 5 (discount, forward,
// forward discount, FX, spot), and the next event begins at 6. Events beyond the shorter of the
// two spans are left out.
ScriptRequestLayout layout_script_requests(std::span<const SimulationDataRequest> requests,
                                           std::span<const time::Date> event_dates,
                                           const indices::MarketIndex& discount_index) {
  ScriptRequestLayout layout;
  const std::size_t events = std::min(requests.size(), event_dates.size());
  for (std::size_t i = 0; i < events; ++i) {
    const SimulationDataRequest& r = requests[i];
    auto& flat = layout.simulation_requests;
    // A request holding only the given part.
    const auto add = [&flat](auto part, const auto& value) {
      SimulationRequest request;
      request.*part = value;
      flat.push_back(std::move(request));
    };
    EventResponseMap map;
    // Each start must be taken before its requests are added. first_request is set even for an
    // event that asks for nothing; response_offsets relies on it.
    map.first_request = map.df_start = flat.size();
    for (const auto& df : r.dfs) add(&SimulationRequest::discount, df);
    map.df_count = r.dfs.size();
    map.fwd_start = flat.size();
    for (const auto& fwd : r.fwds) add(&SimulationRequest::forward_rate, fwd);
    map.fwd_count = r.fwds.size();
    map.fwd_discount_start = flat.size();
    // One discount per forward, in the same order, so this range has the same length as the
    // forward range.
    for (const auto& fwd : r.fwds) {
      add(&SimulationRequest::discount, DiscountRequest{discount_index, fwd.end.value_or(fwd.date)});
    }
    map.fwd_discount_count = r.fwds.size();
    map.fx_start = flat.size();
    for (const auto& fx : r.fxs) add(&SimulationRequest::fx, fx);
    map.fx_count = r.fxs.size();
    map.spot_start = flat.size();
    for (const auto& spot : r.spots) add(&SimulationRequest::spot, spot);
    map.spot_count = r.spots.size();
    // Growing the list fills only the new entries, so earlier events keep their dates and both
    // lists stay equally long.
    layout.request_dates.resize(flat.size(), event_dates[i]);
    layout.response_maps.push_back(map);
  }
  return layout;
}

// With events on dates A, A, B whose first requests are 0, 6 and 9, the compact offsets are 0, 0
// and 9. The second event then reads its flat position 6 at position 6 of the list it shares with
// the first. An event without a date keeps offset 0.
std::vector<std::size_t> response_offsets(std::span<const EventResponseMap> maps,
                                          std::span<const time::Date> event_dates, bool compact) {
  std::vector<std::size_t> offsets(maps.size(), 0);
  if (!compact) return offsets;
  std::map<time::Date, std::size_t> first_of_date;
  for (std::size_t i = 0; i < maps.size() && i < event_dates.size(); ++i) {
    // try_emplace leaves an existing entry alone, so later events of a date get the first one's
    // position.
    const auto [it, inserted] = first_of_date.try_emplace(event_dates[i], maps[i].first_request);
    offsets[i] = it->second;
  }
  return offsets;
}

std::string_view response_kind_word(ResponseKind kind) {
  switch (kind) {
    case ResponseKind::Discount: return "discount";
    case ResponseKind::Forward: return "forward";
    case ResponseKind::Fx: return "FX";
    case ResponseKind::Spot: return "spot";
  }
  utils::abandon("Unknown response kind");
}

// Here start is a position in the given list itself; no offset is applied, and the error names
// that same position.
utils::Result<std::vector<ad::Dual>> collect_responses(std::span<const SimulationResponse> responses,
                                                       std::size_t start, std::size_t count, std::size_t event,
                                                       ResponseKind kind) {
  auto values = values_at<ad::Dual>(responses, start, count, kind);
  if (!values) return std::unexpected(missing_response(values.error(), event, kind));
  return std::move(*values);
}

utils::Result<std::vector<SimulationData>> scenario_from_path(std::span<const std::vector<SimulationResponse>> lists,
                                                              std::span<const EventResponseMap> maps,
                                                              std::span<const std::size_t> offsets,
                                                              std::span<const ad::Dual> fallback_numeraires) {
  // The null pointer selects the default wording of a missing answer.
  return read_path_scenario(lists, maps, offsets, fallback_numeraires, nullptr);
}

utils::Result<std::vector<SimulationData>> scenario_from_path(std::span<const std::vector<SimulationResponse>> lists,
                                                              std::span<const EventResponseMap> maps,
                                                              std::span<const std::size_t> offsets,
                                                              std::span<const ad::Dual> fallback_numeraires,
                                                              MissingResponse missing) {
  // The callback is a by-value parameter, so its address stays valid for the whole call.
  return read_path_scenario(lists, maps, offsets, fallback_numeraires, &missing);
}

namespace {

// The one list covers all flat requests, hence offset 0 for every event. A numeraire carried by a
// response is not looked at.
template <class R>
utils::Result<std::vector<SimulationData>> date_scenario(std::span<const EventResponseMap> maps,
                                                         std::span<const SimulationResponseOf<R>> responses) {
  std::vector<SimulationData> scenario;
  scenario.reserve(maps.size());
  for (std::size_t i = 0; i < maps.size(); ++i) {
    scenario.push_back(JV_TRY(event_data<R>(responses, maps[i], 0, i, ad::Dual::constant(1.0), nullptr)));
  }
  return scenario;
}

}  // namespace

utils::Result<std::vector<SimulationData>> scenario_from_responses(std::span<const EventResponseMap> maps,
                                                                   std::span<const SimulationResponse> responses) {
  return date_scenario<ad::Dual>(maps, responses);
}

utils::Result<std::vector<SimulationData>> scenario_from_responses(std::span<const EventResponseMap> maps,
                                                                   std::span<const PlainResponse> responses) {
  return date_scenario<double>(maps, responses);
}

}  // namespace jorvane::scripting
