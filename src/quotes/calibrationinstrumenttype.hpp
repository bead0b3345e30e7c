// The instrument a calibration quote stands for, always in plain doubles:
// one of sixteen kinds, each holding the product its builder made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "instruments/cashflows/leg.hpp"
#include "instruments/equity/equityeuropeanoption.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "instruments/fixedincome/fixedratedeposit.hpp"
#include "instruments/fx/fxeuropeanoption.hpp"
#include "instruments/fx/fxforward.hpp"
#include "instruments/rates/basisswap.hpp"
#include "instruments/rates/capfloor.hpp"
#include "instruments/rates/capletfloorlet.hpp"
#include "instruments/rates/europeanswaption.hpp"
#include "instruments/rates/fixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/floatfloatcrosscurrencyswap.hpp"
#include "instruments/rates/overnightindexswap.hpp"
#include "instruments/rates/ratefutures.hpp"
#include "instruments/rates/swap.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::quotes {

// A bond quote's level is a price or a yield; the bond does not depend on it.
struct BondCalibration {
  instruments::FixedRateBond<double> bond;
  BondCalibrationStrategy strategy;
};

// An FX forward quote's level is forward points or the outright price.
struct FxForwardCalibration {
  instruments::FxForward forward;
  FxForwardCalibrationStrategy strategy;
};

class CalibrationInstrumentType {
 public:
  // The tag order.
  enum class Kind : std::uint8_t {
    FixedRateDeposit,
    FixedRateBond,
    OIS,
    Swap,
    BasisSwap,
    RateFutures,
    FxForward,
    FixFloatCrossCurrencySwap,
    FloatFloatCrossCurrencySwap,
    EquityCall,
    EquityPut,
    FxCall,
    FxPut,
    CapFloor,
    CapletFloorlet,
    EuropeanSwaption,
  };

  // Alternatives in the order of `Kind`; calls and puts share their product type.
  using Variant =
      std::variant<instruments::FixedRateDeposit<double>, BondCalibration, instruments::OvernightIndexSwap,
                   instruments::Swap<double>, instruments::BasisSwap<double>, instruments::RateFutures,
                   FxForwardCalibration, instruments::FixFloatCrossCurrencySwap<double>,
                   instruments::FloatFloatCrossCurrencySwap<double>, instruments::EquityEuropeanOption,
                   instruments::EquityEuropeanOption, instruments::FxEuropeanOption, instruments::FxEuropeanOption,
                   instruments::CapFloor, instruments::CapletFloorlet, instruments::EuropeanSwaption<double>>;

  template <Kind K>
  using Held = std::variant_alternative_t<static_cast<std::size_t>(K), Variant>;

  // The instrument as the kind K.
  template <Kind K, class... Args>
  [[nodiscard]] static CalibrationInstrumentType make(Args&&... args) {
    return CalibrationInstrumentType(Variant(std::in_place_index<static_cast<std::size_t>(K)>,
                                             std::forward<Args>(args)...));
  }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] const Variant& value() const { return value_; }

  // The instrument when it is of kind K, else null.
  template <Kind K>
  [[nodiscard]] const Held<K>* get_if() const {
    return std::get_if<static_cast<std::size_t>(K)>(&value_);
  }

  // The two legs of the swap-like kinds (OIS, Swap, BasisSwap and both
  // cross-currency swaps); null for the others.
  [[nodiscard]] const std::array<instruments::Leg<double>, 2>* swap_legs() const;

  // The date that stands for the instrument on a curve or in a calibration basket.
  [[nodiscard]] utils::Result<time::Date> pillar_date() const;

  // "CalibrationInstrumentType::Swap", with no payload.
  [[nodiscard]] std::string debug_string() const;

 private:
  explicit CalibrationInstrumentType(Variant value) : value_(std::move(value)) {}

  Variant value_;
};

// The variant name: "Swap", "CapFloor".
[[nodiscard]] std::string_view name(CalibrationInstrumentType::Kind kind);

}  // namespace jorvane::quotes
