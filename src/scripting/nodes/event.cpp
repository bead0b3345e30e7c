#include "scripting/nodes/event.hpp"

#include <utility>

namespace jorvane::scripting {

utils::Result<Event> Event::try_from(const CodedEvent& coded) {
  auto node = Node::try_from(coded.code);
  if (!node) {
    return std::unexpected(std::move(node).error().context("parsing script event dated " + coded.date.to_string()));
  }
  return Event{std::move(*node), coded.date};
}

utils::Result<EventStream> EventStream::try_from(std::span<const CodedEvent> coded) {
  std::vector<Event> events;
  events.reserve(coded.size());
  for (const CodedEvent& c : coded) events.push_back(JV_TRY(Event::try_from(c)));
  return EventStream(std::move(events));
}

}  // namespace jorvane::scripting
