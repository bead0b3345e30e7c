// Floating-rate coupons: an index fixing plus a spread on a notional. The
// coupon never looks up market data: a valuation stores the rate it worked
// out with `set_fixing` and then asks for the amount. Overnight coupons also
// compute their own compounded rate from caller-supplied fixings and
// discount factors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ad/scalar.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::time {
class Calendar;
}  // namespace jorvane::time

namespace jorvane::instruments {

enum class OvernightAveraging : std::uint8_t {
  Compound = 0,
  Simple = 1,
};

struct OvernightConventions {
  // Periods at the end of the accrual that reuse the last fixing before them.
  std::uint64_t lockout = 0;
  // Business days of the index calendar by which observation dates move back.
  std::int32_t lookback = 0;
  OvernightAveraging averaging = OvernightAveraging::Compound;
  // Weights from the shifted observation periods instead of the accrual periods.
  bool observation_shift = false;
  // Compounds the spread with each daily rate.
  bool include_spread = false;

  friend bool operator==(const OvernightConventions&, const OvernightConventions&) = default;
};

struct OvernightPeriod {
  time::Date observation_start;  // the date whose fixing the period uses
  time::Date observation_end;    // projections run from the start to this date
  double weight;                 // year fraction in the compounding

  friend bool operator==(const OvernightPeriod&, const OvernightPeriod&) = default;
};

// The leading periods of an overnight coupon whose fixings history holds:
// the compound factor prod (1 + w r) and the sum of w r over them, and how
// many they are.
struct OvernightFixedPart {
  double product = 1.0;
  double sum = 0.0;
  std::size_t periods = 0;
};

// The date a term coupon on `index` accruing from `accrual_start` fixes on:
// the start moved back by the index's fixing lag in business days of its
// fixing calendar; the start itself for an index without conventions. Fails
// where that walk meets a day the calendar does not cover (past 2199 or
// before 1901 for the calendars whose holidays follow Easter).
[[nodiscard]] utils::Result<time::Date> term_fixing_date(const indices::MarketIndex& index, time::Date accrual_start);

namespace detail {
struct OvernightPeriodsMemo;
template <ad::Scalar T>
struct FixingCell;
}  // namespace detail

template <ad::Scalar T>
class FloatingRateCoupon {
 public:
  using DiscountFactorFn = utils::FunctionRef<utils::Result<T>(time::Date)>;
  using FixingFn = utils::FunctionRef<std::optional<double>(time::Date)>;

  // The day counter comes from the index's rate definition, Actual360 for an index that is not a rate index.
  FloatingRateCoupon(indices::MarketIndex market_index, time::Date start_accrual_date, time::Date end_accrual_date,
                     time::Date payment_date, double notional, T spread);

  // Copies never share the fixing: a fresh coupon with the fixing read now.
  FloatingRateCoupon(const FloatingRateCoupon& other);
  FloatingRateCoupon& operator=(const FloatingRateCoupon& other);
  FloatingRateCoupon(FloatingRateCoupon&& other) noexcept;
  FloatingRateCoupon& operator=(FloatingRateCoupon&& other) noexcept;
  ~FloatingRateCoupon();

  // The plain coupon in Dual form: spread and fixing become fresh tape inputs while the tape records.
  [[nodiscard]] static FloatingRateCoupon from(FloatingRateCoupon<double>&& plain)
    requires std::same_as<T, ad::Dual>;

  [[nodiscard]] std::optional<T> fixing() const;
  // The only part of a coupon that changes after construction.
  void set_fixing(T value) const;
  // `set_fixing` and then `amount`, the amount taken from the value in hand
  // rather than read back: what a valuation of a coupon of its own does.
  [[nodiscard]] utils::Result<T> set_fixing_and_amount(T value) const;
  // The amount under `fixing`, nothing stored: a valuation that keeps its
  // fixings apart leaves a shared coupon as it was.
  [[nodiscard]] T amount_at(const T& fixing) const {
    return accrued_amount(fixing, start_accrual_date_, end_accrual_date_);
  }
  [[nodiscard]] utils::Result<void> set_overnight_conventions(const OvernightConventions& conventions);

  [[nodiscard]] utils::Result<T> amount() const { return accrued_amount(start_accrual_date_, end_accrual_date_); }
  // Not clipped to the accrual period.
  [[nodiscard]] utils::Result<T> accrued_amount(time::Date from, time::Date to) const;

  [[nodiscard]] utils::Result<std::vector<OvernightPeriod>> overnight_periods(
      const OvernightConventions& conventions) const;
  // The observation dates on or before `date` whose fixings `overnight_rate` reads.
  [[nodiscard]] utils::Result<std::vector<time::Date>> overnight_fixing_dates(time::Date date) const;
  // The compounded (or averaged) overnight rate; nothing is stored.
  [[nodiscard]] utils::Result<T> overnight_rate(time::Date reference_date, DiscountFactorFn discount_factor,
                                                FixingFn fixing_of) const;
  // The same under the given conventions rather than the coupon's own: a
  // running coupon on an overnight index that carries none still compounds
  // its daily fixings.
  [[nodiscard]] utils::Result<std::vector<time::Date>> overnight_fixing_dates(
      time::Date date, const OvernightConventions& conventions) const;
  [[nodiscard]] utils::Result<T> overnight_rate(time::Date reference_date, DiscountFactorFn discount_factor,
                                                FixingFn fixing_of, const OvernightConventions& conventions) const;

  // Started on `evaluation_date`: its rate then comes from history, in full
  // or, for a running overnight coupon, for the days already past.
  [[nodiscard]] bool has_started(time::Date evaluation_date) const { return start_accrual_date_ < evaluation_date; }
  // The conventions the coupon compounds under on `evaluation_date`: its
  // own when it carries them; none (all zero) for a running coupon on an
  // overnight index, whose rate is its compounded daily fixings and not one
  // fixing of its start; absent for a term coupon, or one not started that
  // keeps the period forward of its curve.
  [[nodiscard]] std::optional<OvernightConventions> compounding(time::Date evaluation_date) const;
  // `term_fixing_date` of the coupon's index and accrual start.
  [[nodiscard]] utils::Result<time::Date> term_fixing_date() const;
  // The leading periods whose fixings `fixing_of` holds on `reference_date`
  // (the reference date's own one optional): what `overnight_rate`
  // compounds before it projects. NotFound "Missing {} overnight fixing for
  // {}" for the first period observed before `reference_date` without one.
  [[nodiscard]] utils::Result<OvernightFixedPart> fixed_overnight_part(time::Date reference_date, FixingFn fixing_of,
                                                                      const OvernightConventions& conventions) const;

  [[nodiscard]] std::optional<OvernightConventions> overnight_conventions() const {
    if (!has_overnight_conventions_) return std::nullopt;
    return overnight_conventions_;
  }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] double notional() const { return notional_; }
  [[nodiscard]] const T& spread() const { return spread_; }
  [[nodiscard]] time::Date start_accrual_date() const { return start_accrual_date_; }
  [[nodiscard]] time::Date end_accrual_date() const { return end_accrual_date_; }
  [[nodiscard]] time::Date payment_date() const { return payment_date_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }

 private:
  template <ad::Scalar>
  friend class FloatingRateCoupon;  // `from` moves the fixing of a plain coupon

  using Periods = std::shared_ptr<const std::vector<OvernightPeriod>>;
  [[nodiscard]] T accrued_amount(const T& fixing, time::Date from, time::Date to) const;
  // The coupon's memo, made now when it has none.
  [[nodiscard]] detail::OvernightPeriodsMemo& memo() const;
  [[nodiscard]] utils::Result<Periods> periods(const time::Calendar& calendar,
                                               const OvernightConventions& conventions) const;
  [[nodiscard]] utils::Result<OvernightFixedPart> fixed_part(const std::vector<OvernightPeriod>& periods,
                                                            time::Date reference_date, FixingFn fixing_of,
                                                            const OvernightConventions& conventions) const;

  // Read only with the flag below, which sits in the room the dates leave.
  OvernightConventions overnight_conventions_;
  indices::MarketIndex market_index_;
  double notional_;
  T spread_;
  // Legs hold many coupons, most never given a fixing or asked for their
  // periods, so both live apart and are made on first need. A fixing goes
  // from absent to present once and never back: the cell, filled before it
  // is published, lets the read of an absent fixing skip any lock.
  mutable std::atomic<detail::FixingCell<T>*> fixing_ = nullptr;
  // The periods follow from the dates and the index alone, so a coupon and
  // its copies build them once: the memo, counted by its holders, is made
  // by the coupon's first copy or its first periods, and shared by copies.
  mutable std::atomic<detail::OvernightPeriodsMemo*> memo_ = nullptr;
  time::Date start_accrual_date_;
  time::Date end_accrual_date_;
  time::Date payment_date_;
  time::DayCounter day_counter_;
  bool has_overnight_conventions_ = false;
};

#define JV_INSTANCES(S) extern template class FloatingRateCoupon<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
