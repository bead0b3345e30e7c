/*
 * Pins how QuoteDetails::parse turns a separated identifier, such as OIS_USD_SOFR_1Y, into typed
 * fields, and which message it gives when it refuses one. Accepted texts are rows of Expected that
 * check() compares field by field through parsed(); refused texts are pairs of identifier and
 * message compared through failure(). Further tests read OIS conventions from the optional parts
 * after the tenor, replace the market index of parsed details, and feed malformed bytes that must
 * end in a known kind of error or keep their text. The tests share no state and can run in any
 * order.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instruments/rates/oisconventions.hpp"
#include "quotes/quote.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using namespace jorvane::quotes;
using currencies::Currency;
using indices::MarketIndex;
using time::Frequency;
using time::Period;
using time::TimeUnit;
using volatility::Strike;
using volatility::VolatilityType;

// Years and months have separate helpers so that a row can name the unit its identifier uses: 10Y
// is written Y(10) and 18M is written M(18).
Period Y(int n) { return {n, TimeUnit::Years}; }
Period M(int n) { return {n, TimeUnit::Months}; }

// A refused identifier is recorded as a failure but does not stop the test: ADD_FAILURE is
// non-fatal, and the caller gets default details, whose fields then mismatch as well. Callers can
// therefore read the result without a check of their own, and the first failure printed is the one
// that carries the parse error.
QuoteDetails parsed(const std::string& identifier) {
  auto r = QuoteDetails::parse(identifier, '_');
  // The error goes into the message here because the default details returned below no longer tell
  // why the parse failed.
  if (!r) ADD_FAILURE() << identifier << ": " << r.error().to_string();
  return r ? *r : QuoteDetails{};
}

// Gives the whole error text, with the prefix that names its kind, or the word "parsed" on
// success. No expected message in the tables equals that word, so an identifier accepted by
// mistake shows up as a plain text mismatch. A test that cares about the refusal alone compares
// against the word itself, as the 299Y case does.
std::string failure(const std::string& identifier) {
  auto r = QuoteDetails::parse(identifier, '_');
  if (r) return "parsed";
  return r.error().to_string();
}

// The expected fields of one identifier; unset fields must stay empty.
struct Expected {
  // Serves as the input of the parse and as an expected output, since the details must keep the
  // text unchanged.
  std::string identifier;
  // Has no initialiser of its own, unlike the fields below. A row that left it out would silently
  // get the enumerator of value zero, so the rows name it.
  QuoteInstrument instrument;
  // The empty initialiser here and below lets a row leave a field out, which is how it states that
  // the parser must not set it. Designated initialisers have to follow the order of declaration,
  // so moving a field means reordering the rows that use it.
  std::optional<Currency> currency{};
  std::optional<MarketIndex> index{};
  // For FX and equity options this repeats the expiry. A caplet leaves it empty and fills expiry
  // and index_tenor instead, and futures have none.
  std::optional<Period> tenor{};
  // The two frequencies are told apart by position, not by which is found first: in
  // OIS_JPY_TONAR_5Y__Semiannual_1 the fifth part is empty and the sixth is Semiannual, so first
  // stays empty and second is set.
  std::optional<Frequency> first{};
  std::optional<Frequency> second{};
  std::optional<MarketIndex> secondary{};
  // Filled for FX and cross-currency quotes. A cross-currency swap repeats its currency here, so
  // FixFloatCrossCurrencySwap_USD_SOFR_JPY_5Y_Annual_Quarterly gives USD as both currency and
  // base, with JPY as quote. The FX rows leave currency empty.
  std::optional<Currency> base{};
  std::optional<Currency> quote{};
  std::optional<Period> expiry{};
  std::optional<Period> index_tenor{};
  std::optional<Strike> strike{};
  std::optional<VolatilityType> vol{};
  // Kept as typed, case included: z7 is expected back as z7, not as Z7.
  std::optional<std::string> code{};
  std::optional<double> coupon{};
  std::optional<BondCalibrationStrategy> bond{};
  std::optional<OptionStrategy> strategy{};
  std::optional<FxForwardCalibrationStrategy> fx_strategy{};
};

// The expectations are non-fatal, so one run lists all the differing fields of an identifier
// instead of stopping at the first. A field added to QuoteDetails needs a member in Expected and a
// line here, or its value goes unchecked.
void check(const Expected& e) {
  // The rows of a table all fail on the same source lines, so this trace is what ties a mismatch
  // to its identifier.
  SCOPED_TRACE(e.identifier);
  const QuoteDetails d = parsed(e.identifier);
  EXPECT_EQ(d.identifier, e.identifier);
  EXPECT_EQ(d.instrument, e.instrument);
  EXPECT_EQ(d.currency, e.currency);
  EXPECT_EQ(d.market_index, e.index);
  EXPECT_EQ(d.tenor, e.tenor);
  EXPECT_EQ(d.first_frequency, e.first);
  EXPECT_EQ(d.second_frequency, e.second);
  EXPECT_EQ(d.secondary_market_index, e.secondary);
  EXPECT_EQ(d.base_currency, e.base);
  EXPECT_EQ(d.quote_currency, e.quote);
  EXPECT_EQ(d.option_expiry, e.expiry);
  EXPECT_EQ(d.index_tenor, e.index_tenor);
  EXPECT_EQ(d.strike, e.strike);
  EXPECT_EQ(d.volatility_type, e.vol);
  EXPECT_EQ(d.contract_code, e.code);
  EXPECT_EQ(d.coupon_rate, e.coupon);
  EXPECT_EQ(d.bond_calibration_strategy, e.bond);
  EXPECT_EQ(d.option_strategy, e.strategy);
  EXPECT_EQ(d.fx_forward_calibration_strategy, e.fx_strategy);
}

using K = MarketIndex::Kind;
using QI = QuoteInstrument;

// Covers the layouts without strikes. The position of a part depends on the keyword in front: most
// rows have currency then index, but Cds_Acme Corp_USD_5Y has the name before the currency, and
// FloatFloatCrossCurrencySwap has its second index before the quote currency.
TEST(QuoteIdentifiers, RateAndCreditLayouts) {
  // As an example, OIS_EUR_ESTR_10Y_Annual_Annual splits into six parts: keyword, currency, index,
  // tenor and two frequencies. An index name that is not known, such as SOFER, is not refused but
  // kept as an "other" index with that name. For bonds the parts after the tenor are recognised by
  // content, because some may be left out: 0.045 straight after 10Y is the coupon, and
  // Semiannual_AnchorPrice gives a frequency and a strategy with no coupon between them.
  const std::vector<Expected> table = {
      {.identifier = "OIS_USD_SOFR_1Y", .instrument = QI::OIS, .currency = Currency::USD, .index = K::SOFR, .tenor = Y(1)},
      {.identifier = "OIS_EUR_ESTR_10Y_Annual_Annual", .instrument = QI::OIS, .currency = Currency::EUR,
       .index = K::ESTR, .tenor = Y(10), .first = Frequency::Annual, .second = Frequency::Annual},
      {.identifier = "OIS_GBP_SONIA_18M_Quarterly", .instrument = QI::OIS, .currency = Currency::GBP,
       .index = K::SONIA, .tenor = M(18), .first = Frequency::Quarterly},
      // An empty fifth part is no frequency; the conventions skip it.
      {.identifier = "OIS_JPY_TONAR_5Y__Semiannual_1", .instrument = QI::OIS, .currency = Currency::JPY,
       .index = K::TONAR, .tenor = Y(5), .second = Frequency::Semiannual},
      {.identifier = "OIS_USD_SOFER_1Y", .instrument = QI::OIS, .currency = Currency::USD,
       .index = MarketIndex::other("SOFER"), .tenor = Y(1)},
      {.identifier = "Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", .instrument = QI::Swap, .currency = Currency::EUR,
       .index = K::EURIBOR6m, .tenor = Y(10), .first = Frequency::Annual, .second = Frequency::Semiannual},
      {.identifier = "Swap_JPY_TIBOR3m_2Y", .instrument = QI::Swap, .currency = Currency::JPY, .index = K::TIBOR3m,
       .tenor = Y(2)},
      {.identifier = "Cds_Acme Corp_USD_5Y", .instrument = QI::Cds, .currency = Currency::USD,
       .index = MarketIndex::credit("Acme Corp"), .tenor = Y(5)},
      {.identifier = "Future_USD_SOFR_H5", .instrument = QI::Future, .currency = Currency::USD, .index = K::SOFR,
       .code = "H5"},
      // Parts past the layout are not read.
      {.identifier = "Future_EUR_EURIBOR3m_z7_extra", .instrument = QI::Future, .currency = Currency::EUR,
       .index = K::EURIBOR3m, .code = "z7"},
      {.identifier = "ConvexityAdjustment_USD_SOFR_M6", .instrument = QI::ConvexityAdjustment,
       .currency = Currency::USD, .index = K::SOFR, .code = "M6"},
      {.identifier = "BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Annual", .instrument = QI::BasisSwap,
       .currency = Currency::USD, .index = K::SOFR, .tenor = Y(5), .first = Frequency::Quarterly,
       .second = Frequency::Annual, .secondary = K::TermSOFR3m},
      // A misspelt sixth part leaves both frequencies empty; the seventh is then not read.
      {.identifier = "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_7Y_Quaterly_Annual", .instrument = QI::BasisSwap,
       .currency = Currency::EUR, .index = K::EURIBOR3m, .tenor = Y(7), .secondary = K::EURIBOR6m},
      {.identifier = "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_7Y", .instrument = QI::BasisSwap, .currency = Currency::EUR,
       .index = K::EURIBOR3m, .tenor = Y(7), .secondary = K::EURIBOR6m},
      {.identifier = "FixedRateDeposit_USD_SOFR_3M", .instrument = QI::FixedRateDeposit, .currency = Currency::USD,
       .index = K::SOFR, .tenor = M(3)},
      {.identifier = "FixedRateBond_USD_SOFR_10Y", .instrument = QI::FixedRateBond, .currency = Currency::USD,
       .index = K::SOFR, .tenor = Y(10)},
      {.identifier = "FixedRateBond_USD_SOFR_10Y_0.045", .instrument = QI::FixedRateBond, .currency = Currency::USD,
       .index = K::SOFR, .tenor = Y(10), .coupon = 0.045},
      {.identifier = "FixedRateBond_EUR_ESTR_7Y_Annual_0.03_AnchorYield", .instrument = QI::FixedRateBond,
       .currency = Currency::EUR, .index = K::ESTR, .tenor = Y(7), .first = Frequency::Annual, .coupon = 0.03,
       .bond = BondCalibrationStrategy::AnchorYield},
      {.identifier = "FixedRateBond_USD_SOFR_5Y_Semiannual_AnchorPrice", .instrument = QI::FixedRateBond,
       .currency = Currency::USD, .index = K::SOFR, .tenor = Y(5), .first = Frequency::Semiannual,
       .bond = BondCalibrationStrategy::AnchorPrice},
      {.identifier = "FixFloatCrossCurrencySwap_USD_SOFR_JPY_5Y_Annual_Quarterly",
       .instrument = QI::FixFloatCrossCurrencySwap, .currency = Currency::USD, .index = K::SOFR, .tenor = Y(5),
       .first = Frequency::Annual, .second = Frequency::Quarterly, .base = Currency::USD, .quote = Currency::JPY},
      {.identifier = "FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_10Y", .instrument = QI::FloatFloatCrossCurrencySwap,
       .currency = Currency::EUR, .index = K::ESTR, .tenor = Y(10), .secondary = K::SOFR, .base = Currency::EUR,
       .quote = Currency::USD},
  };
  // A row that fails does not keep the later rows from being checked.
  for (const auto& e : table) check(e);
}

// Covers the layouts with a strike, and FX forwards. The order of two periods matters here:
// Swaption_USD_SOFR_1Y_5Y has the expiry first, so expiry is 1Y and tenor 5Y, while
// CapletFloorlet_USD_TermSOFR3m_3M_1Y has the index tenor first, so index_tenor is 3M and expiry
// 1Y.
TEST(QuoteIdentifiers, OptionAndFxLayouts) {
  // FX and equity options need a part after the strike type even for ATM, hence the trailing
  // separator in FxCall_USDJPYX_6M_ATM_, which supplies an empty one. Caps, swaptions and caplets
  // may go straight from ATM to the next part. The frequencies are optional too, so the same field
  // can sit at different positions: the strike type of a cap is the sixth part after Quarterly,
  // but the fifth in CapFloor_EUR_EURIBOR6m_10Y_Absolute_0.03_Black. A relative strike carries its
  // sign in the number, as in -0.02.
  const std::vector<Expected> table = {
      {.identifier = "FxPut_EURUSD_1Y_Absolute_1.1", .instrument = QI::FxPut,
       .index = MarketIndex::fx({Currency::EUR, Currency::USD}), .tenor = Y(1), .base = Currency::EUR,
       .quote = Currency::USD, .expiry = Y(1), .strike = Strike::absolute(1.1)},
      // Bytes after the sixth of the pair are ignored.
      {.identifier = "FxCall_USDJPYX_6M_ATM_", .instrument = QI::FxCall,
       .index = MarketIndex::fx({Currency::USD, Currency::JPY}), .tenor = M(6), .base = Currency::USD,
       .quote = Currency::JPY, .expiry = M(6), .strike = Strike::atm()},
      {.identifier = "FxCall_GBPUSD_3M_Relative_-0.02", .instrument = QI::FxCall,
       .index = MarketIndex::fx({Currency::GBP, Currency::USD}), .tenor = M(3), .base = Currency::GBP,
       .quote = Currency::USD, .expiry = M(3), .strike = Strike::relative(-0.02)},
      {.identifier = "FxForward_EURUSD_3M_AnchorForwardPoints", .instrument = QI::FxForward, .tenor = M(3),
       .base = Currency::EUR, .quote = Currency::USD, .fx_strategy = FxForwardCalibrationStrategy::AnchorForwardPoints},
      // A spot quote is an outright forward of no tenor.
      {.identifier = "FxForward_USDJPY_0D_AnchorOutrightPrice", .instrument = QI::FxForward,
       .tenor = Period{0, TimeUnit::Days}, .base = Currency::USD, .quote = Currency::JPY,
       .fx_strategy = FxForwardCalibrationStrategy::AnchorOutrightPrice},
      // Outright quotes of equal currencies load; the forward sets no index.
      {.identifier = "FxForward_USDUSD_1Y_AnchorOutrightPrice", .instrument = QI::FxForward, .tenor = Y(1),
       .base = Currency::USD, .quote = Currency::USD,
       .fx_strategy = FxForwardCalibrationStrategy::AnchorOutrightPrice},
      {.identifier = "EquityCall_USD_AcmeInc_1Y_Absolute_105", .instrument = QI::EquityCall, .currency = Currency::USD,
       .index = MarketIndex::equity("AcmeInc"), .tenor = Y(1), .expiry = Y(1), .strike = Strike::absolute(105)},
      {.identifier = "EquityPut_EUR_sap_3M_ATM_x", .instrument = QI::EquityPut, .currency = Currency::EUR,
       .index = MarketIndex::equity("sap"), .tenor = M(3), .expiry = M(3), .strike = Strike::atm()},
      {.identifier = "CapFloor_USD_SOFR_5Y_Quarterly_ATM_Normal", .instrument = QI::CapFloor,
       .currency = Currency::USD, .index = K::SOFR, .tenor = Y(5), .first = Frequency::Quarterly,
       .strike = Strike::atm(), .vol = VolatilityType::Normal},
      {.identifier = "CapFloor_EUR_EURIBOR6m_10Y_Absolute_0.03_Black", .instrument = QI::CapFloor,
       .currency = Currency::EUR, .index = K::EURIBOR6m, .tenor = Y(10), .strike = Strike::absolute(0.03),
       .vol = VolatilityType::Black},
      // A value-less strike type is a strike of 0; a number after ATM is dropped.
      {.identifier = "CapFloor_USD_SOFR_2Y_Absolute_Normal", .instrument = QI::CapFloor, .currency = Currency::USD,
       .index = K::SOFR, .tenor = Y(2), .strike = Strike::absolute(0), .vol = VolatilityType::Normal},
      {.identifier = "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", .instrument = QI::EuropeanSwaption,
       .currency = Currency::USD, .index = K::SOFR, .tenor = Y(5), .expiry = Y(1), .strike = Strike::atm(),
       .vol = VolatilityType::Normal},
      {.identifier = "Swaption_USD_SOFR_5Y_10Y_Annual_Annual_Relative_0.01_Normal", .instrument = QI::EuropeanSwaption,
       .currency = Currency::USD, .index = K::SOFR, .tenor = Y(10), .first = Frequency::Annual,
       .second = Frequency::Annual, .expiry = Y(5), .strike = Strike::relative(0.01), .vol = VolatilityType::Normal},
      {.identifier = "Swaption_EUR_EURIBOR6m_2Y_2Y_Semiannual_ATM_0.5_Black", .instrument = QI::EuropeanSwaption,
       .currency = Currency::EUR, .index = K::EURIBOR6m, .tenor = Y(2), .first = Frequency::Semiannual,
       .expiry = Y(2), .strike = Strike::atm(), .vol = VolatilityType::Black},
      {.identifier = "CapletFloorlet_USD_TermSOFR3m_3M_1Y_Absolute_0.04_Straddle_Normal",
       .instrument = QI::CapletFloorlet, .currency = Currency::USD, .index = K::TermSOFR3m, .expiry = Y(1),
       .index_tenor = M(3), .strike = Strike::absolute(0.04), .vol = VolatilityType::Normal,
       .strategy = OptionStrategy::Straddle},
      {.identifier = "CapletFloorlet_EUR_EURIBOR6m_6M_2Y_ATM_RiskReversal_Black", .instrument = QI::CapletFloorlet,
       .currency = Currency::EUR, .index = K::EURIBOR6m, .expiry = Y(2), .index_tenor = M(6),
       .strike = Strike::atm(), .vol = VolatilityType::Black, .strategy = OptionStrategy::RiskReversal},
  };
  for (const auto& e : table) check(e);
}

// Each row breaks one identifier and pins the complete message. Since texts are compared whole,
// the table also fixes which check speaks first when several could: OIS_USD_SOFR has three parts
// and passes the general minimum, so the OIS layout reports it, while OIS_USD is stopped before
// its keyword matters.
TEST(QuoteIdentifiers, FailuresNameWhatIsWrong) {
  // Length checks count parts before optional ones are recognised, so a text can pass them and
  // still run out. CapFloor_USD_SOFR_5Y_ATM has five parts and is too short; putting Quarterly
  // before ATM makes six, which is enough, but the frequency uses one up and the volatility type
  // is then missing. Empty parts count as well: the trailing separator of
  // FixedRateDeposit_USD_SOFR_3M_ makes five fields where four are allowed, and after a bond's
  // tenor an empty part is read as a calibration strategy with no name. A bad period is wrapped,
  // so its message starts with the context and not with the error kind.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", "Invalid value error: Identifier has fewer than 3 parts: "},
      {"OIS_USD", "Invalid value error: Identifier has fewer than 3 parts: OIS_USD"},
      {"OIS_USD_SOFR", "Invalid value error: OIS identifier too short: OIS_USD_SOFR"},
      {"ois_USD_SOFR_1Y", "Invalid value error: Unknown instrument type in identifier: ois"},
      {"EuropeanSwaption_USD_SOFR_1Y_5Y_ATM_Normal",
       "Invalid value error: Unknown instrument type in identifier: EuropeanSwaption"},
      {"OIS_usd_SOFR_1Y", "Invalid value error: Invalid currency: usd"},
      {"OIS_USD_SOFR_1X", "period '1X' of quote OIS_USD_SOFR_1X (whole numbers of D, W, M or Y, as 6M, 10Y or 1Y6M): "
                          "Period operation error: Invalid time unit (X)"},
      {"OIS_USD_SOFR_1Y_quarterly", "Invalid value error: Invalid frequency: quarterly"},
      {"Swap_USD_SOFR_5Y_Annual_Annual_Annual",
       "Invalid value error: Swap identifier requires four to six fields: Swap_USD_SOFR_5Y_Annual_Annual_Annual"},
      {"Swap_USD_SOFR_5Y_Anual", "Invalid value error: Invalid frequency: Anual"},
      {"Cds_Acme_USD", "Invalid value error: Cds identifier too short: Cds_Acme_USD"},
      {"Future_USD_SOFR", "Invalid value error: Future identifier too short: Future_USD_SOFR"},
      {"ConvexityAdjustment_USD_SOFR",
       "Invalid value error: ConvexityAdjustment identifier too short: ConvexityAdjustment_USD_SOFR"},
      {"BasisSwap_USD_SOFR_TermSOFR3m", "Invalid value error: BasisSwap identifier too short: BasisSwap_USD_SOFR_TermSOFR3m"},
      {"FixedRateDeposit_USD_SOFR_3M_",
       "Invalid value error: FixedRateDeposit identifier must contain exactly four fields: FixedRateDeposit_USD_SOFR_3M_"},
      {"FixedRateBond_USD_SOFR", "Invalid value error: FixedRateBond identifier too short: FixedRateBond_USD_SOFR"},
      {"FixedRateBond_USD_SOFR_5Y_", "Invalid value error: Unknown fixed-rate bond calibration strategy: "},
      {"FixedRateBond_USD_SOFR_5Y_Annual_0.04_AnchorYeld",
       "Invalid value error: Unknown fixed-rate bond calibration strategy: AnchorYeld"},
      {"FixedRateBond_USD_SOFR_5Y_Annual_0.04_AnchorYield_x",
       "Invalid value error: Unexpected fields in fixed-rate bond identifier: "
       "FixedRateBond_USD_SOFR_5Y_Annual_0.04_AnchorYield_x"},
      {"FixFloatCrossCurrencySwap_USD_SOFR_JPY",
       "Invalid value error: FixFloatCrossCurrencySwap identifier too short: FixFloatCrossCurrencySwap_USD_SOFR_JPY"},
      {"FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD",
       "Invalid value error: FloatFloatCrossCurrencySwap identifier too short: "
       "FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD"},
      {"FxPut_EURUSD_1Y_ATM", "Invalid value error: FxPut identifier too short: FxPut_EURUSD_1Y_ATM"},
      {"FxCall_EURUSD_1Y_ATM", "Invalid value error: FxCall identifier too short: FxCall_EURUSD_1Y_ATM"},
      {"FxPut_EURUS_1Y_ATM_0", "Invalid value error: Invalid FX currency pair: EURUS"},
      {"FxPut_EURXXX_1Y_ATM_", "Invalid value error: Invalid currency: XXX"},
      // The pair is compared only after the expiry and the strike were read.
      {"FxPut_EUREUR_1Y_Absolute_1.1", "Invalid value error: FxPair: base and quote must differ, got EUR/EUR"},
      {"FxPut_EUREUR_1Y_Absolute_x", "Invalid value error: Bad strike in FxPut_EUREUR_1Y_Absolute_x: invalid number 'x'"},
      {"FxPut_EURUSD_1Y_Strike_1", "Invalid value error: Unknown strike type: Strike"},
      {"FxPut_EURUSD_1Y_ATM_1.1", "Invalid value error: ATM strike in FxPut_EURUSD_1Y_ATM_1.1 must not have a strike value"},
      {"FxForward_EURUSD_3M", "Invalid value error: FxForward identifier must contain a calibration strategy: FxForward_EURUSD_3M"},
      {"FxForward_EURUSD_3M_AnchorForwardPoints_x",
       "Invalid value error: FxForward identifier must contain a calibration strategy: "
       "FxForward_EURUSD_3M_AnchorForwardPoints_x"},
      {"FxForward_EURUSD_3M_Points", "Invalid value error: Unknown FX forward calibration strategy: Points"},
      {"EquityPut_USD_ACME_1Y_ATM", "Invalid value error: Put identifier too short: EquityPut_USD_ACME_1Y_ATM"},
      {"EquityCall_USD_ACME_1Y_ATM", "Invalid value error: Call identifier too short: EquityCall_USD_ACME_1Y_ATM"},
      {"CapFloor_USD_SOFR_5Y_ATM", "Invalid value error: CapFloor identifier too short: CapFloor_USD_SOFR_5Y_ATM"},
      // A misspelt frequency is read as the strike type.
      {"CapFloor_USD_SOFR_5Y_Quartrly_ATM_Normal", "Invalid value error: Unknown strike type: Quartrly"},
      {"CapFloor_USD_SOFR_5Y_Quarterly_ATM", "Invalid value error: Missing vol type in: CapFloor_USD_SOFR_5Y_Quarterly_ATM"},
      {"CapFloor_USD_SOFR_5Y_ATM_Lognormal", "Invalid value error: Unknown volatility type: Lognormal"},
      {"Swaption_USD_SOFR_1Y_5Y_ATM", "Invalid value error: Swaption identifier too short: Swaption_USD_SOFR_1Y_5Y_ATM"},
      // Both optional positions are frequencies: nothing is left for the strike.
      {"Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly",
       "Invalid value error: Missing strike type in: Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly"},
      {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle",
       "Invalid value error: CapletFloorlet identifier too short: CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle"},
      {"CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.04_Straddle",
       "Invalid value error: Missing vol type in: CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.04_Straddle"},
      {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Condor_Normal", "Invalid value error: Unknown option strategy: Condor"},
  };
  // The identifier is streamed as well because some messages quote just one part of it, such as
  // "Invalid currency: usd".
  for (const auto& [identifier, message] : table) EXPECT_EQ(failure(identifier), message) << identifier;
}

// Identifiers that would stop the library later are refused when parsed.
TEST(QuoteIdentifiers, RefusesWhatNoInstrumentCouldBuild) {
  // The messages leave out the common "Invalid value error: " prefix, which the loop adds. In the
  // OIS rows a run of n separators after the tenor puts the following text in optional field n:
  // four lead to the payment lag, fifteen to the forward start and sixteen to the first date. The
  // literals with \xa9 are split before the 5 because a hex escape takes in as many hex digits as
  // follow, and would otherwise swallow it. The 3600M of the swaption is 300 years, more than the
  // 298 between 1901 and 2199.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Future_USD_SOFR_", "Invalid futures contract code '' in Future_USD_SOFR_: expected a month letter and a year digit"},
      {"Future_USD_SOFR_H", "Invalid futures contract code 'H' in Future_USD_SOFR_H: expected a month letter and a year digit"},
      {"Future_USD_SOFR_A5", "Invalid futures contract code 'A5' in Future_USD_SOFR_A5: expected a month letter and a year digit"},
      {"Future_USD_SOFR_H25", "Invalid futures contract code 'H25' in Future_USD_SOFR_H25: expected a month letter and a year digit"},
      {"ConvexityAdjustment_USD_SOFR_Z2024", "Invalid futures contract code 'Z2024' in ConvexityAdjustment_USD_SOFR_Z2024: expected a month letter and a year digit"},
      // An e-acute then a digit: two characters but three bytes.
      {"Future_USD_SOFR_\xc3\xa9" "5", "Invalid futures contract code '\xc3\xa9" "5' in Future_USD_SOFR_\xc3\xa9" "5: expected a month letter and a year digit"},
      {"Swap_USD_SOFR_5Y_OtherFrequency", "OtherFrequency cannot generate a schedule: Swap_USD_SOFR_5Y_OtherFrequency"},
      {"OIS_USD_SOFR_5Y_Annual_OtherFrequency",
       "OtherFrequency cannot generate a schedule: OIS_USD_SOFR_5Y_Annual_OtherFrequency"},
      {"BasisSwap_USD_SOFR_TermSOFR3m_5Y_OtherFrequency",
       "OtherFrequency cannot generate a schedule: BasisSwap_USD_SOFR_TermSOFR3m_5Y_OtherFrequency"},
      {"CapFloor_USD_SOFR_5Y_OtherFrequency_ATM_Normal",
       "OtherFrequency cannot generate a schedule: CapFloor_USD_SOFR_5Y_OtherFrequency_ATM_Normal"},
      {"Swap_USD_SOFR_99999Y", "Period 99999Y in Swap_USD_SOFR_99999Y reaches past the calendars' date range (1901 to 2199)"},
      {"Swaption_USD_SOFR_1Y_3600M_ATM_Normal",
       "Period 3600M in Swaption_USD_SOFR_1Y_3600M_ATM_Normal reaches past the calendars' date range (1901 to 2199)"},
      {"OIS_USD_SOFR_1Y____2000000",
       "Payment lag 2000000 in OIS_USD_SOFR_1Y____2000000 reaches past the calendars' date range (1901 to 2199)"},
      {"OIS_USD_SOFR_1Y" + std::string(15, '_') + "9999Y",
       "Forward start 9999Y in OIS_USD_SOFR_1Y" + std::string(15, '_') +
           "9999Y reaches past the calendars' date range (1901 to 2199)"},
      {"OIS_USD_SOFR_1Y" + std::string(16, '_') + "2250-01-01",
       "First date 2250-01-01 in OIS_USD_SOFR_1Y" + std::string(16, '_') +
           "2250-01-01 reaches past the calendars' date range (1901 to 2199)"},
  };
  // Unlike the table above, this one holds just one kind of error, so the prefix is written once.
  for (const auto& [identifier, message] : table) {
    EXPECT_EQ(failure(identifier), "Invalid value error: " + message) << identifier;
  }
  // The largest periods that fit the calendar years are still read.
  EXPECT_EQ(parsed("Swap_USD_SOFR_298Y").tenor, Y(298));
  // One year past the limit: 2199 - 1901 = 298 years still parse and 299 do not. No reference date
  // is known while parsing, so this bounds a period by its length alone; the quote store checks
  // again from its own date, where far shorter periods can fail.
  EXPECT_NE(failure("Swap_USD_SOFR_299Y"), "parsed");
  // A lower-case month letter and the digit 0 are both accepted, and the code is stored as typed.
  EXPECT_EQ(parsed("Future_USD_SOFR_h0").contract_code, "h0");
}

// Feeds texts that could trip splitting, slicing or number conversion: runs of empty parts,
// multi-byte characters, bytes that are not valid UTF-8, an embedded zero byte and counts at the
// edge of 32-bit integers. The test does not say which of them parse, just that either outcome is
// a well-formed one.
TEST(QuoteIdentifiers, HostileTextsFailWithoutCrashing) {
  // The text with the zero byte needs an explicit length, since a string built from the bare
  // literal would end at that byte. The 19 is 15 characters up to 1Y, the zero byte, two for _x,
  // and the literal's own terminating zero. Of the two large counts, -2147483648 is the lowest
  // 32-bit value, whose negation does not fit, and 2147483648 is one above the highest.
  const std::vector<std::string> table = {
      "_", "__", "___", "____OIS", "OIS___", "OIS_USD__1Y", "Swap____", "FxPut_____", "FxForward____",
      "Swaption_______", "CapletFloorlet________", "CapFloor______", "FixedRateBond____", "Cds____",
      "OIS_\xe2\x82\xac_SOFR_1Y", "FxPut_EU\xc3\xa9SD_1Y_ATM_", "FxPut_EUR\xc3\xa9S_1Y_ATM_",
      "FxPut_EURUS\xc3\xa9_1Y_ATM_", "FxPut_\xff\xfe\xfd\xfc\xfb\xfa_1Y_ATM_", "Swap_USD_SOFR_\xf0\x9f\x98\x80",
      std::string("OIS_USD_SOFR_1Y\0_x", 19), "OIS_USD_SOFR_-2147483648Y", "OIS_USD_SOFR_2147483648D",
  };
  // A text that parses must come back unchanged in the identifier, embedded zero byte included.
  // One that fails must carry one of the three error kinds listed below.
  for (const auto& identifier : table) {
    const auto r = QuoteDetails::parse(identifier, '_');
    if (r) {
      EXPECT_EQ(r->identifier, identifier);
    } else {
      // A wrapped error, such as one that adds the quote to a bad period, holds its cause in
      // inner(), so the kind is taken from there when present. Both branches refer into r, which
      // outlives the reference.
      const utils::JVError& e = r.error().inner() != nullptr ? *r.error().inner() : r.error();
      // The kinds are joined into one condition, so a failure would print just false against true;
      // the streamed text supplies the identifier and the error.
      EXPECT_EQ(e.kind() == utils::ErrorKind::InvalidValue || e.kind() == utils::ErrorKind::PeriodOperation ||
                    e.kind() == utils::ErrorKind::DateParsing,
                true)
          << identifier << ": " << r.error().to_string();
    }
  }
  // A pair cut inside a multi-byte character is refused, not handed on in pieces.
  EXPECT_EQ(failure("FxPut_EU\xc3\xa9SD_1Y_ATM_"), "Invalid value error: Invalid FX currency pair: EU\xc3\xa9SD");
  // EURUS takes five bytes, so the sixth byte is the first half of the two-byte character and a
  // cut after six would split it. In the line above, the cut after the third byte does the same.
  // The message therefore quotes the whole part, not the six bytes.
  EXPECT_EQ(failure("FxPut_EURUS\xc3\xa9_1Y_ATM_"), "Invalid value error: Invalid FX currency pair: EURUS\xc3\xa9");
}

// The conventions are not among the fields compared by check(): ois_conventions() is called on
// parsed details and combines the optional parts with the defaults of the index. The asserts in
// this test come before the result is read, because dereferencing a result that holds an error is
// undefined.
TEST(QuoteIdentifiers, OisConventionsComeFromTheOptionalParts) {
  // With nothing after the tenor, both lags are the defaults for SOFR.
  const auto defaults = parsed("OIS_USD_SOFR_1Y").ois_conventions();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->settlement_lag, 2);
  EXPECT_EQ(defaults->payment_lag, 2);

  // The optional fields are, in order, Quarterly, Annual, 1, an empty one, Actual365 and the
  // calendar. The 1 is the settlement lag, and the empty fourth field leaves the payment lag to
  // the index, which gives 0 here where SOFR gave 2.
  const auto c = parsed("OIS_GBP_SONIA_5Y_Quarterly_Annual_1__Actual365_UnitedKingdom(Settlement)").ois_conventions();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->fixed_leg_frequency, Frequency::Quarterly);
  EXPECT_EQ(c->floating_leg_frequency, Frequency::Annual);
  EXPECT_EQ(c->settlement_lag, 1);
  EXPECT_EQ(c->payment_lag, 0);  // SONIA's, the fourth field being empty
  EXPECT_EQ(c->fixed_leg_day_counter, time::DayCounter::Actual365);
  ASSERT_TRUE(c->settlement_calendar);
  EXPECT_EQ(c->settlement_calendar->impl_name(), "UnitedKingdom(Settlement)");

  // 23 optional fields (27 parts) load; 24 fail, even when all are empty.
  EXPECT_TRUE(QuoteDetails::parse("OIS_USD_SOFR_1Y" + std::string(23, '_'), '_'));
  // One separator more makes 24 optional fields, or 28 parts with the four required ones. The
  // count is checked even though no field holds a value.
  EXPECT_EQ(failure("OIS_USD_SOFR_1Y" + std::string(24, '_')),
            "Invalid value error: OIS identifier has more than 23 optional fields");
  // The message numbers the fields from 1 after the tenor, so the -1 behind the two frequencies is
  // field 3, the settlement lag.
  EXPECT_EQ(failure("OIS_USD_SOFR_1Y_Annual_Annual_-1"), "Invalid value error: Invalid OIS optional field 3: -1");

  // Details of another instrument parse well but have no OIS conventions, and the call reports
  // that as an error instead of returning defaults.
  const auto swap = parsed("Swap_USD_SOFR_5Y").ois_conventions();
  ASSERT_FALSE(swap);
  EXPECT_EQ(swap.error().to_string(), "Invalid value error: Not an OIS quote");
  // The index is cleared by hand after a good parse, to reach the check that ois_conventions()
  // makes for itself: the fields of the details can be changed by a caller, so the call cannot
  // rely on the parser having set them.
  QuoteDetails no_index = parsed("OIS_USD_SOFR_1Y");
  no_index.market_index.reset();
  EXPECT_EQ(no_index.ois_conventions().error().to_string(), "Value not set error: OIS index");
  // Another separator is found again after the keyword.
  const auto dashed = QuoteDetails::parse("OIS-EUR-ESTR-2Y-Quarterly", '-');
  ASSERT_TRUE(dashed);
  // Quarterly can be found just if the text is split on '-' again, as splitting on '_' would leave
  // the identifier in one piece.
  EXPECT_EQ(dashed->ois_conventions()->fixed_leg_frequency, Frequency::Quarterly);
}

// SOFER was parsed as an unknown index and is replaced by SOFR. The identifier keeps the old
// spelling, so after the call the text and the index may disagree, and code that wants the index
// must read the field and not the text.
TEST(QuoteIdentifiers, WithMarketIndexReplacesTheIndex) {
  const QuoteDetails d = parsed("Swap_USD_SOFER_5Y").with_market_index(K::SOFR);
  EXPECT_EQ(d.market_index, MarketIndex(K::SOFR));
  EXPECT_EQ(d.identifier, "Swap_USD_SOFER_5Y");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
