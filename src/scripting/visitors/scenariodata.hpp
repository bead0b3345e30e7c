// How a script's per-event market data meets a market model: the events'
// requests laid out as one flat list of simulation requests, and the model's
// answers turned back into one SimulationData per event, the scenario the
// evaluators read.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ad/dual.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "indices/marketindex.hpp"
#include "scripting/visitors/eventresponsemap.hpp"
#include "scripting/visitors/simulationdata.hpp"
#include "scripting/visitors/simulationdatarequest.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::scripting {

struct ScriptRequestLayout {
  std::vector<core::marketdatahandling::SimulationRequest> simulation_requests;
  std::vector<time::Date> request_dates;  // per flat request, the date of the event that made it
  std::vector<EventResponseMap> response_maps;
};

// Per event, in order: its discount requests, its forward requests, one
// discount request on `discount_index` to each forward's end (or date), its
// FX requests, its spot requests. `requests` and `event_dates` are one per event.
[[nodiscard]] ScriptRequestLayout layout_script_requests(std::span<const SimulationDataRequest> requests,
                                                         std::span<const time::Date> event_dates,
                                                         const indices::MarketIndex& discount_index);

// Where each event's answers start in its response list: 0 in the full
// layout; in the compact one, the first request of the first event of the
// event's date, since events of one date share that date's list.
[[nodiscard]] std::vector<std::size_t> response_offsets(std::span<const EventResponseMap> maps,
                                                        std::span<const time::Date> event_dates, bool compact);

enum class ResponseKind { Discount, Forward, Fx, Spot };
// The word of messages: "discount", "forward", "FX", "spot".
[[nodiscard]] std::string_view response_kind_word(ResponseKind kind);

// The `count` values of that kind at `start`, `start` + 1, ... of the list,
// with their tape history; NotFound "missing {kind} response {position} for
// event {event}" for the first that is missing.
[[nodiscard]] utils::Result<std::vector<ad::Dual>> collect_responses(
    std::span<const core::marketdatahandling::SimulationResponse> responses, std::size_t start, std::size_t count,
    std::size_t event, ResponseKind kind);

// The error for a path whose list lacks the answer to request `flat` of the
// script's flat request list, asked for event `event`.
using MissingResponse = utils::FunctionRef<utils::JVError(std::size_t flat, std::size_t event, ResponseKind kind)>;

// The scenario of one simulated path: per event, its response list read from
// its offset on; the numeraire of the first response that carries one, else
// the event's fallback numeraire. A missing answer is collect_responses'
// error, or the one `missing` words.
[[nodiscard]] utils::Result<std::vector<SimulationData>> scenario_from_path(
    std::span<const std::vector<core::marketdatahandling::SimulationResponse>> lists,
    std::span<const EventResponseMap> maps, std::span<const std::size_t> offsets,
    std::span<const ad::Dual> fallback_numeraires);
[[nodiscard]] utils::Result<std::vector<SimulationData>> scenario_from_path(
    std::span<const std::vector<core::marketdatahandling::SimulationResponse>> lists,
    std::span<const EventResponseMap> maps, std::span<const std::size_t> offsets,
    std::span<const ad::Dual> fallback_numeraires, MissingResponse missing);

// The scenario of one XVA simulation date: one response list over the whole
// flat request list, and every numeraire the constant 1. Plain answers enter
// it as constants of no tape.
[[nodiscard]] utils::Result<std::vector<SimulationData>> scenario_from_responses(
    std::span<const EventResponseMap> maps, std::span<const core::marketdatahandling::SimulationResponse> responses);
[[nodiscard]] utils::Result<std::vector<SimulationData>> scenario_from_responses(
    std::span<const EventResponseMap> maps, std::span<const core::marketdatahandling::PlainResponse> responses);

}  // namespace jorvane::scripting
