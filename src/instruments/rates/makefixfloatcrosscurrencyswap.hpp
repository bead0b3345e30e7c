// The builder of fixed-float cross-currency swaps: checks the inputs for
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
#include "instruments/rates/fixfloatcrosscurrencyswap.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms; over Dual the fixed rate becomes a
// tape input. Defaults: spread 0, domestic leg Semiannual, foreign leg
// Quarterly, side LongReceive (receive the fixed domestic leg, pay the
// floating foreign one; PayShort turns both around).
template <ad::Scalar T>
class MakeFixFloatCrossCurrencySwap : public detail::CrossCurrencyInputs<MakeFixFloatCrossCurrencySwap<T>> {
 public:
  // The shared inputs are in CrossCurrencyInputs.
  JV_BUILDER_INPUT(MakeFixFloatCrossCurrencySwap, fixed_rate, double)
  JV_BUILDER_INPUT(MakeFixFloatCrossCurrencySwap, spread, double)
  JV_BUILDER_INPUT(MakeFixFloatCrossCurrencySwap, floating_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeFixFloatCrossCurrencySwap, rate_definition, rates::RateDefinition)

  // The swap, or the first absent input, or the first leg's MakeLeg error.
  [[nodiscard]] utils::Result<FixFloatCrossCurrencySwap<T>> build() &&;
  // What `build` asks MakeLeg for, the fixed domestic leg first: the first
  // absent input of the legs (all but the identifier) fails it, as it fails
  // `build`.
  [[nodiscard]] utils::Result<std::array<MakeLeg<T>, 2>> leg_requests() const;

 private:
  std::optional<double> fixed_rate_;
  std::optional<double> spread_;
  std::optional<indices::MarketIndex> floating_index_;
  std::optional<rates::RateDefinition> rate_definition_;
};

#define JV_INSTANCES(S) extern template class MakeFixFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
