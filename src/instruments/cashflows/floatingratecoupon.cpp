/*
 * Computes the amount and the daily compounded rate of floating coupons, and owns the memory
 * behind a coupon's two lazily made parts. A valuation works out a rate, stores it through
 * set_fixing and reads the amount back; the amount fails until a fixing is there. For overnight
 * coupons build_periods turns the accrual dates into daily observation periods, fixed_part
 * compounds those with known fixings, and overnight_rate carries on from there with discount
 * factors. The period list sits in a counted memo shared by a coupon and its copies, while each
 * coupon owns its fixing cell alone. Both are published through atomics, so const calls on one
 * coupon may run on several threads.
 */
#include "instruments/cashflows/floatingratecoupon.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include <fmt/format.h>

#include "ad/scalar.hpp"
#include "indices/rateindex.hpp"
#include "time/calendar.hpp"

namespace jorvane::instruments {

using time::Calendar;
using time::Date;
using utils::JVError;

namespace {

time::DayCounter index_day_counter(const indices::MarketIndex& index) {
  auto details = index.rate_index_details();
  return details ? (*details)->rate_definition().day_counter : time::DayCounter::Actual360;
}

// A null date goes to abandon, not back to the caller as an error Result.
void check_not_null(Date date) {
  if (date.is_null()) utils::abandon("null date");
}

// The walks over the index calendar's days fail where it does not cover them.
utils::Result<Date> next_business_day(const Calendar& calendar, Date date) {
  // Starts a day later, so the result is strictly after `date` even when `date` is itself a
  // business day: Friday gives Monday across a plain weekend.
  Date next = date + 1;
  while (!JV_TRY(calendar.try_is_business_day(next))) next = next + 1;
  check_not_null(next);
  return next;
}

// Zero days returns `date` as it is, business day or not; otherwise the walk stops on a business
// day. Two days back from a Monday skips Sunday and Saturday, counts Friday, then Thursday.
utils::Result<Date> business_days_back(const Calendar& calendar, Date date, std::int32_t days) {
  std::int32_t counted = 0;
  while (counted < days) {
    date = date - 1;
    check_not_null(date);
    if (JV_TRY(calendar.try_is_business_day(date))) ++counted;
  }
  return date;
}

// Shared by overnight_rate and fixed_part, so a gap in the history reads the same from either.
JVError missing_fixing(const indices::MarketIndex& index, Date date) {
  return JVError::not_found(fmt::format("Missing {} overnight fixing for {}", index, date));
}

// The periods' index k into the observation dates: the last `lockout`
// periods reuse the observation of the last period before them.
std::size_t observed_period(std::size_t i, std::size_t count, std::uint64_t lockout) {
  // With 5 periods and a lockout of 2, periods 3 and 4 both read period 2. The subtraction is
  // unsigned and needs lockout < count, which build_periods has checked for every list it returns.
  if (lockout > 0 && i >= count - lockout) return count - lockout - 1;
  return i;
}

// The periods with the lockout checked against their number.
utils::Result<std::vector<OvernightPeriod>> build_periods(const Calendar& calendar, time::DayCounter day_counter,
                                                          Date start, Date end,
                                                          const OvernightConventions& conventions) {
  std::vector<OvernightPeriod> periods;
  check_not_null(start);
  // The test keeps a reversed range from turning a negative day count into a huge size.
  if (start < end) periods.reserve(static_cast<std::size_t>(end - start) + 1);  // at most one a day
  const auto observed = [&](Date date) -> utils::Result<Date> {
    if (conventions.lookback > 0) return business_days_back(calendar, date, conventions.lookback);
    return date;
  };
  // A start on a holiday takes the fixing of the business day before it, so the first period may
  // begin before the accrual does; its unshifted weight is clipped back to the start below.
  Date f = JV_TRY(calendar.try_adjust(start, time::BusinessDayConvention::Preceding));
  // Each period's shifted start is the previous period's shifted end.
  Date fs = f < end ? JV_TRY(observed(f)) : f;
  // Runs from business day to business day. For a Saturday start and a Wednesday end the periods
  // are Friday to Monday, weighted for the two days from Saturday, then Monday to Tuesday and
  // Tuesday to Wednesday. An end on a holiday leaves the last period reaching past it, with its
  // weight cut at the end.
  while (f < end) {
    const Date n = JV_TRY(next_business_day(calendar, f));
    const Date ns = JV_TRY(observed(n));
    // Shifted weights cover whole observation periods and are not clipped, so their sum can differ
    // from the accrual's year fraction; overnight_rate then divides by that sum instead.
    const double weight = conventions.observation_shift
                              ? day_counter.year_fraction(fs, ns)
                              : day_counter.year_fraction(std::max(f, start), std::min(n, end));
    periods.push_back({fs, ns, weight});
    f = n;
    fs = ns;
  }
  // At least one period must stay outside the lockout for observed_period to point at. A coupon
  // without any period is refused here as well.
  if (periods.empty() || conventions.lockout >= periods.size()) {
    return std::unexpected(JVError::invalid_value("Overnight lockout must be shorter than the coupon"));
  }
  return periods;
}

}  // namespace

utils::Result<Date> term_fixing_date(const indices::MarketIndex& index, Date accrual_start) {
  const auto details = index.rate_index_details();
  if (!details) return accrual_start;
  // The lag is negated to walk backwards from the accrual start.
  return (*details)->calendar().try_advance(accrual_start, -(*details)->fixing_lag(), time::TimeUnit::Days,
                                            time::BusinessDayConvention::Unadjusted, false);
}

namespace detail {

// The periods of the conventions last asked for; a coupon and its copies
// may be valued on several threads at once.
struct OvernightPeriodsMemo {
  // Starts at one for the coupon that makes the memo; held_memo adds one for each copy and
  // release_memo deletes at the last.
  std::atomic<std::size_t> holders = 1;
  // Guards the conventions and the periods together, since the list is valid only for the
  // conventions stored beside it. The holder count is atomic and stays outside.
  std::mutex mutex;
  OvernightConventions conventions;
  // Shared, so a caller still reading this list keeps it alive when another replaces it with one
  // for different conventions.
  std::shared_ptr<const std::vector<OvernightPeriod>> periods;
};

// A set fixing: the first is published whole, later ones are written under the lock.
template <ad::Scalar T>
struct FixingCell {
  explicit FixingCell(T value) : value(std::move(value)) {}
  std::shared_mutex lock;
  T value;
};

}  // namespace detail

namespace {

// The count may be raised relaxed because the coupon being copied holds the memo throughout.
detail::OvernightPeriodsMemo* held_memo(detail::OvernightPeriodsMemo* memo) {
  if (memo != nullptr) memo->holders.fetch_add(1, std::memory_order_relaxed);
  return memo;
}

// Release and acquire make the other holders' last uses happen before the delete by the final one.
void release_memo(detail::OvernightPeriodsMemo* memo) {
  if (memo != nullptr && memo->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete memo;
}

// A fresh cell holding `other`'s fixing, if it has one.
template <ad::Scalar T>
detail::FixingCell<T>* copied_fixing(const std::atomic<detail::FixingCell<T>*>& other) {
  // Acquire pairs with the publishing exchange in set_fixing, so the cell is seen fully built.
  detail::FixingCell<T>* cell = other.load(std::memory_order_acquire);
  if (cell == nullptr) return nullptr;
  // Another thread may be overwriting the value through set_fixing while it is copied.
  std::shared_lock guard(cell->lock);
  return new detail::FixingCell<T>(cell->value);
}

}  // namespace

// The day counter is read from the member, as the parameter has been moved from by then. This
// relies on market_index_ being declared before day_counter_.
template <ad::Scalar T>
FloatingRateCoupon<T>::FloatingRateCoupon(indices::MarketIndex market_index, Date start_accrual_date,
                                          Date end_accrual_date, Date payment_date, double notional, T spread)
    : market_index_(std::move(market_index)),
      notional_(notional),
      spread_(std::move(spread)),
      start_accrual_date_(start_accrual_date),
      end_accrual_date_(end_accrual_date),
      payment_date_(payment_date),
      day_counter_(index_day_counter(market_index_)) {}

// Asking the source for its memo makes one if it has none, so that source and copy share whichever
// list is built first. Copying may therefore change the const source, but only through its atomic
// pointer.
template <ad::Scalar T>
FloatingRateCoupon<T>::FloatingRateCoupon(const FloatingRateCoupon& other)
    : overnight_conventions_(other.overnight_conventions_),
      market_index_(other.market_index_),
      notional_(other.notional_),
      spread_(other.spread_),
      fixing_(copied_fixing(other.fixing_)),
      memo_(held_memo(&other.memo())),
      start_accrual_date_(other.start_accrual_date_),
      end_accrual_date_(other.end_accrual_date_),
      payment_date_(other.payment_date_),
      day_counter_(other.day_counter_),
      has_overnight_conventions_(other.has_overnight_conventions_) {}

// The cell belongs to this coupon alone and is deleted; the memo may have other holders and is
// only released.
template <ad::Scalar T>
FloatingRateCoupon<T>::~FloatingRateCoupon() {
  delete fixing_.load(std::memory_order_relaxed);
  release_memo(memo_.load(std::memory_order_relaxed));
}

// Whoever first needs the memo makes it; of two at once, one keeps theirs.
template <ad::Scalar T>
detail::OvernightPeriodsMemo& FloatingRateCoupon<T>::memo() const {
  detail::OvernightPeriodsMemo* memo = memo_.load(std::memory_order_acquire);
  if (memo != nullptr) return *memo;
  auto* made = new detail::OvernightPeriodsMemo;
  // A failed exchange loads the winner's pointer into `memo`, which is what the last line returns.
  if (memo_.compare_exchange_strong(memo, made, std::memory_order_acq_rel, std::memory_order_acquire)) return *made;
  delete made;
  return *memo;
}

// The copy is completed before anything here is touched, so a copy that throws leaves this coupon
// as it was; the move assignment then takes it over.
template <ad::Scalar T>
FloatingRateCoupon<T>& FloatingRateCoupon<T>::operator=(const FloatingRateCoupon& other) {
  if (this != &other) *this = FloatingRateCoupon(other);
  return *this;
}

// A coupon moved from is ours alone: no lock, and it keeps neither fixing nor memo.
template <ad::Scalar T>
FloatingRateCoupon<T>::FloatingRateCoupon(FloatingRateCoupon&& other) noexcept
    : overnight_conventions_(other.overnight_conventions_),
      market_index_(std::move(other.market_index_)),
      notional_(other.notional_),
      spread_(std::move(other.spread_)),
      fixing_(other.fixing_.exchange(nullptr, std::memory_order_relaxed)),
      memo_(other.memo_.exchange(nullptr, std::memory_order_relaxed)),
      start_accrual_date_(other.start_accrual_date_),
      end_accrual_date_(other.end_accrual_date_),
      payment_date_(other.payment_date_),
      day_counter_(other.day_counter_),
      has_overnight_conventions_(other.has_overnight_conventions_) {}

template <ad::Scalar T>
FloatingRateCoupon<T>& FloatingRateCoupon<T>::operator=(FloatingRateCoupon&& other) noexcept {
  if (this == &other) return *this;
  overnight_conventions_ = other.overnight_conventions_;
  market_index_ = std::move(other.market_index_);
  notional_ = other.notional_;
  spread_ = std::move(other.spread_);
  start_accrual_date_ = other.start_accrual_date_;
  end_accrual_date_ = other.end_accrual_date_;
  payment_date_ = other.payment_date_;
  day_counter_ = other.day_counter_;
  has_overnight_conventions_ = other.has_overnight_conventions_;
  // The inner exchange empties the source, the outer one installs its cell and hands back the old
  // cell for deletion. Dropping either would leave two owners or none.
  delete fixing_.exchange(other.fixing_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
  // The source's hold on the memo passes over without a change of count; only the old memo loses a
  // holder.
  release_memo(memo_.exchange(other.memo_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed));
  return *this;
}

// The conventions are copied directly, having been checked when the plain coupon took them. The
// memo is not carried over, so the new coupon builds its periods again on first need.
template <ad::Scalar T>
FloatingRateCoupon<T> FloatingRateCoupon<T>::from(FloatingRateCoupon<double>&& plain)
  requires std::same_as<T, ad::Dual>
{
  FloatingRateCoupon<ad::Dual> out(plain.market_index(), plain.start_accrual_date(), plain.end_accrual_date(),
                                   plain.payment_date(), plain.notional(), ad::Dual(plain.spread()));
  out.overnight_conventions_ = plain.overnight_conventions_;
  out.has_overnight_conventions_ = plain.has_overnight_conventions_;
  // A coupon moved from is ours alone: no lock.
  if (const detail::FixingCell<double>* cell = plain.fixing_.load(std::memory_order_relaxed)) {
    out.fixing_.store(new detail::FixingCell<ad::Dual>(ad::Dual(cell->value)), std::memory_order_relaxed);
  }
  return out;
}

// Returns a copy taken under the shared lock, since a reference could be written over by a later
// set_fixing.
template <ad::Scalar T>
std::optional<T> FloatingRateCoupon<T>::fixing() const {
  detail::FixingCell<T>* cell = fixing_.load(std::memory_order_acquire);
  if (cell == nullptr) return std::nullopt;
  std::shared_lock guard(cell->lock);
  return cell->value;
}

template <ad::Scalar T>
void FloatingRateCoupon<T>::set_fixing(T value) const {
  detail::FixingCell<T>* cell = fixing_.load(std::memory_order_acquire);
  if (cell == nullptr) {
    auto* made = new detail::FixingCell<T>(std::move(value));
    // On failure `cell` receives the pointer that won, and the write below goes to that cell under
    // its lock.
    if (fixing_.compare_exchange_strong(cell, made, std::memory_order_acq_rel, std::memory_order_acquire)) return;
    value = std::move(made->value);  // another setter published first: write over theirs
    delete made;
  }
  std::unique_lock guard(cell->lock);
  cell->value = std::move(value);
}

template <ad::Scalar T>
utils::Result<T> FloatingRateCoupon<T>::set_fixing_and_amount(T value) const {
  // Worked out before the move below gives `value` away.
  T amount = amount_at(value);
  set_fixing(std::move(value));
  return amount;
}

// Everything is checked before the first assignment, so a refused call leaves the coupon
// unchanged. The lockout is not checked here because its limit is the number of periods, known
// only once they are built. The memo needs no reset: periods compares conventions on each lookup.
template <ad::Scalar T>
utils::Result<void> FloatingRateCoupon<T>::set_overnight_conventions(const OvernightConventions& conventions) {
  const auto invalid = [] {
    return std::unexpected(JVError::invalid_value("Invalid overnight coupon conventions or index"));
  };
  if (conventions.lookback < 0) return invalid();
  const indices::RateIndexDetails* details = JV_TRY(market_index_.rate_index_details());
  if (!details->is_in_arrears()) return invalid();
  overnight_conventions_ = conventions;
  has_overnight_conventions_ = true;
  return {};
}

template <ad::Scalar T>
utils::Result<T> FloatingRateCoupon<T>::accrued_amount(Date from, Date to) const {
  const std::optional<T> fixing = this->fixing();
  if (!fixing) return std::unexpected(JVError::invalid_value("Fixing not set"));
  return accrued_amount(*fixing, from, to);
}

// With a notional of 1,000,000, a year fraction of 0.25, a fixing of 3% and a spread of 0.5%, the
// amount is 250,000 × 0.035 = 8,750.
template <ad::Scalar T>
T FloatingRateCoupon<T>::accrued_amount(const T& fixing, Date from, Date to) const {
  const double y = day_counter_.year_fraction(from, to);
  if constexpr (std::is_same_v<T, double>) {
    return y * notional_ * (fixing + spread_);
  } else {
    // The accrual is a constant: no tape input of its own.
    return ad::Dual((fixing + spread_) * (y * notional_));
  }
}

template <ad::Scalar T>
utils::Result<typename FloatingRateCoupon<T>::Periods> FloatingRateCoupon<T>::periods(
    const Calendar& calendar, const OvernightConventions& conventions) const {
  detail::OvernightPeriodsMemo& memo = this->memo();
  {
    // Only the latest conventions are kept, so callers alternating between two sets rebuild the
    // list each time.
    const std::lock_guard guard(memo.mutex);
    if (memo.periods && memo.conventions == conventions) return memo.periods;
  }
  // Built outside the lock; a refusal is not kept. Kept at their size: the
  // build reserves a period for every calendar day.
  std::vector<OvernightPeriod> list =
      JV_TRY(build_periods(calendar, day_counter_, start_accrual_date_, end_accrual_date_, conventions));
  list.shrink_to_fit();
  Periods built = std::make_shared<const std::vector<OvernightPeriod>>(std::move(list));
  // Two threads may have built at once; the later one to get here replaces the other's list. Each
  // returns its own `built`, which matches the conventions it asked for whatever the memo holds by
  // then.
  const std::lock_guard guard(memo.mutex);
  memo.conventions = conventions;
  memo.periods = built;
  return built;
}

template <ad::Scalar T>
utils::Result<std::vector<OvernightPeriod>> FloatingRateCoupon<T>::overnight_periods(
    const OvernightConventions& conventions) const {
  const indices::RateIndexDetails* details = JV_TRY(market_index_.rate_index_details());
  // Copies the list, so the caller's vector is independent of the shared one.
  return *JV_TRY(periods(details->calendar(), conventions));
}

template <ad::Scalar T>
utils::Result<std::vector<Date>> FloatingRateCoupon<T>::overnight_fixing_dates(Date date) const {
  if (!has_overnight_conventions_) return std::unexpected(JVError::invalid_value("Not an overnight coupon"));
  return overnight_fixing_dates(date, overnight_conventions_);
}

template <ad::Scalar T>
utils::Result<std::vector<Date>> FloatingRateCoupon<T>::overnight_fixing_dates(
    Date date, const OvernightConventions& conventions) const {
  const indices::RateIndexDetails* details = JV_TRY(market_index_.rate_index_details());
  const Calendar calendar = details->calendar();
  if (date < start_accrual_date_ && conventions.lookback == 0) {
    // Without lookback the first observation is the accrual start moved back
    // to a business day, which a holiday start puts before the start itself.
    check_not_null(start_accrual_date_);
    const Date first = JV_TRY(calendar.try_adjust(start_accrual_date_, time::BusinessDayConvention::Preceding));
    // The first observation is the earliest, so none can be on or before `date` and no periods are
    // built. The lockout is not checked on this path.
    if (first > date) return std::vector<Date>{};
  }
  const Periods kept = JV_TRY(this->periods(calendar, conventions));
  const std::vector<OvernightPeriod>& periods = *kept;
  std::vector<Date> dates;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const Date b = periods[observed_period(i, periods.size(), conventions.lockout)].observation_start;
    // Observation dates never decrease, so comparing with the last one kept is enough to drop the
    // repeats a lockout makes: 5 periods with a lockout of 2 give 3 dates.
    if (b > date || (!dates.empty() && dates.back() == b)) continue;
    dates.push_back(b);
  }
  return dates;
}

template <ad::Scalar T>
utils::Result<T> FloatingRateCoupon<T>::overnight_rate(Date reference_date, DiscountFactorFn discount_factor,
                                                       FixingFn fixing_of) const {
  if (!has_overnight_conventions_) return std::unexpected(JVError::invalid_value("Not an overnight coupon"));
  return overnight_rate(reference_date, discount_factor, fixing_of, overnight_conventions_);
}

template <ad::Scalar T>
utils::Result<T> FloatingRateCoupon<T>::overnight_rate(Date reference_date, DiscountFactorFn discount_factor,
                                                       FixingFn fixing_of,
                                                       const OvernightConventions& conventions) const {
  const indices::RateIndexDetails* details = JV_TRY(market_index_.rate_index_details());
  const Calendar calendar = details->calendar();
  const double accrual = day_counter_.year_fraction(start_accrual_date_, end_accrual_date_);
  // Written as a negation so that a NaN year fraction is refused too. The lookback is tested again
  // because conventions passed in directly have not been through set_overnight_conventions.
  if (!(accrual > 0.0) || conventions.lookback < 0) {
    return std::unexpected(JVError::invalid_value("Invalid overnight accrual period or lookback"));
  }

  // Daily forwards projected from one curve telescope to the ratio of the
  // two accrual-end discount factors.
  const bool short_cut = start_accrual_date_ >= reference_date &&
                         (start_accrual_date_ != reference_date || !fixing_of(start_accrual_date_)) &&
                         conventions.lookback == 0 && conventions.lockout == 0 &&
                         conventions.averaging == OvernightAveraging::Compound && !conventions.include_spread &&
                         JV_TRY(calendar.try_is_business_day(start_accrual_date_)) &&
                         JV_TRY(calendar.try_is_business_day(end_accrual_date_));
  // Discount factors of 0.99 and 0.98 over 0.25 years give (0.99 / 0.98 - 1) / 0.25, about 4.08%.
  // A published fixing on the reference date rules this out, as it must replace the projection for
  // that day. Both ends must be business days, or the first or last weight would be clipped and no
  // longer match its forward.
  if (short_cut) {
    const T df_start = JV_TRY(discount_factor(start_accrual_date_));
    const T df_end = JV_TRY(discount_factor(end_accrual_date_));
    return T((df_start / df_end - 1.0) / accrual);
  }

  // The calendar in hand serves the periods too: the index makes a new one on every request.
  const Periods kept = JV_TRY(this->periods(calendar, conventions));
  const std::vector<OvernightPeriod>& periods = *kept;
  const std::size_t count = periods.size();
  double denominator = accrual;
  if (conventions.observation_shift) {
    // Negative zero is the exact identity of floating-point addition, so the sum starts from the
    // first weight unaltered.
    denominator = -0.0;
    for (const OvernightPeriod& p : periods) denominator += p.weight;
  }

  // Past the fixings the periods are projected to the end; when each one's
  // weight is its own year fraction they telescope as in the short cut.
  const bool tail_telescopes = conventions.lookback == 0 && conventions.lockout == 0 &&
                               conventions.averaging == OvernightAveraging::Compound && !conventions.include_spread &&
                               JV_TRY(calendar.try_is_business_day(end_accrual_date_));
  // The fixed days first, in plain numbers: they are constants, which the
  // tape need not hold a statement of each for. With the spread compounded
  // every day is formed below.
  OvernightFixedPart fixed;
  // fixed_part leaves the spread out of its factors. With the spread compounded, `fixed` stays at
  // product 1, sum 0 and no periods, and the loop starts from the first day.
  if (!conventions.include_spread) fixed = JV_TRY(fixed_part(periods, reference_date, fixing_of, conventions));
  // Fixings, weights and year fractions are constants: no tape inputs of their own.
  T sum = ad::constant_of<T>(fixed.sum);
  T product = ad::constant_of<T>(fixed.product);
  for (std::size_t i = fixed.periods; i < count; ++i) {
    // Under a lockout only the observation is borrowed from the earlier period; the weight stays
    // that of period i.
    const OvernightPeriod& observed = periods[observed_period(i, count, conventions.lockout)];
    const Date b = observed.observation_start;
    const Date e = observed.observation_end;
    const T w = ad::constant_of<T>(periods[i].weight);
    // Every branch below sets r; a default Dual is a constant that takes no tape slot.
    T r{};
    std::optional<double> fixing;
    // A date after the reference date is never looked up, so it is projected even if `fixing_of`
    // would have a value for it.
    if (b <= reference_date) fixing = fixing_of(b);
    if (fixing) {
      r = ad::constant_of<T>(*fixing);
    } else if (b < reference_date) {
      // Only the reference date itself may lack a fixing and be projected; a gap before it is an
      // error, not something to fill from the curve.
      return std::unexpected(missing_fixing(market_index_, b));
    } else if (tail_telescopes && b >= start_accrual_date_) {
      // One ratio replaces all the remaining factors. `sum` is left without them, which is
      // harmless because this branch needs compound averaging and only the simple average reads
      // `sum`. A first period observed before a holiday start fails the date test, since its
      // clipped weight does not match its forward; it takes the branch below and the next period
      // telescopes.
      const T df_b = JV_TRY(discount_factor(b));
      const T df_end = JV_TRY(discount_factor(periods.back().observation_end));
      product = T(product * (df_b / df_end));
      break;
    } else {
      const T df_b = JV_TRY(discount_factor(b));
      const T df_e = JV_TRY(discount_factor(e));
      // The forward is annualised over its own observation dates, not by the weight, which may be
      // clipped, unshifted or, under a lockout, belong to another period.
      const T tau = ad::constant_of<T>(day_counter_.year_fraction(b, e));
      r = T((df_b / df_e - 1.0) / tau);
    }
    sum = T(sum + w * r);
    if (conventions.include_spread) {
      product = T(product * (1.0 + w * (r + spread_)));
    } else {
      product = T(product * (1.0 + w * r));
    }
  }

  const T d = ad::constant_of<T>(denominator);
  // Returns before the spread is considered, so include_spread has no effect on a simple average.
  if (conventions.averaging == OvernightAveraging::Simple) return T(sum / d);
  // The spread comes off again because accrued_amount adds it to the fixing. Two weights of 0.5 at
  // 4% with a spread of 1% compound to 1.025² = 1.050625, so the rate is 5.0625% - 1% = 4.0625%.
  if (conventions.include_spread) return T((product - 1.0) / d - spread_);
  return T((product - 1.0) / d);
}

template <ad::Scalar T>
std::optional<OvernightConventions> FloatingRateCoupon<T>::compounding(Date evaluation_date) const {
  if (has_overnight_conventions_) return overnight_conventions_;
  if (!has_started(evaluation_date)) return std::nullopt;
  // An index without rate details counts as a term index here, not as an error.
  const auto details = market_index_.rate_index_details();
  if (details && (*details)->is_in_arrears()) return OvernightConventions{};
  return std::nullopt;
}

template <ad::Scalar T>
utils::Result<Date> FloatingRateCoupon<T>::term_fixing_date() const {
  // Qualified because the member's own name would otherwise hide the free function.
  return instruments::term_fixing_date(market_index_, start_accrual_date_);
}

// Uses the same memo as overnight_rate, so asking for both under equal conventions builds the
// periods once.
template <ad::Scalar T>
utils::Result<OvernightFixedPart> FloatingRateCoupon<T>::fixed_overnight_part(
    Date reference_date, FixingFn fixing_of, const OvernightConventions& conventions) const {
  const indices::RateIndexDetails* details = JV_TRY(market_index_.rate_index_details());
  const Periods kept = JV_TRY(this->periods(details->calendar(), conventions));
  return fixed_part(*kept, reference_date, fixing_of, conventions);
}

template <ad::Scalar T>
utils::Result<OvernightFixedPart> FloatingRateCoupon<T>::fixed_part(const std::vector<OvernightPeriod>& periods,
                                                                    Date reference_date, FixingFn fixing_of,
                                                                    const OvernightConventions& conventions) const {
  OvernightFixedPart fixed;
  const std::size_t count = periods.size();
  // The counter is also the result: on leaving the loop it is the index of the first period
  // without a fixing, where overnight_rate resumes.
  for (; fixed.periods < count; ++fixed.periods) {
    const Date b = periods[observed_period(fixed.periods, count, conventions.lockout)].observation_start;
    const std::optional<double> fixing = b <= reference_date ? fixing_of(b) : std::nullopt;
    if (!fixing) {
      // The reference date's own fixing may not be published yet; an earlier one must be.
      if (b < reference_date) {
        return std::unexpected(missing_fixing(market_index_, b));
      }
      break;
    }
    const double w = periods[fixed.periods].weight;
    // Two periods weighted 0.25 with fixings of 4% and 8% give a sum of 0.03 and a product of 1.01
    // × 1.02 = 1.0302.
    fixed.sum = fixed.sum + w * *fixing;
    fixed.product = fixed.product * (1.0 + w * *fixing);
  }
  return fixed;
}

// The member definitions are visible only here, so a scalar type has to be in JV_SCALAR_INSTANCES
// for its coupons to link.
#define JV_INSTANCES(S) template class FloatingRateCoupon<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
