// Construction checks forms only; the cap's schedule and its dates are the
// builder's to judge when a trade is built, and a caplet's dates are taken
// as given.
#include "caps.hpp"

#include <fmt/format.h>

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makecapfloor.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

PyResult<instruments::CapFloorTrade> build_trade(const CapFloorTerms& terms, const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeCapFloor make;
  make.with_identifier(terms.identifier)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_strike(terms.strike)
      .with_notional(notional)
      .with_market_index(terms.market_index)
      .with_currency(terms.currency)
      .with_cap_floor_type(terms.cap_floor_type)
      .with_frequency(terms.frequency);
  auto cap = JV_TRY(built(std::move(make).build()));
  return instruments::CapFloorTrade{std::move(cap), notional, trade.trade_date, trade.side};
}

PyResult<instruments::CapletFloorletTrade> build_trade(const CapletFloorletTerms& terms, const Position& trade) {
  return instruments::CapletFloorletTrade{instruments::CapletFloorlet(terms.identifier, terms.fixing_date, terms.start_accrual_date,
                                      terms.end_accrual_date, terms.payment_date, terms.strike, terms.currency,
                                      terms.market_index, terms.payoff_type),
          trade.notional.value_or(1.0), trade.trade_date, trade.side};
}

namespace {

// ---- CapFloor ----

PyResult<WithBase<InstrumentBase, CapFloorTerms>> cap_floor_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double strike = JV_TRY(number_arg(args, "strike"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  indices::MarketIndex market_index = JV_TRY(conv::extract_market_index(args["market_index"]));
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["currency"]));
  CapFloorTerms t{.identifier = std::move(identifier),
                  .start_date = start_date,
                  .maturity_date = maturity_date,
                  .strike = strike,
                  .notional = notional,
                  .currency = currency,
                  .market_index = std::move(market_index),
                  .cap_floor_type = JV_TRY(conv::extract_cap_floor_type(args["cap_floor_type"]))};
  JV_CHECK(convert_if_given(args, "frequency", t.frequency, conv::extract_frequency));
  return parts(std::move(t));
}

std::string cap_floor_repr(const CapFloorTerms& t) {
  return fmt::format("CapFloor(identifier='{}', start_date='{}', maturity_date='{}', strike={}, notional={})",
                     t.identifier, t.start_date.to_string(), t.maturity_date.to_string(), utils::fixed_text(t.strike),
                     utils::fixed_text(t.notional));
}

const Registered cap_floor_class =
    product_class<CapFloorTerms>("CapFloor", "An interest-rate cap or floor.", "CapFloorPy")
        .constructor<&cap_floor_new>(
            "CapFloor(identifier, start_date, maturity_date, strike, notional, currency, market_index, cap_floor_type, "
            "frequency=None)")
        .repr<&cap_floor_repr>();

// ---- CapletFloorlet ----

PyResult<WithBase<InstrumentBase, CapletFloorletTerms>> caplet_floorlet_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  indices::MarketIndex market_index = JV_TRY(conv::extract_market_index(args["market_index"]));
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["currency"]));
  const time::Date fixing_date = JV_TRY(conv::extract_date(args["fixing_date"]));
  const time::Date start_accrual_date = JV_TRY(conv::extract_date(args["start_accrual_date"]));
  const time::Date end_accrual_date = JV_TRY(conv::extract_date(args["end_accrual_date"]));
  const time::Date payment_date = JV_TRY(conv::extract_date(args["payment_date"]));
  const instruments::CapletFloorletType payoff_type = JV_TRY(conv::extract_caplet_floorlet_type(args["payoff_type"]));
  return parts(CapletFloorletTerms{.identifier = std::move(identifier),
                                   .fixing_date = fixing_date,
                                   .start_accrual_date = start_accrual_date,
                                   .end_accrual_date = end_accrual_date,
                                   .payment_date = payment_date,
                                   .strike = JV_TRY(conv::extract_strike(args["strike"])),
                                   .currency = currency,
                                   .market_index = std::move(market_index),
                                   .payoff_type = payoff_type});
}

std::string caplet_floorlet_repr(const CapletFloorletTerms& t) {
  return fmt::format("CapletFloorlet(identifier='{}', fixing_date='{}')", t.identifier, t.fixing_date.to_string());
}

const Registered caplet_floorlet_class =
    product_class<CapletFloorletTerms>("CapletFloorlet", "A single caplet or floorlet.", "CapletFloorletPy")
        .constructor<&caplet_floorlet_new>(
            "CapletFloorlet(identifier, fixing_date, start_accrual_date, end_accrual_date, payment_date, strike, "
            "currency, market_index, payoff_type)")
        .repr<&caplet_floorlet_repr>();

}  // namespace
}  // namespace jorvane::py::products
