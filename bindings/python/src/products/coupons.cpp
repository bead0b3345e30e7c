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
#include "toolkit/fields.hpp"
#include "kinds.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py {

using instruments::CallScheduleEntry;
using instruments::CashflowType;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::OptionEmbeddedCoupon;
using instruments::PayoffOps;
using utils::json::Value;

// JSON has no notation for NaN or the infinities, hence the null.
Value json_number(double value) { return std::isfinite(value) ? Value(value) : Value(nullptr); }

namespace {

// Stands in for the dates a fixed cashflow must be built with but a coupon template does not have.
// It never shows in Python, because the JSON and the repr take only the rate from a fixed coupon.
time::Date template_date() { return time::Date(1970, 1, 1); }

// Numbers read as the interpreter reads them, without a note.
PyResult<double> read_bare_number(const Args& args, std::string_view name) { return args.f64(name); }
PyResult<Ref> bare_number_get(const double& value) { return into_py(value); }
Value bare_number_json(const double& value) { return json_number(value); }
std::string bare_number_show(const double& value) { return utils::fixed_text(value); }
// constinit forces initialisation at compile time, so the kind is ready before any field table
// that refers to it is built at run time.
constinit const FieldKind<double> bare_number_kind{"float", &read_bare_number, &bare_number_get, &bare_number_json,
                                                   &bare_number_show, true};

// The factories' arguments, each kind's own.
struct FixedCouponTerms {
  double rate = 0.0;
};

struct FloatingCouponTerms {
  indices::MarketIndex index = products::unread_index;
  double spread = 0.0;
  // An empty optional means no bound, which differs from zero: a floor of 0.0 is a real floor and
  // is written as 0.0, while a missing one is written as null.
  std::optional<double> floor;
  std::optional<double> cap;
};

// One table gives the factory its signature and help text and gives the coupon its JSON and repr.
// Since from_dict passes dict keys on as keywords, renaming a field here also changes which dicts
// are accepted.
const FieldTable<FixedCouponTerms> fixed_coupon_fields{
    "fixed",
    "Creates a fixed coupon definition.",
    {
        field("rate", &FixedCouponTerms::rate, bare_number_kind, "Coupon rate, as a decimal a year (0.04 is 4%).")
            .shown(),
    },
    TableExtras<FixedCouponTerms>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.Coupon.fixed(0.04)\n"
        "Coupon.fixed(rate=0.04)")};

// The JSON written from this table uses the factory's own keyword names, which is what lets
// to_dict output go back through from_dict.
const FieldTable<FloatingCouponTerms> floating_coupon_fields{
    "floating",
    "Creates a floating coupon whose all-in rate may be capped or floored.",
    {
        field("index", &FloatingCouponTerms::index, products::market_index_kind, "Rate index the coupon pays."),
        valued("spread", &FloatingCouponTerms::spread, bare_number_kind, "Spread added to the index, as a decimal."),
        optional("floor", &FloatingCouponTerms::floor, bare_number_kind, "Lowest all-in rate, as a decimal.")
            .default_doc("none (no floor)"),
        optional("cap", &FloatingCouponTerms::cap, bare_number_kind, "Highest all-in rate, as a decimal.")
            .default_doc("none (no cap)"),
    },
    TableExtras<FloatingCouponTerms>().example(
        ">>> import jorvane as jv\n"
        ">>> jv.Coupon.floating(\"SOFR\", 0.01, floor=0.0).to_dict()[\"Floating\"][\"floor\"]\n"
        "0.0")};

PyResult<void> checked(utils::Result<void> result) {
  if (!result) return std::unexpected(conv::jv_err(std::move(result).error()));
  return {};
}

PyResult<Ref> coupon_fixed(const Args& args) {
  const FixedCouponTerms terms = JV_TRY(read_fields<FixedCouponTerms>(args));
  const time::Date d = template_date();
  // Only the rate comes from the caller. The day count, compounding, frequency and dates are fixed
  // here, and coupon_json does not write them, so a change to them would not be visible in a dict.
  CashflowType<double> cashflow(FixedRateCoupon<double>{
      rates::InterestRate<double>(terms.rate, time::DayCounter::Actual365, rates::Compounding::Simple,
                                  time::Frequency::Annual),
      1.0, d, d, d});
  // Validation comes before the object is made, so a refused rate never becomes a Coupon.
  JV_CHECK(checked(cashflow.validate_coupon()));
  return new_instance(CouponDefinition{std::move(cashflow)});
}

PyResult<Ref> coupon_floating(const Args& args) {
  FloatingCouponTerms terms = JV_TRY(read_fields<FloatingCouponTerms>(args));
  // The terms are not const because the index is moved out of them. The result may hold a plain
  // floating coupon or one with an embedded option, and coupon_json reads back both.
  CashflowType<double> cashflow =
      CashflowType<double>::floating(std::move(terms.index), terms.spread, terms.floor, terms.cap);
  JV_CHECK(checked(cashflow.validate_coupon()));
  return new_instance(CouponDefinition{std::move(cashflow)});
}

// Yields nothing but errors; the Ref result type lets callers return it directly. If the type's
// name cannot be read, that error is returned instead.
PyResult<Ref> cast_error(PyObject* object, std::string_view expected) {
  const std::string name = JV_TRY(type_name(object));
  return std::unexpected(
      PendingError::type_error(fmt::format("'{}' object is not an instance of '{}'", name, expected)));
}

// Calls the factory the kind names with the inner dict as keywords, so its
// own binding reports unknown and missing keys.
PyResult<Ref> coupon_from_dict_object(PyObject* obj) {
  if (!PyDict_Check(obj)) return cast_error(obj, "dict");
  // Requiring exactly one entry also guarantees that the single PyDict_Next below finds one, so
  // key and inner are not null when they are used.
  if (PyDict_Size(obj) != 1) {
    return std::unexpected(PendingError::value_error("A coupon dict requires exactly one coupon kind"));
  }
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* inner = nullptr;
  PyDict_Next(obj, &pos, &key, &inner);
  // PyDict_Next hands out borrowed references. These two keep the key and the inner dict alive
  // through the calls below, which can run Python code that changes the outer dict.
  Ref key_ref = Ref::borrow(key);
  Ref inner_ref = Ref::borrow(inner);
  if (!PyUnicode_Check(key)) return cast_error(key, "str");
  if (!PyDict_Check(inner)) return cast_error(inner, "dict");
  const std::string_view kind = JV_TRY(unicode_text(key, "coupon kind"));
  const char* factory = nullptr;
  // The longer type names are accepted as well as the short ones that coupon_json writes. An
  // option-embedded coupon maps to the floating factory, because floor and cap are plain keywords
  // there.
  if (kind == "Fixed" || kind == "FixedRateCoupon") {
    factory = "fixed";
  } else if (kind == "Floating" || kind == "FloatingRateCoupon" || kind == "OptionEmbeddedCoupon") {
    factory = "floating";
  } else {
    return std::unexpected(PendingError::value_error(fmt::format("Unsupported coupon cashflow kind '{}'", kind)));
  }
  PyTypeObject* type = JV_TRY(type_of<CouponDefinition>());
  // The factory is looked up on the type object, which suffices for a static method. With
  // {"Fixed": {"rate": 0.05}} the call made is Coupon.fixed(rate=0.05). PyObject_Call needs a
  // tuple even when there are no positional arguments, hence the empty one.
  Ref method = JV_TRY(own(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), factory)));
  Ref no_args = JV_TRY(own(PyTuple_New(0)));
  return own(PyObject_Call(method.get(), no_args.get(), inner));
}

PyResult<Ref> coupon_from_dict(const Args& args) { return coupon_from_dict_object(args["obj"]); }

// The floor and cap as the payoff tree holds them, the spread added back.
std::pair<std::optional<double>, std::optional<double>> bounds(const PayoffOps& payoff, double spread) {
  using Tag = PayoffOps::Tag;
  // The tree is read from the outside in: an optional Max holding the floor on its right, and
  // inside its left branch an optional Min holding the cap on its right. The constants bound the
  // index rate without the spread. With a spread of 0.01, constants of -0.01 and 0.04 give a floor
  // of 0.0 and a cap of 0.05. A bound whose node is missing stays empty.
  std::optional<double> floor;
  std::optional<double> cap;
  const PayoffOps* capped = &payoff;
  if (payoff.tag() == Tag::Max) {
    floor = payoff.right()->constant_value() + spread;
    capped = payoff.left();
  }
  // Without a floor `capped` is still the root, so a payoff with just a cap is found by the same
  // test.
  if (capped->tag() == Tag::Min) cap = capped->right()->constant_value() + spread;
  return {floor, cap};
}

Value floating_json(const indices::MarketIndex& index, double spread, std::optional<double> floor,
                    std::optional<double> cap) {
  Value out;
  out.insert("Floating", floating_coupon_fields.json(FloatingCouponTerms{index, spread, floor, cap}));
  return out;
}

PyResult<Ref> coupon_to_dict(const CouponDefinition& c) { return to_py(coupon_json(c.cashflow)); }

std::string coupon_repr(const CouponDefinition& c) {
  // A fixed coupon prints as the call that makes it, such as Coupon.fixed(rate=0.04); other
  // coupons print their JSON inside Coupon(...).
  if (const auto* fixed = c.cashflow.get_if<FixedRateCoupon<double>>()) {
    return fmt::format("Coupon.{}", fixed_coupon_fields.repr(FixedCouponTerms{fixed->rate.rate()}));
  }
  return fmt::format("Coupon({})", utils::json::write(coupon_json(c.cashflow)));
}

// ---- call entries ----

using E = CallEntry;

// The check is made on the library's form of the entry, so its rules are not repeated here. The
// window and from_dict factories come through this function, while the constructor reaches the
// same check through valid_entry.
PyResult<CallEntry> validated_entry(CallEntry entry) {
  JV_CHECK(checked(entry.entry().validate()));
  return entry;
}

PyResult<void> one_start(const Args& args, const E&) {
  // Both arguments fill the same start_date member, so given together one would overwrite the
  // other, and with neither the entry would keep a default date. An explicit None counts as not
  // given.
  const bool date = args.optional("date") != nullptr;
  const bool start = args.optional("start_date") != nullptr;
  if (date && start) return std::unexpected(PendingError::value_error("specify date or start_date, not both"));
  if (!date && !start) return std::unexpected(PendingError::value_error("date or start_date is required"));
  return {};
}

// Hooked in after end_date, the last field of the table, so that start, end and strike are all in
// place when the library checks them together.
PyResult<void> valid_entry(const Args&, const E& e) { return checked(e.entry().validate()); }

// Python sees the effective end of the window: an entry made without end_date gives its start date
// here, not None.
PyResult<Ref> window_end_get(const E& e) { return new_instance(e.entry().window_end()); }
std::string window_end_show(const E& e) { return fmt::format("'{}'", e.entry().window_end().to_string()); }

// `date` and `start_date` are two names for one member. `date` serves the short positional form,
// as in CallScheduleEntry("2030-01-04", 101.0), and is left out of the dict so that the start is
// written once, under start_date.
const FieldTable<E> call_entry_fields{
    "CallScheduleEntry",
    "One dated issuer call in a callable bond's schedule.",
    {
        defaulted("date", &E::start_date, products::date_kind, "Issuer call date.")
            .getter()
            .not_in_dict()
            .default_doc("none (give start_date instead)"),
        valued("strike", &E::strike, bare_number_kind,
               "Call strike per bond units, excluding same-day coupon and amortization.")
            .getter()
            .shown()
            .listed(4),
        defaulted("start_date", &E::start_date, products::date_kind, "Inclusive first exercise date.")
            .getter()
            .shown()
            .keyword_only()
            .default_doc("the date"),
        optional("end_date", &E::end_date, products::date_kind, "Inclusive final exercise date.")
            .getter()
            .shown()
            .keyword_only()
            .view(&window_end_get, &window_end_show)
            .default_doc("the start date (a one-day window)"),
    },
    TableExtras<E>()
        .example(">>> import jorvane as jv\n"
                 ">>> jv.CallScheduleEntry(start_date=\"2030-01-04\", end_date=\"2030-02-04\", strike=101.0)\n"
                 "CallScheduleEntry(start_date='2030-01-04', end_date='2030-02-04', strike=101)")
        .check_after("strike", &one_start)
        .check_after("end_date", &valid_entry)
        // Field order, unlike the JSON writer's sorted keys.
        .dict_form("Returns the native JSON-compatible schema.", KeyOrder::Fields)};

PyResult<Ref> entry_window(const Args& args) {
  // The strike is read first although it comes last in the signature, so with several bad
  // arguments its error is the one reported.
  const double strike = JV_TRY(args.f64("strike"));
  const time::Date start_date = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date end_date = JV_TRY(conv::extract_date(args["end_date"]));
  return new_instance(JV_TRY(validated_entry(CallEntry{start_date, end_date, strike})));
}

PyResult<Ref> entry_from_dict(const Args& args) {
  // The dict is read as the library's entry record, not through the constructor's field table, and
  // then copied member by member into the Python payload.
  const CallScheduleEntry entry = JV_TRY(conv::from_py<CallScheduleEntry>(args["obj"], "call schedule entry"));
  return new_instance(JV_TRY(validated_entry(CallEntry{entry.start_date, entry.end_date, entry.strike})));
}

PyResult<bool> entry_contains(const CallEntry& e, const Args& args) {
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  // Both ends count. An entry for 2030-01-04 without an end date contains that day alone.
  return e.start_date <= date && date <= e.entry().window_end();
}

// A missing date is written as null instead of dropping its key, so the dict has the same keys for
// every entry.
Value optional_date_json(const std::optional<time::Date>& date) {
  return date ? Value(date->to_string()) : Value(nullptr);
}

// No constructor is registered, so coupons come from the static methods. from_dict itself calls
// one of the other two, which means every route passes validate_coupon.
const Registered coupon_class =
    ClassBuilder<CouponDefinition>("Coupon",
                                   "One positional coupon definition in a stepped-coupon schedule; made by\n"
                                   "`Coupon.fixed` and `Coupon.floating`.\n\n"
                                   "Example:\n"
                                   "    >>> import jorvane as jv\n"
                                   "    >>> type(jv.Coupon.from_dict({\"Fixed\": {\"rate\": 0.05}})).__name__\n"
                                   "    'Coupon'")
        .static_method<&coupon_fixed>(fixed_coupon_fields.signature(), fixed_coupon_fields.doc())
        .static_method<&coupon_floating>(floating_coupon_fields.signature(), floating_coupon_fields.doc())
        .static_method<&coupon_from_dict>("from_dict(obj)",
                                          "Builds existing coupon cashflows from compact dictionary terms.\n\n"
                                          "Arguments:\n"
                                          "    obj (dict): {\"Fixed\": terms} or {\"Floating\": terms}, the terms as "
                                          "`fixed` and `floating` take them.")
        .method<&coupon_to_dict>("to_dict($self)",
                                 "Returns compact constructor terms for the existing coupon cashflow.")
        .repr<&coupon_repr>();

ClassBuilder<CallEntry> call_entry_builder() {
  ClassBuilder<CallEntry> builder(call_entry_fields.name(), call_entry_fields.doc());
  // Reading the fields is the whole constructor: the checks attached to the table run as part of
  // it, so no separate validation step appears here.
  builder.constructor<&read_fields<CallEntry>>(call_entry_fields.signature())
      .static_method<&entry_window>("window(start_date, end_date, strike)",
                                    "Creates an inclusive issuer-call window.\n\n"
                                    "Arguments:\n"
                                    "    start_date (Date or str): First date the issuer may call.\n"
                                    "    end_date (Date or str): Last date the issuer may call.\n"
                                    "    strike (float): Call price, per the bond's units.")
      .static_method<&entry_from_dict>("from_dict(obj)",
                                       "Builds a validated native call entry from a dict.\n\n"
                                       "Arguments:\n"
                                       "    obj (dict): The entry's terms, as `to_dict` writes them.")
      .method<&entry_contains>("contains($self, date)",
                               "Whether a date is inside the inclusive exercise window.\n\n"
                               "Arguments:\n"
                               "    date (Date or str): The date.");
  return add_fields(builder, call_entry_fields);
}

// Objects at namespace scope in one file are initialised from top to bottom, so the field table
// has to stay above this registration, which reads it.
const Registered call_entry_class = call_entry_builder();

}  // namespace

Value coupon_json(const CashflowType<double>& coupon) {
  if (const auto* fixed = coupon.get_if<FixedRateCoupon<double>>()) {
    Value out;
    out.insert("Fixed", fixed_coupon_fields.json(FixedCouponTerms{fixed->rate.rate()}));
    return out;
  }
  if (const auto* floating = coupon.get_if<FloatingRateCoupon<double>>()) {
    // This alternative carries no bounds, so floor and cap are written as null and the keys stay
    // the same as for a bounded coupon.
    return floating_json(floating->market_index(), floating->spread(), std::nullopt, std::nullopt);
  }
  const auto* option = coupon.get_if<OptionEmbeddedCoupon<double>>();
  // Fixed and plain floating coupons have returned by now. Any other cashflow here is a broken
  // invariant of the program, not bad user input, so no Python error is raised.
  if (option == nullptr) utils::abandon("a coupon template holds a coupon");
  const auto [floor, cap] = bounds(option->payoff, option->spread);
  return floating_json(option->market_index, option->spread, floor, cap);
}

Value call_entry_json(const CallScheduleEntry& entry) {
  Value out;
  // Writes the end date as stored, null when none was given, and not the effective end that the
  // Python attribute shows. Keys go in alphabetically, unlike the class's own to_dict, which
  // follows field order.
  out.insert("end_date", optional_date_json(entry.end_date));
  out.insert("start_date", entry.start_date.to_string());
  out.insert("strike", json_number(entry.strike));
  return out;
}

PyResult<CashflowType<double>> coupon_from_element(PyObject* element) {
  if (const CouponDefinition* coupon = instance_of<CouponDefinition>(element)) return coupon->cashflow;
  // A dict goes through the same factories as Coupon.from_dict and so gets the same checks. `made`
  // owns the temporary Python object, and the cashflow is copied out before it is released.
  Ref made = JV_TRY(coupon_from_dict_object(element));
  const CouponDefinition* coupon = instance_of<CouponDefinition>(made.get());
  if (coupon == nullptr) utils::abandon("Coupon factories return coupons");
  return coupon->cashflow;
}

PyResult<CallScheduleEntry> call_entry_from_element(PyObject* element) {
  // An existing object was validated when it was made, so it is not checked again; a record read
  // from a dict has to be validated below.
  if (const CallEntry* entry = instance_of<CallEntry>(element)) return entry->entry();
  CallScheduleEntry entry = JV_TRY(conv::from_py<CallScheduleEntry>(element, "call schedule entry"));
  JV_CHECK(checked(entry.validate()));
  return entry;
}

}  // namespace jorvane::py
