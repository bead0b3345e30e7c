/*
 * Builds, copies and prints the library's error value. An error is a kind with a message, one of
 * the two kinds without text, or a context that owns the error it wraps, so repeated wrapping
 * forms a chain with the newest context outermost. Copying duplicates the whole chain, while
 * printing and the search for the innermost kind walk it from the outside in. Misuse of the
 * constructor takes another path: it throws through abandon instead of yielding an error value.
 */
#include "utils/errors.hpp"

#include <fmt/format.h>

namespace jorvane::utils {

std::string_view date_parse_kind_text(DateParseKind kind) {
  switch (kind) {
    case DateParseKind::OutOfRange: return "input is out of range";
    case DateParseKind::Impossible: return "no possible date and time matching input";
    case DateParseKind::NotEnough: return "input is not enough for unique date and time";
    case DateParseKind::Invalid: return "input contains invalid characters";
    case DateParseKind::TooShort: return "premature end of input";
    case DateParseKind::TooLong: return "trailing input";
    case DateParseKind::BadFormat: return "bad or unsupported format string";
  }
  return "input contains invalid characters";
}

// Refuses the three kinds that a message alone cannot describe: a date error needs its parse kind,
// a context needs its inner error, and an unindexed node has a fixed text. Their factories start
// from the private default constructor and so bypass this check.
JVError::JVError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {
  if (kind == ErrorKind::DateParsing || kind == ErrorKind::NodeNotIndexed || kind == ErrorKind::Context) {
    abandon("JVError kind needs its own constructor");
  }
}

JVError JVError::date_parsing(DateParseKind kind) {
  JVError e;
  e.kind_ = ErrorKind::DateParsing;
  e.date_kind_ = kind;
  return e;
}

JVError JVError::node_not_indexed() {
  JVError e;
  e.kind_ = ErrorKind::NodeNotIndexed;
  return e;
}

JVError::JVError(const JVError& other)
    : kind_(other.kind_),
      date_kind_(other.date_kind_),
      message_(other.message_),
      inner_(other.inner_ ? std::make_unique<JVError>(*other.inner_) : nullptr) {}

JVError::~JVError() = default;

JVError& JVError::operator=(const JVError& other) {
  if (this != &other) {
    // The copy is complete before anything is overwritten, so a failed allocation leaves this
    // error as it was. It also lets an error be assigned from its own inner chain, which the move
    // then frees.
    JVError copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JVError JVError::context(std::string_view context_text) && {
  JVError e;
  e.kind_ = ErrorKind::Context;
  e.message_ = std::string(context_text);
  // The date kind travels with the inner error; the new outer one keeps the default, so read it
  // from the wrapped error.
  e.inner_ = std::make_unique<JVError>(std::move(*this));
  return e;
}

// The temporary copy is an rvalue, so this call picks the && overload instead of recursing.
JVError JVError::context(std::string_view context_text) const& {
  return JVError(*this).context(context_text);
}

ErrorKind JVError::innermost_kind() const {
  const JVError* e = this;
  while (e->kind_ == ErrorKind::Context && e->inner_) e = e->inner_.get();
  return e->kind_;
}

std::string JVError::to_string() const {
  switch (kind_) {
    case ErrorKind::NotFound: return "Not found error: " + message_;
    case ErrorKind::DateParsing: return fmt::format("Date parsing error: {}", date_parse_kind_text(date_kind_));
    case ErrorKind::PeriodParsing: return "Period parsing error: " + message_;
    case ErrorKind::Parsing: return "Parsing error: " + message_;
    case ErrorKind::PeriodOperation: return "Period operation error: " + message_;
    case ErrorKind::MakeScheduleFailure: return "MakeSchedule error: " + message_;
    case ErrorKind::Evaluation: return "Evaluation error: " + message_;
    case ErrorKind::Serialization: return "Serialization error: " + message_;
    case ErrorKind::Deserialization: return "Deserialization error: " + message_;
    case ErrorKind::ValueNotSet: return "Value not set error: " + message_;
    case ErrorKind::InvalidValue: return "Invalid value error: " + message_;
    case ErrorKind::SolverFailure: return "Solver error: " + message_;
    case ErrorKind::NotImplemented: return "Not implemented: " + message_;
    case ErrorKind::InterpolationFailure: return "Interpolation error: " + message_;
    case ErrorKind::NodeFailure: return "Node error: " + message_;
    case ErrorKind::TapeFailure: return "Tape error: " + message_;
    case ErrorKind::ADReal: return "AD Real error: " + message_;
    case ErrorKind::NodeNotIndexed: return "Node not indexed in tape";
    case ErrorKind::Unexpected: return "Unexpected error: " + message_;
    case ErrorKind::QuoteParsing: return "Quote parsing error: " + message_;
    case ErrorKind::InstrumentResolution: return "Instrument resolution error: " + message_;
    // Recursion prints the outermost context first: an invalid value "m" wrapped in "a", then in
    // "b", reads "b: a: Invalid value error: m".
    case ErrorKind::Context: return message_ + ": " + (inner_ ? inner_->to_string() : std::string());
    case ErrorKind::ResourceExhausted: return "Resource exhausted error: " + message_;
  }
  return message_;
}

void abandon(std::string message) { throw Abandoned(message); }

}  // namespace jorvane::utils
