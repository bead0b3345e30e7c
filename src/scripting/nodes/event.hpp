// A payoff script's dated events: as text (`CodedEvent`), parsed
// (`Event`), and in order (`EventStream`). Dates are not checked here; the
// script engine checks their order.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "scripting/nodes/node.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::scripting {

struct CodedEvent {
  std::string code;
  time::Date date;
  friend bool operator==(const CodedEvent&, const CodedEvent&) = default;
};

struct Event {
  Node node;  // a Block
  time::Date date;

  // Parses the code; an error is wrapped as "parsing script event dated {date}".
  [[nodiscard]] static utils::Result<Event> try_from(const CodedEvent& coded);
};

class EventStream {
 public:
  EventStream() = default;
  explicit EventStream(std::vector<Event> events) : events_(std::move(events)) {}

  // Parses the events in order; the first failure ends the parse and is returned.
  [[nodiscard]] static utils::Result<EventStream> try_from(std::span<const CodedEvent> coded);

  [[nodiscard]] std::span<const Event> events() const { return events_; }
  [[nodiscard]] std::vector<Event>& events() { return events_; }
  [[nodiscard]] std::size_t size() const { return events_.size(); }
  [[nodiscard]] bool empty() const { return events_.empty(); }
  [[nodiscard]] const Event& operator[](std::size_t i) const { return events_[i]; }
  [[nodiscard]] Event& operator[](std::size_t i) { return events_[i]; }
  [[nodiscard]] auto begin() const { return events_.begin(); }
  [[nodiscard]] auto end() const { return events_.end(); }
  [[nodiscard]] auto begin() { return events_.begin(); }
  [[nodiscard]] auto end() { return events_.end(); }

 private:
  std::vector<Event> events_;
};

}  // namespace jorvane::scripting

namespace jorvane::utils::record {
// {"date" (or "event_date"), "code" (or "script")}, both required, other keys
// refused; positionally [date, code].
template <>
struct Record<scripting::CodedEvent> {
  static ReadResult<scripting::CodedEvent> read(const Input& in);
  static json::Value write(const scripting::CodedEvent& event);
};
}  // namespace jorvane::utils::record
