/*
 * Checks how a model configuration is written to JSON, read back and printed as debug text. In the
 * round-trip table one literal serves as the writer's expected output and then as input to the
 * text reader and the value reader. The two readers are tested apart because they differ: a
 * variant body given as an array is accepted from JSON text but refused from a parsed tree.
 * Refusals are compared by message, so the wording of reader errors is pinned here as well.
 */
#include "models/modelconfiguration/modelconfiguration.hpp"

#include <string>

#include <gtest/gtest.h>

#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::models::GaussianRateModelParameters;
using jorvane::models::LognormalModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
namespace record = jorvane::utils::record;
namespace json = jorvane::utils::json;

// Each model written as compact JSON reads back equal, in text and value mode.
TEST(ModelConfiguration, WritesAndReadsEveryModel) {
  struct Case {
    ModelConfiguration model;
    const char* text;
  };
  // The strings must match the writer's output character for character, so key order and the
  // absence of spaces count. The two BrownianMotion rows show that an empty dividend rate is
  // written as an explicit `null`, while 0.015 is written as a bare number.
  const Case cases[] = {
      {{ModelConfiguration::HullWhite{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}},
       R"({"HullWhite":{"alpha":0.03,"parameter_source":{"Fixed":{"sigma":0.01}}}})"},
      {{ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), std::nullopt}},
       R"({"BrownianMotion":{"parameter_source":{"Fixed":{"volatility":0.2}},"dividend_rate":null}})"},
      {{ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), 0.015}},
       R"({"BrownianMotion":{"parameter_source":{"Fixed":{"volatility":0.2}},"dividend_rate":0.015}})"},
      {{ModelConfiguration::Lgm{0.05, ParameterSource<GaussianRateModelParameters>::fixed({0.008})}},
       R"({"Lgm":{"lambda":0.05,"parameter_source":{"Fixed":{"sigma":0.008}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(record::to_json_text(c.model), c.text);
    auto text = record::from_json_text<ModelConfiguration>(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the result, which is undefined
    // when it holds an error.
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.model);
    auto value = record::from_json_value<ModelConfiguration>(*json::parse(c.text));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(*value, c.model);
  }
  // A calibrated sigma carries its calibration configuration.
  const char* calibrated =
      R"({"Lgm":{"lambda":0.02,"parameter_source":{"Calibrated":{"source":{"Cube":{"market_index":"SOFR"}}}}}})";
  auto lgm = record::from_json_text<ModelConfiguration>(calibrated);
  ASSERT_TRUE(lgm) << lgm.error().message;
  // `std::get` throws if the reader chose another model, so reaching the next line already proves
  // the variant is Lgm.
  const auto* calibration = std::get<ModelConfiguration::Lgm>(lgm->model).parameter_source.calibration();
  ASSERT_NE(calibration, nullptr);
  EXPECT_EQ(calibration->source, jorvane::volatility::CalibrationSource::cube(jorvane::indices::MarketIndex::Kind::SOFR));
  // The input names only `source`, while the calibration record has further fields such as its
  // basket. Records are therefore compared after a write and a read, not the written text with the
  // input.
  EXPECT_EQ(*record::from_json_text<ModelConfiguration>(record::to_json_text(*lgm)), *lgm);
  // `rfind` with position 0 can match only at the start, so this is a prefix test: 0 on a match,
  // `npos` otherwise. What follows the source is left open.
  EXPECT_EQ(debug_text(*lgm).rfind("Lgm { lambda: 0.02, parameter_source: Calibrated(ModelCalibrationConfiguration "
                                   "{ source: Cube { market_index: SOFR }",
                                   0),
            0u)
      << debug_text(*lgm);
  // A left-out dividend rate is none; the positional body is read from JSON text.
  auto without = record::from_json_text<ModelConfiguration>(
      R"({"BrownianMotion":{"parameter_source":{"Fixed":[0.3]}}})");
  ASSERT_TRUE(without) << without.error().message;
  // Tests that the optional is empty; a rate defaulting to 0.0 would fail here.
  EXPECT_FALSE(std::get<ModelConfiguration::BrownianMotion>(without->model).dividend_rate);
  auto positional = record::from_json_text<ModelConfiguration>(R"({"HullWhite":[0.1,{"Fixed":{"sigma":0.02}}]})");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(std::get<ModelConfiguration::HullWhite>(positional->model).alpha, 0.1);
}

TEST(ModelConfiguration, RefusesMalformedRecords) {
  struct Case {
    const char* text;
    const char* message;
  };
  // An unknown key is reported ahead of a missing one: `{"alhpa":0.1}` also lacks `alpha`, yet the
  // message names the misspelling.
  const Case cases[] = {
      {R"("HullWhite")", "invalid type: unit variant, expected struct variant"},
      {R"({"HullWhite":{"alpha":0.1,"parameter_source":"Fixed"}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"hullwhite":{}})", "unknown variant `hullwhite`, expected one of `HullWhite`, `BrownianMotion`, `Lgm`"},
      {R"({"HullWhite":{}})", "missing field `alpha`"},
      {R"({"HullWhite":{"alpha":0.1}})", "missing field `parameter_source`"},
      {R"({"HullWhite":{"alhpa":0.1}})", "unknown field `alhpa`, expected `alpha` or `parameter_source`"},
      {R"({"BrownianMotion":{"parameter_source":{"Fixed":{"sigma":0.1}}}})",
       "unknown field `sigma`, expected `volatility`"},
      {R"({"Lgm":{"lambda":0.1,"parameter_source":{"Fixd":{"sigma":0.1}}}})",
       "unknown variant `Fixd`, expected `Fixed` or `Calibrated`"},
      {R"({"Lgm":{"lambda":0.1,"parameter_source":{"Calibrated":{}}}})", "missing field `source`"},
      {R"({"Lgm":[]})", "invalid length 0, expected struct variant ModelConfiguration::Lgm with 2 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto model = record::from_json_text<ModelConfiguration>(c.text);
    ASSERT_FALSE(model);
    // Compares only the start of the message, so text the reader adds after it does not matter.
    EXPECT_EQ(model.error().message.substr(0, std::string(c.message).size()), c.message);
  }
  // From a configuration file's value tree a variant body must be a map.
  auto array_body = record::from_json_value<ModelConfiguration>(*json::parse(R"({"Lgm":[0.1,{"Fixed":[0.1]}]})"));
  // The array has both Lgm elements in order, so the refusal comes from its form and not from its
  // length.
  ASSERT_FALSE(array_body);
  EXPECT_EQ(array_body.error().message, "invalid type: sequence, expected struct variant");
}

TEST(ModelConfiguration, DebugText) {
  const ModelConfiguration hw{ModelConfiguration::HullWhite{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
  EXPECT_EQ(debug_text(hw),
            "HullWhite { alpha: 0.03, parameter_source: Fixed(GaussianRateModelParameters { sigma: 0.01 }) }");
  // Pins the number format: 1.0 keeps its `.0` and 1e-5 takes exponent form, whereas 0.0001 below
  // stays a plain decimal.
  const ModelConfiguration lgm{ModelConfiguration::Lgm{1.0, ParameterSource<GaussianRateModelParameters>::fixed({1e-5})}};
  EXPECT_EQ(debug_text(lgm),
            "Lgm { lambda: 1.0, parameter_source: Fixed(GaussianRateModelParameters { sigma: 1e-5 }) }");
  const ModelConfiguration bm{
      ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.0001}), std::nullopt}};
  EXPECT_EQ(debug_text(bm),
            "BrownianMotion { parameter_source: Fixed(LognormalModelParameters { volatility: 0.0001 }), "
            "dividend_rate: None }");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
