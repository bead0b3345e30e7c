// The builder of floating-rate notes: checks the inputs for presence and
// builds the one floating leg through MakeLeg.
#pragma once

#include <optional>
#include <string>

#include "ad/scalar.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "instruments/detail/productlegs.hpp"
#include "instruments/fixedincome/floatingratenote.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Inputs are plain numbers in both forms. Defaults: spread 0, Quarterly,
// Bullet, side LongReceive, units 100; discount index, first coupon date,
// calendar and conventions stay absent, so MakeLeg's defaults apply.
template <ad::Scalar T>
class MakeFloatingRateNote : public detail::LegConventionInputs<MakeFloatingRateNote<T>> {
 public:
  JV_BUILDER_INPUT(MakeFloatingRateNote, identifier, std::string)
  JV_BUILDER_INPUT(MakeFloatingRateNote, start_date, time::Date)
  JV_BUILDER_INPUT(MakeFloatingRateNote, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeFloatingRateNote, notional, double)
  JV_BUILDER_INPUT(MakeFloatingRateNote, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeFloatingRateNote, forward_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeFloatingRateNote, spread, double)
  JV_BUILDER_INPUT(MakeFloatingRateNote, payment_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeFloatingRateNote, payment_structure, PaymentStructure)
  JV_BUILDER_INPUT(MakeFloatingRateNote, side, core::Side)
  JV_BUILDER_INPUT(MakeFloatingRateNote, discount_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeFloatingRateNote, first_coupon_date, time::Date)
  JV_BUILDER_INPUT(MakeFloatingRateNote, units, double)

  // The note, or the first absent input, or the MakeLeg error.
  [[nodiscard]] utils::Result<FloatingRateNote<T>> build() &&;
  // What `build` asks MakeLeg for: the first absent input of the leg (all
  // but the identifier) fails it, as it fails `build`.
  [[nodiscard]] utils::Result<MakeLeg<T>> leg_request() const;

 private:
  std::optional<std::string> identifier_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<double> notional_;
  std::optional<currencies::Currency> currency_;
  std::optional<indices::MarketIndex> forward_index_;
  std::optional<double> spread_;
  std::optional<time::Frequency> payment_frequency_;
  std::optional<PaymentStructure> payment_structure_;
  std::optional<core::Side> side_;
  std::optional<indices::MarketIndex> discount_index_;
  std::optional<time::Date> first_coupon_date_;
  std::optional<double> units_;
};

#define JV_INSTANCES(S) extern template class MakeFloatingRateNote<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
