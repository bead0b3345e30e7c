// The builder of fixed-for-floating swaps: checks the inputs for presence and
// builds both legs through MakeLeg.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/detail/productlegs.hpp"
#include "instruments/rates/swap.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms; over Dual the fixed rate becomes a
// tape input. Defaults: spread 0, side LongReceive (receive fixed, pay
// floating; PayShort turns both legs around), fixed leg Semiannual, floating
// leg Quarterly; calendar and conventions left to MakeLeg.
template <ad::Scalar T>
class MakeSwap : public detail::LegConventionInputs<MakeSwap<T>> {
 public:
  JV_BUILDER_INPUT(MakeSwap, identifier, std::string)
  JV_BUILDER_INPUT(MakeSwap, notional, double)
  JV_BUILDER_INPUT(MakeSwap, fixed_rate, double)
  JV_BUILDER_INPUT(MakeSwap, spread, double)
  JV_BUILDER_INPUT(MakeSwap, rate_definition, rates::RateDefinition)
  JV_BUILDER_INPUT(MakeSwap, start_date, time::Date)
  JV_BUILDER_INPUT(MakeSwap, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeSwap, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeSwap, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeSwap, side, core::Side)
  JV_BUILDER_INPUT(MakeSwap, fixed_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeSwap, floating_leg_frequency, time::Frequency)

  // The swap, or the first absent input, or the first leg's MakeLeg error.
  [[nodiscard]] utils::Result<Swap<T>> build() &&;
  // What `build` asks MakeLeg for, the fixed leg first: the first absent
  // input of the legs (all but the identifier) fails it, as it fails `build`.
  [[nodiscard]] utils::Result<std::array<MakeLeg<T>, 2>> leg_requests() const;

 private:
  std::optional<std::string> identifier_;
  std::optional<double> notional_;
  std::optional<double> fixed_rate_;
  std::optional<double> spread_;
  std::optional<rates::RateDefinition> rate_definition_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<currencies::Currency> currency_;
  std::optional<indices::MarketIndex> market_index_;
  std::optional<core::Side> side_;
  std::optional<time::Frequency> fixed_leg_frequency_;
  std::optional<time::Frequency> floating_leg_frequency_;
};

#define JV_INSTANCES(S) extern template class MakeSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
