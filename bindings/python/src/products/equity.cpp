// EquityForward and EquityOption. The forward refuses a strike that is not
// finite before anything else is read; the option checks forms only.
#include "equity.hpp"

#include <fmt/format.h>

#include <cmath>

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/equity/makeequityforward.hpp"

namespace jorvane::py::products {

PyResult<instruments::EquityForwardTrade> build_trade(const EquityForwardTerms& terms, const Position& trade) {
  instruments::MakeEquityForward make;
  make.with_identifier(terms.identifier)
      .with_market_index(terms.market_index)
      .with_delivery_date(terms.delivery_date)
      .with_strike(terms.strike)
      .with_currency(terms.currency)
      .with_day_counter(terms.day_counter);
  auto forward = JV_TRY(built(std::move(make).build()));
  return instruments::EquityForwardTrade{std::move(forward), effective_notional(trade, 1.0), trade.trade_date,
                                         trade.side};
}

PyResult<instruments::EquityEuropeanOptionTrade> build_trade(const EquityOptionTerms& terms, const Position& trade) {
  instruments::EquityEuropeanOption option(terms.strike, terms.identifier, terms.market_index, terms.expiry_date,
                                           terms.option_type, time::DayCounter::Actual360, terms.currency);
  return instruments::EquityEuropeanOptionTrade{std::move(option), effective_notional(trade, 1.0), trade.trade_date,
                                                trade.side};
}

namespace {

// ---- EquityForward ----

PyResult<WithBase<InstrumentBase, EquityForwardTerms>> equity_forward_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double strike = JV_TRY(number_arg(args, "strike"));
  if (!std::isfinite(strike)) return std::unexpected(PendingError::value_error("strike must be finite"));
  indices::MarketIndex market_index = JV_TRY(conv::extract_market_index(args["market_index"]));
  const time::Date delivery_date = JV_TRY(conv::extract_date(args["delivery_date"]));
  EquityForwardTerms t{.identifier = std::move(identifier),
                       .market_index = std::move(market_index),
                       .delivery_date = delivery_date,
                       .strike = strike,
                       .currency = JV_TRY(conv::extract_currency(args["currency"]))};
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  return parts(std::move(t));
}

double forward_strike(const EquityForwardTerms& t) { return t.strike; }
PyResult<Ref> forward_delivery_date(const EquityForwardTerms& t) { return new_instance(t.delivery_date); }

// No repr of its own: the Instrument's shows the identifier.
const Registered equity_forward_class =
    product_class<EquityForwardTerms>("EquityForward",
                                      "Equity forward contract; its position size belongs to `Trade`.")
        .constructor<&equity_forward_new>(
            "EquityForward(identifier, market_index, delivery_date, strike, currency, day_counter=None)")
        .property<&forward_strike>("strike")
        .property<&forward_delivery_date>("delivery_date");

// ---- EquityOption ----

PyResult<WithBase<InstrumentBase, EquityOptionTerms>> equity_option_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  indices::MarketIndex market_index = JV_TRY(conv::extract_market_index(args["market_index"]));
  const time::Date expiry_date = JV_TRY(conv::extract_date(args["expiry_date"]));
  const volatility::Strike strike = JV_TRY(conv::extract_strike(args["strike"]));
  EquityOptionTerms t{.identifier = std::move(identifier),
                      .market_index = std::move(market_index),
                      .expiry_date = expiry_date,
                      .strike = strike,
                      .option_type = JV_TRY(conv::extract_option_type(args["option_type"]))};
  JV_CHECK(convert_if_given(args, "currency", t.currency, conv::extract_currency));
  return parts(std::move(t));
}

std::string equity_option_repr(const EquityOptionTerms& t) {
  return fmt::format("EquityOption(identifier='{}', expiry_date='{}')", t.identifier, t.expiry_date.to_string());
}

const Registered equity_option_class =
    product_class<EquityOptionTerms>("EquityOption", "A European equity option.")
        .constructor<&equity_option_new>(
            "EquityOption(identifier, market_index, expiry_date, strike, option_type, *, currency=None)")
        .repr<&equity_option_repr>();

}  // namespace
}  // namespace jorvane::py::products
