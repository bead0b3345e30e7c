/*
 * Checks how a calibration configuration is read from and written to JSON, and how it selects
 * instrument identifiers from a constructed cube or surface. Resolving finds the source in the
 * store by its market index, checks that the identifiers attached to it belong to that index, and
 * then applies the basket's expiry and tenor filters. One store is built from quotes through the
 * volatility builders. Another is put together by hand, so that its identifiers can be absent,
 * empty, foreign or malformed.
 */
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "grid_fixtures.hpp"
#include "quote_fixtures.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"
#include "volatility/modelcalibration.hpp"
#include "volatility/volatilitybuilder.hpp"
#include "testing/market_constants.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::volatility;
using namespace jorvane::volatility::testing;
using jorvane::core::elements::VolatilitySurfaceElement;
using jorvane::core::marketdatahandling::ConstructedElementStore;
using jorvane::indices::MarketIndex;
using jorvane::quotes::Level;
namespace record = jorvane::utils::record;
namespace json = jorvane::utils::json;

using jorvane::testing::kSofr;

// The expiry comes before the swap tenor. The strike is fixed, so two of these identifiers differ
// only in those two periods.
std::string swaption(const std::string& expiry, const std::string& tenor) {
  return "Swaption_USD_SOFR_" + expiry + "_" + tenor + "_Absolute_0.03_Black";
}
// Here the index tenor comes before the expiry, the reverse of a swaption. The basket's tenor
// filter is matched against this index tenor.
std::string caplet(const std::string& index_tenor, const std::string& expiry, const std::string& strike = "0.03") {
  return "CapletFloorlet_USD_SOFR_" + index_tenor + "_" + expiry + "_Absolute_" + strike + "_Straddle_Black";
}

// Returns the error message, or "read" if the record is accepted, so that an unexpected success
// shows up as a text mismatch.
std::string value_error(const std::string& text) {
  // `text` must be well-formed JSON, since the parse result is dereferenced at once. Only the
  // reading of the record is expected to fail.
  auto read = record::from_json_value<ModelCalibrationConfiguration>(*json::parse(text));
  return read ? "read" : read.error().message;
}

TEST(ModelCalibrationConfiguration, RecordsRoundTripAndPrintTheirFields) {
  // The tenors are present but empty, which must survive the round trip as [] and stay distinct
  // from an absent list.
  const ModelCalibrationConfiguration full{CalibrationSource::cube(kSofr),
                                           {std::vector<Period>{Y(1), M(18)}, std::vector<Period>{}, Strike::atm()}};
  const json::Value tree = record::write(full);
  EXPECT_EQ(json::write(tree),
            R"({"source":{"Cube":{"market_index":"SOFR"}},"calibration_basket":{"expiries":["1Y","18M"],)"
            R"("tenors":[],"strike":"Atm"}})");
  // The record is read both from the tree and from its text, and each must give back an equal
  // configuration.
  EXPECT_EQ(record::from_json_value<ModelCalibrationConfiguration>(tree), full);
  EXPECT_EQ(record::from_json_text<ModelCalibrationConfiguration>(json::write(tree)), full);
  // Arrays of values in field order, a variant body included, in JSON text.
  EXPECT_EQ(record::from_json_text<ModelCalibrationConfiguration>(R"([{"Cube": ["SOFR"]}, [["1Y", "18M"], [], "Atm"]])"),
            full);

  // The basket may be left out and then has no filter set, whereas the source is required.
  const auto bare = record::from_json_text<ModelCalibrationConfiguration>(R"({"source": {"Surface": {"market_index": {"Equity": "X"}}}})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (ModelCalibrationConfiguration{CalibrationSource::surface(MarketIndex::equity("X")), {}}));
  // Absent filters are written as null, and the last check of this test reads null back as absent.
  EXPECT_EQ(record::to_json_text(bare->calibration_basket), R"({"expiries":null,"tenors":null,"strike":null})");
  EXPECT_EQ(bare->debug_string(),
            "ModelCalibrationConfiguration { source: Surface { market_index: Equity(\"X\") }, calibration_basket: "
            "CalibrationBasket { expiries: None, tenors: None, strike: None } }");
  EXPECT_EQ(full.calibration_basket.debug_string(),
            "CalibrationBasket { expiries: Some([Period { length: 1, units: Years }, Period { length: 18, units: "
            "Months }]), tenors: Some([]), strike: Some(Atm) }");
  const auto nulls = record::from_json_text<CalibrationBasket>(R"({"expiries": null, "tenors": null, "strike": null})");
  EXPECT_EQ(nulls, CalibrationBasket{});
}

TEST(ModelCalibrationConfiguration, RefusedRecordsNameWhatIsWrong) {
  struct Case {
    std::string text;
    // An empty string asks only that the record be refused and leaves the message open.
    std::string error;
  };
  // Unknown names are refused in the configuration, in the basket and inside the source variant,
  // and the message lists the accepted ones. A basket may be missing but not null. The period 1X
  // has no fixed message here.
  const Case cases[] = {
      {R"({"calibration_basket": {}})", "missing field `source`"},
      {R"({"source": {"Cube": {"market_index": "SOFR"}}, "basket": {}})",
       "unknown field `basket`, expected `source` or `calibration_basket`"},
      {R"({"source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": {"strikes": []}})",
       "unknown field `strikes`, expected one of `expiries`, `tenors`, `strike`"},
      {R"({"source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": null})",
       "invalid type: null, expected struct CalibrationBasket"},
      {R"({"source": {"Grid": {"market_index": "SOFR"}}})", "unknown variant `Grid`, expected `Surface` or `Cube`"},
      {R"({"source": "Surface"})", "invalid type: unit variant, expected struct variant"},
      {R"({"source": {"Cube": {}}})", "missing field `market_index`"},
      {R"({"source": {"Cube": {"market_index": "SOFR", "tenor": "1Y"}}})",
       "unknown field `tenor`, expected `market_index`"},
      {R"({"source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": {"expiries": ["1X"]}})", ""},
      {R"([])", "invalid length 0, expected struct ModelCalibrationConfiguration with 2 elements"},
  };
  for (const Case& c : cases) {
    const std::string got = value_error(c.text);
    if (c.error.empty()) {
      EXPECT_NE(got, "read") << c.text;
    } else {
      EXPECT_EQ(got, c.error) << c.text;
    }
  }
}

// A store holding a SOFR cube of swaptions and a SOFR surface of caplets,
// built from quotes; node order is by expiry, then tenor or strike.
ConstructedElementStore sofr_store() {
  // There is no 2Y into 5Y swaption. That gap lets a basket ask for an expiry and a tenor which
  // both exist, but not together.
  const std::vector<std::string> swaptions = {swaption("1Y", "5Y"), swaption("1Y", "10Y"), swaption("2Y", "10Y")};
  // The surface mixes index tenors 3M and 6M. The two 2Y caplets have different strikes, so each
  // gets a node of its own.
  const std::vector<std::string> caplets = {caplet("3M", "1Y"), caplet("6M", "2Y"), caplet("3M", "2Y", "0.04")};
  std::vector<QuoteRow> rows;
  for (const auto& id : swaptions) rows.push_back({id, 0.2});
  for (const auto& id : caplets) rows.push_back({id, 0.3});
  const auto quotes = store_of(kReference, rows);
  // The builders attach the quote identifiers to what they build, and resolve_instrument_ids
  // selects from those.
  auto cubes = VolatilityCubeBuilder({{kSofr, VolatilityType::Black, SmileType::Strike, swaptions}})
                   .build(quotes, Level::Mid);
  auto surfaces = VolatilitySurfaceBuilder({{kSofr, VolatilityType::Black, SmileType::Strike, caplets}})
                      .build(quotes, Level::Mid);
  // ADD_FAILURE is used because a fatal assertion cannot return from a function with a result. The
  // store then comes back without the element that failed.
  if (!cubes) ADD_FAILURE() << cubes.error().to_string();
  if (!surfaces) ADD_FAILURE() << surfaces.error().to_string();
  ConstructedElementStore store;
  if (cubes) store.volatility_cubes = std::move(*cubes);
  if (surfaces) store.volatility_surfaces = std::move(*surfaces);
  return store;
}

TEST(ModelCalibrationConfiguration, BasketsSelectByExpiryAndTenorAndFailInOrder) {
  const ConstructedElementStore store = sofr_store();
  using Periods = std::optional<std::vector<Period>>;
  const std::string nf = "Not found error: ";
  struct Case {
    const char* what;
    CalibrationSource source;
    Periods expiries;
    Periods tenors;
    // A list of identifiers means the case must succeed with exactly that order; a string is the
    // full error text it must fail with.
    std::variant<std::vector<std::string>, std::string> expected;
  };
  // An absent filter passes everything, an empty one passes nothing, and with both set an
  // instrument must match both. Periods are compared as written, so 12M does not find 1Y, although
  // a volatility lookup treats them alike. The first offending period in request order is named:
  // for 1Y, 5Y, 7Y it is 5Y. Expiry 2Y with tenor 5Y fails even though each exists, because the
  // only 2Y swaption has tenor 10Y.
  const Case cases[] = {
      {"everything", CalibrationSource::cube(kSofr), std::nullopt, std::nullopt,
       std::vector<std::string>{swaption("1Y", "5Y"), swaption("1Y", "10Y"), swaption("2Y", "10Y")}},
      {"by swap tenor", CalibrationSource::cube(kSofr), std::nullopt, std::vector<Period>{Y(10)},
       std::vector<std::string>{swaption("1Y", "10Y"), swaption("2Y", "10Y")}},
      {"by expiry and tenor", CalibrationSource::cube(kSofr), std::vector<Period>{Y(1)}, std::vector<Period>{Y(5)},
       std::vector<std::string>{swaption("1Y", "5Y")}},
      {"by caplet index tenor", CalibrationSource::surface(kSofr), std::nullopt, std::vector<Period>{M(3)},
       std::vector<std::string>{caplet("3M", "1Y"), caplet("3M", "2Y", "0.04")}},
      {"empty expiries pass nothing", CalibrationSource::cube(kSofr), std::vector<Period>{}, std::nullopt,
       nf + "Calibration basket has no instruments matching the requested expiry and tenor filters"},
      {"empty tenors pass nothing", CalibrationSource::surface(kSofr), std::nullopt, std::vector<Period>{},
       nf + "Calibration basket has no instruments matching the requested expiry and tenor filters"},
      {"12M is not 1Y", CalibrationSource::cube(kSofr), std::vector<Period>{M(12)}, std::nullopt,
       nf + "Calibration basket requests expiry 12M, but the source volatility market contains no instrument at "
            "that expiry"},
      {"first missing expiry", CalibrationSource::cube(kSofr), std::vector<Period>{Y(1), Y(5), Y(7)}, std::nullopt,
       nf + "Calibration basket requests expiry 5Y, but the source volatility market contains no instrument at that "
            "expiry"},
      {"missing tenor", CalibrationSource::cube(kSofr), std::nullopt, std::vector<Period>{Y(5), Y(30)},
       nf + "Calibration basket requests tenor 30Y, but the source volatility market contains no instrument with "
            "that tenor"},
      {"expiry left without its tenor", CalibrationSource::cube(kSofr), std::vector<Period>{Y(1), Y(2)},
       std::vector<Period>{Y(5)}, nf + "Calibration expiry 2Y has no instrument matching the requested tenor filter"},
      {"tenor left without its expiry", CalibrationSource::cube(kSofr), std::vector<Period>{Y(2)},
       std::vector<Period>{Y(5), Y(10)}, nf + "Calibration tenor 5Y has no instrument matching the requested expiry filter"},
      {"no cube", CalibrationSource::cube(MarketIndex::Kind::ESTR), std::nullopt, std::nullopt,
       nf + "Volatility cube not found for index ESTR"},
      {"no surface", CalibrationSource::surface(MarketIndex::Kind::ESTR), std::nullopt, std::nullopt,
       nf + "Volatility surface not found for index ESTR"},
  };
  for (const Case& c : cases) {
    // Each case runs with and without a basket strike, which must change neither the selected
    // identifiers nor the error.
    for (const auto& strike : {std::optional<Strike>{}, std::optional<Strike>{Strike::atm()}}) {
      const ModelCalibrationConfiguration configuration{c.source, {c.expiries, c.tenors, strike}};
      const auto ids = configuration.resolve_instrument_ids(store);
      if (const auto* want = std::get_if<std::vector<std::string>>(&c.expected)) {
        ASSERT_TRUE(ids) << c.what << ": " << ids.error().to_string();
        EXPECT_EQ(*ids, *want) << c.what;
      } else {
        // Fatal, because the next line reads the error, which exists only on failure.
        ASSERT_FALSE(ids) << c.what;
        EXPECT_EQ(ids.error().to_string(), std::get<std::string>(c.expected)) << c.what;
      }
    }
  }
}

TEST(ModelCalibrationConfiguration, EveryIdentifierOfTheSourceMustBelongToItsIndex) {
  // Resolves a 1Y basket against a surface carrying the given identifiers and returns "resolved"
  // or the error text. Passing nullopt attaches no list at all, which is a different case from
  // attaching an empty one.
  const auto with_ids = [](std::optional<std::vector<std::string>> ids) {
    ConstructedElementStore store;
    // The surface has one 1Y node whatever identifiers are attached, so differences in the outcome
    // come from the identifiers alone.
    auto surface = make_surface({{Y(1), 0.03, 0.2}}, jorvane::math::ExtrapolationPolicy::Reject);
    if (ids) surface = std::move(surface).with_calibration_instrument_ids(*ids);
    store.volatility_surfaces.emplace(
        kSofr, VolatilitySurfaceElement(kSofr, std::make_unique<InterpolatedVolatilitySurface>(std::move(surface))));
    const ModelCalibrationConfiguration configuration{CalibrationSource::surface(kSofr),
                                                      {std::vector<Period>{Y(1)}, std::nullopt, std::nullopt}};
    const auto resolved = configuration.resolve_instrument_ids(store);
    return resolved ? std::string("resolved") : resolved.error().to_string();
  };
  EXPECT_EQ(with_ids(std::nullopt),
            "Invalid value error: Calibration source has no instrument identifiers. Construct it with a volatility "
            "builder or attach calibration instrument identifiers");
  // The foreign quote fails although the expiry filter would drop it.
  EXPECT_EQ(with_ids(std::vector<std::string>{caplet("3M", "1Y"), "CapletFloorlet_USD_ESTR_3M_5Y_ATM_Straddle_Black"}),
            "Invalid value error: Calibration instrument CapletFloorlet_USD_ESTR_3M_5Y_ATM_Straddle_Black belongs to "
            "Some(ESTR), expected SOFR");
  // An identifier that yields no index is reported as None, while a foreign index is wrapped in
  // Some.
  EXPECT_EQ(with_ids(std::vector<std::string>{"FxForward_EURUSD_3M_AnchorForwardPoints"}),
            "Invalid value error: Calibration instrument FxForward_EURUSD_3M_AnchorForwardPoints belongs to None, "
            "expected SOFR");
  // An empty list passes the ownership check and then fails on the expiry. The surface does have a
  // 1Y node, so the filter looks at the identifiers and not at the nodes.
  EXPECT_EQ(with_ids(std::vector<std::string>{}),
            "Not found error: Calibration basket requests expiry 1Y, but the source volatility market contains no "
            "instrument at that expiry");
  // An identifier that cannot be read must end in an error too. Only the word is looked for, so
  // the exact message may change.
  EXPECT_NE(with_ids(std::vector<std::string>{"Nonsense_X"}).find("error"), std::string::npos);
  // Duplicates in the source stay duplicated.
  EXPECT_EQ(with_ids(std::vector<std::string>{caplet("3M", "1Y"), caplet("3M", "1Y")}), "resolved");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
