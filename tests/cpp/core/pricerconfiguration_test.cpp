/*
 * Checks pricer configurations: which pricing method suits which instrument type, in what order
 * validation reports problems, how a model is found for an index, and how configurations are read
 * from and written to JSON. Most tests go from text through a reader to a configuration, and then
 * validate it, compare it or write it back. Reading and validating are separate steps: a record
 * can be well formed and still describe a pair that validation refuses. Error texts are compared
 * in full, so a change of wording, field order or default value shows up here.
 */
#include "core/pricing/pricerconfiguration.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "testing/unit_enum_testing.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::core::FourierGridConfiguration;
using jorvane::core::instrument_type_table;
using jorvane::core::InstrumentType;
using jorvane::core::PricerConfiguration;
using jorvane::core::PricerImplementation;
using jorvane::core::PricingModelConfiguration;
using jorvane::core::TimeGridConfiguration;
using jorvane::indices::MarketIndex;
using jorvane::models::GaussianRateModelParameters;
using jorvane::models::ModelConfiguration;
using jorvane::models::ParameterSource;
namespace record = jorvane::utils::record;
namespace json = jorvane::utils::json;
using Impl = PricerImplementation;

// How a tree pricer prints when it was read with no settings, so the numbers are the default time
// grid. The text up to the first space doubles as the method's name in the compatibility test.
constexpr const char* kDefaultTree =
    "TreeBased { time_grid: TimeGridConfiguration { steps_per_year: 48, max_steps: 2048, day_counter: Actual365 } }";
// The same time grid defaults followed by those of the Fourier grid. A changed default has to be
// changed here as well.
constexpr const char* kDefaultFourier =
    "BackwardFourierEvolution { time_grid: TimeGridConfiguration { steps_per_year: 48, max_steps: 2048, "
    "day_counter: Actual365 }, fourier_grid: FourierGridConfiguration { points: 1024, standard_deviations: 10.0 } }";

// One configuration read from a configuration file's value tree.
PricerConfiguration read(const std::string& text) {
  // Expects text that is valid JSON; what is checked is the step from the value tree to the
  // record.
  auto c = record::from_json_value<PricerConfiguration>(*json::parse(text));
  EXPECT_TRUE(c) << text << ": " << c.error().message;
  // A failed read is reported, and the test carries on with a default configuration instead of
  // using an absent one.
  return c ? *c : PricerConfiguration{};
}

// Each call with the same index gives an equal entry, which the tests use to build duplicates. The
// alpha of 0.03 is what the lookup test recognises the entry by.
PricingModelConfiguration hull_white(MarketIndex index) {
  return {index, {ModelConfiguration::HullWhite{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}}};
}

// Compares the members of the type table with their expected names. The same names, in the same
// order, appear in the unknown variant message near the end, so a new type has to be added in both
// places and in the compatibility table.
TEST(InstrumentType, NamesAndRecords) {
  jorvane::testing::expect_unit_enum_records(
      instrument_type_table.members,
      {"FixedRateBond", "SteppedCouponBond", "FloatingRateNote", "FixedRateDeposit", "Swap", "OIS", "BasisSwap",
       "FloatFloatCrossCurrencySwap", "FixFloatCrossCurrencySwap", "FxForward", "FxEuropeanOption",
       "EquityEuropeanOption", "CreditDefaultSwap", "CapFloor", "CapletFloorlet", "EuropeanSwaption", "RateFutures"});
}

// Every pair of instrument type and method, against the table of accepted methods.
TEST(PricerConfiguration, CompatibilityOfEveryPair) {
  // Needs an entry for each instrument type, because the lookup below throws for a missing key.
  // Some neighbouring types differ slightly: caps and floors accept BlackMonteCarlo, European
  // swaptions do not.
  const std::map<InstrumentType, std::set<std::string>> accepted{
      {InstrumentType::FixedRateBond, {"Bond"}},
      {InstrumentType::SteppedCouponBond, {"TreeBased", "BackwardFourierEvolution"}},
      {InstrumentType::FloatingRateNote, {"DiscountedCashflow"}},
      {InstrumentType::FixedRateDeposit, {"DiscountedCashflow"}},
      {InstrumentType::Swap, {"DiscountedCashflow"}},
      {InstrumentType::OIS, {"DiscountedCashflow"}},
      {InstrumentType::BasisSwap, {"DiscountedCashflow"}},
      {InstrumentType::FloatFloatCrossCurrencySwap, {"DiscountedCashflow"}},
      {InstrumentType::FixFloatCrossCurrencySwap, {"DiscountedCashflow"}},
      {InstrumentType::FxForward, {"FxForward"}},
      {InstrumentType::FxEuropeanOption, {"BlackClosedForm", "BlackMonteCarlo", "HullWhiteClosedForm"}},
      {InstrumentType::EquityEuropeanOption, {"BlackClosedForm", "BlackMonteCarlo", "HullWhiteClosedForm"}},
      {InstrumentType::CreditDefaultSwap, {"CreditDefaultSwap"}},
      {InstrumentType::CapFloor, {"BlackClosedForm", "BlackMonteCarlo", "HullWhiteClosedForm"}},
      {InstrumentType::CapletFloorlet, {"BlackClosedForm", "BlackMonteCarlo", "HullWhiteClosedForm"}},
      {InstrumentType::EuropeanSwaption, {"BlackClosedForm", "HullWhiteClosedForm"}},
      {InstrumentType::RateFutures, {"RateFutures"}},
  };
  // Pairs the JSON form of a method with the text it prints in an error. Methods without settings
  // are plain strings; the two with grids are objects, whose empty body takes the defaults. Ten
  // methods against seventeen types make 170 pairs.
  const std::pair<const char*, const char*> pricers[] = {
      {R"("DiscountedCashflow")", "DiscountedCashflow"}, {R"("Bond")", "Bond"},
      {R"({"TreeBased":{}})", kDefaultTree},              {R"({"BackwardFourierEvolution":{}})", kDefaultFourier},
      {R"("BlackClosedForm")", "BlackClosedForm"},        {R"("BlackMonteCarlo")", "BlackMonteCarlo"},
      {R"("HullWhiteClosedForm")", "HullWhiteClosedForm"}, {R"("FxForward")", "FxForward"},
      {R"("CreditDefaultSwap")", "CreditDefaultSwap"},    {R"("RateFutures")", "RateFutures"}};
  for (InstrumentType type : instrument_type_table.members) {
    for (const auto& [pricer, text] : pricers) {
      const std::string type_name(name(type));
      // Reading has to succeed for each pair, incompatible ones included, since only validate
      // judges the combination.
      const PricerConfiguration c = read(R"({"instrument_type":")" + type_name + R"(","pricer":)" + pricer + "}");
      // Cuts the printed text at its first space, which turns kDefaultTree into TreeBased. A text
      // without a space is kept whole, because find then returns npos.
      const std::string pricer_name = std::string(text).substr(0, std::string(text).find(' '));
      SCOPED_TRACE(type_name + " with " + pricer_name);
      const auto valid = c.validate();
      // Looked up by name alone, as the settings of a method play no part in whether it suits the
      // type.
      if (accepted.at(type).contains(pricer_name)) {
        EXPECT_TRUE(valid) << valid.error().to_string();
      } else {
        // Stops the test here if the pair was accepted, as there would be no error to read below.
        ASSERT_FALSE(valid);
        // The message spells out the pricer with all its settings and not just its name, which is
        // why the full printed text is needed.
        EXPECT_EQ(valid.error().to_string(),
                  "Invalid value error: Pricer " + std::string(text) + " is incompatible with instrument type " + type_name);
      }
    }
  }
}

// The checks run in order: compatibility, time grid, points, deviations, models.
TEST(PricerConfiguration, ValidationOrderAndGrids) {
  // Infinity and NaN both break the rule that deviations are finite and positive. The smallest
  // subnormal double passes, so there is no lower bound other than zero itself, and negative zero
  // counts as zero.
  const double inf = std::numeric_limits<double>::infinity();
  // Builds a Fourier pricer from the four numbers that validation looks at; the day counter keeps
  // its default.
  auto fourier = [](std::uint64_t steps, std::uint64_t max_steps, std::uint64_t points, double deviations) {
    return PricerImplementation{Impl::BackwardFourierEvolution{{steps, max_steps}, {points, deviations}}};
  };
  struct Case {
    const char* name;
    PricerConfiguration configuration;
    const char* message;  // null: valid
  };
  const MarketIndex sofr = MarketIndex::Kind::SOFR;
  // The two SOFR entries are kept apart by another index, so a check that compared only neighbours
  // would miss the duplicate.
  const std::vector<PricingModelConfiguration> duplicated{hull_white(sofr), hull_white(MarketIndex::equity("A")),
                                                         hull_white(sofr)};
  // Several cases break more than one rule, and the message shows which check came first. The
  // first case has a wrong type, zero steps and three points, yet only the type is reported; the
  // same grid under an accepted type reports the time grid. For the points, 8 and 1024 pass, 4 is
  // a power of two but too small, and 12 and 1000 are large enough but no powers of two. Models
  // are checked even when the method, such as DiscountedCashflow, uses none.
  const Case cases[] = {
      {"incompatible before a bad grid", {InstrumentType::FixedRateBond, fourier(0, 1, 3, 1.0), {}},
       "Pricer BackwardFourierEvolution { time_grid: TimeGridConfiguration { steps_per_year: 0, max_steps: 1, "
       "day_counter: Actual365 }, fourier_grid: FourierGridConfiguration { points: 3, standard_deviations: 1.0 } } "
       "is incompatible with instrument type FixedRateBond"},
      {"time grid before points", {InstrumentType::SteppedCouponBond, fourier(0, 1, 3, 1.0), {}},
       "Time-grid steps_per_year and max_steps must be positive"},
      {"zero max steps", {InstrumentType::SteppedCouponBond, {Impl::TreeBased{{48, 0}}}, {}},
       "Time-grid steps_per_year and max_steps must be positive"},
      {"one step at most", {InstrumentType::SteppedCouponBond, {Impl::TreeBased{{1000, 1}}}, {}}, nullptr},
      {"grid before models", {InstrumentType::SteppedCouponBond, fourier(48, 10, 12, 1.0), duplicated},
       "Fourier grid points must be a power of two and at least 8"},
      {"8 points", {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, 1.0), {}}, nullptr},
      {"1024 points", {InstrumentType::SteppedCouponBond, fourier(48, 10, 1024, 1.0), {}}, nullptr},
      {"0 points", {InstrumentType::SteppedCouponBond, fourier(48, 10, 0, 1.0), {}},
       "Fourier grid points must be a power of two and at least 8"},
      {"4 points", {InstrumentType::SteppedCouponBond, fourier(48, 10, 4, 1.0), {}},
       "Fourier grid points must be a power of two and at least 8"},
      {"1000 points", {InstrumentType::SteppedCouponBond, fourier(48, 10, 1000, 1.0), {}},
       "Fourier grid points must be a power of two and at least 8"},
      {"zero deviations", {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, 0.0), {}},
       "Fourier grid standard_deviations must be finite and positive"},
      {"negative zero deviations", {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, -0.0), {}},
       "Fourier grid standard_deviations must be finite and positive"},
      {"negative deviations", {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, -1.0), {}},
       "Fourier grid standard_deviations must be finite and positive"},
      {"infinite deviations", {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, inf), {}},
       "Fourier grid standard_deviations must be finite and positive"},
      {"NaN deviations", {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, std::nan("")), {}},
       "Fourier grid standard_deviations must be finite and positive"},
      {"subnormal deviations",
       {InstrumentType::SteppedCouponBond, fourier(48, 10, 8, std::numeric_limits<double>::denorm_min()), {}},
       nullptr},
      {"duplicate models for a method without models", {InstrumentType::Swap, {Impl::DiscountedCashflow{}}, duplicated},
       "Duplicate model assignment for index SOFR"},
      {"models of distinct indices",
       {InstrumentType::EuropeanSwaption, {Impl::HullWhiteClosedForm{}},
        {hull_white(sofr), hull_white(MarketIndex::equity("A")), hull_white(MarketIndex::equity("B"))}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto valid = c.configuration.validate();
    // A null message marks a configuration that must pass, so it cannot be used to build the
    // expected text.
    if (c.message == nullptr) {
      EXPECT_TRUE(valid) << valid.error().to_string();
    } else {
      ASSERT_FALSE(valid);
      // The table leaves out the prefix of the error kind, which is the same for all of these
      // failures.
      EXPECT_EQ(valid.error().to_string(), std::string("Invalid value error: ") + c.message);
    }
  }
  // The grid can also be validated on its own. Sixteen points are acceptable, so the negative
  // deviations alone cause the refusal.
  EXPECT_FALSE((FourierGridConfiguration{16, -2.0}.validate()));
  EXPECT_TRUE(FourierGridConfiguration{}.validate());
}

// Looks a model up by market index in lists that are empty, that repeat an index, and that lack
// the index asked for.
TEST(PricerConfiguration, ModelLookupTakesTheFirstEntry) {
  PricerConfiguration c{InstrumentType::EuropeanSwaption, {Impl::HullWhiteClosedForm{}}, {}};
  // No entry is an ordinary outcome, reported as a null pointer and not as an error.
  EXPECT_EQ(c.model(MarketIndex::Kind::SOFR), nullptr);
  PricingModelConfiguration second = hull_white(MarketIndex::Kind::SOFR);
  // A different alpha makes the second SOFR entry distinguishable from the first.
  std::get<ModelConfiguration::HullWhite>(second.model.model).alpha = 0.5;
  // Validation would refuse this list for its repeated index, but the lookup does not depend on
  // validation and still has a defined answer. SOFR is not at the front, so returning the first
  // element regardless would fail.
  c.models = {hull_white(MarketIndex::Kind::ESTR), hull_white(MarketIndex::Kind::SOFR), second};
  const ModelConfiguration* found = c.model(MarketIndex::Kind::SOFR);
  ASSERT_NE(found, nullptr);
  // 0.03 belongs to the earlier SOFR entry; 0.5 would mean that the later one had won.
  EXPECT_EQ(std::get<ModelConfiguration::HullWhite>(found->model).alpha, 0.03);
  // An equity named SOFR is a different index from the rate SOFR, so the name alone must not
  // match.
  EXPECT_EQ(c.model(MarketIndex::equity("SOFR")), nullptr);
}

// Covers the accepted spellings of a record and the one spelling that is written. Fields left out
// on reading take their defaults, and writing states them in full.
TEST(PricerConfigurationRecord, ReadsWithDefaultsAndWritesThemOut) {
  const PricerConfiguration swap = read(R"({"instrument_type":"Swap","pricer":"DiscountedCashflow"})");
  EXPECT_TRUE(swap.models.empty());
  EXPECT_TRUE(swap.validate());
  // The models were absent from the input but are written as an empty list.
  EXPECT_EQ(record::to_json_text(swap), R"({"instrument_type":"Swap","pricer":"DiscountedCashflow","models":[]})");

  // Defaults apply field by field: max_steps is given as 10, while steps_per_year stays 48 and the
  // day counter Actual365.
  const PricerConfiguration tree =
      read(R"({"instrument_type":"SteppedCouponBond","pricer":{"TreeBased":{"time_grid":{"max_steps":10}}}})");
  EXPECT_EQ(std::get<Impl::TreeBased>(tree.pricer.value).time_grid, (TimeGridConfiguration{48, 10}));
  EXPECT_EQ(record::to_json_text(tree),
            R"({"instrument_type":"SteppedCouponBond","pricer":{"TreeBased":{"time_grid":)"
            R"({"steps_per_year":48,"max_steps":10,"day_counter":"Actual365"}}},"models":[]})");

  // A configuration with models and both grids survives a round trip; the
  // positional forms and the one-key null form of a name read as well.
  PricerConfiguration full{InstrumentType::SteppedCouponBond,
                           {Impl::BackwardFourierEvolution{{100, 500, jorvane::time::DayCounter::Actual360}, {256, 7.5}}},
                           {hull_white(MarketIndex::Kind::SOFR), hull_white(MarketIndex::equity("X"))}};
  // All settings here differ from the defaults, so a field lost on the way would come back with
  // another value and break the equality below.
  const std::string text = record::to_json_text(full);
  EXPECT_NE(text.find(R"("fourier_grid":{"points":256,"standard_deviations":7.5})"), std::string::npos);
  EXPECT_EQ(read(text), full);
  // The second way in, straight from text without a separate value tree, has to give the same
  // configuration.
  EXPECT_EQ(*record::from_json_text<PricerConfiguration>(text), full);
  // In the positional form the elements follow the order of the fields, and the models at the end
  // may be left out.
  EXPECT_EQ(read(R"(["Swap","DiscountedCashflow"])"), swap);
  EXPECT_EQ(read(R"({"instrument_type":{"Swap":null},"pricer":{"DiscountedCashflow":null}})"), swap);
  // An empty array is a positional time grid with no elements, so each of its fields takes its
  // default.
  EXPECT_EQ(read(R"(["SteppedCouponBond",{"TreeBased":{"time_grid":[]}}])").pricer,
            (PricerImplementation{Impl::TreeBased{}}));
  // A configuration file keeps the last of a repeated key.
  EXPECT_EQ(read(R"({"instrument_type":"Bond","instrument_type":"Swap","pricer":"DiscountedCashflow"})"), swap);
}

// Each text is valid JSON that does not form a valid record, and the reader has to say exactly
// what is wrong. None of these cases gets as far as validate.
TEST(PricerConfigurationRecord, RefusesMalformedRecords) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Names are matched with their case, so both swap and Models are unknown. A positional record
  // needs its first two elements and takes at most three, hence the refusals of lengths 1 and 4. A
  // method's settings must be an object, even though the grid inside them may be an array. A count
  // of -8 fails already as an unsigned integer, before the rule about powers of two could apply.
  const Case cases[] = {
      {R"({"instrument_type":"Swap","pricer":"TreeBased"})", "invalid type: unit variant, expected struct variant"},
      {R"({"instrument_type":"swap","pricer":"DiscountedCashflow"})",
       "unknown variant `swap`, expected one of `FixedRateBond`, `SteppedCouponBond`, `FloatingRateNote`, "
       "`FixedRateDeposit`, `Swap`, `OIS`, `BasisSwap`, `FloatFloatCrossCurrencySwap`, `FixFloatCrossCurrencySwap`, "
       "`FxForward`, `FxEuropeanOption`, `EquityEuropeanOption`, `CreditDefaultSwap`, `CapFloor`, `CapletFloorlet`, "
       "`EuropeanSwaption`, `RateFutures`"},
      {R"({"instrument_type":"Swap","pricer":"DiscountedCashflow","Models":[]})",
       "unknown field `Models`, expected one of `instrument_type`, `pricer`, `models`"},
      {R"({"pricer":"DiscountedCashflow"})", "missing field `instrument_type`"},
      {R"({"instrument_type":"Swap"})", "missing field `pricer`"},
      {R"(["Swap"])", "invalid length 1, expected struct PricerConfiguration with 3 elements"},
      {R"(["Swap","DiscountedCashflow",[],1])", "invalid length 4, expected fewer elements in array"},
      {R"({"instrument_type":"SteppedCouponBond","pricer":{"TreeBased":[{}]}})",
       "invalid type: sequence, expected struct variant"},
      {R"({"instrument_type":"SteppedCouponBond","pricer":{"TreeBased":{"time_grid":{"steps":1}}}})",
       "unknown field `steps`, expected one of `steps_per_year`, `max_steps`, `day_counter`"},
      {R"({"instrument_type":"SteppedCouponBond","pricer":{"BackwardFourierEvolution":{"fourier_grid":{"points":-8}}}})",
       "invalid value: integer `-8`, expected u64"},
      {R"({"instrument_type":"Swap","pricer":"DiscountedCashflow","models":[{"market_index":"SOFR"}]})",
       "missing field `model`"},
      {R"({"instrument_type":"Swap","pricer":"DiscountedCashflow","models":[["SOFR"]]})",
       "invalid length 1, expected struct PricingModelConfiguration with 2 elements"},
      {"true", "invalid type: boolean `true`, expected struct PricerConfiguration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The parse itself is expected to succeed, so the error checked below comes from building the
    // record.
    auto configuration = record::from_json_value<PricerConfiguration>(*json::parse(c.text));
    ASSERT_FALSE(configuration);
    EXPECT_EQ(configuration.error().message, c.message);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
