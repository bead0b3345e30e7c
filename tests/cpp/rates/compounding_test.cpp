/*
 * Pins the names, the order and the JSON form of the compounding conventions and of the rate
 * definition that contains one. Values are written, read back and compared; then malformed records
 * are read and their error texts checked. Stored records depend on these spellings, so a renamed
 * or reordered convention shows up here.
 */
#include "rates/compounding.hpp"

#include <string>

#include <gtest/gtest.h>

#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::rates::Compounding;
using jorvane::rates::RateDefinition;
using jorvane::time::DayCounter;
using jorvane::time::Frequency;
namespace record = jorvane::utils::record;

TEST(Compounding, NamesAndRecordForm) {
  const char* names[] = {"Simple", "Compounded", "Continuous", "SimpleThenCompounded", "CompoundedThenSimple"};
  // Has to pass before the loop, which uses one index for both lists.
  ASSERT_EQ(std::size(names), jorvane::rates::all_compoundings.size());
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const Compounding c = jorvane::rates::all_compoundings[i];
    SCOPED_TRACE(names[i]);
    // The position in the list must equal the enum's numeric value, so a new convention cannot be
    // slipped in between two others without failing here.
    EXPECT_EQ(static_cast<std::size_t>(c), i);
    EXPECT_EQ(name(c), names[i]);
    EXPECT_EQ(record::to_json_text(c), std::string("\"") + names[i] + "\"");
    EXPECT_EQ(record::from_json_text<Compounding>(record::to_json_text(c)).value(), c);
  }
  const auto lower = record::from_json_text<Compounding>("\"simple\"");
  ASSERT_FALSE(lower.has_value());
  // The message is searched for this text rather than compared whole, which leaves room for other
  // words around it.
  EXPECT_NE(lower.error().message.find("unknown variant `simple`, expected one of `Simple`, `Compounded`, "
                                       "`Continuous`, `SimpleThenCompounded`, `CompoundedThenSimple`"),
            std::string::npos)
      << lower.error().message;
}

TEST(RateDefinition, RecordForm) {
  const RateDefinition def{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
  EXPECT_EQ(record::to_json_text(def), R"({"day_counter":"Actual360","compounding":"Simple","frequency":"Annual"})");
  const RateDefinition other{DayCounter::Thirty360US, Compounding::CompoundedThenSimple, Frequency::Monthly};
  for (const RateDefinition& d : {def, other}) {
    EXPECT_EQ(record::from_json_text<RateDefinition>(record::to_json_text(d)).value(), d);
    // This round trip goes through the JSON value directly, without the text form in between.
    EXPECT_EQ(record::from_json_value<RateDefinition>(record::write(d)).value(), d);
  }
  // Fields may come in any order and an unknown key is skipped, whatever its value. The array form
  // further down has no keys, so there the order of the fields decides.
  EXPECT_EQ(record::from_json_text<RateDefinition>(
                R"({"frequency":"Annual","note":[1],"compounding":"Simple","day_counter":"Actual360"})")
                .value(),
            def);
  EXPECT_EQ(record::from_json_text<RateDefinition>(R"(["Actual360","Simple","Annual"])").value(), def);

  struct Bad {
    const char* text;
    const char* message;
  };
  // A record with only a frequency lacks two fields and is reported for day_counter, the earlier
  // one. A repeated key is an error and does not overwrite the first value. An array has to hold
  // three elements, and a bare string is not accepted as a record.
  const Bad bad[] = {
      {R"({"day_counter":"Actual360","compounding":"Simple"})", "missing field `frequency`"},
      {R"({"frequency":"Annual"})", "missing field `day_counter`"},
      {R"({"day_counter":"Actual360","frequency":"Annual"})", "missing field `compounding`"},
      {R"({"day_counter":"Actual360","day_counter":"Actual365","compounding":"Simple","frequency":"Annual"})",
       "duplicate field `day_counter`"},
      {R"({"day_counter":"Actual360","compounding":"simple","frequency":"Annual"})", "unknown variant `simple`"},
      {R"({"day_counter":"ACT/360","compounding":"Simple","frequency":"Annual"})", "unknown variant `ACT/360`"},
      {R"(["Actual360","Simple"])", "struct RateDefinition with 3 elements"},
      {R"("Actual360")", "struct RateDefinition"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    const auto result = record::from_json_text<RateDefinition>(b.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(b.message), std::string::npos) << result.error().message;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
