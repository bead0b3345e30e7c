/*
 * Checks how volatility configurations are read from and written to JSON, and how the surface and
 * cube builders turn configured quote identifiers into elements keyed by market index. Most build
 * tests fill a store through store_of, pass configurations to a builder, and compare either the
 * resulting grid or the exact error text. FailingBuild gives the surface and cube failure tables
 * one shape. The test that looks at tape nodes starts and stops recording around the build and
 * rewinds the tape before it builds again, because the tape is state that outlives a single call.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grid_fixtures.hpp"
#include "quote_fixtures.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::volatility;
using namespace jorvane::volatility::testing;
using jorvane::indices::MarketIndex;
using jorvane::math::ExtrapolationPolicy;
using jorvane::quotes::Level;
namespace record = jorvane::utils::record;
namespace json = jorvane::utils::json;

const MarketIndex kAcme = MarketIndex::equity("AcmeInc");

// The strike argument carries its own kind, so eq("1Y", "Absolute_100") gives
// "EquityCall_USD_AcmeInc_1Y_Absolute_100". The identifier has no part for a volatility type,
// which is why these quotes can be used under Black and Normal alike.
std::string eq(const std::string& expiry, const std::string& strike) {
  return "EquityCall_USD_AcmeInc_" + expiry + "_" + strike;
}
// Unlike the equity identifiers, these end in a volatility type. For example, swaption("1Y", "5Y",
// "ATM", "Normal") gives "Swaption_USD_SOFR_1Y_5Y_ATM_Normal".
std::string swaption(const std::string& expiry, const std::string& tenor, const std::string& strike,
                     const std::string& type = "Black") {
  return "Swaption_USD_SOFR_" + expiry + "_" + tenor + "_" + strike + "_" + type;
}

// The text must be well-formed JSON, so that the message returned comes from reading the record
// and not from parsing. C selects the record type, whose name appears in some of the messages.
template <class C>
std::string read_error(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  auto read = record::from_json_value<C>(*parsed);
  EXPECT_FALSE(read) << text;
  // If the record is read against expectation, the failure is already noted above, and an empty
  // string is returned so that error() is not called on a success.
  return read ? std::string() : read.error().message;
}

TEST(VolatilityConfiguration, RecordsReadWithDefaultsAndRoundTripInEveryForm) {
  // Only the index and the quotes are given, the two fields that have no default.
  const std::string minimal = R"({"market_index": "SOFR", "quotes": ["a", "b"]})";
  const auto surface = record::from_json_text<VolatilitySurfaceConfiguration>(minimal);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->volatility_type, VolatilityType::Black);
  EXPECT_EQ(surface->smile_type, SmileType::Strike);
  EXPECT_EQ(surface->extrapolation_policy, ExtrapolationPolicy::Reject);
  // Writing spells out the defaulted fields too, in a fixed field order, so the output is longer
  // than the text that was read.
  EXPECT_EQ(record::to_json_text(*surface),
            R"({"market_index":"SOFR","volatility_type":"Black","smile_type":"Strike","quotes":["a","b"],)"
            R"("extrapolation_policy":"Reject"})");

  // The three fields that have defaults are all set to something else here, so a round trip that
  // lost one of them would compare unequal.
  const VolatilityCubeConfiguration cube{kAcme, VolatilityType::Normal, SmileType::LogMoneyness, {"q"},
                                         ExtrapolationPolicy::Flat};
  const json::Value tree = record::write(cube);
  EXPECT_EQ(record::from_json_value<VolatilityCubeConfiguration>(tree), cube);
  EXPECT_EQ(record::from_json_text<VolatilityCubeConfiguration>(json::write(tree)), cube);
  // The positional form lists the values in field order without names. The index is itself a
  // one-entry object here, because an equity index needs its name, while SOFR is written as a
  // plain string.
  EXPECT_EQ(record::from_json_text<VolatilityCubeConfiguration>(
                R"([{"Equity": "AcmeInc"}, "Normal", "LogMoneyness", ["q"], "Flat"])"),
            cube);
  // Four values: the policy takes its default.
  const auto four = record::from_json_text<VolatilitySurfaceConfiguration>(R"(["SOFR", "Normal", "Delta", ["x"]])");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->extrapolation_policy, ExtrapolationPolicy::Reject);
  EXPECT_EQ(four->smile_type, SmileType::Delta);
}

TEST(VolatilityConfiguration, RefusedRecordsNameWhatIsWrong) {
  const std::string fields = "one of `market_index`, `volatility_type`, `smile_type`, `quotes`, `extrapolation_policy`";
  struct Case {
    std::string text;
    std::string surface_error;
  };
  // Unknown and missing fields, a wrongly cased variant, a value that is neither object nor array,
  // and arrays that are too short or too long. Variant names match by exact case, so "black" is
  // refused. An array of six is reported by its own length, while a short one is reported by the
  // position that could not be filled.
  const Case cases[] = {
      {R"({"market_index": "SOFR", "quotes": [], "strikes": []})", "unknown field `strikes`, expected " + fields},
      {R"({"market_index": "SOFR"})", "missing field `quotes`"},
      {R"({"quotes": []})", "missing field `market_index`"},
      {R"({"market_index": "SOFR", "quotes": [], "volatility_type": "black"})",
       "unknown variant `black`, expected `Black` or `Normal`"},
      {R"("SOFR")", "invalid type: string \"SOFR\", expected struct VolatilitySurfaceConfiguration"},
      {R"(["SOFR", "Black"])", "invalid length 3, expected struct VolatilitySurfaceConfiguration with 5 elements"},
      {R"(["SOFR", "Black", "Strike", [], "Flat", 1])", "invalid length 6, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error<VolatilitySurfaceConfiguration>(c.text), c.surface_error) << c.text;
  }
  // One element gives the same length 3 as the two elements in the table above. The volatility
  // type and smile type at positions 1 and 2 fall back to their defaults, so the first position
  // that cannot be filled is the quotes, at index 3 counting from zero.
  EXPECT_EQ(read_error<VolatilityCubeConfiguration>(R"(["SOFR"])"),
            "invalid length 3, expected struct VolatilityCubeConfiguration with 5 elements");
  const auto twice =
      record::from_json_text<VolatilityCubeConfiguration>(R"({"market_index": "SOFR", "quotes": [], "quotes": []})");
  ASSERT_FALSE(twice);
  // rfind with start position 0 is a prefix test, so whatever the text reader adds after the field
  // name is left open.
  EXPECT_EQ(twice.error().message.rfind("duplicate field `quotes`", 0), 0u) << twice.error().message;
}

// The configured order (6M, 1Y at 110, 2Y, 1Y at 90) differs from the node order on purpose, so
// the test would notice a builder that kept the order it was given.
TEST(VolatilitySurfaceBuilder, BuildsTheGridInNodeOrderFromQuotesInAnyOrder) {
  const auto store = store_of(kReference, {{eq("6M", "Absolute_100"), 0.30},
                                           {eq("1Y", "Absolute_110"), 0.22},
                                           {eq("1Y", "Absolute_90"), 0.26},
                                           {eq("2Y", "Absolute_100"), 0.0}});
  const VolatilitySurfaceConfiguration configuration{
      kAcme, VolatilityType::Black, SmileType::Delta,
      {eq("6M", "Absolute_100"), eq("1Y", "Absolute_110"), eq("2Y", "Absolute_100"), eq("1Y", "Absolute_90")},
      ExtrapolationPolicy::Flat};
  // Recording has to be on while build runs, since that is when the node volatilities are created.
  // It is stopped before the first assertion that can leave the test early.
  Tape::start_recording_fwd();
  auto built = VolatilitySurfaceBuilder({configuration}).build(store, Level::Mid);
  Tape::stop_recording_fwd();
  ASSERT_TRUE(built) << built.error().to_string();
  ASSERT_EQ(built->size(), 1u);
  const auto& element = built->at(kAcme);
  EXPECT_EQ(element.market_index(), kAcme);
  const auto surface = element.surface();
  // Periods sort by unit before length, so 6M comes after 2Y although it expires first. Within one
  // expiry the strikes ascend, 90 before 110.
  const std::vector<std::string> order = {eq("1Y", "Absolute_90"), eq("1Y", "Absolute_110"), eq("2Y", "Absolute_100"),
                                          eq("6M", "Absolute_100")};
  EXPECT_EQ(surface->pillar_labels(), order);
  EXPECT_EQ(surface->calibration_instrument_ids(), order);
  // The smile type is carried over from the configuration, while the grid follows from the strikes
  // of the quotes. Absolute strikes therefore give a strike grid even though the configuration
  // says Delta.
  EXPECT_EQ(surface->smile_type(), SmileType::Delta);
  EXPECT_EQ(surface->smile_grid(), SmileGrid::Strike);
  EXPECT_EQ(surface->reference_date(), kReference);
  // Strike 100 lies midway between the 1Y nodes at 90 and 110, so the value is (0.26 + 0.22) / 2 =
  // 0.24.
  EXPECT_EQ(surface->volatility_from_period(Y(1), 100)->value(), 0.24);
  // Flat beyond 2Y; a zero volatility is a valid node.
  EXPECT_EQ(surface->volatility_from_period(Y(3), 100)->value(), 0.0);
  // Node volatilities were fresh tape inputs while the tape recorded.
  const auto pillars = surface->pillars();
  for (const auto& [label, node] : *pillars) EXPECT_TRUE(node.get().has_node()) << label;
  // The rewind comes after the last check on recorded nodes, and leaves the tape at its initial
  // position for whatever runs next.
  Tape::rewind_to_init_fwd();

  // The same configuration built with recording off gives nodes that are plain constants, so
  // has_node is false for each pillar.
  const auto mid = VolatilitySurfaceBuilder({configuration}).build(store, Level::Mid);
  const auto mid_pillars = mid->at(kAcme).surface()->pillars();
  for (const auto& [label, node] : *mid_pillars) EXPECT_FALSE(node.get().has_node());
  // A builder without configurations succeeds with an empty result, whereas a configuration
  // without quotes is an error.
  EXPECT_TRUE(VolatilitySurfaceBuilder({}).build(store, Level::Mid)->empty());
}

TEST(VolatilitySurfaceBuilder, ATMAndRelativeQuotesMakeAMoneynessGrid) {
  // The store also holds Relative_0, which shares the key 0 with ATM. It is not configured, and
  // the build succeeds, because only the identifiers named in a configuration become nodes.
  const auto store = store_of(kReference, {{"FxCall_EURUSD_1Y_ATM_x", 0.10},
                                           {"FxCall_EURUSD_1Y_Relative_0.05", 0.12},
                                           {"FxCall_EURUSD_1Y_Relative_0", 0.11}});
  const MarketIndex pair = MarketIndex::fx({jorvane::currencies::Currency::EUR, jorvane::currencies::Currency::USD});
  const auto built = VolatilitySurfaceBuilder({{pair, VolatilityType::Black, SmileType::Strike,
                                                {"FxCall_EURUSD_1Y_ATM_x", "FxCall_EURUSD_1Y_Relative_0.05"}}})
                         .build(store, Level::Mid);
  ASSERT_TRUE(built) << built.error().to_string();
  const auto surface = built->at(pair).surface();
  EXPECT_EQ(surface->smile_grid(), SmileGrid::Moneyness);
  // ATM sits at key 0.0 and Relative_0.05 at key 0.05, so both lookups hit a node and return its
  // quote unchanged.
  EXPECT_EQ(surface->volatility_from_period(Y(1), 0.0)->value(), 0.10);
  EXPECT_EQ(surface->volatility_from_period(Y(1), 0.05)->value(), 0.12);
}

// One configuration whose build fails, the store it reads, and the message.
struct FailingBuild {
  // Names the case in assertion output, since the identifiers alone would not say which rule is
  // being tried.
  const char* what;
  std::vector<QuoteRow> quotes;
  // Kept apart from the stored rows so that a case can ask for a quote the store lacks, and so
  // that the order in which quotes are read is explicit.
  std::vector<std::string> configured;
  std::string error;
  // The type and level come last with defaults, so a case names them only when it depends on them,
  // as the missing bid does.
  VolatilityType type = VolatilityType::Black;
  Level level = Level::Mid;
};

TEST(VolatilitySurfaceBuilder, FailsOnTheFirstBadQuoteWithItsMessage) {
  // Errors met while one configuration is built are prefixed with the kind of element and its
  // index, and the underlying error text follows unchanged.
  const std::string ctx = "building volatility surface EQ:AcmeInc: ";
  const std::string bad_node = "Invalid value error: Invalid volatility surface node ";
  const std::string node_tail = ": require positive periods, a finite key, and finite non-negative volatility";
  const std::string a100 = eq("1Y", "Absolute_100");
  // Where two quotes are needed to fail, the message names the second one configured. 1Y and 12M
  // are the same expiry under different labels, so the 12M quote is the duplicate. The first quote
  // fixes the kind of grid: after an Absolute strike, an ATM quote is refused. ATM and Relative_0
  // agree on the kind of grid but both have key 0, so they collide. The bid case stores only a
  // mid, so the quote is found but has nothing to give at that level.
  const FailingBuild cases[] = {
      {"no quotes", {}, {}, ctx + "Invalid value error: Volatility surface for EQ:AcmeInc requires at least one quote"},
      {"unknown quote", {}, {"nope"}, ctx + "Not found error: Quote not found: nope"},
      {"no bid", {{a100, 0.2}}, {a100}, ctx + "reading Bid volatility quote '" + a100 + "': Not found error: No bid "
                                              "quote available", VolatilityType::Black, Level::Bid},
      {"another index", {{"EquityCall_USD_Other_1Y_Absolute_100", 0.2}}, {"EquityCall_USD_Other_1Y_Absolute_100"},
       ctx + "Invalid value error: Quote EquityCall_USD_Other_1Y_Absolute_100 belongs to Some(Equity(\"Other\")), "
             "expected surface index EQ:AcmeInc"},
      {"an index-less quote", {{"FxForward_EURUSD_3M_AnchorForwardPoints", 0.2}},
       {"FxForward_EURUSD_3M_AnchorForwardPoints"},
       ctx + "Invalid value error: Quote FxForward_EURUSD_3M_AnchorForwardPoints belongs to None, expected surface "
             "index EQ:AcmeInc"},
      {"zero expiry", {{eq("0D", "Absolute_100"), 0.2}}, {eq("0D", "Absolute_100")},
       ctx + bad_node + eq("0D", "Absolute_100") + node_tail},
      {"negative vol", {{a100, -0.01}}, {a100}, ctx + bad_node + a100 + node_tail},
      {"1Y and 12M collide", {{a100, 0.2}, {eq("12M", "Absolute_100"), 0.3}}, {a100, eq("12M", "Absolute_100")},
       ctx + "Invalid value error: Duplicate volatility surface coordinates for quote " + eq("12M", "Absolute_100")},
      {"mixed grids", {{a100, 0.2}, {eq("2Y", "ATM_x"), 0.3}}, {a100, eq("2Y", "ATM_x")},
       ctx + "Invalid value error: Quote " + eq("2Y", "ATM_x") + " has strike Atm on a strike grid: the quotes of a "
             "volatility surface are all Absolute, or all Atm or Relative"},
      {"Atm and Relative(0) collide", {{eq("1Y", "ATM_x"), 0.2}, {eq("1Y", "Relative_0"), 0.3}},
       {eq("1Y", "ATM_x"), eq("1Y", "Relative_0")},
       ctx + "Invalid value error: Duplicate volatility surface coordinates for quote " + eq("1Y", "Relative_0")},
  };
  // Each case gets a store with just its own rows, so a quote from one case cannot satisfy or
  // disturb another.
  for (const FailingBuild& c : cases) {
    const auto store = store_of(kReference, c.quotes);
    const auto built = VolatilitySurfaceBuilder({{kAcme, c.type, SmileType::Strike, c.configured}}).build(store, c.level);
    ASSERT_FALSE(built) << c.what;
    EXPECT_EQ(built.error().to_string(), c.error) << c.what;
  }
}

TEST(VolatilitySurfaceBuilder, AQuoteThatStatesAnotherVolatilityTypeIsRefused) {
  // Caplet identifiers end in their volatility type, which the builder compares with the
  // configured one.
  const std::string black = "CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black";
  const std::string normal = "CapletFloorlet_USD_SOFR_3M_2Y_Absolute_0.03_Straddle_Normal";
  const std::string equity = eq("1Y", "Absolute_100");
  const auto store = store_of(kReference, {{black, 0.2}, {normal, 0.008}, {equity, 0.3}});
  const MarketIndex sofr = MarketIndex::Kind::SOFR;
  const auto refused =
      VolatilitySurfaceBuilder({{sofr, VolatilityType::Normal, SmileType::Strike, {normal, black}}}).build(store, Level::Mid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "building volatility surface SOFR: Invalid value error: Quote " + black +
                                             " has volatility type Black, expected Normal");
  const auto normals =
      VolatilitySurfaceBuilder({{sofr, VolatilityType::Normal, SmileType::Strike, {normal}}}).build(store, Level::Mid);
  ASSERT_TRUE(normals);
  EXPECT_EQ(normals->at(sofr).surface()->volatility_type(), VolatilityType::Normal);
  // Equity option identifiers state no type: they build under either.
  for (VolatilityType type : {VolatilityType::Black, VolatilityType::Normal}) {
    EXPECT_TRUE(VolatilitySurfaceBuilder({{kAcme, type, SmileType::Strike, {equity}}}).build(store, Level::Mid));
  }
}

TEST(VolatilitySurfaceBuilder, NonFiniteLevelsAndCloseExpiriesAreJudgedAsNodes) {
  // The quote store refuses non-finite levels, so these come from a selector of its own.
  struct Raw final : jorvane::quotes::QuoteSelector {
    std::optional<jorvane::quotes::Quote> select(std::string_view id) const override {
      auto details = jorvane::quotes::QuoteDetails::parse(id, '_');
      return jorvane::quotes::Quote{*details, {id.ends_with("90") ? NAN : INFINITY, std::nullopt, std::nullopt}};
    }
    jorvane::time::Date reference_date() const override { return kReference; }
  } raw;
  // The first identifier selects NaN and the second infinity, and both must be refused as invalid
  // nodes.
  for (const std::string& id : {eq("1Y", "Absolute_90"), eq("1Y", "Absolute_100")}) {
    const auto built = VolatilitySurfaceBuilder({{kAcme, VolatilityType::Black, SmileType::Strike, {id}}}).build(raw, Level::Mid);
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().to_string().find("Invalid volatility surface node " + id), std::string::npos);
  }
  // 7D and 1W are different years values.
  const auto store = store_of(kReference, {{eq("7D", "Absolute_100"), 0.2}, {eq("1W", "Absolute_100"), 0.3}});
  // Collisions depend on the length in years, not on calendar days. 1Y and 12M coincide and are
  // refused as duplicates, while 7D and 1W remain two separate nodes.
  EXPECT_TRUE(VolatilitySurfaceBuilder({{kAcme, VolatilityType::Black, SmileType::Strike,
                                         {eq("7D", "Absolute_100"), eq("1W", "Absolute_100")}}})
                  .build(store, Level::Mid));
}

TEST(VolatilitySurfaceBuilder, ASecondConfigurationForOneIndexIsRefusedAfterItIsBuilt) {
  const std::string a100 = eq("1Y", "Absolute_100");
  const auto store = store_of(kReference, {{a100, 0.2}});
  const VolatilitySurfaceConfiguration good{kAcme, VolatilityType::Black, SmileType::Strike, {a100}};
  // Differs from the good configuration only in its quotes, so it has the same index and would
  // also count as a duplicate.
  auto bad = good;
  bad.quotes = {"nope"};
  // Both copies build without trouble, so the repeated index is what remains to report. That
  // message has no "building" prefix, because it concerns the list of configurations and not the
  // build of one of them.
  const auto twice = VolatilitySurfaceBuilder({good, good}).build(store, Level::Mid);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().to_string(), "Invalid value error: Duplicate volatility surface configuration for index EQ:AcmeInc");
  // The second configuration is both a duplicate and unbuildable. Getting the missing quote as the
  // error shows that it is built before its index is checked against the earlier one.
  const auto second_bad = VolatilitySurfaceBuilder({good, bad}).build(store, Level::Mid);
  EXPECT_EQ(second_bad.error().to_string(), "building volatility surface EQ:AcmeInc: Not found error: Quote not found: nope");
}

TEST(VolatilityCubeBuilder, BuildsSwaptionCubesAndChecksTenorsAfterIndexAndExpiry) {
  const std::vector<QuoteRow> quotes = {{swaption("1Y", "5Y", "Absolute_0.03"), 0.20},
                                        {swaption("1Y", "10Y", "Absolute_0.03"), 0.22},
                                        {swaption("2Y", "5Y", "Absolute_0.03"), 0.24},
                                        {swaption("2Y", "10Y", "Absolute_0.03"), 0.26},
                                        {swaption("1Y", "5Y", "ATM", "Normal"), 0.008}};
  const auto store = store_of(kReference, quotes);
  std::vector<std::string> ids;
  // The test sits in the condition and decrements afterwards, so the unsigned index runs 3, 2, 1,
  // 0 and stops without wrapping. The identifiers are thus configured in reverse, and the fifth
  // quote, the Normal one, is left out.
  for (std::size_t i = 4; i-- > 0;) ids.push_back(quotes[i].identifier);
  const auto built = VolatilityCubeBuilder({{MarketIndex::Kind::SOFR, VolatilityType::Black, SmileType::Strike, ids}})
                         .build(store, Level::Mid);
  ASSERT_TRUE(built) << built.error().to_string();
  const auto cube = built->at(MarketIndex::Kind::SOFR).cube();
  // Nodes sort by expiry and then by tenor: 1Y5Y, 1Y10Y, 2Y5Y, 2Y10Y. That is the order of the
  // rows above and the reverse of the configured one.
  EXPECT_EQ(cube->pillar_labels(), (std::vector<std::string>{quotes[0].identifier, quotes[2 - 1].identifier,
                                                              quotes[2].identifier, quotes[3].identifier}));
  // 18M is halfway between 1Y and 2Y, and tenor and strike are on nodes, so the result is (0.20 +
  // 0.24) / 2 = 0.22.
  EXPECT_NEAR(cube->volatility_from_period(M(18), Y(5), 0.03)->value(), 0.22, 1e-15);

  // Includes the error kind as well, unlike the surface prefix above, so the rows below continue
  // straight with the message.
  const std::string ctx = "building volatility cube SOFR: Invalid value error: ";
  // The cases also pin the order of the checks. The TermSOFR3m caplet has no tenor either, yet the
  // error is about its index, so the index is compared first. A repeated node is recognised by
  // value: 12M into 60M is the same point as 1Y into 5Y, and the later quote is named.
  const FailingBuild cases[] = {
      {"no quotes", {}, {}, "building volatility cube SOFR: Invalid value error: Volatility cube for SOFR requires at least one quote"},
      // A cap quote has a tenor but no option expiry; a caplet has an expiry but no tenor.
      {"no expiry", {{"CapFloor_USD_SOFR_5Y_Quarterly_ATM_Black", 0.2}}, {"CapFloor_USD_SOFR_5Y_Quarterly_ATM_Black"},
       ctx + "Quote CapFloor_USD_SOFR_5Y_Quarterly_ATM_Black missing option_expiry"},
      {"no tenor", {{"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black", 0.2}},
       {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black"},
       ctx + "Quote CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black missing tenor"},
      {"another index first", {{"CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Black", 0.2}},
       {"CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Black"},
       ctx + "Quote CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Black belongs to Some(TermSOFR3m), expected cube "
             "index SOFR"},
      {"a Normal quote for a Black cube", {{swaption("1Y", "5Y", "ATM", "Normal"), 0.008}},
       {swaption("1Y", "5Y", "ATM", "Normal")},
       ctx + "Quote " + swaption("1Y", "5Y", "ATM", "Normal") + " has volatility type Normal, expected Black"},
      {"zero tenor", {{swaption("1Y", "0Y", "ATM"), 0.2}}, {swaption("1Y", "0Y", "ATM")},
       ctx + "Invalid volatility cube node " + swaption("1Y", "0Y", "ATM") +
           ": require positive periods, a finite key, and finite non-negative volatility"},
      {"repeated coordinates", {{swaption("1Y", "5Y", "ATM"), 0.2}, {swaption("12M", "60M", "ATM"), 0.2}},
       {swaption("1Y", "5Y", "ATM"), swaption("12M", "60M", "ATM")},
       ctx + "Duplicate volatility cube coordinates for quote " + swaption("12M", "60M", "ATM")},
  };
  for (const FailingBuild& c : cases) {
    const auto failing = store_of(kReference, c.quotes);
    const auto result = VolatilityCubeBuilder({{MarketIndex::Kind::SOFR, c.type, SmileType::Strike, c.configured}})
                            .build(failing, c.level);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().to_string(), c.error) << c.what;
  }
  // The identifiers are valid for this store, so both builds succeed and the error comes from the
  // repeated index.
  const auto twice = VolatilityCubeBuilder({{MarketIndex::Kind::SOFR, VolatilityType::Black, SmileType::Strike, ids},
                                            {MarketIndex::Kind::SOFR, VolatilityType::Black, SmileType::Strike, ids}})
                         .build(store, Level::Mid);
  EXPECT_EQ(twice.error().to_string(), "Invalid value error: Duplicate volatility cube configuration for index SOFR");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
