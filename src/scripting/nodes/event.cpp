/*
 * Turns dated script text into parsed events and reads and writes the text form as records. A
 * stream is built by passing each coded event in turn through the single-event parse, which hands
 * the code to Node and carries the date over unchanged.
 */
#include "scripting/nodes/event.hpp"

#include <utility>

#include "utils/cancellation.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::scripting {

utils::Result<Event> Event::try_from(const CodedEvent& coded) {
  auto node = Node::try_from(coded.code);
  if (!node) {
    // Node sees only this event's code, so positions in its errors count from the start of that
    // text; the date tells which event they belong to.
    return std::unexpected(std::move(node).error().context("parsing script event dated " + coded.date.to_string()));
  }
  return Event{std::move(*node), coded.date};
}

utils::Result<EventStream> EventStream::try_from(std::span<const CodedEvent> coded) {
  std::vector<Event> events;
  events.reserve(coded.size());
  for (const CodedEvent& c : coded) {
    // A script of many events takes seconds to parse.
    JV_CHECK(utils::poll_cancellation());
    events.push_back(JV_TRY(Event::try_from(c)));
  }
  return EventStream(std::move(events));
}

}  // namespace jorvane::scripting

namespace jorvane::utils::record {

using scripting::CodedEvent;

// The date leads, as a script lists its events.
constexpr auto coded_event_fields = RecordFields{"struct ScriptEvent", field("date", &CodedEvent::date).alias("event_date"),
                                                 field("code", &CodedEvent::code).alias("script")};

ReadResult<CodedEvent> Record<CodedEvent>::read(const Input& in) { return coded_event_fields.read(in); }
json::Value Record<CodedEvent>::write(const CodedEvent& event) { return coded_event_fields.write(event); }

}  // namespace jorvane::utils::record
