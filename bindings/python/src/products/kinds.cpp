/*
 * Gathers, for each type of value a field can hold, the functions that read it from an argument,
 * return it to Python, write it to a dict form and show it as text. Small functions with matching
 * signatures come first, and the constants at the end bundle their addresses into FieldKind
 * objects that the field tables refer to. Enum types share one set of templates, while dates,
 * indices, strikes, calendars and payment structures have functions of their own. Reading can fail
 * and so returns a PyResult; writing and showing cannot.
 */
#include "kinds.hpp"

#include <cmath>

#include <fmt/format.h>

#include "../conv.hpp"
#include "../enums.hpp"
#include "convert.hpp"
#include "coupons.hpp"
#include "frame.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::py::products {

namespace {

using utils::json::Value;

// Fits an extractor that takes only the Python object to the reader signature, dropping the
// argument's name. An error therefore comes back exactly as the extractor made it, without the
// note that the primitive readers add. Since Extract is a template argument, each extractor yields
// its own plain function whose address a constant can hold.
template <auto Extract>
auto converted(const Args& args, std::string_view name) {
  return Extract(args[name]);
}

std::string quoted(std::string_view text) { return fmt::format("'{}'", text); }

PyResult<std::string> read_text(const Args& args, std::string_view name) { return text_arg(args, name); }
PyResult<Ref> text_get(const std::string& text) { return into_py(text); }
Value text_json(const std::string& text) { return text; }
std::string text_show(const std::string& text) { return quoted(text); }

PyResult<double> read_number(const Args& args, std::string_view name) { return number_arg(args, name); }
PendingError not_finite(std::string_view name) {
  return PendingError::value_error(fmt::format("{} must be finite", name));
}

// Conversion comes first, so a wrong type gives the noted error of number_arg and only a real
// number reaches the finite test. That second error gets no note, as its text already names the
// argument: a NaN strike gives "strike must be finite".
PyResult<double> read_amount(const Args& args, std::string_view name) {
  const double value = JV_TRY(number_arg(args, name));
  if (!std::isfinite(value)) return std::unexpected(not_finite(name));
  return value;
}
PyResult<Ref> number_get(const double& value) { return into_py(value); }
Value number_json(const double& value) { return json_number(value); }
std::string number_show(const double& value) { return utils::fixed_text(value); }

PyResult<bool> read_flag(const Args& args, std::string_view name) { return noted(args.boolean(name), name); }
PyResult<Ref> flag_get(const bool& value) { return into_py(value); }
Value flag_json(const bool& value) { return value; }
// Spelled as Python literals, because the text ends up in reprs and docstrings.
std::string flag_show(const bool& value) { return value ? "True" : "False"; }

PyResult<Ref> date_get(const time::Date& date) { return new_instance(date); }
Value date_json(const time::Date& date) { return date.to_string(); }
std::string date_show(const time::Date& date) { return quoted(date.to_string()); }

PyResult<Ref> index_get(const indices::MarketIndex& index) { return new_instance(index); }
// The dict form goes through the index's record writer rather than its display text, so it can
// differ from what index_show gives.
Value index_json(const indices::MarketIndex& index) {
  return utils::record::Record<indices::MarketIndex>::write(index);
}
std::string index_show(const indices::MarketIndex& index) { return index.to_string(); }

template <EnumClass C>
PyResult<Ref> member_get(const enums::library_t<C>& value) {
  return enums::member_of<C>(value);
}
template <EnumClass C>
Value member_json(const enums::library_t<C>& value) {
  return member_name<C>(value);
}
template <EnumClass C>
std::string member_show(const enums::library_t<C>& value) {
  return std::string(member_name<C>(value));
}

// Builds a whole kind from the Python enum class C and its extractor. The extractor must return a
// PyResult of the library type belonging to C, as converted passes its return type through
// unchanged. Being constexpr, it can initialize the constinit constants below.
template <EnumClass C, auto Extract>
constexpr FieldKind<enums::library_t<C>> member_kind(std::string_view type) {
  return {type, &converted<Extract>, &member_get<C>, &member_json<C>, &member_show<C>};
}

// The Python members stand in the library's order.
std::size_t structure_position(instruments::PaymentStructure p) { return static_cast<std::size_t>(p); }
// Finds the member by position instead of by value, as the other enums do through member_of. The
// two orders must be kept in step: inserting a structure on one side only would shift each later
// one to a wrong name or past the end of the list.
PyResult<Ref> structure_get(const instruments::PaymentStructure& p) {
  return enums::member(EnumClass::PaymentStructure, structure_position(p));
}
Value structure_json(const instruments::PaymentStructure& p) {
  return enums::member_names(EnumClass::PaymentStructure)[structure_position(p)];
}
std::string structure_show(const instruments::PaymentStructure& p) {
  return std::string(enums::member_names(EnumClass::PaymentStructure)[structure_position(p)]);
}

PyResult<volatility::Strike> read_strike(const Args& args, std::string_view name) {
  const volatility::Strike strike = JV_TRY(conv::extract_strike(args[name]));
  // A strike without a level has an empty value, which stands in as 0.0 and passes. A strike at
  // 1.12 passes too, while an infinite level or offset is refused with the argument's name.
  if (!std::isfinite(strike.value().value_or(0.0))) return std::unexpected(not_finite(name));
  return strike;
}

Value calendar_value_json(const time::Calendar& calendar) { return calendar_json(calendar); }
std::string calendar_show(const time::Calendar& calendar) { return calendar.impl_name(); }

}  // namespace

// These constants are used by field tables in other files, which are built during start-up in an
// order the language does not fix between files. With constinit they are complete before any such
// code runs; a kind that needed run-time initialization would fail to compile here.
constinit const FieldKind<std::string> text_kind{"str", &read_text, &text_get, &text_json, &text_show, true};
constinit const FieldKind<double> number_kind{"float", &read_number, &number_get, &number_json, &number_show, true};
// Differs from number_kind in its reader alone, so the finite test applies on the way in and both
// kinds are returned, written and shown alike.
constinit const FieldKind<double> amount_kind{"float", &read_amount, &number_get, &number_json, &number_show, true};
constinit const FieldKind<bool> flag_kind{"bool", &read_flag, &flag_get, &flag_json, &flag_show, true};

// A date that does not parse names its argument.
PyResult<time::Date> read_date(const Args& args, std::string_view name) { return conv::extract_named_date(args[name], name); }

// Has its own reader instead of converted, because the extractor needs the argument's name for its
// error text.
constinit const FieldKind<time::Date> date_kind{"Date or str", &read_date, &date_get, &date_json,
                                                &date_show};
constinit const FieldKind<currencies::Currency> currency_kind =
    member_kind<EnumClass::Currency, &conv::extract_currency>("Currency or str");
constinit const FieldKind<indices::MarketIndex> market_index_kind{
    "MarketIndex or str", &converted<&conv::extract_market_index>, &index_get, &index_json, &index_show};
constinit const FieldKind<time::Frequency> frequency_kind =
    member_kind<EnumClass::Frequency, &conv::extract_frequency>("Frequency or str");
constinit const FieldKind<time::DayCounter> day_counter_kind =
    member_kind<EnumClass::DayCounter, &conv::extract_day_counter>("DayCounter or str");
constinit const FieldKind<rates::Compounding> compounding_kind =
    member_kind<EnumClass::Compounding, &conv::extract_compounding>("Compounding or str");
constinit const FieldKind<time::BusinessDayConvention> business_day_convention_kind =
    member_kind<EnumClass::BusinessDayConvention, &conv::extract_business_day_convention>(
        "BusinessDayConvention or str");
constinit const FieldKind<time::DateGenerationRule> date_generation_rule_kind =
    member_kind<EnumClass::DateGenerationRule, &conv::extract_date_generation_rule>("DateGenerationRule or str");
// Written out by hand because member_kind would bring the lookups by value, and payment structures
// are looked up by position.
constinit const FieldKind<instruments::PaymentStructure> payment_structure_kind{
    "PaymentStructure or str", &converted<&extract_payment_structure>, &structure_get, &structure_json,
    &structure_show};
constinit const FieldKind<instruments::SwaptionType> swaption_type_kind =
    member_kind<EnumClass::SwaptionType, &conv::extract_swaption_type>("SwaptionType or str");
constinit const FieldKind<instruments::CapFloorType> cap_floor_type_kind =
    member_kind<EnumClass::CapFloorType, &conv::extract_cap_floor_type>("CapFloorType or str");
constinit const FieldKind<instruments::CapletFloorletType> caplet_floorlet_type_kind =
    member_kind<EnumClass::CapletFloorletType, &conv::extract_caplet_floorlet_type>("CapletFloorletType or str");
constinit const FieldKind<instruments::EuroOptionType> option_type_kind =
    member_kind<EnumClass::OptionType, &conv::extract_option_type>("OptionType or str");
constinit const FieldKind<core::Side> side_kind = member_kind<EnumClass::Side, &conv::extract_side>("Side or str");
constinit const FieldKind<quotes::ScenarioType> scenario_type_kind =
    member_kind<EnumClass::ScenarioType, &conv::extract_scenario_type>("ScenarioType or str");
// Supplies a reader only, so a table cannot take a getter, a dict form or a repr text for a strike
// from this kind.
constinit const FieldKind<volatility::Strike> strike_kind{"float or Strike", &read_strike};
// The null entry is the getter: a calendar field can be read, written and shown through this kind,
// but not returned as an attribute.
constinit const FieldKind<time::Calendar> calendar_kind{"Calendar or str", &converted<&conv::extract_calendar>,
                                                        nullptr, &calendar_value_json, &calendar_show};
// Shares everything but the reader with calendar_kind, so a change to the calendar's dict form or
// text affects both.
constinit const FieldKind<time::Calendar> bond_calendar_kind{
    "Calendar, str or dict", &converted<&extract_bond_calendar>, nullptr, &calendar_value_json, &calendar_show};

}  // namespace jorvane::py::products
