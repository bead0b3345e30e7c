// The leg builder behind every bond, deposit, note and swap builder: inputs
// are checked in a fixed order, payment dates come from a schedule, and the
// payment structure turns the notional into outstanding notionals,
// disbursements, redemptions and one coupon per period.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ad/scalar.hpp"
#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/cashflows/leg.hpp"
#include "rates/interestrate.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "time/schedule.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

enum class PaymentStructure : std::uint8_t {
  Bullet = 0,            // all paid out at the start, repaid at the end
  EqualPayments = 1,     // annuity: coupon plus redemption level; fixed legs only
  EqualRedemptions = 2,  // repaid in equal parts at every period end
  Zero = 3,              // paid out and repaid, no coupons
  Other = 4,             // explicit disbursements and redemptions, no coupons
};

enum class RateType : std::uint8_t { Fixed = 0, Floating = 1 };

enum class LegKind : std::uint8_t { Fixed, Floating, OptionEmbedded };

// Amounts by payment date, for explicit disbursements and redemptions.
using DatedAmounts = std::map<time::Date, double>;

template <ad::Scalar T>
class MakeLeg {
 public:
  JV_BUILDER_INPUT(MakeLeg, leg_index, std::uint64_t)
  JV_BUILDER_INPUT(MakeLeg, notional, double)
  JV_BUILDER_INPUT(MakeLeg, spread, double)
  JV_BUILDER_INPUT(MakeLeg, floorlet_strike, double)
  JV_BUILDER_INPUT(MakeLeg, caplet_strike, double)
  JV_BUILDER_INPUT(MakeLeg, calendar, time::Calendar)
  JV_BUILDER_INPUT(MakeLeg, rate, rates::InterestRate<T>)
  JV_BUILDER_INPUT(MakeLeg, tenor, time::Period)
  JV_BUILDER_INPUT(MakeLeg, discount_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeLeg, forward_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeLeg, redemptions, DatedAmounts)
  JV_BUILDER_INPUT(MakeLeg, disbursements, DatedAmounts)
  JV_BUILDER_INPUT(MakeLeg, start_date, time::Date)
  JV_BUILDER_INPUT(MakeLeg, end_date, time::Date)
  JV_BUILDER_INPUT(MakeLeg, first_coupon_date, time::Date)
  JV_BUILDER_INPUT(MakeLeg, payment_frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeLeg, side, core::Side)
  JV_BUILDER_INPUT(MakeLeg, end_of_month, bool)
  JV_BUILDER_INPUT(MakeLeg, rate_type, RateType)
  JV_BUILDER_INPUT(MakeLeg, payment_structure, PaymentStructure)
  JV_BUILDER_INPUT(MakeLeg, asset_class, core::AssetClass)
  JV_BUILDER_INPUT(MakeLeg, business_day_convention, time::BusinessDayConvention)
  JV_BUILDER_INPUT(MakeLeg, date_generation_rule, time::DateGenerationRule)
  JV_BUILDER_INPUT(MakeLeg, currency, currencies::Currency)

  // The coupon kind the inputs ask for.
  [[nodiscard]] utils::Result<LegKind> check_leg_type() const;
  // The leg, or the first error in the fixed order of checks.
  [[nodiscard]] utils::Result<Leg<T>> build() &&;

  // At least as many cashflows as `build` gives, from the inputs and the
  // schedule's `most_dates` without building: per period a coupon and, but
  // for a bullet, a redemption; the disbursement and a bullet's redemption.
  // Zero gives its two, Other its dated amounts. Fails as `build` does on
  // the schedule's inputs: absent, a frequency without a tenor, a first
  // coupon date not after the start.
  [[nodiscard]] utils::Result<std::uint64_t> most_cashflows() const;

 private:
  // The schedule `build` asks for under `structure`; the Zero structure
  // passes no month-end rule or first coupon date.
  [[nodiscard]] utils::Result<time::MakeSchedule> schedule_request(PaymentStructure structure) const;
  [[nodiscard]] utils::Result<Leg<T>> build_scheduled(std::uint64_t leg_index, PaymentStructure structure);
  [[nodiscard]] utils::Result<Leg<T>> build_zero(std::uint64_t leg_index);
  [[nodiscard]] utils::Result<Leg<T>> build_other(std::uint64_t leg_index);
  [[nodiscard]] utils::Result<time::Date> end_of_schedule(time::Date start) const;
  [[nodiscard]] Leg<T> assemble(std::uint64_t leg_index, std::vector<CashflowType<T>> cashflows, LegKind kind,
                                bool notional_only, time::Date first_date, time::Date last_date);

  std::optional<std::uint64_t> leg_index_;
  std::optional<double> notional_;
  std::optional<double> spread_;
  std::optional<double> floorlet_strike_;
  std::optional<double> caplet_strike_;
  std::optional<time::Calendar> calendar_;
  std::optional<rates::InterestRate<T>> rate_;
  std::optional<time::Period> tenor_;
  std::optional<indices::MarketIndex> discount_index_;
  std::optional<indices::MarketIndex> forward_index_;
  std::optional<DatedAmounts> redemptions_;
  std::optional<DatedAmounts> disbursements_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> end_date_;
  std::optional<time::Date> first_coupon_date_;
  std::optional<time::Frequency> payment_frequency_;
  std::optional<core::Side> side_;
  std::optional<bool> end_of_month_;
  std::optional<RateType> rate_type_;
  std::optional<PaymentStructure> payment_structure_;
  std::optional<core::AssetClass> asset_class_;
  std::optional<time::BusinessDayConvention> business_day_convention_;
  std::optional<time::DateGenerationRule> date_generation_rule_;
  std::optional<currencies::Currency> currency_;
};

#define JV_INSTANCES(S) extern template class MakeLeg<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

// Outstanding notionals by structure: Bullet count copies of N,
// EqualRedemptions N less running sums of N/count, Zero the single N,
// EqualPayments and Other none.
[[nodiscard]] std::vector<double> notionals_vector(std::size_t count, PaymentStructure structure, double notional);

// The redemptions of a level-payment schedule; empty below two dates.
template <ad::Scalar T>
[[nodiscard]] std::vector<double> calculate_equal_payment_redemptions(const std::vector<time::Date>& dates,
                                                                      const rates::InterestRate<T>& rate,
                                                                      double notional);

// A redemption (or disbursement) of amounts[k] on dates[k], up to the shorter list.
template <ad::Scalar T>
void add_cashflows_to_vec(std::vector<CashflowType<T>>& cashflows, const std::vector<time::Date>& dates,
                          const std::vector<double>& amounts, bool is_disbursement);

template <ad::Scalar T>
[[nodiscard]] utils::Result<void> build_fixed_rate_coupons_from_notionals(std::vector<CashflowType<T>>& cashflows,
                                                                          const std::vector<time::Date>& dates,
                                                                          const std::vector<double>& notionals,
                                                                          const rates::InterestRate<T>& rate);
template <ad::Scalar T>
[[nodiscard]] utils::Result<void> build_floating_rate_coupons_from_notionals(
    std::vector<CashflowType<T>>& cashflows, const std::vector<time::Date>& dates,
    const std::vector<double>& notionals, const T& spread, const indices::MarketIndex& forward_index);
// The strikes bound the index fixing: each coupon pays min(max(fixing, floor), cap) + spread.
template <ad::Scalar T>
[[nodiscard]] utils::Result<void> build_embedded_option_coupons_from_notionals(
    std::vector<CashflowType<T>>& cashflows, const std::vector<time::Date>& dates,
    const std::vector<double>& notionals, const T& spread, std::optional<double> floorlet_strike,
    std::optional<double> caplet_strike, const indices::MarketIndex& forward_index);

}  // namespace jorvane::instruments
