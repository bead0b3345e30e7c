/*
 * Turns the terms of a European swaption into a Python class and into the library trade that gets
 * priced. The field table maps constructor arguments onto the terms and holds check_terms, which
 * refuses unusable numbers and dates. From such terms, build_trade_dual fills the library's
 * builder on a unit notional and wraps the result with the position's size, date and side. The
 * builder can still refuse the terms, so its error is passed on to the caller.
 */
#include "swaption.hpp"

#include <cmath>

#include "../conv.hpp"
#include "../enums.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"

namespace jorvane::py::products {

// The size stays out of the option itself. With a product notional of 1e6 and no notional on the
// position, the swaption is built on 1.0 and the trade carries 1e6.
PyResult<instruments::EuropeanSwaptionTrade<ad::Dual>> build_trade_dual(const EuropeanSwaptionTerms& terms,
                                                                        const Position& trade) {
  instruments::MakeSwaption<ad::Dual> make;
  // The braces fill the rate definition by position: day counter, compounding, frequency. Together
  // they say how the strike is quoted, separately from the payment frequencies of the two legs.
  make.with_identifier(terms.identifier)
      .with_strike(terms.strike)
      .with_notional(1.0)
      .with_expiry_date(terms.expiry_date)
      .with_swap_tenor_date(terms.maturity_date)
      .with_market_index(terms.market_index)
      .with_currency(terms.currency)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_fixed_leg_frequency(terms.fixed_leg_frequency)
      .with_floating_leg_frequency(terms.floating_leg_frequency)
      .with_swaption_type(terms.swaption_type);
  // Without a calendar the setter is not called at all, so the builder keeps its own default.
  if (terms.calendar) make.with_calendar(*terms.calendar);
  // Building consumes the builder, so make must not be used after this line. The identifier is
  // handed along with the build result, and a failure returns here before any trade exists.
  auto swaption = JV_TRY(built(std::move(make).build(), terms.identifier));
  return instruments::EuropeanSwaptionTrade<ad::Dual>{std::move(swaption), effective_notional(trade, terms.notional),
                                                      trade.trade_date, trade.side};
}

namespace {

using ES = EuropeanSwaptionTerms;

// Written so that NaN fails every part.
PyResult<void> check_terms(const Args&, const ES& t) {
  // Infinities fail as NaN does. A notional of zero passes, while an expiry equal to the maturity
  // is refused because the comparison is strict.
  if (!(std::isfinite(t.strike) && std::isfinite(t.notional) && t.notional >= 0.0 && t.expiry_date < t.maturity_date)) {
    return std::unexpected(PendingError::value_error(
        "swaption requires finite strike, non-negative finite notional, and maturity after expiry"));
  }
  return {};
}

// No text form of its own: repr is the Instrument's.
const FieldTable<ES> swaption_fields{
    "EuropeanSwaption",
    "European option to enter a payer or receiver fixed/floating swap at expiry.",
    {
        identifier_field<ES>(),
        field("expiry_date", &ES::expiry_date, date_kind, "Exercise date; the underlying swap starts on it.").getter(),
        field("maturity_date", &ES::maturity_date, date_kind, "Last accrual date of the underlying swap.").getter(),
        field("strike", &ES::strike, number_kind, "Fixed rate of the underlying swap, as a decimal (0.03 is 3%).")
            .getter(),
        field("notional", &ES::notional, number_kind,
              "Notional amount in the swaption's currency (not negative); a Trade's notional replaces it.")
            .getter(),
        field("currency", &ES::currency, currency_kind, "Currency of the underlying swap."),
        field("market_index", &ES::market_index, market_index_kind, "Index the underlying floating leg pays."),
        defaulted("swaption_type", &ES::swaption_type, swaption_type_kind,
                  "Payer (pays the fixed rate) or Receiver.")
            .getter(),
        defaulted("day_counter", &ES::day_counter, day_counter_kind, "Day count of the strike rate."),
        defaulted("compounding", &ES::compounding, compounding_kind, "Compounding of the strike rate."),
        defaulted("rate_frequency", &ES::rate_frequency, frequency_kind,
                  "Compounding frequency of the strike rate (read when it compounds)."),
        defaulted("fixed_leg_frequency", &ES::fixed_leg_frequency, frequency_kind,
                  "Payment frequency of the underlying fixed leg."),
        defaulted("floating_leg_frequency", &ES::floating_leg_frequency, frequency_kind,
                  "Payment frequency of the underlying floating leg."),
        optional("calendar", &ES::calendar, calendar_kind, "Calendar adjusting the underlying swap's dates.")
            .default_doc("NullCalendar (every day a business day)"),
    },
    TableExtras<ES>().example(
        ">>> import jorvane as jv\n"
        ">>> option = jv.EuropeanSwaption(\"SWPN-1Y5Y\", \"2027-01-04\", \"2032-01-04\", 0.03, 1e6, \"USD\", "
        "\"SOFR\")\n"
        ">>> option.swaption_type\n"
        "SwaptionType.Payer")
        .check_after("maturity_date", &check_terms)};

// Must stay below swaption_fields: namespace-scope objects of one file are initialised from top to
// bottom, and this initialiser is handed the table.
const Registered swaption_class = product_class(swaption_fields);

}  // namespace
}  // namespace jorvane::py::products
