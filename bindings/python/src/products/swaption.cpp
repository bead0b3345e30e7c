#include "swaption.hpp"

#include <cmath>

#include "../conv.hpp"
#include "../enums.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/rates/makeeuropeanswaption.hpp"

namespace jorvane::py::products {

PyResult<instruments::EuropeanSwaptionTrade<ad::Dual>> build_trade_dual(const EuropeanSwaptionTerms& terms,
                                                                        const Position& trade) {
  instruments::MakeSwaption<ad::Dual> make;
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
  if (terms.calendar) make.with_calendar(*terms.calendar);
  auto swaption = JV_TRY(built(std::move(make).build()));
  return instruments::EuropeanSwaptionTrade<ad::Dual>{std::move(swaption), effective_notional(trade, terms.notional),
                                                      trade.trade_date, trade.side};
}

namespace {

PyResult<WithBase<InstrumentBase, EuropeanSwaptionTerms>> swaption_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double strike = JV_TRY(number_arg(args, "strike"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  const time::Date expiry_date = JV_TRY(conv::extract_date(args["expiry_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  // Written so that NaN fails every part.
  if (!(std::isfinite(strike) && std::isfinite(notional) && notional >= 0.0 && expiry_date < maturity_date)) {
    return std::unexpected(PendingError::value_error(
        "swaption requires finite strike, non-negative finite notional, and maturity after expiry"));
  }
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["currency"]));
  EuropeanSwaptionTerms t{.identifier = std::move(identifier),
                          .expiry_date = expiry_date,
                          .maturity_date = maturity_date,
                          .strike = strike,
                          .notional = notional,
                          .currency = currency,
                          .market_index = JV_TRY(conv::extract_market_index(args["market_index"]))};
  JV_CHECK(convert_if_given(args, "swaption_type", t.swaption_type, conv::extract_swaption_type));
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  JV_CHECK(convert_if_given(args, "compounding", t.compounding, conv::extract_compounding));
  JV_CHECK(convert_if_given(args, "rate_frequency", t.rate_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "fixed_leg_frequency", t.fixed_leg_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "floating_leg_frequency", t.floating_leg_frequency, conv::extract_frequency));
  t.calendar = JV_TRY(convert_optional(args, "calendar", conv::extract_calendar));
  return parts(std::move(t));
}

double strike_of(const EuropeanSwaptionTerms& t) { return t.strike; }
double notional_of(const EuropeanSwaptionTerms& t) { return t.notional; }
PyResult<Ref> swaption_type_of(const EuropeanSwaptionTerms& t) {
  return enums::member_of<EnumClass::SwaptionType>(t.swaption_type);
}
PyResult<Ref> expiry_date_of(const EuropeanSwaptionTerms& t) { return new_instance(t.expiry_date); }
PyResult<Ref> maturity_date_of(const EuropeanSwaptionTerms& t) { return new_instance(t.maturity_date); }

// No text form of its own: repr is the Instrument's.
const Registered swaption_class =
    product_class<EuropeanSwaptionTerms>(
        "EuropeanSwaption", "European option to enter a payer or receiver fixed/floating swap at expiry.")
        .constructor<&swaption_new>(
            "EuropeanSwaption(identifier, expiry_date, maturity_date, strike, notional, currency, market_index, "
            "swaption_type=None, day_counter=None, compounding=None, rate_frequency=None, fixed_leg_frequency=None, "
            "floating_leg_frequency=None, calendar=None)")
        .property<&strike_of>("strike")
        .property<&notional_of>("notional")
        .property<&swaption_type_of>("swaption_type")
        .property<&expiry_date_of>("expiry_date")
        .property<&maturity_date_of>("maturity_date");

}  // namespace
}  // namespace jorvane::py::products
