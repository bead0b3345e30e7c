// FxForward and FxOption: construction checks forms only; the library
// builders judge the terms when a trade is built for a valuation.
#include "fx.hpp"

#include <fmt/format.h>

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "indices/fxpair.hpp"
#include "instruments/fx/makefxeuropeanoption.hpp"
#include "instruments/fx/makefxforward.hpp"
#include "volatility/types/volatilityindexing.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

namespace {

// A non-deliverable forward needs both its fixing date and its settlement
// currency; valuing one given alone as deliverable would hide the mistake.
PyResult<std::optional<instruments::NonDeliverableTerms>> non_deliverable_terms(const FxForwardTerms& terms) {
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
  return std::optional<instruments::NonDeliverableTerms>{};
}

}  // namespace

PyResult<instruments::FxForwardTrade> build_trade(const FxForwardTerms& terms, const Position& trade) {
  const std::optional<instruments::NonDeliverableTerms> non_deliverable = JV_TRY(non_deliverable_terms(terms));
  instruments::MakeFxForward make;
  make.with_identifier(terms.identifier)
      .with_delivery_date(terms.delivery_date)
      .with_base_currency(terms.base_currency)
      .with_quote_currency(terms.quote_currency);
  if (terms.forward_price) make.with_forward_price(*terms.forward_price);
  if (terms.forward_points) make.with_forward_points(*terms.forward_points);
  if (terms.day_counter) make.with_day_counter(*terms.day_counter);
  if (non_deliverable) make.with_non_deliverable_terms(*non_deliverable);
  auto forward = JV_TRY(built(std::move(make).build()));
  return instruments::FxForwardTrade{std::move(forward), effective_notional(trade, 1.0), trade.trade_date,
                                     trade.side};
}

PyResult<instruments::FxEuropeanOptionTrade> build_trade(const FxOptionTerms& terms, const Position& trade) {
  // An option on a currency against itself has no market to read.
  const indices::FxPair pair = JV_TRY(built(indices::FxPair::make(terms.base_currency, terms.quote_currency)));
  instruments::MakeFxEuropeanOption make;
  make.with_identifier(terms.identifier)
      .with_expiry_date(terms.expiry_date)
      .with_strike(volatility::Strike::absolute(terms.strike))
      .with_option_type(terms.option_type)
      .with_base_currency(terms.base_currency)
      .with_quote_currency(terms.quote_currency)
      .with_pair(pair);
  auto option = JV_TRY(built(std::move(make).build()));
  return instruments::FxEuropeanOptionTrade{std::move(option), effective_notional(trade, 1.0), trade.trade_date,
                                            trade.side};
}

namespace {

// ---- FxForward ----

PyResult<WithBase<InstrumentBase, FxForwardTerms>> fx_forward_new(const Args& args) {
  FxForwardTerms t;
  t.identifier = JV_TRY(text_arg(args, "identifier"));
  t.forward_price = JV_TRY(optional_number_arg(args, "forward_price"));
  t.forward_points = JV_TRY(optional_number_arg(args, "forward_points"));
  t.delivery_date = JV_TRY(conv::extract_date(args["delivery_date"]));
  t.base_currency = JV_TRY(conv::extract_currency(args["base_currency"]));
  t.quote_currency = JV_TRY(conv::extract_currency(args["quote_currency"]));
  t.day_counter = JV_TRY(convert_optional(args, "day_counter", conv::extract_day_counter));
  t.fixing_date = JV_TRY(convert_optional(args, "fixing_date", conv::extract_date));
  t.settlement_currency = JV_TRY(convert_optional(args, "settlement_currency", conv::extract_currency));
  return parts(std::move(t));
}

std::string fx_forward_repr(const FxForwardTerms& t) {
  return fmt::format("FxForward(identifier='{}', delivery_date='{}')", t.identifier, t.delivery_date.to_string());
}

const Registered fx_forward_class =
    product_class<FxForwardTerms>("FxForward", "A deliverable or non-deliverable FX forward.", "FxForwardPy")
        .constructor<&fx_forward_new>(
            "FxForward(identifier, delivery_date, base_currency, quote_currency, forward_price=None, "
            "forward_points=None, day_counter=None, fixing_date=None, settlement_currency=None)")
        .repr<&fx_forward_repr>();

// ---- FxOption ----

PyResult<WithBase<InstrumentBase, FxOptionTerms>> fx_option_new(const Args& args) {
  FxOptionTerms t;
  t.identifier = JV_TRY(text_arg(args, "identifier"));
  t.strike = JV_TRY(number_arg(args, "strike"));
  t.expiry_date = JV_TRY(conv::extract_date(args["expiry_date"]));
  t.option_type = JV_TRY(conv::extract_option_type(args["option_type"]));
  t.base_currency = JV_TRY(conv::extract_currency(args["base_currency"]));
  t.quote_currency = JV_TRY(conv::extract_currency(args["quote_currency"]));
  return parts(std::move(t));
}

std::string fx_option_repr(const FxOptionTerms& t) {
  return fmt::format("FxOption(identifier='{}', expiry_date='{}', strike={})", t.identifier,
                     t.expiry_date.to_string(), utils::fixed_text(t.strike));
}

const Registered fx_option_class =
    product_class<FxOptionTerms>("FxOption", "A European FX option.", "FxOptionPy")
        .constructor<&fx_option_new>(
            "FxOption(identifier, expiry_date, strike, option_type, base_currency, quote_currency)")
        .repr<&fx_option_repr>();

}  // namespace
}  // namespace jorvane::py::products
