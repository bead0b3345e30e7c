/*
 * Checks how a text identifier and a quoted number become a calibration instrument, and which date
 * that instrument pins. The identifier is parsed into details, details and a mid level form a
 * quote, the quote builds the instrument for a reference date, and the quote then derives the
 * pillar date from what was built. Tables drive this path for successful builds, for refusals
 * compared by their full error text, and for the order in which missing fields are noticed. The
 * last test looks inside the instruments to see where the quoted number and the strategy ended up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quotes/calibrationinstrument.hpp"
#include "quotes/calibrationinstrumenttype.hpp"
#include "quotes/quote.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using namespace jorvane::quotes;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using Kind = CalibrationInstrumentType::Kind;
using time::Date;

// Dereferences the parse result unchecked, so it is meant for well-formed literals such as
// 2024-07-02.
Date d(const char* text) { return *Date::from_str(text, "%Y-%m-%d"); }

// A parse failure is recorded without stopping the test, and empty details are returned so that
// the caller can go on. The failure then shows up with the identifier in its text.
QuoteDetails details_of(const std::string& identifier) {
  auto parsed = QuoteDetails::parse(identifier, '_');
  if (!parsed) ADD_FAILURE() << identifier << ": " << parsed.error().to_string();
  return parsed.value_or(QuoteDetails{});
}

// Only the mid level is filled, so quotes made here have to be built with Level::Mid; asking for
// the bid would fail for lack of a level.
Quote quote_of(const std::string& identifier, double mid) { return Quote{details_of(identifier), {mid, {}, {}}}; }

// Runs both steps, building and pillar date, and returns the first error as text. Success gives
// the word "built", so a table can compare one string whichever step refuses.
std::string error_of(const Quote& quote, Date reference, std::optional<double> fx_spot = std::nullopt) {
  auto built = quote.build_instrument(reference, Level::Mid, fx_spot);
  if (!built) return built.error().to_string();
  auto pillar = quote.calibration_pillar_date(*built);
  return pillar ? "built" : pillar.error().to_string();
}

// Accrual start and end over the coupons of both legs of a swap-like
// instrument, or the instrument's own dates; none for the option kinds.
std::optional<std::pair<Date, Date>> span_of(const CalibrationInstrumentType& type) {
  // A null pointer here means the instrument has no swap legs, and the kinds with dates of their
  // own are tried further down.
  if (const auto* legs = type.swap_legs()) {
    std::optional<Date> start;
    std::optional<Date> end;
    for (const auto& leg : *legs) {
      for (const auto& cf : leg.cashflows()) {
        // Declared inside the loop so that it starts empty for each cashflow. A cashflow that is
        // neither a fixed nor a floating coupon leaves it empty and is skipped, because it has no
        // accrual period.
        std::optional<std::pair<Date, Date>> accrual;
        if (const auto* f = cf.get_if<FixedRateCoupon<double>>()) accrual = {f->start_accrual_date, f->end_accrual_date};
        if (const auto* f = cf.get_if<FloatingRateCoupon<double>>()) {
          accrual = {f->start_accrual_date(), f->end_accrual_date()};
        }
        if (!accrual) continue;
        // On the first coupon value_or falls back to that coupon's own date, so no artificial
        // starting date is needed. Coupons of 15 January to 15 April and 15 April to 15 July give
        // a span from 15 January to 15 July.
        start = std::min(start.value_or(accrual->first), accrual->first);
        end = std::max(end.value_or(accrual->second), accrual->second);
      }
    }
    // Needs at least one coupon on the legs, since both dates are dereferenced here.
    return std::pair{*start, *end};
  }
  if (const auto* deposit = type.get_if<Kind::FixedRateDeposit>()) {
    return std::pair{deposit->start_date(), deposit->maturity_date()};
  }
  if (const auto* futures = type.get_if<Kind::RateFutures>()) return std::pair{futures->start_date(), futures->end_date()};
  // Fixed-rate bonds and FX forwards also end here, which is why their table rows give no start or
  // end.
  return std::nullopt;
}

// Stands for 22 empty fields. Placed after "OIS_USD_SOFR_1Y_" it moves the next word into the
// pillar field, so the count has to follow the identifier's layout if optional fields are added or
// removed before it.
const std::string no_optional_fields(22, '_');

// The first cashflow of the kind M on the leg; the test fails without one.
template <class M>
const M& first_of(const instruments::Leg<double>& leg) {
  // The returned reference points into the leg, so the leg must outlive it. A missing kind throws,
  // and GoogleTest reports the exception as a failure of the running test.
  for (const auto& cf : leg.cashflows()) {
    if (const M* m = cf.get_if<M>()) return *m;
  }
  throw std::logic_error("no such cashflow on the leg");
}

// Dates worked out by hand from the holiday tables: spot lags over Independence
// Day, Easter, Christmas and Showa Day, month-end rolls, serial and quarterly
// IMM contracts, clamped month ends.
TEST(CalibrationInstruments, EveryKindGetsItsInstrumentAndPillarDate) {
  // Each row gives the reference date by hand, so the results do not depend on the day the test
  // runs. Rows without start and end check only the kind and the pillar.
  struct Case {
    std::string identifier;
    const char* reference;
    Kind kind;
    // The date differs by kind. Futures give the end of their period and swaptions their expiry. A
    // cap gives the start of its last caplet: two years from 2024-01-15 end on 2026-01-15, so the
    // pillar is 2025-10-15 with quarterly periods and 2025-07-15 with semiannual ones.
    const char* pillar;
    const char* start = nullptr;  // first accrual, or the instrument's start
    const char* end = nullptr;    // last accrual end, or the instrument's end
  };
  // The first three rows share one schedule and differ only in the pillar field. With none, the
  // OIS takes its last payment, 2025-07-09; MaturityDate takes the end of accrual, 2025-07-07;
  // CustomDate takes the date it carries. Month ends are clamped, so three months from 2024-11-30
  // lead to 2025-02-28. A futures code has one year digit, hence the rows in which a contract
  // falls into a later decade or is written in lower case.
  const std::vector<Case> table = {
      // SOFR: spot two days over 4 July, maturity Saturday rolled to Monday, paid two days later.
      {"OIS_USD_SOFR_1Y", "2024-07-02", Kind::OIS, "2025-07-09", "2024-07-05", "2025-07-07"},
      {"OIS_USD_SOFR_1Y_" + no_optional_fields + "MaturityDate", "2024-07-02", Kind::OIS, "2025-07-07", "2024-07-05",
       "2025-07-07"},
      {"OIS_USD_SOFR_1Y_" + no_optional_fields + "CustomDate(2025-01-15)", "2024-07-02", Kind::OIS, "2025-01-15",
       "2024-07-05", "2025-07-07"},
      // ESTR: spot over Good Friday and Easter Monday.
      {"OIS_EUR_ESTR_6M", "2024-03-27", Kind::OIS, "2024-10-02", "2024-04-02", "2024-10-02"},
      // ESTR from the last business day of April rolls to the last of May.
      {"OIS_EUR_ESTR_1M", "2024-04-26", Kind::OIS, "2024-05-31", "2024-04-30", "2024-05-31"},
      // SONIA settles on the trade date: from 29 February to the end of May.
      {"OIS_GBP_SONIA_3M", "2024-02-29", Kind::OIS, "2024-05-31", "2024-02-29", "2024-05-31"},
      // SONIA traded on Christmas starts after Boxing Day; Saturday maturity to Monday.
      {"OIS_GBP_SONIA_1Y", "2024-12-25", Kind::OIS, "2025-12-29", "2024-12-27", "2025-12-29"},
      // TONAR: spot over Showa Day.
      {"OIS_JPY_TONAR_2Y", "2024-04-26", Kind::OIS, "2026-05-01", "2024-05-01", "2026-05-01"},
      {"FixedRateDeposit_USD_SOFR_3M", "2024-01-31", Kind::FixedRateDeposit, "2024-04-30", "2024-01-31",
       "2024-04-30"},
      {"FixedRateDeposit_EUR_EURIBOR6m_6M", "2024-08-31", Kind::FixedRateDeposit, "2025-02-28", "2024-08-31",
       "2025-02-28"},
      // Quarterly contract a year on; serial contracts also span three IMM months.
      {"Future_USD_SOFR_H5", "2024-01-15", Kind::RateFutures, "2025-06-18", "2025-03-19", "2025-06-18"},
      {"Future_USD_SOFR_F4", "2024-01-15", Kind::RateFutures, "2024-04-17", "2024-01-17", "2024-04-17"},
      {"Future_USD_SOFR_G4", "2024-01-15", Kind::RateFutures, "2024-05-15", "2024-02-21", "2024-05-15"},
      {"Future_EUR_EURIBOR3m_z9", "2024-01-15", Kind::RateFutures, "2030-03-20", "2029-12-19", "2030-03-20"},
      // An expired contract of the decade names the one ten years on.
      {"Future_USD_SOFR_H4", "2024-07-01", Kind::RateFutures, "2034-06-21", "2034-03-15", "2034-06-21"},
      {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", "2024-02-29", Kind::Swap, "2034-02-28", "2024-02-29",
       "2034-02-28"},
      {"Swap_USD_TermSOFR3m_5Y", "2024-08-30", Kind::Swap, "2029-08-30", "2024-08-30", "2029-08-30"},
      {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual", "2024-05-31", Kind::BasisSwap, "2029-05-31",
       "2024-05-31", "2029-05-31"},
      {"FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", "2024-03-15", Kind::FixFloatCrossCurrencySwap, "2029-03-15",
       "2024-03-15", "2029-03-15"},
      {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_3Y", "2024-03-15", Kind::FloatFloatCrossCurrencySwap,
       "2027-03-15", "2024-03-15", "2027-03-15"},
      {"FixedRateBond_USD_SOFR_5Y_Annual_0.045_AnchorPrice", "2024-03-15", Kind::FixedRateBond, "2029-03-15"},
      {"FxForward_EURUSD_3M_AnchorForwardPoints", "2024-11-30", Kind::FxForward, "2025-02-28"},
      {"FxForward_USDJPY_1Y_AnchorOutrightPrice", "2024-02-29", Kind::FxForward, "2025-02-28"},
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "2024-01-31", Kind::EuropeanSwaption, "2025-01-31"},
      {"CapFloor_USD_TermSOFR3m_2Y_ATM_Normal", "2024-01-15", Kind::CapFloor, "2025-10-15"},
      {"CapFloor_USD_TermSOFR3m_2Y_Semiannual_Absolute_0.04_Normal", "2024-01-15", Kind::CapFloor, "2025-07-15"},
      {"CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Normal", "2024-11-30", Kind::CapletFloorlet, "2025-11-30"},
      {"EquityCall_USD_ACME_6M_Absolute_180", "2024-08-31", Kind::EquityCall, "2025-02-28"},
      {"EquityPut_USD_ACME_1Y_ATM_", "2024-02-29", Kind::EquityPut, "2025-02-28"},
      {"FxCall_EURUSD_3M_Absolute_1.1", "2024-11-30", Kind::FxCall, "2025-02-28"},
      {"FxPut_USDJPY_2Y_ATM_", "2024-02-29", Kind::FxPut, "2026-02-28"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.identifier);
    // One number serves for all kinds, whether it would be a rate, a price or a volatility,
    // because only kinds and dates are checked here.
    const Quote quote = quote_of(c.identifier, 0.03);
    // No FX spot is passed, so the cross-currency rows also show that a swap can be built without
    // one.
    const auto built = quote.build_instrument(d(c.reference), Level::Mid, std::nullopt);
    ASSERT_TRUE(built) << built.error().to_string();
    EXPECT_EQ(built->kind(), c.kind);
    const auto pillar = quote.calibration_pillar_date(*built);
    ASSERT_TRUE(pillar) << pillar.error().to_string();
    EXPECT_EQ(*pillar, d(c.pillar));
    // Rows set start and end together or not at all, so testing start is enough before end is
    // read.
    if (c.start) {
      const auto span = span_of(*built);
      // Stops a row that asks for dates on a kind for which span_of has none, before the optional
      // is dereferenced.
      ASSERT_TRUE(span);
      EXPECT_EQ(span->first, d(c.start));
      EXPECT_EQ(span->second, d(c.end));
    }
  }
}

TEST(CalibrationInstruments, RefusedQuotesNameTheirFault) {
  struct Case {
    std::string identifier;
    const char* reference;
    std::string message;
  };
  // Where two things are wrong, the row also fixes which is reported: with USD_ESTR_SOFR_EUR
  // neither index fits its currency, and the domestic one is named. The two custom pillars lie
  // just outside the permitted range, 2025-07-10 one day after the last payment and 2024-07-03
  // before the start on 2024-07-05. The last two identifiers parse correctly but belong to kinds
  // that this builder does not turn into instruments.
  const std::vector<Case> table = {
      {"Swap_EUR_SOFR_5Y", "2024-01-15", "Invalid value error: Swap currency does not match its index"},
      {"OIS_EUR_SOFR_1Y", "2024-01-15", "Invalid value error: OIS currency does not match its index"},
      {"FixFloatCrossCurrencySwap_USD_SOFR_EUR_5Y", "2024-01-15",
       "Invalid value error: Foreign currency does not match its index"},
      {"FloatFloatCrossCurrencySwap_USD_ESTR_SOFR_EUR_3Y", "2024-01-15",
       "Invalid value error: Domestic currency does not match its index"},
      {"FloatFloatCrossCurrencySwap_USD_SOFR_SONIA_EUR_3Y", "2024-01-15",
       "Invalid value error: Foreign currency does not match its index"},
      // H4 runs from 2024-03-20 to 2024-06-19; Z9 of 2029 until 2030-03-20.
      {"Future_USD_SOFR_H4", "2024-04-01", "Invalid value error: contract H4 is live at the reference date"},
      {"Future_USD_SOFR_Z9", "2030-01-05", "Invalid value error: contract Z9 is live at the reference date"},
      {"FixedRateDeposit_USD_ACME_3M", "2024-01-15", "Invalid value error: Index is not rate index"},
      {"Future_USD_ACME_H5", "2024-01-15", "Invalid value error: Index is not rate index"},
      {"CapFloor_USD_ACME_2Y_ATM_Normal", "2024-01-15", "Invalid value error: Index is not rate index"},
      {"Swaption_USD_ACME_1Y_5Y_ATM_Normal", "2024-01-15", "Invalid value error: Index is not rate index"},
      {"OIS_USD_SOFR_1Y_" + no_optional_fields + "CustomDate(2025-07-10)", "2024-07-02",
       "Invalid value error: Custom OIS pillar must lie between effective and last relevant dates"},
      {"OIS_USD_SOFR_1Y_" + no_optional_fields + "CustomDate(2024-07-03)", "2024-07-02",
       "Invalid value error: Custom OIS pillar must lie between effective and last relevant dates"},
      {"ConvexityAdjustment_USD_SOFR_H5", "2024-01-15",
       "Not implemented: Cannot build instrument for ConvexityAdjustment \u2014 it is a vol / auxiliary quote type"},
      {"Cds_ACME_USD_5Y", "2024-01-15",
       "Not implemented: CDS quotes are consumed by the credit curve bootstrapper, not the calibration-instrument "
       "builder"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.identifier);
    // The whole text is compared, including the prefix that to_string adds for the error kind, so
    // a change of kind fails as well as a change of wording.
    EXPECT_EQ(error_of(quote_of(c.identifier, 0.03), d(c.reference)), c.message);
  }
  // A live contract is refused only while it runs: H4 expired by July names 2034.
  EXPECT_EQ(error_of(quote_of("Future_USD_SOFR_H4", 97.0), d("2024-06-19")), "built");
  // Together with the line above this fixes both ends of the refusal. H4 runs from 2024-03-20 to
  // 2024-06-19, and a quote on either of those days still builds; only the days strictly between
  // are refused.
  EXPECT_EQ(error_of(quote_of("Future_USD_SOFR_H4", 97.0), d("2024-03-20")), "built");
}

// Fields the parser always sets, removed one at a time, in the order they are checked.
TEST(CalibrationInstruments, AbsentFieldsAreReportedInCheckOrder) {
  struct Case {
    std::string identifier;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one edits
    // the parsed details in place.
    void (*strip)(QuoteDetails&);
    std::string message;
  };
  // Rows that remove two fields settle which check comes first: without currency and tenor a
  // deposit complains about the currency. The order differs by kind, for example the market index
  // comes before the currency on a cap, while the option expiry comes before the currency on a
  // caplet. The first bond row removes nothing, since its identifier has no coupon to begin with.
  const std::vector<Case> table = {
      {"FixedRateDeposit_USD_SOFR_3M", [](QuoteDetails& q) { q.currency.reset(); q.tenor.reset(); },
       "Currency on deposit quote"},
      {"FixedRateDeposit_USD_SOFR_3M", [](QuoteDetails& q) { q.tenor.reset(); q.market_index.reset(); },
       "Tenor on deposit quote"},
      {"FixedRateDeposit_USD_SOFR_3M", [](QuoteDetails& q) { q.market_index.reset(); }, "Market index on deposit quote"},
      {"FixedRateBond_USD_SOFR_5Y", [](QuoteDetails&) {}, "Coupon rate on fixed-rate bond quote"},
      {"FixedRateBond_USD_SOFR_5Y_0.04", [](QuoteDetails& q) { q.market_index.reset(); },
       "Market index on fixed rate bond quote"},
      {"OIS_USD_SOFR_1Y", [](QuoteDetails& q) { q.tenor.reset(); }, "Tenor on OIS quote"},
      {"Swap_USD_SOFR_5Y", [](QuoteDetails& q) { q.market_index.reset(); }, "Market index on swap quote"},
      {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y",
       [](QuoteDetails& q) { q.secondary_market_index.reset(); q.market_index.reset(); },
       "Secondary market index on basis swap quote"},
      {"Future_USD_SOFR_H5", [](QuoteDetails& q) { q.contract_code.reset(); q.market_index.reset(); },
       "Contract code on futures quote"},
      {"Future_USD_SOFR_H5", [](QuoteDetails& q) { q.market_index.reset(); }, "Market index on futures quote"},
      {"FxForward_EURUSD_3M_AnchorForwardPoints", [](QuoteDetails& q) { q.fx_forward_calibration_strategy.reset(); },
       "Calibration strategy on FX forward quote"},
      {"FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", [](QuoteDetails& q) { q.market_index.reset(); q.tenor.reset(); },
       "Foreign market index on xccy swap quote"},
      {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_3Y",
       [](QuoteDetails& q) { q.tenor.reset(); q.market_index.reset(); }, "Tenor on ff-xccy swap quote"},
      {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_3Y", [](QuoteDetails& q) { q.market_index.reset(); },
       "Market index on ff-xccy swap quote"},
      {"EquityCall_USD_ACME_6M_ATM_", [](QuoteDetails& q) { q.strike.reset(); q.tenor.reset(); },
       "Strike on equity option quote"},
      {"EquityCall_USD_ACME_6M_ATM_", [](QuoteDetails& q) { q.market_index.reset(); },
       "Market index on equity option quote"},
      {"FxPut_EURUSD_3M_ATM_", [](QuoteDetails& q) { q.quote_currency.reset(); }, "Quote currency on FX option quote"},
      {"CapFloor_USD_TermSOFR3m_2Y_ATM_Normal", [](QuoteDetails& q) { q.currency.reset(); q.market_index.reset(); },
       "Market index on CapFloor quote"},
      {"CapFloor_USD_TermSOFR3m_2Y_ATM_Normal", [](QuoteDetails& q) { q.currency.reset(); },
       "Currency on CapFloor quote"},
      {"CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Normal",
       [](QuoteDetails& q) { q.option_expiry.reset(); q.currency.reset(); }, "Option expiry on CapletFloorlet"},
      {"CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Normal", [](QuoteDetails& q) { q.market_index.reset(); },
       "Market index on CapletFloorlet quote"},
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", [](QuoteDetails& q) { q.tenor.reset(); q.market_index.reset(); },
       "Swap tenor on Swaption quote"},
      {"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", [](QuoteDetails& q) { q.currency.reset(); }, "Currency on Swaption quote"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.message);
    // Parsed from a complete identifier first and stripped afterwards, so the refusal comes from
    // building the instrument and not from the parser.
    Quote quote = quote_of(c.identifier, 0.03);
    c.strip(quote.details);
    EXPECT_EQ(error_of(quote, d("2024-01-15")), "Value not set error: " + c.message);
  }

  // One currency twice, found only once every field is present.
  Quote fx_call = quote_of("FxCall_EURUSD_1Y_Absolute_1.1", 0.08);
  // Overwriting the quote currency turns EURUSD into EUR/EUR, which leaves no field empty but
  // makes an impossible pair.
  fx_call.details.quote_currency = currencies::Currency::EUR;
  EXPECT_EQ(error_of(fx_call, d("2024-01-15")), "Invalid value error: FxPair: base and quote must differ, got EUR/EUR");
}

TEST(CalibrationInstruments, TheLevelIsReadFirstForEveryKind) {
  // The list includes the two kinds that cannot be built at all. They too must report the missing
  // bid and not that they are unimplemented, which shows that the level is read before the kind is
  // looked at.
  const std::vector<std::string> identifiers = {
      "FixedRateDeposit_USD_SOFR_3M", "OIS_USD_SOFR_1Y", "Future_USD_SOFR_H5", "Cds_ACME_USD_5Y",
      "ConvexityAdjustment_USD_SOFR_H5", "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "FxForward_EURUSD_3M_AnchorForwardPoints"};
  for (const std::string& identifier : identifiers) {
    SCOPED_TRACE(identifier);
    // The middle slot is the bid and is left empty, while its neighbours are filled. The builder
    // must refuse and not fall back on another level.
    const Quote quote{details_of(identifier), {0.03, std::nullopt, 0.031}};
    const auto built = quote.build_instrument(d("2024-01-15"), Level::Bid, std::nullopt);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().to_string(), "Not found error: No bid quote available");
  }
}

TEST(CalibrationInstruments, QuoteValuesAndStrategiesReachTheInstruments) {
  const Date reference = d("2024-01-15");
  // Throws with the identifier in the message if a build fails, so later lines can use the
  // instrument without checking. It returns a copy, so pointers from get_if last only as long as
  // the variable or the full expression holding that copy.
  const auto build = [&](const std::string& identifier, double value, std::optional<double> fx_spot = std::nullopt) {
    auto built = quote_of(identifier, value).build_instrument(reference, Level::Mid, fx_spot);
    if (!built) throw std::logic_error(identifier + ": " + built.error().to_string());
    return *built;
  };

  // The strategy decides which field takes the quoted number: 12.5 is stored as forward points and
  // the outright price stays empty. The outright quote below is the mirror image.
  const auto points = build("FxForward_EURUSD_3M_AnchorForwardPoints", 12.5);
  EXPECT_EQ(points.get_if<Kind::FxForward>()->strategy, FxForwardCalibrationStrategy::AnchorForwardPoints);
  EXPECT_EQ(points.get_if<Kind::FxForward>()->forward.forward_points(), 12.5);
  EXPECT_FALSE(points.get_if<Kind::FxForward>()->forward.forward_price());
  const auto outright = build("FxForward_EURUSD_3M_AnchorOutrightPrice", 1.0912);
  EXPECT_EQ(outright.get_if<Kind::FxForward>()->forward.forward_price(), 1.0912);
  EXPECT_FALSE(outright.get_if<Kind::FxForward>()->forward.forward_points());

  // The domestic (fixed) leg is sized by the FX spot, the foreign leg by one unit.
  const auto notionals = [](const CalibrationInstrumentType& t) {
    // Leg 0 is the fixed domestic leg and leg 1 the floating foreign one. Asking for the wrong
    // coupon kind would throw in first_of, so the order of the legs is checked along with the
    // notionals.
    const auto& legs = *t.swap_legs();
    return std::pair{first_of<FixedRateCoupon<double>>(legs[0]).notional,
                     first_of<FloatingRateCoupon<double>>(legs[1]).notional()};
  };
  // Without a spot the domestic notional falls back to 1. With 1.25 domestic units per foreign
  // unit the legs become 1.25 and 1, equal in value at that spot.
  EXPECT_EQ(notionals(build("FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", 0.04)), std::pair(1.0, 1.0));
  EXPECT_EQ(notionals(build("FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", 0.04, 1.25)), std::pair(1.25, 1.0));
  const auto xccy = build("FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", 0.04);
  EXPECT_EQ(xccy.swap_legs()->at(0).currency(), currencies::Currency::USD);
  EXPECT_EQ(xccy.swap_legs()->at(1).currency(), currencies::Currency::EUR);
  // The quoted 0.04 becomes the fixed rate on the domestic leg.
  EXPECT_EQ(first_of<FixedRateCoupon<double>>(xccy.swap_legs()->at(0)).rate.rate(), 0.04);

  // The coupon comes from the identifier; without a strategy the level is a yield.
  const auto bond = build("FixedRateBond_USD_SOFR_5Y_0.045", 99.2);
  EXPECT_EQ(bond.get_if<Kind::FixedRateBond>()->strategy, BondCalibrationStrategy::AnchorYield);
  EXPECT_EQ(bond.get_if<Kind::FixedRateBond>()->bond.leg().rate()->rate(), 0.045);
  EXPECT_EQ(build("FixedRateBond_USD_SOFR_5Y_0.045_AnchorPrice", 99.2).get_if<Kind::FixedRateBond>()->strategy,
            BondCalibrationStrategy::AnchorPrice);

  // Swaption strikes: absent takes the quote value, ATM 0, relative 0 plus its offset.
  struct StrikeCase {
    std::optional<volatility::Strike> strike;
    double expected;
  };
  for (const StrikeCase& c : std::vector<StrikeCase>{{std::nullopt, 0.0123},
                                                     {volatility::Strike::atm(), 0.0},
                                                     {volatility::Strike::relative(0.001), 0.001},
                                                     {volatility::Strike::absolute(0.035), 0.035}}) {
    // The identifier is parsed with an ATM strike, which the next line replaces, so one identifier
    // serves all four cases, even the one with no strike.
    Quote q = quote_of("Swaption_USD_SOFR_1Y_5Y_ATM_Normal", 0.0123);
    q.details.strike = c.strike;
    const auto swaption = q.build_instrument(reference, Level::Mid, std::nullopt);
    ASSERT_TRUE(swaption) << swaption.error().to_string();
    EXPECT_EQ(swaption->get_if<Kind::EuropeanSwaption>()->strike(), c.expected);
    // Expiry and tenor add up: one year from 2024-01-15 leads to 2025-01-15, and five more years
    // to 2030-01-15.
    EXPECT_EQ(swaption->get_if<Kind::EuropeanSwaption>()->underlying().legs()[0].last_date(), d("2030-01-15"));
  }

  // A cap quote is always a cap, quarterly unless the identifier says otherwise.
  const auto cap = build("CapFloor_USD_TermSOFR3m_2Y_ATM_Normal", 0.009);
  EXPECT_EQ(cap.get_if<Kind::CapFloor>()->cap_floor_type(), instruments::CapFloorType::Cap);
  // Two years of quarterly periods make eight caplets, so the first period, starting at the
  // reference date, is counted and not dropped. Semiannual periods make four.
  EXPECT_EQ(cap.get_if<Kind::CapFloor>()->caplets().size(), 8u);
  EXPECT_EQ(build("CapFloor_USD_TermSOFR3m_2Y_Semiannual_ATM_Normal", 0.009).get_if<Kind::CapFloor>()->caplets().size(),
            4u);

  const auto caplet = build("CapletFloorlet_USD_TermSOFR3m_3M_1Y_ATM_Straddle_Normal", 0.009);
  // A caplet with tenor 3M and expiry 1Y fixes on 2025-01-15, the day its accrual starts, and pays
  // on 2025-04-15, the day it ends. The identifier says Straddle, yet the instrument built is a
  // caplet.
  const auto& c = *caplet.get_if<Kind::CapletFloorlet>();
  EXPECT_EQ(c.strike(), volatility::Strike::atm());
  EXPECT_EQ(c.fixing_date(), d("2025-01-15"));
  EXPECT_EQ(c.start_accrual_date(), d("2025-01-15"));
  EXPECT_EQ(c.end_accrual_date(), d("2025-04-15"));
  EXPECT_EQ(c.payment_date(), d("2025-04-15"));
  EXPECT_EQ(c.payoff_type(), instruments::CapletFloorletType::Caplet);

  const auto put = build("EquityPut_USD_ACME_1Y_ATM_", 0.2);
  EXPECT_EQ(put.get_if<Kind::EquityPut>()->option_type(), instruments::EuroOptionType::Put);
  // Equity options, FX options and caplets keep the strike as an object, so ATM stays ATM. The
  // swaptions above turn it into a number, with ATM becoming 0.
  EXPECT_EQ(put.get_if<Kind::EquityPut>()->strike(), volatility::Strike::atm());
  EXPECT_EQ(build("FxCall_EURUSD_3M_Absolute_1.1", 0.08).get_if<Kind::FxCall>()->strike(),
            volatility::Strike::absolute(1.1));

  EXPECT_EQ(build("Swap_USD_SOFR_5Y", 0.04).debug_string(), "CalibrationInstrumentType::Swap");
  // The futures price is stored as quoted, 96.1, and not turned into a rate.
  EXPECT_EQ(build("Future_USD_SOFR_H5", 96.1).get_if<Kind::RateFutures>()->futures_price(), 96.1);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
