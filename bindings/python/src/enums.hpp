// The eighteen enumeration classes and the MarketIndex class. Members are one
// object per process; every crossing between a member and a library value
// goes through the tables here, since four classes order their members
// differently from the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/requestkind.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "instruments/eurooptiontype.hpp"
#include "instruments/rates/capfloortype.hpp"
#include "instruments/rates/capletfloorlettype.hpp"
#include "instruments/rates/swaptiontype.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/scenariotype.hpp"
#include "rates/compoundingtype.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "toolkit/py.hpp"
#include "volatility/types/smiletype.hpp"
#include "volatility/types/volatilitytype.hpp"

namespace jorvane::py {

// In registration order.
enum class EnumClass : std::uint8_t {
  Level,
  Currency,
  Side,
  Compounding,
  Frequency,
  DayCounter,
  TimeUnit,
  BusinessDayConvention,
  DateGenerationRule,
  Request,
  VolatilityType,
  SmileType,
  ScenarioType,
  OptionType,
  CapFloorType,
  CapletFloorletType,
  PaymentStructure,
  SwaptionType,
};
inline constexpr std::size_t enum_class_count = 18;

// The payload of a member object: its position in the class's member order.
template <EnumClass C>
struct Member {
  std::uint8_t position;
};

namespace enums {

[[nodiscard]] std::string_view class_name(EnumClass c);
// The member names in position order; they are also the members' text forms.
[[nodiscard]] std::span<const std::string_view> member_names(EnumClass c);

// The position of `object` when it is a member of the class.
[[nodiscard]] std::optional<std::size_t> position_of(EnumClass c, PyObject* object);
// The class's cached member object at a position (a new reference).
[[nodiscard]] PyResult<Ref> member(EnumClass c, std::size_t position);
// The class's `parse`: the position of the member named by the text, or
// JorvaneError with the class's message.
[[nodiscard]] PyResult<std::size_t> parse(EnumClass c, std::string_view text);

// The library value each position stands for, in position order.
template <EnumClass C>
struct Library;
template <>
struct Library<EnumClass::Level> {
  static constexpr auto values = quotes::all_levels;
};
template <>
struct Library<EnumClass::Currency> {
  static constexpr auto values = currencies::all_currencies;
};
template <>
struct Library<EnumClass::Side> {
  static constexpr std::array values{core::Side::LongReceive, core::Side::PayShort};
};
template <>
struct Library<EnumClass::Compounding> {
  static constexpr auto values = rates::all_compoundings;
};
template <>
struct Library<EnumClass::Frequency> {
  static constexpr auto values = time::all_frequencies;
};
template <>
struct Library<EnumClass::DayCounter> {
  static constexpr auto values = time::all_day_counters;
};
template <>
struct Library<EnumClass::TimeUnit> {
  static constexpr auto values = time::all_time_units;
};
template <>
struct Library<EnumClass::BusinessDayConvention> {
  using B = time::BusinessDayConvention;
  static constexpr std::array values{B::Following,         B::ModifiedFollowing, B::HalfMonthModifiedFollowing,
                                     B::Preceding,         B::ModifiedPreceding, B::Unadjusted,
                                     B::Nearest};
};
template <>
struct Library<EnumClass::DateGenerationRule> {
  static constexpr auto values = time::all_date_generation_rules;
};
template <>
struct Library<EnumClass::Request> {
  using R = core::Request;
  static constexpr std::array values{R::Value,   R::YieldToMaturity, R::ModifiedDuration, R::Sensitivities,
                                     R::ZSpread, R::OAS,             R::Cashflows,        R::FairRate};
};
template <>
struct Library<EnumClass::VolatilityType> {
  static constexpr auto values = volatility::all_volatility_types;
};
template <>
struct Library<EnumClass::SmileType> {
  static constexpr auto values = volatility::all_smile_types;
};
template <>
struct Library<EnumClass::ScenarioType> {
  static constexpr auto values = quotes::all_scenario_types;
};
template <>
struct Library<EnumClass::OptionType> {
  static constexpr auto values = instruments::all_euro_option_types;
};
template <>
struct Library<EnumClass::CapFloorType> {
  static constexpr auto values = instruments::all_cap_floor_types;
};
template <>
struct Library<EnumClass::CapletFloorletType> {
  static constexpr auto values = instruments::all_caplet_floorlet_types;
};
// Read by the product classes, which interpret the position themselves.
template <>
struct Library<EnumClass::PaymentStructure> {
  static constexpr std::array<std::uint8_t, 5> values{0, 1, 2, 3, 4};
};
template <>
struct Library<EnumClass::SwaptionType> {
  static constexpr auto values = instruments::all_swaption_types;
};

template <EnumClass C>
using library_t = typename decltype(Library<C>::values)::value_type;

template <EnumClass C>
[[nodiscard]] library_t<C> library_value(std::size_t position) {
  return Library<C>::values[position];
}

// The member that stands for a library value.
template <EnumClass C>
[[nodiscard]] PyResult<Ref> member_of(library_t<C> value) {
  const auto& values = Library<C>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return member(C, i);
  }
  utils::abandon("library value without a member");
}

}  // namespace enums

}  // namespace jorvane::py
