// BasisSwap, CrossCurrencySwap, FixFloatCrossCurrencySwap, FloatingRateNote
// and FixedRateDeposit: construction checks forms only, the library builders
// judge the terms when a trade is built.
#include "rates.hpp"

#include <fmt/format.h>

#include "../conv.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "instruments/fixedincome/makefixedratedeposit.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/rates/makebasisswap.hpp"
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

namespace {

std::string dates_text(const time::Date& start, const time::Date& maturity) {
  return fmt::format("start_date='{}', maturity_date='{}'", start.to_string(), maturity.to_string());
}

// The inputs both cross-currency builders share, on the leg notionals the trade carries.
template <class Make, class Terms>
void pass_cross_currency_terms(Make& make, const Terms& terms, double domestic, double foreign, core::Side side) {
  make.with_identifier(terms.identifier)
      .with_domestic_notional(domestic)
      .with_foreign_notional(foreign)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_domestic_currency(terms.domestic_currency)
      .with_foreign_currency(terms.foreign_currency)
      .with_side(side)
      .with_domestic_leg_frequency(terms.domestic_leg_frequency)
      .with_foreign_leg_frequency(terms.foreign_leg_frequency);
}

}  // namespace

PyResult<instruments::BasisSwapTrade> build_trade_dual(const BasisSwapTerms& terms, const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeBasisSwap<ad::Dual> make;
  make.with_notional(notional)
      .with_identifier(terms.identifier)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_currency(terms.currency)
      .with_pay_market_index(terms.pay_market_index)
      .with_receive_market_index(terms.receive_market_index)
      .with_pay_leg_frequency(terms.pay_leg_frequency)
      .with_receive_leg_frequency(terms.receive_leg_frequency)
      // The builder turns both legs around for a PayShort side; nothing signs them again.
      .with_side(trade.side);
  if (terms.pay_spread) make.with_pay_spread(*terms.pay_spread);
  if (terms.receive_spread) make.with_receive_spread(*terms.receive_spread);
  auto swap = JV_TRY(built(std::move(make).build()));
  return instruments::BasisSwapTrade{std::move(swap), notional, trade.trade_date, trade.side};
}

PyResult<instruments::FloatFloatCrossCurrencySwapTrade> build_trade_dual(const CrossCurrencySwapTerms& terms,
                                                                         const Position& trade) {
  const double domestic = trade.domestic_notional.value_or(terms.domestic_notional);
  const double foreign = trade.foreign_notional.value_or(terms.foreign_notional);
  instruments::MakeFloatFloatCrossCurrencySwap<ad::Dual> make;
  pass_cross_currency_terms(make, terms, domestic, foreign, trade.side);
  make.with_domestic_spread(terms.domestic_spread)
      .with_foreign_spread(terms.foreign_spread)
      .with_domestic_market_index(terms.domestic_market_index)
      .with_foreign_market_index(terms.foreign_market_index);
  auto swap = JV_TRY(built(std::move(make).build()));
  return instruments::FloatFloatCrossCurrencySwapTrade{std::move(swap), domestic, foreign, trade.trade_date,
                                                       trade.side};
}

PyResult<instruments::FixFloatCrossCurrencySwapTrade> build_trade_dual(const FixFloatCrossCurrencySwapTerms& terms,
                                                                       const Position& trade) {
  const double domestic = trade.domestic_notional.value_or(terms.domestic_notional);
  const double foreign = trade.foreign_notional.value_or(terms.foreign_notional);
  instruments::MakeFixFloatCrossCurrencySwap<ad::Dual> make;
  pass_cross_currency_terms(make, terms, domestic, foreign, trade.side);
  make.with_fixed_rate(terms.fixed_rate)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_floating_index(terms.floating_index);
  if (terms.spread) make.with_spread(*terms.spread);
  auto swap = JV_TRY(built(std::move(make).build()));
  return instruments::FixFloatCrossCurrencySwapTrade{std::move(swap), domestic, foreign, trade.trade_date,
                                                     trade.side};
}

PyResult<instruments::FloatingRateNoteTrade<ad::Dual>> build_trade_dual(const FloatingRateNoteTerms& terms,
                                                                        const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeFloatingRateNote<ad::Dual> make;
  make.with_spread(terms.spread)
      .with_notional(notional)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_forward_index(terms.forward_index)
      .with_currency(terms.currency)
      .with_side(trade.side)
      .with_payment_frequency(terms.payment_frequency)
      .with_payment_structure(terms.payment_structure)
      .with_identifier(terms.identifier);
  auto note = JV_TRY(built(std::move(make).build()));
  return instruments::FloatingRateNoteTrade<ad::Dual>{std::move(note), notional, trade.trade_date, trade.side};
}

PyResult<instruments::FixedRateDepositTrade<ad::Dual>> build_trade_dual(const FixedRateDepositTerms& terms,
                                                                        const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeFixedRateDeposit<ad::Dual> make;
  make.with_rate(terms.rate)
      .with_notional(notional)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_currency(terms.currency)
      .with_side(trade.side)
      .with_identifier(terms.identifier);
  if (terms.discount_index) make.with_discount_index(*terms.discount_index);
  auto deposit = JV_TRY(built(std::move(make).build()));
  return instruments::FixedRateDepositTrade<ad::Dual>{std::move(deposit), notional, trade.trade_date, trade.side};
}

namespace {

// ---- BasisSwap ----

PyResult<WithBase<InstrumentBase, BasisSwapTerms>> basis_swap_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  const std::optional<double> pay_spread = JV_TRY(optional_number_arg(args, "pay_spread"));
  const std::optional<double> receive_spread = JV_TRY(optional_number_arg(args, "receive_spread"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  const currencies::Currency currency = JV_TRY(conv::extract_currency(args["currency"]));
  indices::MarketIndex pay_index = JV_TRY(conv::extract_market_index(args["pay_market_index"]));
  BasisSwapTerms t{.identifier = std::move(identifier),
                   .start_date = start_date,
                   .maturity_date = maturity_date,
                   .notional = notional,
                   .currency = currency,
                   .pay_market_index = std::move(pay_index),
                   .receive_market_index = JV_TRY(conv::extract_market_index(args["receive_market_index"])),
                   .pay_spread = pay_spread,
                   .receive_spread = receive_spread};
  JV_CHECK(convert_if_given(args, "pay_leg_frequency", t.pay_leg_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "receive_leg_frequency", t.receive_leg_frequency, conv::extract_frequency));
  return parts(std::move(t));
}

std::string basis_swap_repr(const BasisSwapTerms& t) {
  return fmt::format("BasisSwap(identifier='{}', {}, notional={})", t.identifier,
                     dates_text(t.start_date, t.maturity_date), utils::fixed_text(t.notional));
}

const Registered basis_swap_class =
    product_class<BasisSwapTerms>("BasisSwap", "A float-vs-float single-currency basis swap.")
        .constructor<&basis_swap_new>(
            "BasisSwap(identifier, start_date, maturity_date, notional, currency, pay_market_index, "
            "receive_market_index, pay_spread=None, receive_spread=None, pay_leg_frequency=None, "
            "receive_leg_frequency=None)")
        .repr<&basis_swap_repr>();

// ---- CrossCurrencySwap ----

PyResult<WithBase<InstrumentBase, CrossCurrencySwapTerms>> cross_currency_swap_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double domestic_notional = JV_TRY(number_arg(args, "domestic_notional"));
  const double foreign_notional = JV_TRY(number_arg(args, "foreign_notional"));
  const double domestic_spread = JV_TRY(number_arg_or(args, "domestic_spread", 0.0));
  const double foreign_spread = JV_TRY(number_arg_or(args, "foreign_spread", 0.0));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  const currencies::Currency domestic_currency = JV_TRY(conv::extract_currency(args["domestic_currency"]));
  const currencies::Currency foreign_currency = JV_TRY(conv::extract_currency(args["foreign_currency"]));
  indices::MarketIndex domestic_index = JV_TRY(conv::extract_market_index(args["domestic_market_index"]));
  CrossCurrencySwapTerms t{.identifier = std::move(identifier),
                           .start_date = start_date,
                           .maturity_date = maturity_date,
                           .domestic_notional = domestic_notional,
                           .foreign_notional = foreign_notional,
                           .domestic_currency = domestic_currency,
                           .foreign_currency = foreign_currency,
                           .domestic_market_index = std::move(domestic_index),
                           .foreign_market_index = JV_TRY(conv::extract_market_index(args["foreign_market_index"])),
                           .domestic_spread = domestic_spread,
                           .foreign_spread = foreign_spread};
  JV_CHECK(convert_if_given(args, "domestic_leg_frequency", t.domestic_leg_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "foreign_leg_frequency", t.foreign_leg_frequency, conv::extract_frequency));
  return parts(std::move(t));
}

PyResult<Ref> xccy_start_date(const CrossCurrencySwapTerms& t) { return new_instance(t.start_date); }
PyResult<Ref> xccy_maturity_date(const CrossCurrencySwapTerms& t) { return new_instance(t.maturity_date); }
PyResult<Ref> xccy_domestic_currency(const CrossCurrencySwapTerms& t) {
  return enums::member_of<EnumClass::Currency>(t.domestic_currency);
}
PyResult<Ref> xccy_foreign_currency(const CrossCurrencySwapTerms& t) {
  return enums::member_of<EnumClass::Currency>(t.foreign_currency);
}
PyResult<Ref> xccy_domestic_index(const CrossCurrencySwapTerms& t) { return new_instance(t.domestic_market_index); }
PyResult<Ref> xccy_foreign_index(const CrossCurrencySwapTerms& t) { return new_instance(t.foreign_market_index); }

std::string cross_currency_swap_repr(const CrossCurrencySwapTerms& t) {
  return fmt::format("CrossCurrencySwap(identifier='{}', {})", t.identifier, dates_text(t.start_date, t.maturity_date));
}

const Registered cross_currency_swap_class =
    product_class<CrossCurrencySwapTerms>("CrossCurrencySwap", "A float-vs-float cross-currency swap.")
        .constructor<&cross_currency_swap_new>(
            "CrossCurrencySwap(identifier, start_date, maturity_date, domestic_notional, foreign_notional, "
            "domestic_currency, foreign_currency, domestic_market_index, foreign_market_index, domestic_spread=0.0, "
            "foreign_spread=0.0, domestic_leg_frequency=None, foreign_leg_frequency=None)")
        .property<&xccy_start_date>("start_date")
        .property<&xccy_maturity_date>("maturity_date")
        .property<&xccy_domestic_currency>("domestic_currency")
        .property<&xccy_foreign_currency>("foreign_currency")
        .property<&xccy_domestic_index>("domestic_market_index")
        .property<&xccy_foreign_index>("foreign_market_index")
        .repr<&cross_currency_swap_repr>();

// ---- FixFloatCrossCurrencySwap ----

PyResult<WithBase<InstrumentBase, FixFloatCrossCurrencySwapTerms>> fix_float_swap_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double domestic_notional = JV_TRY(number_arg(args, "domestic_notional"));
  const double foreign_notional = JV_TRY(number_arg(args, "foreign_notional"));
  const double fixed_rate = JV_TRY(number_arg(args, "fixed_rate"));
  const std::optional<double> spread = JV_TRY(optional_number_arg(args, "spread"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  const currencies::Currency domestic_currency = JV_TRY(conv::extract_currency(args["domestic_currency"]));
  const currencies::Currency foreign_currency = JV_TRY(conv::extract_currency(args["foreign_currency"]));
  FixFloatCrossCurrencySwapTerms t{.identifier = std::move(identifier),
                                   .start_date = start_date,
                                   .maturity_date = maturity_date,
                                   .domestic_notional = domestic_notional,
                                   .foreign_notional = foreign_notional,
                                   .fixed_rate = fixed_rate,
                                   .domestic_currency = domestic_currency,
                                   .foreign_currency = foreign_currency,
                                   .floating_index = JV_TRY(conv::extract_market_index(args["floating_index"])),
                                   .spread = spread};
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  JV_CHECK(convert_if_given(args, "compounding", t.compounding, conv::extract_compounding));
  JV_CHECK(convert_if_given(args, "rate_frequency", t.rate_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "domestic_leg_frequency", t.domestic_leg_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "foreign_leg_frequency", t.foreign_leg_frequency, conv::extract_frequency));
  return parts(std::move(t));
}

std::string fix_float_swap_repr(const FixFloatCrossCurrencySwapTerms& t) {
  return fmt::format("FixFloatCrossCurrencySwap(identifier='{}', {})", t.identifier,
                     dates_text(t.start_date, t.maturity_date));
}

const Registered fix_float_swap_class =
    product_class<FixFloatCrossCurrencySwapTerms>("FixFloatCrossCurrencySwap", "A fixed-vs-float cross-currency swap.")
        .constructor<&fix_float_swap_new>(
            "FixFloatCrossCurrencySwap(identifier, start_date, maturity_date, domestic_notional, foreign_notional, "
            "fixed_rate, domestic_currency, foreign_currency, floating_index, spread=None, day_counter=None, "
            "compounding=None, rate_frequency=None, domestic_leg_frequency=None, foreign_leg_frequency=None)")
        .repr<&fix_float_swap_repr>();

// ---- FloatingRateNote ----

PyResult<WithBase<InstrumentBase, FloatingRateNoteTerms>> floating_rate_note_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  const double spread = JV_TRY(number_arg(args, "spread"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  // The index before the currency.
  indices::MarketIndex forward_index = JV_TRY(conv::extract_market_index(args["forward_index"]));
  FloatingRateNoteTerms t{.identifier = std::move(identifier),
                          .start_date = start_date,
                          .maturity_date = maturity_date,
                          .notional = notional,
                          .spread = spread,
                          .currency = JV_TRY(conv::extract_currency(args["currency"])),
                          .forward_index = std::move(forward_index)};
  JV_CHECK(convert_if_given(args, "payment_frequency", t.payment_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "payment_structure", t.payment_structure, extract_payment_structure));
  return parts(std::move(t));
}

std::string floating_rate_note_repr(const FloatingRateNoteTerms& t) {
  return fmt::format("FloatingRateNote(identifier='{}', {}, notional={})", t.identifier,
                     dates_text(t.start_date, t.maturity_date), utils::fixed_text(t.notional));
}

const Registered floating_rate_note_class =
    product_class<FloatingRateNoteTerms>("FloatingRateNote", "A floating-rate note.")
        .constructor<&floating_rate_note_new>(
            "FloatingRateNote(identifier, start_date, maturity_date, notional, spread, currency, forward_index, "
            "payment_frequency=None, payment_structure=None)")
        .repr<&floating_rate_note_repr>();

// ---- FixedRateDeposit ----

PyResult<WithBase<InstrumentBase, FixedRateDepositTerms>> fixed_rate_deposit_new(const Args& args) {
  FixedRateDepositTerms t;
  t.identifier = JV_TRY(text_arg(args, "identifier"));
  t.notional = JV_TRY(number_arg(args, "notional"));
  t.rate = JV_TRY(number_arg(args, "rate"));
  t.start_date = JV_TRY(conv::extract_date(args["start_date"]));
  t.maturity_date = JV_TRY(conv::extract_date(args["maturity_date"]));
  t.currency = JV_TRY(conv::extract_currency(args["currency"]));
  t.discount_index = JV_TRY(convert_optional(args, "discount_index", conv::extract_market_index));
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  JV_CHECK(convert_if_given(args, "compounding", t.compounding, conv::extract_compounding));
  JV_CHECK(convert_if_given(args, "rate_frequency", t.rate_frequency, conv::extract_frequency));
  return parts(std::move(t));
}

std::string fixed_rate_deposit_repr(const FixedRateDepositTerms& t) {
  return fmt::format("FixedRateDeposit(identifier='{}', {}, notional={}, rate={})", t.identifier,
                     dates_text(t.start_date, t.maturity_date), utils::fixed_text(t.notional), utils::fixed_text(t.rate));
}

const Registered fixed_rate_deposit_class =
    product_class<FixedRateDepositTerms>("FixedRateDeposit", "A fixed-rate deposit.")
        .constructor<&fixed_rate_deposit_new>(
            "FixedRateDeposit(identifier, start_date, maturity_date, notional, rate, currency, discount_index=None, "
            "day_counter=None, compounding=None, rate_frequency=None)")
        .repr<&fixed_rate_deposit_repr>();

}  // namespace
}  // namespace jorvane::py::products
