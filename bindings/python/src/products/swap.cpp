#include "swap.hpp"

#include <fmt/format.h>

#include "../conv.hpp"
#include "../enums.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makeswap.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

PyResult<instruments::SwapTrade<ad::Dual>> build_trade_dual(const SwapTerms& terms, const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeSwap<ad::Dual> make;
  make.with_identifier(terms.identifier)
      .with_fixed_rate(terms.fixed_rate)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_notional(notional)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_currency(terms.currency)
      .with_market_index(terms.market_index)
      .with_fixed_leg_frequency(terms.fixed_leg_frequency)
      .with_floating_leg_frequency(terms.floating_leg_frequency)
      .with_side(trade.side);
  if (terms.spread) make.with_spread(*terms.spread);
  auto swap = JV_TRY(built(std::move(make).build()));
  return instruments::SwapTrade<ad::Dual>{std::move(swap), notional, trade.trade_date, trade.side};
}

namespace {

PyResult<WithBase<InstrumentBase, SwapTerms>> swap_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  const double fixed_rate = JV_TRY(number_arg(args, "fixed_rate"));
  const std::optional<double> spread = JV_TRY(optional_number_arg(args, "spread"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["currency"]));
  SwapTerms t{.identifier = std::move(identifier),
              .start_date = start_date,
              .maturity_date = maturity_date,
              .notional = notional,
              .fixed_rate = fixed_rate,
              .currency = currency,
              .market_index = JV_TRY(conv::extract_market_index(args["market_index"])),
              .spread = spread};
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  JV_CHECK(convert_if_given(args, "compounding", t.compounding, conv::extract_compounding));
  JV_CHECK(convert_if_given(args, "rate_frequency", t.rate_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "fixed_leg_frequency", t.fixed_leg_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "floating_leg_frequency", t.floating_leg_frequency, conv::extract_frequency));
  return parts(std::move(t));
}

PyResult<Ref> start_date_of(const SwapTerms& t) { return new_instance(t.start_date); }
PyResult<Ref> maturity_date_of(const SwapTerms& t) { return new_instance(t.maturity_date); }
double notional_of(const SwapTerms& t) { return t.notional; }
double fixed_rate_of(const SwapTerms& t) { return t.fixed_rate; }
PyResult<Ref> currency_of(const SwapTerms& t) { return enums::member_of<EnumClass::Currency>(t.currency); }
PyResult<Ref> market_index_of(const SwapTerms& t) { return new_instance(t.market_index); }

std::string swap_repr(const SwapTerms& t) {
  return fmt::format("Swap(identifier='{}', start_date='{}', maturity_date='{}', notional={}, fixed_rate={})",
                     t.identifier, t.start_date.to_string(), t.maturity_date.to_string(), utils::fixed_text(t.notional),
                     utils::fixed_text(t.fixed_rate));
}

const Registered swap_class =
    product_class<SwapTerms>("Swap", "A vanilla fixed-vs-floating interest rate swap.")
        .constructor<&swap_new>(
            "Swap(identifier, start_date, maturity_date, notional, fixed_rate, currency, market_index, spread=None, "
            "day_counter=None, compounding=None, rate_frequency=None, fixed_leg_frequency=None, "
            "floating_leg_frequency=None)")
        .property<&start_date_of>("start_date")
        .property<&maturity_date_of>("maturity_date")
        .property<&notional_of>("notional")
        .property<&fixed_rate_of>("fixed_rate")
        .property<&currency_of>("currency")
        .property<&market_index_of>("market_index")
        .repr<&swap_repr>();

}  // namespace
}  // namespace jorvane::py::products
