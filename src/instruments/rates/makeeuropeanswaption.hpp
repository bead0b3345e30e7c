// The builder of European swaptions: the underlying swap through MakeSwap,
// from the expiry (or a later start) to the swap tenor date.
#pragma once

#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/detail/productlegs.hpp"
#include "instruments/rates/europeanswaption.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain in both forms. The rate definition, frequencies, calendar
// and conventions reach the swap builder only when set, so its own defaults
// (and its "Rate definition" error) apply; the swap's spread and side are
// never set. Default type Payer; the dates are not compared.
template <ad::Scalar T>
class MakeSwaption : public detail::LegConventionInputs<MakeSwaption<T>> {
 public:
  JV_BUILDER_INPUT(MakeSwaption, strike, double)
  JV_BUILDER_INPUT(MakeSwaption, expiry_date, time::Date)
  JV_BUILDER_INPUT(MakeSwaption, identifier, std::string)
  JV_BUILDER_INPUT(MakeSwaption, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeSwaption, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeSwaption, swap_tenor_date, time::Date)
  JV_BUILDER_INPUT(MakeSwaption, notional, double)
  JV_BUILDER_INPUT(MakeSwaption, start_date, time::Date)
  JV_BUILDER_INPUT(MakeSwaption, rate_definition, rates::RateDefinition)
  JV_BUILDER_INPUT(MakeSwaption, fixed_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeSwaption, floating_leg_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeSwaption, swaption_type, SwaptionType)

  // The swaption, the first absent input, or the swap builder's error.
  [[nodiscard]] utils::Result<EuropeanSwaption<T>> build() &&;

 private:
  std::optional<double> strike_;
  std::optional<time::Date> expiry_date_;
  std::optional<std::string> identifier_;
  std::optional<indices::MarketIndex> market_index_;
  std::optional<currencies::Currency> currency_;
  std::optional<time::Date> swap_tenor_date_;
  std::optional<double> notional_;
  std::optional<time::Date> start_date_;
  std::optional<rates::RateDefinition> rate_definition_;
  std::optional<time::Frequency> fixed_leg_frequency_;
  std::optional<time::Frequency> floating_leg_frequency_;
  std::optional<SwaptionType> swaption_type_;
};

#define JV_INSTANCES(S) extern template class MakeSwaption<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
