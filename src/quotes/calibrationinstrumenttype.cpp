/*
 * Answers by kind what a calibration instrument is called, which two legs it has and at which date
 * it is solved. The pillar date asks for the legs first, so the swap-like kinds share one rule and
 * the switch after it covers the rest. A new kind therefore needs a row in the name table and a
 * case in one of the two switches.
 */
#include "quotes/calibrationinstrumenttype.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "utils/enumnames.hpp"

namespace jorvane::quotes {

namespace {

using Kind = CalibrationInstrumentType::Kind;
using time::Date;
using utils::JVError;
using utils::Result;

constexpr auto kind_table = utils::enum_table<Kind>({
    {Kind::FixedRateDeposit, "FixedRateDeposit"},
    {Kind::FixedRateBond, "FixedRateBond"},
    {Kind::OIS, "OIS"},
    {Kind::Swap, "Swap"},
    {Kind::BasisSwap, "BasisSwap"},
    {Kind::RateFutures, "RateFutures"},
    {Kind::FxForward, "FxForward"},
    {Kind::FixFloatCrossCurrencySwap, "FixFloatCrossCurrencySwap"},
    {Kind::FloatFloatCrossCurrencySwap, "FloatFloatCrossCurrencySwap"},
    {Kind::EquityCall, "EquityCall"},
    {Kind::EquityPut, "EquityPut"},
    {Kind::FxCall, "FxCall"},
    {Kind::FxPut, "FxPut"},
    {Kind::CapFloor, "CapFloor"},
    {Kind::CapletFloorlet, "CapletFloorlet"},
    {Kind::EuropeanSwaption, "EuropeanSwaption"},
});

}  // namespace

std::string_view name(CalibrationInstrumentType::Kind kind) { return kind_table.name(kind); }

std::string CalibrationInstrumentType::debug_string() const {
  return fmt::format("CalibrationInstrumentType::{}", name(kind()));
}

// The pointer leads to the legs of the product held here, not to a copy, so it must not outlive
// this object. The unchecked get_if calls hold because each case label has already fixed the kind.
const std::array<instruments::Leg<double>, 2>* CalibrationInstrumentType::swap_legs() const {
  switch (kind()) {
    case Kind::OIS: return &get_if<Kind::OIS>()->legs();
    case Kind::Swap: return &get_if<Kind::Swap>()->legs();
    case Kind::BasisSwap: return &get_if<Kind::BasisSwap>()->legs();
    case Kind::FixFloatCrossCurrencySwap: return &get_if<Kind::FixFloatCrossCurrencySwap>()->legs();
    case Kind::FloatFloatCrossCurrencySwap: return &get_if<Kind::FloatFloatCrossCurrencySwap>()->legs();
    default: return nullptr;
  }
}

Result<Date> CalibrationInstrumentType::pillar_date() const {
  // The later leg end counts: legs ending on 14 and 16 June give 16 June.
  if (const auto* legs = swap_legs()) return std::max((*legs)[0].last_date(), (*legs)[1].last_date());
  switch (kind()) {
    case Kind::FixedRateDeposit: return get_if<Kind::FixedRateDeposit>()->leg().last_date();
    case Kind::FixedRateBond: return get_if<Kind::FixedRateBond>()->bond.leg().last_date();
    case Kind::RateFutures: return get_if<Kind::RateFutures>()->end_date();
    case Kind::FxForward: return get_if<Kind::FxForward>()->forward.delivery_date();
    case Kind::EquityCall: return get_if<Kind::EquityCall>()->expiry_date();
    case Kind::EquityPut: return get_if<Kind::EquityPut>()->expiry_date();
    case Kind::FxCall: return get_if<Kind::FxCall>()->expiry_date();
    case Kind::FxPut: return get_if<Kind::FxPut>()->expiry_date();
    // Caplets and floorlets sit at their fixing date, and the cap/floor below follows the same
    // rule with its latest fixing.
    case Kind::CapletFloorlet: return get_if<Kind::CapletFloorlet>()->fixing_date();
    case Kind::EuropeanSwaption: return get_if<Kind::EuropeanSwaption>()->expiry_date();
    case Kind::CapFloor: {
      // Caplets may come in any order. The first is compared with itself through value_or, and an
      // empty list leaves the optional unset, which becomes the error below.
      std::optional<Date> latest;
      for (const auto& caplet : get_if<Kind::CapFloor>()->caplets()) {
        latest = std::max(latest.value_or(caplet.fixing_date()), caplet.fixing_date());
      }
      if (!latest) return std::unexpected(JVError::value_not_set("cap/floor has no caplet/floorlets"));
      return *latest;
    }
    default: break;
  }
  // The five swap-like kinds have returned above through their legs, so only a kind missing from
  // both switches gets here.
  utils::abandon("swap-like calibration instrument without legs");
}

}  // namespace jorvane::quotes
