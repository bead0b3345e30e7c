// A bootstrapped market for the pricer tests, collateralised in USD: SOFR
// from OIS quotes, EUR cash under USD collateral from FX forwards, ESTR from
// cross-currency swaps against SOFR, EURIBOR6m from a deposit and swaps and
// EURIBOR3m over it by basis swaps.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pricing/pricingcontext.hpp"
#include "instruments/cashflows/leg.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"

namespace jorvane::pricers::testing {

// The quote store is opened on this date. An inline variable is one object for all the sources
// that include the header.
inline const time::Date kReference(2024, 3, 15);

struct CurveQuotes {
  // Passed to index_of, so it must be a text that function can turn into an index.
  const char* index;
  // Identifier and mid. The identifier is parsed into the quote's details and is also the name by
  // which market_context shifts it.
  std::vector<std::pair<std::string, double>> quotes;
};

// Built once, on the first call, and handed out by reference. Rates and spreads are decimals:
// 0.0532 is 5.32%, and a basis of -0.0011 is -11 basis points. FX forwards are outright prices, so
// 1.0915 stands against a spot of 1.09. EURIBOR6m is listed ahead of EURIBOR3m, whose basis swaps
// refer to it.
inline const std::vector<CurveQuotes>& market_quotes() {
  static const std::vector<CurveQuotes> curves = {
      {"SOFR",
       {{"OIS_USD_SOFR_1M", 0.0532}, {"OIS_USD_SOFR_6M", 0.0530}, {"OIS_USD_SOFR_1Y", 0.0505},
        {"OIS_USD_SOFR_2Y", 0.0462}, {"OIS_USD_SOFR_5Y", 0.0412}, {"OIS_USD_SOFR_10Y", 0.0398},
        {"OIS_USD_SOFR_30Y", 0.0381}}},
      {"COLL:EUR/USD",
       {{"FxForward_EURUSD_1M_AnchorOutrightPrice", 1.0915},
        {"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985},
        {"FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.1060},
        {"FxForward_EURUSD_2Y_AnchorOutrightPrice", 1.1180},
        {"FxForward_EURUSD_5Y_AnchorOutrightPrice", 1.1420},
        {"FxForward_EURUSD_10Y_AnchorOutrightPrice", 1.1690}}},
      {"ESTR",
       {{"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_1Y", 0.0010},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_2Y", 0.0012},
        {"FixFloatCrossCurrencySwap_USD_ESTR_EUR_3Y", 0.0420},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y", 0.0014},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_10Y", 0.0015}}},
      {"EURIBOR6m",
       {{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392},
        {"Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual", 0.0375},
        {"Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual", 0.0330},
        {"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.0290},
        {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", 0.0282}}},
      {"EURIBOR3m",
       {{"FixedRateDeposit_EUR_EURIBOR3m_3M", 0.0389},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual", -0.0011},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual", -0.0012},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual", -0.0013}}},
  };
  return curves;
}

inline constexpr double kEurUsd = 1.09;

inline indices::MarketIndex index_of(const std::string& text) {
  // The collateral index is made from its two currencies, so its label is matched here and does
  // not go through from_str.
  if (text == "COLL:EUR/USD") return indices::MarketIndex::collateral(currencies::Currency::EUR, currencies::Currency::USD);
  return indices::MarketIndex::from_str(text);
}

inline quotes::Quote quote_of(const std::string& identifier, double mid) {
  auto details = quotes::QuoteDetails::parse(identifier, '_');
  // The failure is non-fatal because a fatal assertion needs a void function; empty details let
  // the caller carry on to its end.
  if (!details) ADD_FAILURE() << identifier << ": " << details.error().to_string();
  return quotes::Quote{details.value_or(quotes::QuoteDetails{}), {mid, {}, {}}};
}

// The market with one quote (by identifier) or the FX rate ("EUR/USD")
// moved by `shift`; not yet initialised.
inline core::PricingContext market_context(const std::string& shifted = {}, double shift = 0.0,
                                           quotes::FixingStore fixings = {}) {
  quotes::QuoteStore store(kReference);
  std::vector<rates::bootstrapping::CurveConfiguration> configurations;
  for (const CurveQuotes& curve : market_quotes()) {
    rates::bootstrapping::CurveConfiguration configuration(index_of(curve.index));
    configuration.day_counter = time::DayCounter::Actual365;
    for (const auto& [identifier, value] : curve.quotes) {
      configuration.quotes.push_back(identifier);
      // Moves only the quote whose identifier matches exactly: OIS_USD_SOFR_1Y shifted by 0.0001
      // goes in as 0.0506. The empty default matches none and gives the unshifted market.
      store.add_quote(quote_of(identifier, value + (identifier == shifted ? shift : 0.0)));
    }
    configurations.push_back(std::move(configuration));
  }
  quotes::FxStore fx;
  // Shifting EUR/USD moves the spot alone; the FX forward quotes are outright prices and stay
  // where they are.
  EXPECT_TRUE(fx.add_fx_rate(currencies::Currency::EUR, currencies::Currency::USD,
                             ad::Dual::constant(kEurUsd + (shifted == "EUR/USD" ? shift : 0.0))));
  return core::PricingContext()
      .with_quote_store(std::move(store))
      .with_fx_store(std::move(fx))
      .with_fixing_store(std::move(fixings))
      .with_curve_configurations(std::move(configurations));
}

// One bootstrap, run on first use and shared through a const reference. A test that needs a shift
// or fixings makes its own context with market_context and initialises it.
inline const core::PricingContext& initialised_market() {
  static const core::PricingContext context = [] {
    core::PricingContext c = market_context();
    const auto done = c.initialize();
    // A failed bootstrap is reported once, in whichever test comes first, and the context is
    // returned all the same.
    if (!done) ADD_FAILURE() << done.error().to_string();
    return c;
  }();
  return context;
}

// The plain leg in Dual numbers: rates, spreads and fixings become tape inputs.
inline instruments::Leg<ad::Dual> dual_leg(const instruments::Leg<double>& leg) {
  std::vector<instruments::CashflowType<ad::Dual>> cashflows;
  // Taken by value, so each cashflow can be moved from without touching the leg passed in.
  for (instruments::CashflowType<double> c : leg.cashflows()) {
    cashflows.push_back(instruments::CashflowType<ad::Dual>::from(std::move(c)));
  }
  std::optional<ad::Dual> spread;
  // A leg without a spread keeps an empty one and gains no zero-valued input; the rate below is
  // treated alike.
  if (leg.spread()) spread = ad::Dual(*leg.spread());
  std::optional<rates::InterestRate<ad::Dual>> rate;
  // Only the number becomes a Dual; the rate definition is carried over as it is.
  if (leg.rate()) rate.emplace(ad::Dual(leg.rate()->rate()), leg.rate()->rate_definition());
  return instruments::Leg<ad::Dual>(spread, std::move(cashflows), rate, leg.discount_index(), leg.forward_index(),
                                    leg.leg_index(), leg.first_date(), leg.last_date(), leg.side(), leg.asset_class(),
                                    leg.currency());
}

}  // namespace jorvane::pricers::testing
