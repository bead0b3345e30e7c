// The builder of float-float cross-currency swaps: checks the inputs for
// presence and builds both legs through MakeLeg.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/detail/productlegs.hpp"
#include "instruments/rates/detail/crosscurrencyinputs.hpp"
#include "instruments/rates/floatfloatcrosscurrencyswap.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms; nothing becomes a tape input here.
// Defaults: spreads 0, both legs Quarterly, side LongReceive (receive the
// domestic leg, pay the foreign one; PayShort turns both around).
template <ad::Scalar T>
class MakeFloatFloatCrossCurrencySwap : public detail::CrossCurrencyInputs<MakeFloatFloatCrossCurrencySwap<T>> {
 public:
  // The shared inputs are in CrossCurrencyInputs.
  JV_BUILDER_INPUT(MakeFloatFloatCrossCurrencySwap, domestic_spread, double)
  JV_BUILDER_INPUT(MakeFloatFloatCrossCurrencySwap, foreign_spread, double)
  JV_BUILDER_INPUT(MakeFloatFloatCrossCurrencySwap, domestic_market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeFloatFloatCrossCurrencySwap, foreign_market_index, indices::MarketIndex)

  // The swap, or the first absent input, or the first leg's MakeLeg error.
  [[nodiscard]] utils::Result<FloatFloatCrossCurrencySwap<T>> build() &&;
  // What `build` asks MakeLeg for, the domestic leg first: the first absent
  // input of the legs (all but the identifier) fails it, as it fails `build`.
  [[nodiscard]] utils::Result<std::array<MakeLeg<T>, 2>> leg_requests() const;

 private:
  std::optional<double> domestic_spread_;
  std::optional<double> foreign_spread_;
  std::optional<indices::MarketIndex> domestic_market_index_;
  std::optional<indices::MarketIndex> foreign_market_index_;
};

#define JV_INSTANCES(S) extern template class MakeFloatFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
