// The builder of fixed-rate deposits: checks the inputs for presence and
// builds the one fixed leg, a single period from start to maturity, through
// MakeLeg.
#pragma once

#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "instruments/fixedincome/fixedratedeposit.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms; over Dual the rate becomes a tape
// input. Defaults: side LongReceive, units 100, no discount index; the leg
// has no calendar and no conventions, so MakeLeg's apply.
template <ad::Scalar T>
class MakeFixedRateDeposit {
 public:
  JV_BUILDER_INPUT(MakeFixedRateDeposit, identifier, std::string)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, start_date, time::Date)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, notional, double)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, rate, double)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, rate_definition, rates::RateDefinition)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, side, core::Side)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, discount_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeFixedRateDeposit, units, double)

  // The deposit, or the first absent input, or the MakeLeg error.
  [[nodiscard]] utils::Result<FixedRateDeposit<T>> build() &&;
  // What `build` asks MakeLeg for: the first absent input of the leg (all
  // but the identifier) fails it, as it fails `build`.
  [[nodiscard]] utils::Result<MakeLeg<T>> leg_request() const;

 private:
  std::optional<std::string> identifier_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<double> notional_;
  std::optional<double> rate_;
  std::optional<rates::RateDefinition> rate_definition_;
  std::optional<currencies::Currency> currency_;
  std::optional<core::Side> side_;
  std::optional<indices::MarketIndex> discount_index_;
  std::optional<double> units_;
};

#define JV_INSTANCES(S) extern template class MakeFixedRateDeposit<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
