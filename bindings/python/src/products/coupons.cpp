// The Coupon and CallScheduleEntry classes: small immutable values a program
// writes into a stepped-coupon bond's coupons and call_schedule lists.
#include "coupons.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <utility>

#include "../conv.hpp"
#include "frame.hpp"
#include "rates/compounding.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py {

using instruments::CallScheduleEntry;
using instruments::CashflowType;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::OptionEmbeddedCoupon;
using instruments::PayoffOps;
using utils::json::Value;

Value json_number(double value) { return std::isfinite(value) ? Value(value) : Value(nullptr); }

namespace {

time::Date template_date() { return time::Date(1970, 1, 1); }

PyResult<void> checked(utils::Result<void> result) {
  if (!result) return std::unexpected(conv::jv_err(std::move(result).error()));
  return {};
}

PyResult<CouponDefinition> fixed_coupon(double rate) {
  const time::Date d = template_date();
  CashflowType<double> cashflow(FixedRateCoupon<double>{
      rates::InterestRate<double>(rate, time::DayCounter::Actual365, rates::Compounding::Simple, time::Frequency::Annual),
      1.0, d, d, d});
  JV_CHECK(checked(cashflow.validate_coupon()));
  return CouponDefinition{std::move(cashflow)};
}

PyResult<Ref> coupon_fixed(const Args& args) { return new_instance(JV_TRY(fixed_coupon(JV_TRY(args.f64("rate"))))); }

PyResult<Ref> coupon_floating(const Args& args) {
  const double spread = JV_TRY(args.f64_or("spread", 0.0));
  const std::optional<double> floor = JV_TRY(args.f64_optional("floor"));
  const std::optional<double> cap = JV_TRY(args.f64_optional("cap"));
  indices::MarketIndex index = JV_TRY(conv::extract_market_index(args["index"]));
  CashflowType<double> cashflow = CashflowType<double>::floating(std::move(index), spread, floor, cap);
  JV_CHECK(checked(cashflow.validate_coupon()));
  return new_instance(CouponDefinition{std::move(cashflow)});
}

PyResult<Ref> cast_error(PyObject* object, std::string_view expected) {
  const std::string name = JV_TRY(type_name(object));
  return std::unexpected(
      PendingError::type_error(fmt::format("'{}' object is not an instance of '{}'", name, expected)));
}

// Calls the factory the kind names with the inner dict as keywords, so its
// own binding reports unknown and missing keys.
PyResult<Ref> coupon_from_dict_object(PyObject* obj) {
  if (!PyDict_Check(obj)) return cast_error(obj, "dict");
  if (PyDict_Size(obj) != 1) {
    return std::unexpected(PendingError::value_error("A coupon dict requires exactly one coupon kind"));
  }
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* inner = nullptr;
  PyDict_Next(obj, &pos, &key, &inner);
  Ref key_ref = Ref::borrow(key);
  Ref inner_ref = Ref::borrow(inner);
  if (!PyUnicode_Check(key)) return cast_error(key, "str");
  if (!PyDict_Check(inner)) return cast_error(inner, "dict");
  const std::string_view kind = JV_TRY(utf8(key));
  const char* factory = nullptr;
  if (kind == "Fixed" || kind == "FixedRateCoupon") {
    factory = "fixed";
  } else if (kind == "Floating" || kind == "FloatingRateCoupon" || kind == "OptionEmbeddedCoupon") {
    factory = "floating";
  } else {
    return std::unexpected(PendingError::value_error(fmt::format("Unsupported coupon cashflow kind '{}'", kind)));
  }
  PyTypeObject* type = JV_TRY(type_of<CouponDefinition>());
  Ref method = JV_TRY(own(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), factory)));
  Ref no_args = JV_TRY(own(PyTuple_New(0)));
  return own(PyObject_Call(method.get(), no_args.get(), inner));
}

PyResult<Ref> coupon_from_dict(const Args& args) { return coupon_from_dict_object(args["obj"]); }

// The floor and cap as the payoff tree holds them, the spread added back.
std::pair<std::optional<double>, std::optional<double>> bounds(const PayoffOps& payoff, double spread) {
  using Tag = PayoffOps::Tag;
  std::optional<double> floor;
  std::optional<double> cap;
  const PayoffOps* capped = &payoff;
  if (payoff.tag() == Tag::Max) {
    floor = payoff.right()->constant_value() + spread;
    capped = payoff.left();
  }
  if (capped->tag() == Tag::Min) cap = capped->right()->constant_value() + spread;
  return {floor, cap};
}

Value optional_json(const std::optional<double>& value) { return value ? json_number(*value) : Value(nullptr); }

Value floating_json(const indices::MarketIndex& index, double spread, std::optional<double> floor,
                    std::optional<double> cap) {
  Value inner;
  inner.insert("cap", optional_json(cap));
  inner.insert("floor", optional_json(floor));
  inner.insert("index", utils::record::Record<indices::MarketIndex>::write(index));
  inner.insert("spread", json_number(spread));
  Value out;
  out.insert("Floating", std::move(inner));
  return out;
}

PyResult<Ref> coupon_to_dict(const CouponDefinition& c) { return to_py(coupon_json(c.cashflow)); }

std::string coupon_repr(const CouponDefinition& c) {
  if (const auto* fixed = c.cashflow.get_if<FixedRateCoupon<double>>()) {
    return fmt::format("Coupon.fixed(rate={})", utils::fixed_text(fixed->rate.rate()));
  }
  return fmt::format("Coupon({})", utils::json::write(coupon_json(c.cashflow)));
}

// ---- call entries ----

PyResult<CallEntry> validated(CallScheduleEntry entry) {
  JV_CHECK(checked(entry.validate()));
  return CallEntry{entry};
}

PyResult<CallEntry> entry_new(const Args& args) {
  const double strike = JV_TRY(args.f64_or("strike", 100.0));
  PyObject* date = args.optional("date");
  PyObject* start = args.optional("start_date");
  if (date != nullptr && start != nullptr) {
    return std::unexpected(PendingError::value_error("specify date or start_date, not both"));
  }
  if (date == nullptr && start == nullptr) {
    return std::unexpected(PendingError::value_error("date or start_date is required"));
  }
  const time::Date start_date = JV_TRY(conv::extract_date(date != nullptr ? date : start));
  std::optional<time::Date> end_date;
  if (PyObject* end = args.optional("end_date")) end_date = JV_TRY(conv::extract_date(end));
  return validated(CallScheduleEntry{start_date, end_date, strike});
}

PyResult<Ref> entry_window(const Args& args) {
  const double strike = JV_TRY(args.f64("strike"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date end_date = JV_TRY(conv::extract_date(args["end_date"]));
  return new_instance(JV_TRY(validated(CallScheduleEntry{start_date, end_date, strike})));
}

PyResult<Ref> entry_from_dict(const Args& args) {
  return new_instance(JV_TRY(validated(JV_TRY(conv::from_py<CallScheduleEntry>(args["obj"], "call schedule entry")))));
}

PyResult<Ref> entry_start(const CallEntry& e) { return new_instance(e.entry.start_date); }
PyResult<Ref> entry_end(const CallEntry& e) { return new_instance(e.entry.window_end()); }
double entry_strike(const CallEntry& e) { return e.entry.strike; }

PyResult<bool> entry_contains(const CallEntry& e, const Args& args) {
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  return e.entry.start_date <= date && date <= e.entry.window_end();
}

Value optional_date_json(const std::optional<time::Date>& date) {
  return date ? Value(date->to_string()) : Value(nullptr);
}

PyResult<Ref> entry_to_dict(const CallEntry& e) {
  // Field order, unlike the JSON writer's sorted keys.
  Value out;
  out.insert("start_date", e.entry.start_date.to_string());
  out.insert("end_date", optional_date_json(e.entry.end_date));
  out.insert("strike", json_number(e.entry.strike));
  return to_py(out);
}

std::string entry_repr(const CallEntry& e) {
  return fmt::format("CallScheduleEntry(start_date='{}', end_date='{}', strike={})", e.entry.start_date.to_string(),
                     e.entry.window_end().to_string(), utils::fixed_text(e.entry.strike));
}

const Registered coupon_class =
    ClassBuilder<CouponDefinition>("Coupon", "One positional coupon definition in a stepped-coupon schedule.")
        .static_method<&coupon_fixed>("fixed(rate)", "Creates a fixed coupon definition.")
        .static_method<&coupon_floating>("floating(index, spread=0.0, floor=None, cap=None)",
                                         "Creates a floating coupon whose all-in rate may be capped or floored.")
        .static_method<&coupon_from_dict>("from_dict(obj)", "Builds existing coupon cashflows from compact dictionary terms.")
        .method<&coupon_to_dict>("to_dict($self)", "Returns compact constructor terms for the existing coupon cashflow.")
        .repr<&coupon_repr>();

const Registered call_entry_class =
    ClassBuilder<CallEntry>("CallScheduleEntry", "One dated issuer call in a callable bond's schedule.")
        .constructor<&entry_new>("CallScheduleEntry(date=None, strike=100.0, *, start_date=None, end_date=None)")
        .static_method<&entry_window>("window(start_date, end_date, strike)", "Creates an inclusive issuer-call window.")
        .static_method<&entry_from_dict>("from_dict(obj)", "Builds a validated native call entry from a dict.")
        .property<&entry_start>("date", "Issuer call date.")
        .property<&entry_start>("start_date", "Inclusive first exercise date.")
        .property<&entry_end>("end_date", "Inclusive final exercise date.")
        .property<&entry_strike>("strike", "Call strike per bond units, excluding same-day coupon and amortization.")
        .method<&entry_contains>("contains($self, date)", "Whether a date is inside the inclusive exercise window.")
        .method<&entry_to_dict>("to_dict($self)", "Returns the native JSON-compatible schema.")
        .repr<&entry_repr>();

}  // namespace

Value coupon_json(const CashflowType<double>& coupon) {
  if (const auto* fixed = coupon.get_if<FixedRateCoupon<double>>()) {
    Value inner;
    inner.insert("rate", json_number(fixed->rate.rate()));
    Value out;
    out.insert("Fixed", std::move(inner));
    return out;
  }
  if (const auto* floating = coupon.get_if<FloatingRateCoupon<double>>()) {
    return floating_json(floating->market_index(), floating->spread(), std::nullopt, std::nullopt);
  }
  const auto* option = coupon.get_if<OptionEmbeddedCoupon<double>>();
  if (option == nullptr) utils::abandon("a coupon template holds a coupon");
  const auto [floor, cap] = bounds(option->payoff, option->spread);
  return floating_json(option->market_index, option->spread, floor, cap);
}

Value call_entry_json(const CallScheduleEntry& entry) {
  Value out;
  out.insert("end_date", optional_date_json(entry.end_date));
  out.insert("start_date", entry.start_date.to_string());
  out.insert("strike", json_number(entry.strike));
  return out;
}

PyResult<CashflowType<double>> coupon_from_element(PyObject* element) {
  if (const CouponDefinition* coupon = instance_of<CouponDefinition>(element)) return coupon->cashflow;
  Ref made = JV_TRY(coupon_from_dict_object(element));
  const CouponDefinition* coupon = instance_of<CouponDefinition>(made.get());
  if (coupon == nullptr) utils::abandon("Coupon factories return coupons");
  return coupon->cashflow;
}

PyResult<CallScheduleEntry> call_entry_from_element(PyObject* element) {
  if (const CallEntry* entry = instance_of<CallEntry>(element)) return entry->entry;
  CallScheduleEntry entry = JV_TRY(conv::from_py<CallScheduleEntry>(element, "call schedule entry"));
  JV_CHECK(checked(entry.validate()));
  return entry;
}

}  // namespace jorvane::py
