/*
 * Checks the record that describes a simulation run: which keys may be left out, what fills them,
 * how the record is written and which inputs are refused. Where the two readers should agree,
 * `read_both` gives the same text to both and the test loops over the results. Round trips start
 * from records built in code, refusals from literal text. The parameter source nested in the model
 * and the models' debug text are covered too.
 */
#include "models/modelconfiguration/simulationconfiguration.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::models::GaussianRateModelParameters;
using jorvane::models::LognormalModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
using jorvane::models::SimulationConfiguration;
using jorvane::volatility::CalibrationSource;
using jorvane::volatility::ModelCalibrationConfiguration;
namespace record = jorvane::utils::record;
namespace json = jorvane::utils::json;
namespace time = jorvane::time;

// The exact text expected from the writer, with all seven keys in written order. Its path count,
// seed, frequency and day counter equal the defaults, so changing a default means changing this
// string and the checks that use it.
constexpr const char* kHullWhiteSofr =
    R"({"market_index":"SOFR","model":{"HullWhite":{"alpha":0.03,"parameter_source":{"Fixed":{"sigma":0.01}}}},)"
    R"("n_paths":1000,"seed":42,"horizon":"5Y","frequency":"Monthly","day_counter":"Actual365"})";

// Gives two expiries, 1Y and 2Y, so that round trips carry a list of periods inside the
// calibration; fields not set here keep their defaults.
ModelCalibrationConfiguration cube_calibration() {
  ModelCalibrationConfiguration c;
  c.source = CalibrationSource::cube(jorvane::indices::MarketIndex::Kind::SOFR);
  c.calibration_basket.expiries = std::vector<time::Period>{{1, time::TimeUnit::Years}, {2, time::TimeUnit::Years}};
  return c;
}

// Both sources: JSON text read straight into the record, and a parsed file.
template <class T>
std::vector<record::ReadResult<T>> read_both(const std::string& text) {
  // The parse result is dereferenced unchecked, so the text must be valid JSON even where a
  // refusal is expected. The text reader's result comes first, the value reader's second.
  return {record::from_json_text<T>(text), record::from_json_value<T>(*json::parse(text))};
}

TEST(SimulationConfiguration, DefaultsFillTheLeftOutKeysAndAllSevenAreWritten) {
  // The keys are deliberately out of written order. An unknown key such as `npaths` is passed over
  // at this level, so the count stays at its default instead of becoming 5; inside a model body
  // the same key is an error, as a later test shows.
  for (auto& read : read_both<SimulationConfiguration>(
           R"({"horizon":"5Y","model":{"HullWhite":{"alpha":0.03,"parameter_source":{"Fixed":{"sigma":0.01}}}},)"
           R"("npaths":5,"market_index":"SOFR"})")) {
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->n_paths, 1000u);  // the misspelt key is skipped
    EXPECT_EQ(read->seed, 42u);
    EXPECT_EQ(read->frequency, time::Frequency::Monthly);
    EXPECT_EQ(read->day_counter, time::DayCounter::Actual365);
    EXPECT_EQ(record::to_json_text(*read), kHullWhiteSofr);
  }
}

TEST(SimulationConfiguration, RoundTripsEveryModelAndSource) {
  const auto calibrated = ParameterSource<GaussianRateModelParameters>::calibrated(cube_calibration());
  // The negative lambda and sigma must survive too: reading and writing do not check the sign of a
  // parameter.
  const std::vector<ModelConfiguration> models{
      {ModelConfiguration::HullWhite{0.03, calibrated}},
      {ModelConfiguration::Lgm{-0.01, calibrated}},
      {ModelConfiguration::Lgm{0.05, ParameterSource<GaussianRateModelParameters>::fixed({-0.002})}},
      {ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::calibrated(cube_calibration()),
                                          0.01}},
      {ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), std::nullopt}},
  };
  for (const auto& model : models) {
    // Frequency and day counter differ from their defaults, so a key lost in writing would be
    // refilled with another value and fail the comparison. The seed UINT64_MAX catches a detour
    // through double, which would round 2^64 - 1 up to 2^64.
    SimulationConfiguration c{jorvane::indices::MarketIndex::Kind::SOFR,
                              model,
                              0,
                              UINT64_MAX,
                              {18, time::TimeUnit::Months},
                              time::Frequency::Quarterly,
                              time::DayCounter::Actual360};
    const std::string text = record::to_json_text(c);
    SCOPED_TRACE(text);
    for (auto& read : read_both<SimulationConfiguration>(text)) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, c);
    }
  }
}

TEST(SimulationConfiguration, PositionalFormTakesTrailingDefaults) {
  const std::string model = R"({"HullWhite":{"alpha":0.03,"parameter_source":{"Fixed":{"sigma":0.01}}}})";
  // Five elements reach as far as the horizon; the frequency and day counter after it take their
  // defaults.
  auto full = record::from_json_text<SimulationConfiguration>(R"(["SOFR",)" + model + R"(,1000,42,"5Y"])");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(record::to_json_text(*full), kHullWhiteSofr);
  struct Case {
    std::string text;
    std::string message;
  };
  // The first row holds two elements, yet the message says 4. Counting from 0, positions 2 and 3
  // (paths and seed) have defaults, and position 4, the horizon, is the first that cannot be
  // filled. The second row has one element more than the seven fields.
  const std::vector<Case> cases{
      {R"(["SOFR",)" + model + "]", "invalid length 4, expected struct SimulationConfiguration with 7 elements"},
      {R"(["SOFR",)" + model + R"(,1,2,"5Y","Monthly","Actual365",3])",
       "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto read = record::from_json_value<SimulationConfiguration>(*json::parse(c.text));
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(SimulationConfiguration, RefusesWhatTheRecordCannotHold) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string hw = R"("model":{"HullWhite":{"alpha":0.03,"parameter_source":{"Fixed":{"sigma":0.01}}}})";
  // Missing fields are reported in field order: `{}` lacks the model and the horizon too, but the
  // message names `market_index`. Variant names are case-sensitive, so `monthly` is not `Monthly`.
  const std::vector<Case> cases{
      {"{}", "missing field `market_index`"},
      {R"({"horizon":"5Y"})", "missing field `market_index`"},
      {R"({"market_index":"SOFR",)" + hw + "}", "missing field `horizon`"},
      {R"({"market_index":"SOFR","horizon":"5Y"})", "missing field `model`"},
      {R"({"market_index":"SOFR",)" + hw + R"(,"horizon":5})",
       "invalid type: integer `5`, expected a string in the format like 1Y or 1Y6M"},
      {R"({"market_index":"SOFR",)" + hw + R"(,"horizon":"5Y","frequency":"monthly"})", "unknown variant `monthly`"},
      {R"({"market_index":"SOFR","model":{"HullWhite":{"alpha":0.03,"npaths":1}},"horizon":"5Y"})",
       "unknown field `npaths`, expected `alpha` or `parameter_source`"},
      {R"({"market_index":"SOFR","model":"HullWhite","horizon":"5Y"})",
       "invalid type: unit variant, expected struct variant"},
      {"[]", "invalid length 0, expected struct SimulationConfiguration with 7 elements"},
      {"3", "invalid type: integer `3`, expected struct SimulationConfiguration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (auto& read : read_both<SimulationConfiguration>(c.text)) {
      ASSERT_FALSE(read);
      // Matching just the start lets one table serve both readers, and lets the `monthly` row
      // leave out whatever follows the variant name.
      EXPECT_EQ(read.error().message.substr(0, c.message.size()), c.message);
    }
  }
  // A negative path count must fail and not wrap round to a huge unsigned one. The message is not
  // compared.
  const std::string negative = R"({"market_index":"SOFR",)" + hw + R"(,"horizon":"5Y","n_paths":-1})";
  for (auto& read : read_both<SimulationConfiguration>(negative)) EXPECT_FALSE(read);
}

TEST(ParameterSource, AMappingHoldsExactlyOneSource) {
  // Both entries would be valid alone, so it is their number that causes the refusal.
  const std::string both = R"({"Fixed":{"sigma":0.01},"Calibrated":{"source":{"Cube":{"market_index":"SOFR"}}}})";
  auto value = record::from_json_value<ParameterSource<GaussianRateModelParameters>>(*json::parse(both));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "invalid value: map, expected map with a single key");
  EXPECT_FALSE(record::from_json_text<ParameterSource<GaussianRateModelParameters>>(both));
}

// The records keep what they read; a non-finite number has no JSON form, so it
// comes back as null, which the reader refuses.
TEST(SimulationConfiguration, KeepsAnyNumberAndLosesNonFiniteOnesToJson) {
  // The path count of 0, the zero-length horizon and the negative sigma are all accepted, so code
  // that uses the record cannot rely on reading to have checked ranges.
  auto odd = record::from_json_text<SimulationConfiguration>(
      R"({"market_index":"SOFR","model":{"HullWhite":{"alpha":-0.0,"parameter_source":{"Fixed":{"sigma":-1}}}},)"
      R"("horizon":"0D","n_paths":0})");
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(odd->n_paths, 0u);
  const auto& hw = std::get<ModelConfiguration::HullWhite>(odd->model.model);
  EXPECT_EQ(hw.parameter_source.fixed_parameters()->sigma, -1.0);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(hw.alpha));

  SimulationConfiguration nan = *odd;
  // NaN is set in code because JSON has no literal for it.
  std::get<ModelConfiguration::HullWhite>(nan.model.model).alpha = std::numeric_limits<double>::quiet_NaN();
  const std::string text = record::to_json_text(nan);
  EXPECT_NE(text.find(R"("alpha":null)"), std::string::npos) << text;
  // Unlike the optional dividend rate, where `null` means none, `alpha` needs a number, so this
  // written record cannot be read back.
  EXPECT_FALSE(record::from_json_text<SimulationConfiguration>(text));
}

TEST(ModelConfiguration, DebugTextOfEverySource) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    ModelConfiguration model;
    std::string text;
  };
  // Covers number forms at the edges: -0.0 keeps its sign, infinity prints as `-inf`, 1e16 takes
  // exponent form, and a dividend rate that is present is wrapped in `Some(...)`.
  const std::vector<Case> cases{
      {{ModelConfiguration::HullWhite{1.0, ParameterSource<GaussianRateModelParameters>::fixed({1e-5})}},
       "HullWhite { alpha: 1.0, parameter_source: Fixed(GaussianRateModelParameters { sigma: 1e-5 }) }"},
      {{ModelConfiguration::Lgm{-0.0, ParameterSource<GaussianRateModelParameters>::fixed({0.0001})}},
       "Lgm { lambda: -0.0, parameter_source: Fixed(GaussianRateModelParameters { sigma: 0.0001 }) }"},
      {{ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({-inf}), 1e16}},
       "BrownianMotion { parameter_source: Fixed(LognormalModelParameters { volatility: -inf }), "
       "dividend_rate: Some(1e16) }"},
      {{ModelConfiguration::HullWhite{0.03,
                                      ParameterSource<GaussianRateModelParameters>::calibrated(cube_calibration())}},
       "HullWhite { alpha: 0.03, parameter_source: Calibrated(" + cube_calibration().debug_string() + ") }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.model), c.text);
  // The calibrated row builds its expected text with `debug_string` itself and would follow any
  // change there, so the start of that text is pinned separately.
  EXPECT_EQ(cube_calibration().debug_string().rfind("ModelCalibrationConfiguration { source: Cube", 0), 0u);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
