// The library's single error value, and the abandonment of calls that no
// valid input should reach.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace jorvane::utils {

// The kinds in their fixed order; the values are the kinds' indices.
enum class ErrorKind : std::uint8_t {
  NotFound,
  DateParsing,
  PeriodParsing,
  Parsing,
  PeriodOperation,
  MakeScheduleFailure,
  Evaluation,
  Serialization,
  Deserialization,
  ValueNotSet,
  InvalidValue,
  SolverFailure,
  NotImplemented,
  InterpolationFailure,
  NodeFailure,
  TapeFailure,
  ADReal,
  NodeNotIndexed,
  Unexpected,
  QuoteParsing,
  InstrumentResolution,
  Context,
  // Work refused before it starts because its memory would pass the budget
  // (budget.hpp): the input may be sound, the work too large for the
  // process, so no caller has to tell it from bad input by its text.
  ResourceExhausted,
};

// Failure kinds of the date-format parser.
enum class DateParseKind : std::uint8_t {
  OutOfRange,      // "input is out of range"
  Impossible,      // "no possible date and time matching input"
  NotEnough,       // "input is not enough for unique date and time"
  Invalid,         // "input contains invalid characters"
  TooShort,        // "premature end of input"
  TooLong,         // "trailing input"
  BadFormat,       // "bad or unsupported format string"
};

[[nodiscard]] std::string_view date_parse_kind_text(DateParseKind kind);

class [[nodiscard]] JVError {
 public:
  // Any kind with a message text; not for DateParsing, NodeNotIndexed or Context.
  JVError(ErrorKind kind, std::string message);

  static JVError date_parsing(DateParseKind kind);
  static JVError node_not_indexed();

  static JVError not_found(std::string m) { return {ErrorKind::NotFound, std::move(m)}; }
  static JVError period_parsing(std::string m) { return {ErrorKind::PeriodParsing, std::move(m)}; }
  static JVError parsing(std::string m) { return {ErrorKind::Parsing, std::move(m)}; }
  static JVError period_operation(std::string m) { return {ErrorKind::PeriodOperation, std::move(m)}; }
  static JVError make_schedule(std::string m) { return {ErrorKind::MakeScheduleFailure, std::move(m)}; }
  static JVError evaluation(std::string m) { return {ErrorKind::Evaluation, std::move(m)}; }
  static JVError serialization(std::string m) { return {ErrorKind::Serialization, std::move(m)}; }
  static JVError deserialization(std::string m) { return {ErrorKind::Deserialization, std::move(m)}; }
  static JVError value_not_set(std::string m) { return {ErrorKind::ValueNotSet, std::move(m)}; }
  static JVError invalid_value(std::string m) { return {ErrorKind::InvalidValue, std::move(m)}; }
  static JVError solver(std::string m) { return {ErrorKind::SolverFailure, std::move(m)}; }
  static JVError not_implemented(std::string m) { return {ErrorKind::NotImplemented, std::move(m)}; }
  static JVError interpolation(std::string m) { return {ErrorKind::InterpolationFailure, std::move(m)}; }
  static JVError node(std::string m) { return {ErrorKind::NodeFailure, std::move(m)}; }
  static JVError tape(std::string m) { return {ErrorKind::TapeFailure, std::move(m)}; }
  static JVError ad_real(std::string m) { return {ErrorKind::ADReal, std::move(m)}; }
  static JVError unexpected(std::string m) { return {ErrorKind::Unexpected, std::move(m)}; }
  static JVError quote_parsing(std::string m) { return {ErrorKind::QuoteParsing, std::move(m)}; }
  static JVError instrument_resolution(std::string m) { return {ErrorKind::InstrumentResolution, std::move(m)}; }
  static JVError resource_exhausted(std::string m) { return {ErrorKind::ResourceExhausted, std::move(m)}; }

  JVError(const JVError& other);
  JVError& operator=(const JVError& other);
  JVError(JVError&&) noexcept = default;
  JVError& operator=(JVError&&) noexcept = default;
  // Out of line: inlined into the destructor of every Result, it put the
  // error's string teardown on the value path too, where g++ 12 reports a
  // free of a non-heap object (-Wfree-nonheap-object) that never happens.
  ~JVError();

  // Wraps this error under a context text ("bootstrapping discount curves").
  [[nodiscard]] JVError context(std::string_view context_text) &&;
  [[nodiscard]] JVError context(std::string_view context_text) const&;

  ErrorKind kind() const { return kind_; }
  // The message text; the context text for Context; empty for the two kinds without one.
  const std::string& message() const { return message_; }
  DateParseKind date_parse_kind() const { return date_kind_; }
  // The wrapped error of a Context error, else null.
  const JVError* inner() const { return inner_.get(); }
  // The kind of the error a chain of contexts wraps, this one's otherwise.
  [[nodiscard]] ErrorKind innermost_kind() const;

  // The display text: the kind's prefix and the message.
  [[nodiscard]] std::string to_string() const;

 private:
  JVError() = default;
  ErrorKind kind_ = ErrorKind::Unexpected;
  DateParseKind date_kind_ = DateParseKind::Invalid;
  std::string message_;
  std::unique_ptr<JVError> inner_;
};

template <class T>
using Result = std::expected<T, JVError>;

// An invalid-value failure with `message`, to return from a Result function.
[[nodiscard]] inline std::unexpected<JVError> invalid(std::string message) {
  return std::unexpected(JVError::invalid_value(std::move(message)));
}

// A call that no valid input should reach was made: thrown as a C++
// exception, which the Python layer turns into a RuntimeError.
class Abandoned : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void abandon(std::string message);

}  // namespace jorvane::utils

// Unwraps an expected value or returns its error from the enclosing function.
// The error converts to the enclosing function's error type.
#define JV_TRY(...)                                                          \
  ({                                                                         \
    auto&& jv_try_result_ = (__VA_ARGS__);                                   \
    if (!jv_try_result_) return std::unexpected(std::move(jv_try_result_).error()); \
    std::move(*jv_try_result_);                                              \
  })

// The same for an expected<void, E>.
#define JV_CHECK(...)                                                        \
  do {                                                                       \
    auto&& jv_check_result_ = (__VA_ARGS__);                                 \
    if (!jv_check_result_) return std::unexpected(std::move(jv_check_result_).error()); \
  } while (false)
