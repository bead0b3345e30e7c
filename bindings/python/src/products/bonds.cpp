// FixedRateBond and SteppedCouponBond: construction checks forms (and the
// stepped bond's lists), the library builders judge the contract when a
// trade is built.
#include "bonds.hpp"

#include <fmt/format.h>

#include <cmath>

#include "../conv.hpp"
#include "convert.hpp"
#include "coupons.hpp"
#include "frame.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

using utils::json::Value;

namespace {

PyResult<instruments::BondPosition> bond_position(const Position& trade, double notional) {
  if (!trade.pricing_anchor) return std::unexpected(PendingError::value_error("bond Trade requires pricing_anchor"));
  return instruments::BondPosition{*trade.pricing_anchor, notional,         trade.trade_date,
                                   trade.settlement_date, trade.side,       trade.spread_day_counter};
}

// The schedule settings both bonds carry, each passed only when present.
template <class Make, class Terms>
void pass_schedule_settings(Make& make, const Terms& terms) {
  if (terms.calendar) make.with_calendar(*terms.calendar);
  if (terms.business_day_convention) make.with_business_day_convention(*terms.business_day_convention);
  if (terms.date_generation_rule) make.with_date_generation_rule(*terms.date_generation_rule);
  if (terms.end_of_month) make.with_end_of_month(*terms.end_of_month);
  if (terms.first_coupon_date) make.with_first_coupon_date(*terms.first_coupon_date);
}

}  // namespace

PyResult<instruments::FixedRateBondTrade<ad::Dual>> build_trade_dual(const FixedRateBondTerms& terms,
                                                                     const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  instruments::MakeFixedRateBond<ad::Dual> make;
  make.with_identifier(terms.identifier)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_rate(terms.rate)
      .with_notional(notional)
      .with_rate_definition({terms.day_counter, terms.compounding, terms.rate_frequency})
      .with_currency(terms.currency)
      .with_payment_frequency(terms.payment_frequency)
      .with_payment_structure(terms.payment_structure);
  if (terms.discount_index) make.with_discount_index(*terms.discount_index);
  pass_schedule_settings(make, terms);
  auto bond = JV_TRY(built(std::move(make).build()));
  instruments::BondPosition position = JV_TRY(bond_position(trade, notional));
  return instruments::FixedRateBondTrade<ad::Dual>(std::move(bond), std::move(position));
}

PyResult<instruments::SteppedCouponBondTrade<ad::Dual>> build_trade_dual(const SteppedCouponBondTerms& terms,
                                                                         const Position& trade) {
  const double notional = effective_notional(trade, terms.notional);
  std::vector<instruments::CashflowType<ad::Dual>> coupons;
  coupons.reserve(terms.coupons.size());
  for (instruments::CashflowType<double> coupon : terms.coupons) {
    coupons.push_back(instruments::CashflowType<ad::Dual>::from(std::move(coupon)));
  }
  instruments::MakeSteppedCouponBond<ad::Dual> make;
  make.with_identifier(terms.identifier)
      .with_units(terms.units)
      .with_notional(notional)
      .with_start_date(terms.start_date)
      .with_maturity_date(terms.maturity_date)
      .with_payment_frequency(terms.payment_frequency)
      .with_coupon_day_counter(terms.coupon_day_counter)
      .with_currency(terms.currency)
      .with_coupons(std::move(coupons))
      .with_notional_percentages(terms.notional_percentages)
      .with_call_schedule(terms.call_schedule);
  pass_schedule_settings(make, terms);
  if (terms.next_to_last_coupon_date) make.with_next_to_last_coupon_date(*terms.next_to_last_coupon_date);
  if (terms.termination_date_convention) make.with_termination_date_convention(*terms.termination_date_convention);
  auto bond = JV_TRY(built(std::move(make).build()));
  instruments::BondPosition position = JV_TRY(bond_position(trade, notional));
  return instruments::SteppedCouponBondTrade<ad::Dual>(std::move(bond), std::move(position));
}

namespace {

// ---- shared argument reading ----

PyResult<std::optional<bool>> optional_flag(const Args& args, std::string_view name) {
  if (args.optional(name) == nullptr) return std::optional<bool>{};
  return std::optional<bool>(JV_TRY(noted(args.boolean(name), name)));
}

template <class Terms>
PyResult<void> read_schedule_settings(const Args& args, Terms& t) {
  t.calendar = JV_TRY(convert_optional(args, "calendar", extract_bond_calendar));
  t.business_day_convention =
      JV_TRY(convert_optional(args, "business_day_convention", conv::extract_business_day_convention));
  t.date_generation_rule = JV_TRY(convert_optional(args, "date_generation_rule", conv::extract_date_generation_rule));
  t.first_coupon_date = JV_TRY(convert_optional(args, "first_coupon_date", conv::extract_date));
  return {};
}

// ---- dict forms ----

Value optional_text(const std::optional<std::string_view>& text) {
  return text ? Value(*text) : Value(nullptr);
}

Value date_json(const time::Date& date) { return date.to_string(); }
Value optional_date_json(const std::optional<time::Date>& date) { return date ? date_json(*date) : Value(nullptr); }
Value optional_flag_json(const std::optional<bool>& flag) { return flag ? Value(*flag) : Value(nullptr); }

Value convention_json(const std::optional<time::BusinessDayConvention>& c) {
  if (!c) return nullptr;
  return member_name<EnumClass::BusinessDayConvention>(*c);
}

Value rule_json(const std::optional<time::DateGenerationRule>& r) {
  if (!r) return nullptr;
  return member_name<EnumClass::DateGenerationRule>(*r);
}

Value optional_calendar_json(const std::optional<time::Calendar>& c) { return c ? calendar_json(*c) : Value(nullptr); }

std::string_view currency_name(currencies::Currency c) { return member_name<EnumClass::Currency>(c); }
std::string_view frequency_name(time::Frequency f) { return member_name<EnumClass::Frequency>(f); }
std::string_view day_counter_name(time::DayCounter d) { return member_name<EnumClass::DayCounter>(d); }

std::string_view payment_structure_name(instruments::PaymentStructure p) {
  return enums::member_names(EnumClass::PaymentStructure)[static_cast<std::size_t>(p)];
}

// ---- FixedRateBond ----

PyResult<WithBase<InstrumentBase, FixedRateBondTerms>> fixed_rate_bond_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  const double rate = JV_TRY(number_arg(args, "rate"));
  const std::optional<bool> end_of_month = JV_TRY(optional_flag(args, "end_of_month"));
  FixedRateBondTerms t{.identifier = std::move(identifier),
                       .start_date = JV_TRY(conv::extract_date(args["start_date"])),
                       .maturity_date = JV_TRY(conv::extract_date(args["maturity_date"])),
                       .notional = notional,
                       .rate = rate,
                       .currency = JV_TRY(conv::extract_currency(args["currency"])),
                       .discount_index = JV_TRY(convert_optional(args, "discount_index", conv::extract_market_index)),
                       .end_of_month = end_of_month};
  JV_CHECK(convert_if_given(args, "day_counter", t.day_counter, conv::extract_day_counter));
  JV_CHECK(convert_if_given(args, "compounding", t.compounding, conv::extract_compounding));
  JV_CHECK(convert_if_given(args, "rate_frequency", t.rate_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "payment_frequency", t.payment_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "payment_structure", t.payment_structure, extract_payment_structure));
  JV_CHECK(read_schedule_settings(args, t));
  return parts(std::move(t));
}

PyResult<Ref> fixed_rate_bond_to_dict(const FixedRateBondTerms& t) {
  // Keys in ascending byte order.
  Value out;
  out.insert("business_day_convention", convention_json(t.business_day_convention));
  out.insert("calendar", optional_calendar_json(t.calendar));
  out.insert("compounding", member_name<EnumClass::Compounding>(t.compounding));
  out.insert("currency", currency_name(t.currency));
  out.insert("date_generation_rule", rule_json(t.date_generation_rule));
  out.insert("day_counter", day_counter_name(t.day_counter));
  out.insert("discount_index", t.discount_index
                                   ? utils::record::Record<indices::MarketIndex>::write(*t.discount_index)
                                   : Value(nullptr));
  out.insert("end_of_month", optional_flag_json(t.end_of_month));
  out.insert("first_coupon_date", optional_date_json(t.first_coupon_date));
  out.insert("identifier", t.identifier);
  out.insert("maturity_date", date_json(t.maturity_date));
  out.insert("notional", json_number(t.notional));
  out.insert("payment_frequency", frequency_name(t.payment_frequency));
  out.insert("payment_structure", payment_structure_name(t.payment_structure));
  out.insert("rate", json_number(t.rate));
  out.insert("rate_frequency", frequency_name(t.rate_frequency));
  out.insert("start_date", date_json(t.start_date));
  return to_py(out);
}

std::string fixed_rate_bond_repr(const FixedRateBondTerms& t) {
  return fmt::format("FixedRateBond(identifier='{}', start_date='{}', maturity_date='{}', notional={}, rate={})",
                     t.identifier, t.start_date.to_string(), t.maturity_date.to_string(), utils::fixed_text(t.notional),
                     utils::fixed_text(t.rate));
}

const Registered fixed_rate_bond_class =
    product_class<FixedRateBondTerms>("FixedRateBond", "A fixed-rate bullet (or amortizing) bond.")
        .constructor<&fixed_rate_bond_new>(
            "FixedRateBond(identifier, start_date, maturity_date, notional, rate, currency, discount_index=None, "
            "day_counter=None, compounding=None, rate_frequency=None, payment_frequency=None, "
            "payment_structure=None, calendar=None, business_day_convention=None, date_generation_rule=None, "
            "end_of_month=None, first_coupon_date=None)")
        .method<&fixed_rate_bond_to_dict>("to_dict($self)", "Serializes bond contract terms for constructor round trips.")
        .repr<&fixed_rate_bond_repr>();

// ---- SteppedCouponBond ----

PyResult<Ref> noted_sequence(const Args& args, std::string_view name) { return noted(args.sequence(name), name); }

PyResult<WithBase<InstrumentBase, SteppedCouponBondTerms>> stepped_coupon_bond_new(const Args& args) {
  std::string identifier = JV_TRY(text_arg(args, "identifier"));
  const double notional = JV_TRY(number_arg(args, "notional"));
  Ref coupon_items = JV_TRY(noted_sequence(args, "coupons"));
  std::vector<double> percentages = JV_TRY(noted(args.f64_sequence("notional_percentages"), "notional_percentages"));
  Ref call_items;
  if (args.optional("call_schedule") != nullptr) call_items = JV_TRY(noted_sequence(args, "call_schedule"));
  const double units = JV_TRY(number_arg_or(args, "units", 100.0));
  const std::optional<bool> end_of_month = JV_TRY(optional_flag(args, "end_of_month"));

  if (PyTuple_GET_SIZE(coupon_items.get()) == 0) {
    return std::unexpected(PendingError::value_error("coupons cannot be empty"));
  }
  if (percentages.empty()) return std::unexpected(PendingError::value_error("notional_percentages cannot be empty"));

  std::vector<instruments::CashflowType<double>> coupons;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(coupon_items.get()); ++i) {
    coupons.push_back(JV_TRY(coupon_from_element(PyTuple_GET_ITEM(coupon_items.get(), i))));
  }
  std::vector<instruments::CallScheduleEntry> calls;
  if (call_items) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(call_items.get()); ++i) {
      calls.push_back(JV_TRY(call_entry_from_element(PyTuple_GET_ITEM(call_items.get(), i))));
    }
  }

  SteppedCouponBondTerms t{.identifier = std::move(identifier),
                           .start_date = JV_TRY(conv::extract_date(args["start_date"])),
                           .maturity_date = JV_TRY(conv::extract_date(args["maturity_date"])),
                           .notional = notional,
                           .currency = JV_TRY(conv::extract_currency(args["currency"])),
                           .coupons = std::move(coupons),
                           .notional_percentages = std::move(percentages),
                           .call_schedule = std::move(calls),
                           .units = units,
                           .end_of_month = end_of_month};
  JV_CHECK(convert_if_given(args, "payment_frequency", t.payment_frequency, conv::extract_frequency));
  JV_CHECK(convert_if_given(args, "coupon_day_counter", t.coupon_day_counter, conv::extract_day_counter));
  JV_CHECK(read_schedule_settings(args, t));
  t.next_to_last_coupon_date = JV_TRY(convert_optional(args, "next_to_last_coupon_date", conv::extract_date));
  t.termination_date_convention =
      JV_TRY(convert_optional(args, "termination_date_convention", conv::extract_business_day_convention));
  return parts(std::move(t));
}

PyResult<Ref> stepped_coupon_bond_to_dict(const SteppedCouponBondTerms& t) {
  utils::json::Array calls;
  for (const instruments::CallScheduleEntry& entry : t.call_schedule) calls.push_back(call_entry_json(entry));
  utils::json::Array coupons;
  for (const auto& coupon : t.coupons) coupons.push_back(coupon_json(coupon));
  utils::json::Array percentages;
  for (double p : t.notional_percentages) percentages.push_back(json_number(p));
  // Keys in ascending byte order.
  Value out;
  out.insert("business_day_convention", convention_json(t.business_day_convention));
  out.insert("calendar", optional_calendar_json(t.calendar));
  out.insert("call_schedule", std::move(calls));
  out.insert("coupon_day_counter", day_counter_name(t.coupon_day_counter));
  out.insert("coupons", std::move(coupons));
  out.insert("currency", currency_name(t.currency));
  out.insert("date_generation_rule", rule_json(t.date_generation_rule));
  out.insert("end_of_month", optional_flag_json(t.end_of_month));
  out.insert("first_coupon_date", optional_date_json(t.first_coupon_date));
  out.insert("identifier", t.identifier);
  out.insert("maturity_date", date_json(t.maturity_date));
  out.insert("next_to_last_coupon_date", optional_date_json(t.next_to_last_coupon_date));
  out.insert("notional", json_number(t.notional));
  out.insert("notional_percentages", std::move(percentages));
  out.insert("payment_frequency", frequency_name(t.payment_frequency));
  out.insert("start_date", date_json(t.start_date));
  out.insert("termination_date_convention", convention_json(t.termination_date_convention));
  out.insert("units", json_number(t.units));
  return to_py(out);
}

std::string stepped_coupon_bond_repr(const SteppedCouponBondTerms& t) {
  return fmt::format(
      "SteppedCouponBond(identifier='{}', start_date='{}', maturity_date='{}', notional={}, coupons={}, notionals={}, "
      "calls={})",
      t.identifier, t.start_date.to_string(), t.maturity_date.to_string(), utils::fixed_text(t.notional), t.coupons.size(),
      t.notional_percentages.size(), t.call_schedule.size());
}

const Registered stepped_coupon_bond_class =
    product_class<SteppedCouponBondTerms>("SteppedCouponBond",
                                          "A callable bond with positional coupon and outstanding-notional schedules.")
        .constructor<&stepped_coupon_bond_new>(
            "SteppedCouponBond(identifier, start_date, maturity_date, notional, currency, coupons, "
            "notional_percentages, call_schedule=None, units=100.0, payment_frequency=None, coupon_day_counter=None, "
            "calendar=None, business_day_convention=None, date_generation_rule=None, end_of_month=None, "
            "first_coupon_date=None, next_to_last_coupon_date=None, termination_date_convention=None)")
        .method<&stepped_coupon_bond_to_dict>("to_dict($self)",
                                              "Returns constructor fields with native nested coupon and call schemas.")
        .repr<&stepped_coupon_bond_repr>();

}  // namespace
}  // namespace jorvane::py::products
