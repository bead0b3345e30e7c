// The kinds of value the classes' field tables hold, the product classes'
// and the others': how each is read from an argument (with the argument's
// own error texts), returned by a getter, written into a dict form and shown
// in a repr or a docstring.
#pragma once

#include <string>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "instruments/eurooptiontype.hpp"
#include "instruments/rates/capfloortype.hpp"
#include "instruments/rates/capletfloorlettype.hpp"
#include "instruments/rates/swaptiontype.hpp"
#include "core/side.hpp"
#include "quotes/scenariotype.hpp"
#include "rates/compounding.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "toolkit/fields.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::py::products {

// A required index's value in default-made terms, until its argument is read.
inline constexpr indices::MarketIndex::Kind unread_index = indices::MarketIndex::Kind::SOFR;

// Forms, read before any conversion, their errors noted with the argument's name.
extern const FieldKind<std::string> text_kind;
extern const FieldKind<double> number_kind;
// A notional, rate, spread, strike or price: a number that is finite, else
// ValueError "{name} must be finite".
extern const FieldKind<double> amount_kind;
extern const FieldKind<bool> flag_kind;

extern const FieldKind<time::Date> date_kind;
extern const FieldKind<currencies::Currency> currency_kind;
extern const FieldKind<indices::MarketIndex> market_index_kind;
extern const FieldKind<time::Frequency> frequency_kind;
extern const FieldKind<time::DayCounter> day_counter_kind;
extern const FieldKind<rates::Compounding> compounding_kind;
extern const FieldKind<time::BusinessDayConvention> business_day_convention_kind;
extern const FieldKind<time::DateGenerationRule> date_generation_rule_kind;
extern const FieldKind<instruments::PaymentStructure> payment_structure_kind;
extern const FieldKind<instruments::SwaptionType> swaption_type_kind;
extern const FieldKind<instruments::CapFloorType> cap_floor_type_kind;
extern const FieldKind<instruments::CapletFloorletType> caplet_floorlet_type_kind;
extern const FieldKind<instruments::EuroOptionType> option_type_kind;
extern const FieldKind<core::Side> side_kind;
extern const FieldKind<quotes::ScenarioType> scenario_type_kind;
// An absolute number, or a Strike; a level or offset that is not finite is
// refused as amount_kind refuses it.
extern const FieldKind<volatility::Strike> strike_kind;
// A calendar or its name.
extern const FieldKind<time::Calendar> calendar_kind;
// A bond's: also the dict form with added and removed holidays.
extern const FieldKind<time::Calendar> bond_calendar_kind;

}  // namespace jorvane::py::products
