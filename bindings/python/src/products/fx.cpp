// FxForward and FxOption: construction checks forms and that the forward
// price and the strike are finite; the library builders judge the terms
// when a trade is built for a valuation.
#include "fx.hpp"

#include <fmt/format.h>

#include "convert.hpp"
#include "frame.hpp"
#include "indices/fxpair.hpp"
#include "instruments/fx/makefxeuropeanoption.hpp"
#include "instruments/fx/makefxforward.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::py::products {

namespace {

// A non-deliverable forward needs both its fixing date and its settlement
// currency; valuing one given alone as deliverable would hide the mistake.
PyResult<std::optional<instruments::NonDeliverableTerms>> non_deliverable_terms(const FxForwardTerms& terms) {
  // Both given makes a non-deliverable forward; past this test at most one of the two is set, so
  // each later branch can name the other as missing.
  if (terms.fixing_date && terms.settlement_currency) {
    return instruments::NonDeliverableTerms{true, *terms.settlement_currency, *terms.fixing_date};
  }
  if (terms.fixing_date) {
    return std::unexpected(JorvaneError::new_err(
        fmt::format("FxForward '{}' has a fixing_date but no settlement_currency; a non-deliverable forward "
                    "needs both",
                    terms.identifier)));
  }
  if (terms.settlement_currency) {
    return std::unexpected(JorvaneError::new_err(
        fmt::format("FxForward '{}' has a settlement_currency but no fixing_date; a non-deliverable forward "
                    "needs both",
                    terms.identifier)));
  }
  // Neither given is a success holding an empty optional, which the caller reads as a deliverable
  // forward. It is distinct from the unexpected results above, which stop the build.
  return std::optional<instruments::NonDeliverableTerms>{};
}

}  // namespace

// Settles the deliverable question first, so half-given non-deliverable terms fail before the
// library builder is touched. The builder then gets the required terms, followed by whichever
// optional ones are set, and its own verdict comes back through built.
PyResult<instruments::FxForwardTrade> build_trade(const FxForwardTerms& terms, const Position& trade) {
  const std::optional<instruments::NonDeliverableTerms> non_deliverable = JV_TRY(non_deliverable_terms(terms));
  instruments::MakeFxForward make;
  make.with_identifier(terms.identifier)
      .with_delivery_date(terms.delivery_date)
      .with_base_currency(terms.base_currency)
      .with_quote_currency(terms.quote_currency);
  // Each optional term is passed on only when it is set, so an absent one leaves the builder's own
  // default in force. Price and points are tested independently: with both set, both reach the
  // builder, and with neither, the decision is left to build.
  if (terms.forward_price) make.with_forward_price(*terms.forward_price);
  if (terms.forward_points) make.with_forward_points(*terms.forward_points);
  if (terms.day_counter) make.with_day_counter(*terms.day_counter);
  if (non_deliverable) make.with_non_deliverable_terms(*non_deliverable);
  auto forward = JV_TRY(built(std::move(make).build(), terms.identifier));
  // The notional counts base currency. A position with a notional of 1000000 trades that amount,
  // while one without trades 1, which makes its value a value per unit. Trade date and side come
  // from the position as well, since the terms hold neither.
  return instruments::FxForwardTrade{std::move(forward), effective_notional(trade, 1.0), trade.trade_date,
                                     trade.side};
}

// Makes the currency pair before the option, because the builder takes the pair as a term of its
// own next to the two currencies. All three come from the same two fields, so they cannot
// disagree.
PyResult<instruments::FxEuropeanOptionTrade> build_trade(const FxOptionTerms& terms, const Position& trade) {
  // An option on a currency against itself has no market to read.
  const indices::FxPair pair = JV_TRY(built(indices::FxPair::make(terms.base_currency, terms.quote_currency)));
  instruments::MakeFxEuropeanOption make;
  // The strike is wrapped as an absolute level: 1.12 means a rate of 1.12 quote units per base
  // unit, not a distance from the forward.
  make.with_identifier(terms.identifier)
      .with_expiry_date(terms.expiry_date)
      .with_strike(volatility::Strike::absolute(terms.strike))
      .with_option_type(terms.option_type)
      .with_base_currency(terms.base_currency)
      .with_quote_currency(terms.quote_currency)
      .with_pair(pair);
  auto option = JV_TRY(built(std::move(make).build(), terms.identifier));
  return instruments::FxEuropeanOptionTrade{std::move(option), effective_notional(trade, 1.0), trade.trade_date,
                                            trade.side};
}

namespace {

// ---- FxForward ----

using FW = FxForwardTerms;

// The order of the entries is the order of the constructor's arguments, as the example's
// positional call shows, so moving one would break callers. Only the fields marked shown appear in
// the repr, which is why the example prints two of them. The price uses amount_kind and refuses
// infinities and NaN at construction, while the points use number_kind and do not. This table must
// stay above the class made from it, since objects in one file are initialized from top to bottom.
const FieldTable<FW> fx_forward_fields{
    "FxForward",
    "A deliverable or non-deliverable FX forward.",
    {
        identifier_field<FW>().shown(),
        field("delivery_date", &FW::delivery_date, date_kind, "Date the currencies are exchanged.").shown(),
        field("base_currency", &FW::base_currency, currency_kind,
              "The pair's first currency, the one the notional counts."),
        field("quote_currency", &FW::quote_currency, currency_kind,
              "The pair's second currency, the one prices are in."),
        optional("forward_price", &FW::forward_price, amount_kind,
                 "Contracted rate, in quote currency per unit of base currency; a value needs it.")
            .default_doc("none (then forward_points must be given)"),
        optional("forward_points", &FW::forward_points, number_kind,
                 "Contracted forward points, in price units (0.0043 for 43 pips, not 43); without forward_price "
                 "they give a FairRate only.")
            .default_doc("none"),
        optional("day_counter", &FW::day_counter, day_counter_kind,
                 "Day count convention carried by the forward; its value does not use it.")
            .default_doc("Actual360"),
        optional("fixing_date", &FW::fixing_date, date_kind,
                 "Fixing date of a non-deliverable forward (with settlement_currency).")
            .default_doc("none (deliverable)"),
        optional("settlement_currency", &FW::settlement_currency, currency_kind,
                 "Settlement currency of a non-deliverable forward (with fixing_date).")
            .default_doc("none (deliverable)"),
    },
    TableExtras<FW>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.FxForward(\"EURUSD-1Y\", \"2028-01-04\", \"EUR\", \"USD\", forward_price=1.12)\n"
        "FxForward(identifier='EURUSD-1Y', delivery_date='2028-01-04')")};

// The second argument changes only the name used for the thread binding, giving
// jorvane::trades::FxForwardPy; Python still sees the class as FxForward.
const Registered fx_forward_class = product_class(fx_forward_fields, "FxForwardPy");

// ---- FxOption ----

using FO = FxOptionTerms;

// Every entry is required, so the defaults in FxOptionTerms, such as the strike of 0.0 and Call,
// are only placeholders until the arguments are read. The strike's amount_kind accepts 1.12 and
// refuses NaN, before any trade is built.
const FieldTable<FO> fx_option_fields{
    "FxOption",
    "A European FX option.",
    {
        identifier_field<FO>().shown(),
        field("expiry_date", &FO::expiry_date, date_kind, "Exercise date.").shown(),
        field("strike", &FO::strike, amount_kind, "Strike rate, in quote currency per unit of base currency.").shown(),
        field("option_type", &FO::option_type, option_type_kind, "Call (the right to buy the base currency) or Put."),
        field("base_currency", &FO::base_currency, currency_kind, "The pair's first currency."),
        field("quote_currency", &FO::quote_currency, currency_kind, "The pair's second currency."),
    },
    TableExtras<FO>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.FxOption(\"EURUSD-C\", \"2028-01-04\", 1.12, \"Call\", \"EUR\", \"USD\")\n"
        "FxOption(identifier='EURUSD-C', expiry_date='2028-01-04', strike=1.12)")};

// Bound to its thread under jorvane::trades::FxOptionPy, for the same reason of naming as the
// forward, while the table's name stays the Python one.
const Registered fx_option_class = product_class(fx_option_fields, "FxOptionPy");

}  // namespace
}  // namespace jorvane::py::products
