/*
 * Checks the text that JVError prints for the listed kinds and how wrapping an error in context
 * changes its text and kind. An ordinary error prints a prefix fixed by its kind, then its
 * message; a context error prints its own message, a colon and the full text of the error inside
 * it. The comparisons cover whole strings, so a change of wording or punctuation in the library
 * needs the same change here.
 */
#include "utils/errors.hpp"

#include <gtest/gtest.h>

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::utils::DateParseKind;
using jorvane::utils::ErrorKind;
using jorvane::utils::JVError;

TEST(JVError, DisplayTextOfEveryKind) {
  struct Case {
    ErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {ErrorKind::NotFound, "Not found error: x"},
      {ErrorKind::PeriodParsing, "Period parsing error: x"},
      {ErrorKind::Parsing, "Parsing error: x"},
      {ErrorKind::PeriodOperation, "Period operation error: x"},
      {ErrorKind::MakeScheduleFailure, "MakeSchedule error: x"},
      {ErrorKind::Evaluation, "Evaluation error: x"},
      {ErrorKind::Serialization, "Serialization error: x"},
      {ErrorKind::Deserialization, "Deserialization error: x"},
      {ErrorKind::ValueNotSet, "Value not set error: x"},
      {ErrorKind::InvalidValue, "Invalid value error: x"},
      {ErrorKind::SolverFailure, "Solver error: x"},
      {ErrorKind::NotImplemented, "Not implemented: x"},
      {ErrorKind::InterpolationFailure, "Interpolation error: x"},
      {ErrorKind::NodeFailure, "Node error: x"},
      {ErrorKind::TapeFailure, "Tape error: x"},
      {ErrorKind::ADReal, "AD Real error: x"},
      {ErrorKind::Unexpected, "Unexpected error: x"},
      {ErrorKind::QuoteParsing, "Quote parsing error: x"},
      {ErrorKind::InstrumentResolution, "Instrument resolution error: x"},
      {ErrorKind::ResourceExhausted, "Resource exhausted error: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JVError(c.kind, "x").to_string(), c.text);
  }
  // This error carries no caller message, so it prints a fixed sentence with neither a kind prefix
  // nor a colon.
  EXPECT_EQ(JVError::node_not_indexed().to_string(), "Node not indexed in tape");
  // An empty message still leaves the prefix with its colon and trailing space.
  EXPECT_EQ(JVError::value_not_set("").to_string(), "Value not set error: ");
}

TEST(JVError, DateParsingPrintsTheParserKind) {
  EXPECT_EQ(JVError::date_parsing(DateParseKind::OutOfRange).to_string(), "Date parsing error: input is out of range");
  EXPECT_EQ(JVError::date_parsing(DateParseKind::BadFormat).to_string(),
            "Date parsing error: bad or unsupported format string");
}

TEST(JVError, ContextsNest) {
  JVError e = JVError::invalid_value("m").context("bootstrapping discount curves");
  EXPECT_EQ(e.kind(), ErrorKind::Context);
  EXPECT_EQ(e.to_string(), "bootstrapping discount curves: Invalid value error: m");
  // The first error is moved into the new one, so e must not be read after this line.
  JVError outer = std::move(e).context("a");
  EXPECT_EQ(outer.to_string(), "a: bootstrapping discount curves: Invalid value error: m");
  JVError copy = outer;
  EXPECT_EQ(copy.to_string(), outer.to_string());
  ASSERT_NE(copy.inner(), nullptr);
  // Two steps down from the copy, through "a" and then "bootstrapping discount curves", lies the
  // original error; innermost_kind gives the same answer without the walk.
  EXPECT_EQ(copy.inner()->inner()->kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(copy.innermost_kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(JVError::resource_exhausted("m").innermost_kind(), ErrorKind::ResourceExhausted);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
