// EquityForward and EquityOption. The forward refuses a strike that is not
// finite before anything else is read; the option checks forms, and its
// strike's finiteness when it converts it.
#include "equity.hpp"

#include <cmath>

#include "convert.hpp"
#include "frame.hpp"
#include "instruments/equity/makeequityforward.hpp"

namespace jorvane::py::products {

PyResult<instruments::EquityForwardTrade> build_trade(const EquityForwardTerms& terms, const Position& trade) {
  // Collects the terms and leaves checking them to build(). The builder is moved from at that
  // point and must not be used afterwards. The identifier is passed again to `built` so that a
  // refusal names the product.
  instruments::MakeEquityForward make;
  make.with_identifier(terms.identifier)
      .with_market_index(terms.market_index)
      .with_delivery_date(terms.delivery_date)
      .with_strike(terms.strike)
      .with_currency(terms.currency)
      .with_day_counter(terms.day_counter);
  auto forward = JV_TRY(built(std::move(make).build(), terms.identifier));
  // 1.0 is the fallback size handed to effective_notional for a position that does not set its
  // own.
  return instruments::EquityForwardTrade{std::move(forward), effective_notional(trade, 1.0), trade.trade_date,
                                         trade.side};
}

PyResult<instruments::EquityEuropeanOptionTrade> build_trade(const EquityOptionTerms& terms, const Position& trade) {
  // The option is constructed directly, with no builder and so no result to check: unlike the
  // forward, this step has no error path of its own. The day count is not among the option's
  // arguments, so every option is given Actual360.
  instruments::EquityEuropeanOption option(terms.strike, terms.identifier, terms.market_index, terms.expiry_date,
                                           terms.option_type, time::DayCounter::Actual360, terms.currency);
  return instruments::EquityEuropeanOptionTrade{std::move(option), effective_notional(trade, 1.0), trade.trade_date,
                                                trade.side};
}

namespace {

// ---- EquityForward ----

using EF = EquityForwardTerms;

// Refuses NaN and both infinities with a ValueError. It is attached to the table by
// check_after("strike"), so it sees the strike already converted to a number, and a refused strike
// never reaches build_trade.
PyResult<void> finite_strike(const Args&, const EF& t) {
  if (!std::isfinite(t.strike)) return std::unexpected(PendingError::value_error("strike must be finite"));
  return {};
}

// No repr of its own: the Instrument's shows the identifier.
const FieldTable<EF> equity_forward_fields{
    "EquityForward",
    "Equity forward contract; its position size belongs to `Trade`.",
    {
        identifier_field<EF>(),
        field("market_index", &EF::market_index, market_index_kind, "The equity underlying, e.g. an index name."),
        field("delivery_date", &EF::delivery_date, date_kind, "Date the forward settles.").getter(),
        field("strike", &EF::strike, number_kind, "Agreed price per unit of the underlying (finite).").getter(),
        field("currency", &EF::currency, currency_kind, "Currency of the price."),
        defaulted("day_counter", &EF::day_counter, day_counter_kind,
                  "Day count convention carried by the forward; its value does not use it."),
    },
    TableExtras<EF>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.EquityForward(\"SPX-FWD\", jv.MarketIndex.equity(\"SPX\"), \"2028-01-04\", 5000.0, "
        "\"USD\").strike\n"
        "5000.0")
        .check_after("strike", &finite_strike)};

// The table is handed over while the program's static objects are being initialised, so it must be
// defined above this line.
const Registered equity_forward_class = product_class(equity_forward_fields);

// ---- EquityOption ----

using EO = EquityOptionTerms;

// The strike may be a plain number or a Strike object, and its kind does the converting, so there
// is no check_after here as there is for the forward. Currency has a default and is keyword-only,
// which makes option_type the last positional argument: a currency has to be written as
// currency="USD".
const FieldTable<EO> equity_option_fields{
    "EquityOption",
    "A European equity option.",
    {
        identifier_field<EO>().shown(),
        field("market_index", &EO::market_index, market_index_kind, "The equity underlying, e.g. an index name."),
        field("expiry_date", &EO::expiry_date, date_kind, "Exercise date.").shown(),
        field("strike", &EO::strike, strike_kind, "Strike price per unit of the underlying, or a Strike."),
        field("option_type", &EO::option_type, option_type_kind, "Call or Put."),
        defaulted("currency", &EO::currency, currency_kind, "Currency of the option; it picks the discount curve.")
            .keyword_only(),
    },
    TableExtras<EO>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.EquityOption(\"SPX-C\", jv.MarketIndex.equity(\"SPX\"), \"2028-01-04\", 5000.0, \"Call\")\n"
        "EquityOption(identifier='SPX-C', expiry_date='2028-01-04')")};

// As with the forward, the registration depends on the table above it being initialised first.
const Registered equity_option_class = product_class(equity_option_fields);

}  // namespace
}  // namespace jorvane::py::products
