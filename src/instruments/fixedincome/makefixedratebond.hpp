// The builder of fixed-rate bonds: one fixed leg through MakeLeg, received by
// the holder, on the bond's dates, structure and conventions.
#pragma once

#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "instruments/detail/productlegs.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "rates/compounding.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms; over Dual the rate becomes a tape
// input. Defaults: units 100, Semiannual, Bullet; calendar and conventions
// left to MakeLeg.
template <ad::Scalar T>
class MakeFixedRateBond : public detail::LegConventionInputs<MakeFixedRateBond<T>> {
 public:
  JV_BUILDER_INPUT(MakeFixedRateBond, rate, double)
  JV_BUILDER_INPUT(MakeFixedRateBond, units, double)
  JV_BUILDER_INPUT(MakeFixedRateBond, notional, double)
  JV_BUILDER_INPUT(MakeFixedRateBond, identifier, std::string)
  JV_BUILDER_INPUT(MakeFixedRateBond, discount_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeFixedRateBond, rate_definition, rates::RateDefinition)
  JV_BUILDER_INPUT(MakeFixedRateBond, start_date, time::Date)
  JV_BUILDER_INPUT(MakeFixedRateBond, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeFixedRateBond, first_coupon_date, time::Date)
  JV_BUILDER_INPUT(MakeFixedRateBond, payment_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeFixedRateBond, payment_structure, PaymentStructure)
  JV_BUILDER_INPUT(MakeFixedRateBond, currency, currencies::Currency)

  // The bond; the first absent input; OtherFrequency, or a notional or
  // units that is not finite, as InvalidValue; else MakeLeg's error.
  [[nodiscard]] utils::Result<FixedRateBond<T>> build() &&;
  // What `build` asks MakeLeg for: the first absent input of the leg (all
  // but the identifier) or OtherFrequency fails it, as it fails `build`.
  [[nodiscard]] utils::Result<MakeLeg<T>> leg_request() const;

 private:
  std::optional<double> rate_;
  std::optional<double> units_;
  std::optional<double> notional_;
  std::optional<std::string> identifier_;
  std::optional<indices::MarketIndex> discount_index_;
  std::optional<rates::RateDefinition> rate_definition_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<time::Date> first_coupon_date_;
  std::optional<time::Frequency> payment_frequency_;
  std::optional<PaymentStructure> payment_structure_;
  std::optional<currencies::Currency> currency_;
};

#define JV_INSTANCES(S) extern template class MakeFixedRateBond<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
