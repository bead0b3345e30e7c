// The builder of basis swaps: checks the inputs for presence and builds both
// floating legs through MakeLeg.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/detail/productlegs.hpp"
#include "instruments/rates/basisswap.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms; nothing becomes a tape input here.
// Defaults: spreads 0, both legs Quarterly, side LongReceive (the pay leg
// PayShort, the receive leg LongReceive); side PayShort turns both legs
// around, as a trade's side does for a swap. Calendar and conventions are
// left to MakeLeg.
template <ad::Scalar T>
class MakeBasisSwap : public detail::LegConventionInputs<MakeBasisSwap<T>> {
 public:
  JV_BUILDER_INPUT(MakeBasisSwap, identifier, std::string)
  JV_BUILDER_INPUT(MakeBasisSwap, notional, double)
  JV_BUILDER_INPUT(MakeBasisSwap, pay_spread, double)
  JV_BUILDER_INPUT(MakeBasisSwap, receive_spread, double)
  JV_BUILDER_INPUT(MakeBasisSwap, pay_market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeBasisSwap, receive_market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeBasisSwap, start_date, time::Date)
  JV_BUILDER_INPUT(MakeBasisSwap, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeBasisSwap, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeBasisSwap, pay_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeBasisSwap, receive_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeBasisSwap, side, core::Side)

  // The swap, or the first absent input, or the first leg's MakeLeg error.
  [[nodiscard]] utils::Result<BasisSwap<T>> build() &&;
  // What `build` asks MakeLeg for, the pay leg first: the first absent input
  // of the legs (all but the identifier) fails it, as it fails `build`.
  [[nodiscard]] utils::Result<std::array<MakeLeg<T>, 2>> leg_requests() const;

 private:
  std::optional<std::string> identifier_;
  std::optional<double> notional_;
  std::optional<double> pay_spread_;
  std::optional<double> receive_spread_;
  std::optional<indices::MarketIndex> pay_market_index_;
  std::optional<indices::MarketIndex> receive_market_index_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<currencies::Currency> currency_;
  std::optional<time::Frequency> pay_leg_frequency_;
  std::optional<time::Frequency> receive_leg_frequency_;
  std::optional<core::Side> side_;
};

#define JV_INSTANCES(S) extern template class MakeBasisSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
