/*
 * Turns the builder's optional inputs into a finished Leg. The build method checks what every
 * structure needs, then takes one of three routes: a schedule with coupons, a schedule without
 * coupons, or explicit dated amounts. On the coupon route the balance outstanding in each period
 * is worked out first, and coupons and redemptions both follow from it, so the two must stay in
 * step. Each route ends in assemble, which moves inputs out of the builder, so a builder serves
 * for one leg. Failures come back as Result values, and the first one ends the build.
 */
#include "instruments/cashflows/makeleg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ad/scalar.hpp"
#include "time/schedule.hpp"
#include "utils/saturating.hpp"

namespace jorvane::instruments {

using time::Date;
using utils::check_set;
using utils::JVError;
using utils::required;

namespace {

std::unexpected<JVError> not_set(const char* label) { return std::unexpected(JVError::value_not_set(label)); }
using utils::invalid;

// Notional i covers the period from dates[i] to dates[i + 1], so 4 notionals take 5 dates. The
// coupon loops rely on this to read dates[i + 1] without a bounds check.
utils::Result<void> check_coupon_dates(const std::vector<Date>& dates, const std::vector<double>& notionals) {
  if (dates.size() != notionals.size() + 1) return invalid("Dates and notionals must have the same length");
  // Reached with one date and no notionals, which pass the check above but span no period.
  if (dates.size() < 2) return invalid("Dates must have at least two elements");
  return {};
}

// Balanced when both sums are finite and agree in size to 1e-6, or to 1e-12
// of the larger for notionals too large for an absolute tolerance.
bool balanced(double disbursed, double redeemed) {
  // Without this test one infinite sum would pass: the tolerance below would be infinite too, and
  // infinity <= infinity holds.
  if (!std::isfinite(disbursed) || !std::isfinite(redeemed)) return false;
  // The relative part takes over above 1e6: sums near 1e9 may differ by 1e-3.
  const double tolerance = std::max(1e-6, 1e-12 * std::max(std::abs(disbursed), std::abs(redeemed)));
  // Signs are dropped, so 100 paid out balances with either 100 or -100 repaid.
  return std::abs(std::abs(disbursed) - std::abs(redeemed)) <= tolerance;
}

// An empty map sums to zero, so two empty maps count as balanced.
double sum_of(const DatedAmounts& amounts) {
  double sum = 0.0;
  for (const auto& [date, amount] : amounts) sum += amount;
  return sum;
}

}  // namespace

// Entry k is the balance during period k, before the redemption at that period's end.
// EqualRedemptions of 100 over 4 periods gives 100, 75, 50, 25.
std::vector<double> notionals_vector(std::size_t count, PaymentStructure structure, double notional) {
  switch (structure) {
    case PaymentStructure::Bullet: return std::vector<double>(count, notional);
    case PaymentStructure::EqualRedemptions: {
      if (count > std::numeric_limits<std::uint32_t>::max()) {
        utils::abandon("notional schedule length should fit in u32");
      }
      std::vector<double> out;
      out.reserve(count);
      // A zero count makes this quotient infinite or NaN, but the loop then never uses it and the
      // result is empty.
      const double c = notional / static_cast<double>(count);
      double repaid = 0.0;
      for (std::size_t k = 0; k < count; ++k) {
        out.push_back(notional - repaid);
        repaid += c;
      }
      return out;
    }
    case PaymentStructure::Zero: return {notional};
    case PaymentStructure::EqualPayments:
    case PaymentStructure::Other: return {};
  }
  // Reached only by a value outside the enumerators.
  return {};
}

// Finds the level payment as the notional over the sum of the period discount factors, then splits
// each payment into interest on the balance and redemption. For 100 at 10% over two periods of one
// year, the factors 0.90909 and 0.82645 sum to 1.73554 and the payment is 57.619. The first
// interest is 10 and the redemption 47.619; the second interest is 5.238 on 52.381, and the
// redemption 52.381 clears the balance.
template <ad::Scalar T>
std::vector<double> calculate_equal_payment_redemptions(const std::vector<Date>& dates,
                                                        const rates::InterestRate<T>& rate, double notional) {
  if (dates.size() < 2) return {};
  // The redemptions are plain doubles, so they carry no derivative with respect to the rate even
  // when T is a dual number.
  const double r = ad::value(rate.rate());
  const time::DayCounter day_counter = rate.day_counter();
  const std::size_t n = dates.size() - 1;
  // The coupons accrue simple interest, so the factor they pay is 1 + r τ
  // whatever the rate's compounding; the annuity on those factors repays
  // exactly the notional.
  std::vector<double> tau(n);
  double annuity = 0.0;
  double discount = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    tau[i] = day_counter.year_fraction(dates[i], dates[i + 1]);
    // The running product discounts from the end of period i back to the first date. At a zero
    // rate each factor stays 1, the annuity equals n and the redemptions come out equal.
    discount /= 1.0 + r * tau[i];
    annuity += discount;
  }
  const double payment = notional / annuity;
  std::vector<double> redemptions;
  redemptions.reserve(n);
  double outstanding = notional;
  for (std::size_t i = 0; i < n; ++i) {
    const double interest = r * (tau[i] * outstanding);  // as the coupon computes it
    const double redemption = payment - interest;
    redemptions.push_back(redemption);
    // Must follow the interest step, which needs the balance from before this redemption.
    outstanding -= redemption;
  }
  return redemptions;
}

// Appends after whatever the vector already holds, so the order of calls is the order in the leg.
// Surplus dates or amounts are dropped without an error, and an empty list adds nothing.
template <ad::Scalar T>
void add_cashflows_to_vec(std::vector<CashflowType<T>>& cashflows, const std::vector<Date>& dates,
                          const std::vector<double>& amounts, bool is_disbursement) {
  const std::size_t count = std::min(dates.size(), amounts.size());
  for (std::size_t k = 0; k < count; ++k) {
    if (is_disbursement) {
      cashflows.emplace_back(Disbursement{amounts[k], dates[k]});
    } else {
      cashflows.emplace_back(Redemption{amounts[k], dates[k]});
    }
  }
}

// Coupon i accrues on notionals[i] and pays at the end of its own period, which is why dates[i +
// 1] is passed twice. If a coupon fails, the ones before it stay in the vector, so a caller should
// discard it on error.
template <ad::Scalar T>
utils::Result<void> build_fixed_rate_coupons_from_notionals(std::vector<CashflowType<T>>& cashflows,
                                                            const std::vector<Date>& dates,
                                                            const std::vector<double>& notionals,
                                                            const rates::InterestRate<T>& rate) {
  JV_CHECK(check_coupon_dates(dates, notionals));
  for (std::size_t i = 0; i < notionals.size(); ++i) {
    cashflows.push_back(JV_TRY(fixed_cashflow(rate, dates[i], dates[i + 1], dates[i + 1], notionals[i])));
  }
  return {};
}

// Follows the fixed version period by period, with one spread for all coupons. The two empty
// options are the floor and cap, absent on a plain floating coupon.
template <ad::Scalar T>
utils::Result<void> build_floating_rate_coupons_from_notionals(std::vector<CashflowType<T>>& cashflows,
                                                               const std::vector<Date>& dates,
                                                               const std::vector<double>& notionals, const T& spread,
                                                               const indices::MarketIndex& forward_index) {
  JV_CHECK(check_coupon_dates(dates, notionals));
  for (std::size_t i = 0; i < notionals.size(); ++i) {
    cashflows.push_back(JV_TRY(floating_cashflow<T>(forward_index, notionals[i], spread, std::nullopt, std::nullopt,
                                                    dates[i], dates[i + 1], dates[i + 1])));
  }
  return {};
}

// Takes strikes on the index fixing and hands the coupon strikes on fixing plus spread. One strike
// is enough; with neither, the plain floating function is the one to use.
template <ad::Scalar T>
utils::Result<void> build_embedded_option_coupons_from_notionals(
    std::vector<CashflowType<T>>& cashflows, const std::vector<Date>& dates, const std::vector<double>& notionals,
    const T& spread, std::optional<double> floorlet_strike, std::optional<double> caplet_strike,
    const indices::MarketIndex& forward_index) {
  JV_CHECK(check_coupon_dates(dates, notionals));
  if (!floorlet_strike && !caplet_strike) {
    return invalid("At least one of floorlet or caplet strike must be set for option-embedded coupons");
  }
  // The coupon bounds the all-in rate, so the strikes move by the spread.
  const double s = ad::value(spread);
  // With a floor strike of 1% and a spread of 0.5%, the coupon gets 1.5%: a fixing of 0.8% would
  // pay 1.3% and is lifted to 1.5%, the same as max(0.8%, 1%) + 0.5%. A strike that is absent
  // stays empty, leaving that side unbounded.
  std::optional<double> floor;
  std::optional<double> cap;
  if (floorlet_strike) floor = *floorlet_strike + s;
  if (caplet_strike) cap = *caplet_strike + s;
  for (std::size_t i = 0; i < notionals.size(); ++i) {
    cashflows.push_back(JV_TRY(floating_cashflow<T>(forward_index, notionals[i], spread, floor, cap, dates[i],
                                                    dates[i + 1], dates[i + 1])));
  }
  return {};
}

// The rate type picks fixed or floating, and a strike on a floating leg makes it option-embedded.
// Only the coupon route calls this, so the Zero and Other structures build without a rate type.
template <ad::Scalar T>
utils::Result<LegKind> MakeLeg<T>::check_leg_type() const {
  const RateType rate_type = JV_TRY(required(rate_type_, "Rate type"));
  const bool strike = floorlet_strike_.has_value() || caplet_strike_.has_value();
  if (rate_type == RateType::Fixed) {
    if (strike) return invalid("Caplet and floorlet strikes should not be set for fixed rate leg");
    return LegKind::Fixed;
  }
  // Level payments are computed from a rate known up front, which a floating leg lacks. An unset
  // structure compares unequal and passes here.
  if (payment_structure_ == PaymentStructure::EqualPayments) {
    return invalid("Equal payments structure is not compatible with floating rate leg");
  }
  return strike ? LegKind::OptionEmbedded : LegKind::Floating;
}

// The order of the checks decides which error a caller sees when several inputs are missing. Side
// and currency must be checked here because assemble dereferences them directly. The frequency is
// required for the Other structure as well, although that route makes no schedule.
template <ad::Scalar T>
utils::Result<Leg<T>> MakeLeg<T>::build() && {
  const PaymentStructure structure = JV_TRY(required(payment_structure_, "Structure"));
  JV_CHECK(check_set(payment_frequency_, "Payment frequency"));
  JV_CHECK(check_set(side_, "Side"));
  JV_CHECK(check_set(currency_, "Currency"));
  const std::uint64_t leg_index = leg_index_.value_or(0);
  switch (structure) {
    case PaymentStructure::Zero: return build_zero(leg_index);
    case PaymentStructure::Other: return build_other(leg_index);
    default: return build_scheduled(leg_index, structure);
  }
}

// An explicit end date wins over a tenor, and the tenor is required only when there is no end
// date.
template <ad::Scalar T>
utils::Result<Date> MakeLeg<T>::end_of_schedule(Date start) const {
  if (end_date_) return *end_date_;
  return start + JV_TRY(required(tenor_, "Tenor"));
}

// Shared by the build routes and most_cashflows, so that the bound and the leg come from the same
// schedule and fail on the same inputs.
template <ad::Scalar T>
utils::Result<time::MakeSchedule> MakeLeg<T>::schedule_request(PaymentStructure structure) const {
  const Date start = JV_TRY(required(start_date_, "Start date"));
  const Date end = JV_TRY(end_of_schedule(start));
  // Checked again because most_cashflows gets here without passing through build.
  JV_CHECK(check_set(payment_frequency_, "Payment frequency"));
  // The schedule builder abandons on it: it is input here.
  if (*payment_frequency_ == time::Frequency::OtherFrequency) {
    return invalid("Invalid frequency: OtherFrequency cannot generate a schedule");
  }
  time::MakeSchedule schedule(start, end);
  schedule.with_frequency(*payment_frequency_)
      .with_calendar(calendar_.value_or(time::Calendar()))
      .with_convention(business_day_convention_.value_or(time::BusinessDayConvention::Unadjusted));
  if (structure == PaymentStructure::Zero) {
    schedule.with_rule(date_generation_rule_.value_or(time::DateGenerationRule::Backward));
    return schedule;
  }
  // Unless a rule is given, a bullet rolls forward from the start, leaving an uneven period at the
  // end, while the amortising structures roll backward and leave it at the start.
  schedule.with_end_of_month(end_of_month_.value_or(false))
      .with_rule(date_generation_rule_.value_or(structure == PaymentStructure::Bullet
                                                    ? time::DateGenerationRule::Forward
                                                    : time::DateGenerationRule::Backward));
  if (first_coupon_date_) {
    // A date equal to the start is refused too, since the first period would be empty.
    if (*first_coupon_date_ <= start) return invalid("First coupon date must be after start date");
    schedule.with_first_date(*first_coupon_date_);
  }
  return schedule;
}

template <ad::Scalar T>
utils::Result<std::uint64_t> MakeLeg<T>::most_cashflows() const {
  const PaymentStructure structure = JV_TRY(required(payment_structure_, "Structure"));
  switch (structure) {
    case PaymentStructure::Zero: return 2;
    case PaymentStructure::Other:
      // An absent map counts as zero here, whereas build_other requires both.
      return utils::saturating_add(disbursements_ ? disbursements_->size() : 0,
                                   redemptions_ ? redemptions_->size() : 0);
    default: {
      // One date fewer gives the periods. With 10 periods a bullet is bounded by 12 cashflows and
      // the amortising structures by 21; the saturating helpers keep huge counts from wrapping to
      // small ones.
      const std::uint64_t periods = JV_TRY(schedule_request(structure)).most_dates() - 1;
      if (structure == PaymentStructure::Bullet) return utils::saturating_add(periods, 2);
      return utils::saturating_add(utils::saturating_mul(periods, 2), 1);
    }
  }
}

// Works in a fixed sequence: schedule, opening disbursement, balances and redemptions by
// structure, coupons on those balances, and last the periodic redemptions.
template <ad::Scalar T>
utils::Result<Leg<T>> MakeLeg<T>::build_scheduled(std::uint64_t leg_index, PaymentStructure structure) {
  const LegKind kind = JV_TRY(check_leg_type());
  const time::Schedule built = JV_TRY(JV_TRY(schedule_request(structure)).build());
  const double notional = JV_TRY(required(notional_, "Notional"));
  const std::vector<Date>& dates = built.dates();
  if (dates.empty()) return not_set("Schedule dates");
  // A single date gives zero periods and no notionals, which the coupon builders then reject.
  const std::size_t periods = dates.size() - 1;
  // The level payments count the periods' days before any coupon is made.
  if (rate_) JV_CHECK(rate_->day_counter().check_span(dates.front(), dates.back()));

  std::vector<CashflowType<T>> cashflows;
  const std::vector<Date> first{dates.front()};
  const std::vector<Date> last{dates.back()};
  const std::vector<Date> payment_dates(dates.begin() + 1, dates.end());
  std::vector<double> notionals;
  std::vector<double> redemptions;
  switch (structure) {
    case PaymentStructure::Bullet:
      // The balance never changes, and redemptions stays empty because the whole repayment is
      // added here.
      notionals = notionals_vector(periods, structure, notional);
      add_cashflows_to_vec(cashflows, first, {notional}, true);
      add_cashflows_to_vec(cashflows, last, {notional}, false);
      break;
    case PaymentStructure::EqualRedemptions:
      notionals = notionals_vector(periods, structure, notional);
      // The same quotient that notionals_vector subtracts per period, so the coupon balances match
      // what has been repaid: 100 over 4 periods repays 25 each time.
      redemptions.assign(periods, notional / static_cast<double>(periods));
      add_cashflows_to_vec(cashflows, first, {notional}, true);
      break;
    default: {  // EqualPayments, on fixed legs only
      add_cashflows_to_vec(cashflows, first, {notional}, true);
      // Needed before the call below dereferences the rate; the check for fixed legs further down
      // comes too late for that.
      JV_CHECK(check_set(rate_, "Rate"));
      redemptions = calculate_equal_payment_redemptions(dates, *rate_, notional);
      double outstanding = notional;
      // Rebuilds the opening balance of each period by storing it before subtracting the
      // redemption: 47.619 and 52.381 on 100 give 100 and 52.381.
      for (double r : redemptions) {
        notionals.push_back(outstanding);
        outstanding -= r;
      }
      break;
    }
  }

  // Legs are kept as built: no room beyond their cashflows.
  cashflows.reserve(cashflows.size() + notionals.size() + redemptions.size());
  if (kind == LegKind::Fixed) {
    JV_CHECK(check_set(rate_, "Rate"));
    JV_CHECK(build_fixed_rate_coupons_from_notionals(cashflows, dates, notionals, *rate_));
  } else {
    // A floating leg without a margin still needs an explicit spread of zero.
    JV_CHECK(check_set(spread_, "Spread"));
    JV_CHECK(check_set(forward_index_, "Forward Market Index"));
    const T coupon_spread(*spread_);
    if (kind == LegKind::Floating) {
      JV_CHECK(build_floating_rate_coupons_from_notionals(cashflows, dates, notionals, coupon_spread, *forward_index_));
    } else {
      JV_CHECK(build_embedded_option_coupons_from_notionals(cashflows, dates, notionals, coupon_spread,
                                                             floorlet_strike_, caplet_strike_, *forward_index_));
    }
  }
  // Redemption k falls on dates[k + 1], the day coupon k pays. These follow all the coupons, so
  // the vector is grouped by kind and not sorted by date.
  add_cashflows_to_vec(cashflows, payment_dates, redemptions, false);
  // For a leg with coupons this is the end of the first period, not the start date; the other two
  // routes pass their earliest date.
  const Date first_date = dates.size() > 1 ? dates[1] : dates.front();
  return assemble(leg_index, std::move(cashflows), kind, false, first_date, dates.back());
}

// Uses only the two ends of the schedule. Going through the schedule still matters, because the
// calendar and business day convention apply to those dates.
template <ad::Scalar T>
utils::Result<Leg<T>> MakeLeg<T>::build_zero(std::uint64_t leg_index) {
  const time::Schedule built = JV_TRY(JV_TRY(schedule_request(PaymentStructure::Zero)).build());
  const double notional = JV_TRY(required(notional_, "Notional"));
  const std::vector<Date>& dates = built.dates();
  if (dates.empty()) return not_set("Schedule dates");
  std::vector<CashflowType<T>> cashflows;
  add_cashflows_to_vec(cashflows, {dates.front()}, {notional}, true);
  add_cashflows_to_vec(cashflows, {dates.back()}, {notional}, false);
  // The kind has no effect here, as the notional-only flag makes assemble skip the coupon terms.
  return assemble(leg_index, std::move(cashflows), LegKind::Fixed, true, dates.front(), dates.back());
}

// Takes amounts and dates as given and reads neither the notional nor the schedule inputs. All
// disbursements precede all redemptions, each group in date order because the maps are sorted by
// date.
template <ad::Scalar T>
utils::Result<Leg<T>> MakeLeg<T>::build_other(std::uint64_t leg_index) {
  JV_CHECK(check_set(disbursements_, "Disbursements"));
  JV_CHECK(check_set(redemptions_, "Redemptions"));
  if (!balanced(sum_of(*disbursements_), sum_of(*redemptions_))) {
    return invalid("Notional and redemption must be equal");
  }
  std::vector<CashflowType<T>> cashflows;
  cashflows.reserve(disbursements_->size() + redemptions_->size());
  for (const auto& [date, amount] : *disbursements_) cashflows.emplace_back(Disbursement{amount, date});
  for (const auto& [date, amount] : *redemptions_) cashflows.emplace_back(Redemption{amount, date});

  // These dates survive only when both maps are empty, which the balance check accepts as zero
  // against zero.
  Date first_date(1970, 1, 1);
  Date last_date(1970, 1, 1);
  std::vector<Date> all;
  // Both maps are scanned because either may hold the earliest or latest date.
  for (const auto* map : {&*disbursements_, &*redemptions_}) {
    for (const auto& [date, amount] : *map) all.push_back(date);
  }
  if (!all.empty()) {
    const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
    first_date = *lo;
    last_date = *hi;
  }
  return assemble(leg_index, std::move(cashflows), LegKind::Fixed, true, first_date, last_date);
}

// Must be the last step, since it moves the rate and indices out of the builder. It relies on
// earlier checks for side, currency and, on floating legs, the spread. Only the terms that fit the
// kind are passed on: a fixed leg drops any spread or forward index that was set, a floating leg
// drops the rate, and a notional-only leg drops all three. The discount index is kept in each
// case.
template <ad::Scalar T>
Leg<T> MakeLeg<T>::assemble(std::uint64_t leg_index, std::vector<CashflowType<T>> cashflows, LegKind kind,
                            bool notional_only, Date first_date, Date last_date) {
  std::optional<T> spread;
  std::optional<rates::InterestRate<T>> rate;
  std::optional<indices::MarketIndex> forward_index;
  if (!notional_only) {
    if (kind == LegKind::Fixed) {
      rate = std::move(rate_);
    } else {
      spread = T(*spread_);  // the leg's own input, apart from the coupons'
      forward_index = std::move(forward_index_);
    }
  }
  return Leg<T>(std::move(spread), std::move(cashflows), std::move(rate), std::move(discount_index_),
                std::move(forward_index), leg_index, first_date, last_date, *side_, asset_class_.value_or(core::AssetClass::Other), *currency_);
}

// The template bodies live in this source file, so other files can link only against the instances
// listed here. A new free template function needs its own entry in this macro.
#define JV_INSTANCES(T)                                                                                    \
  template class MakeLeg<T>;                                                                               \
  template std::vector<double> calculate_equal_payment_redemptions(const std::vector<Date>&,               \
                                                                   const rates::InterestRate<T>&, double); \
  template void add_cashflows_to_vec(std::vector<CashflowType<T>>&, const std::vector<Date>&,              \
                                     const std::vector<double>&, bool);                                    \
  template utils::Result<void> build_fixed_rate_coupons_from_notionals(                                    \
      std::vector<CashflowType<T>>&, const std::vector<Date>&, const std::vector<double>&,                 \
      const rates::InterestRate<T>&);                                                                      \
  template utils::Result<void> build_floating_rate_coupons_from_notionals(                                 \
      std::vector<CashflowType<T>>&, const std::vector<Date>&, const std::vector<double>&, const T&,       \
      const indices::MarketIndex&);                                                                        \
  template utils::Result<void> build_embedded_option_coupons_from_notionals(                               \
      std::vector<CashflowType<T>>&, const std::vector<Date>&, const std::vector<double>&, const T&,       \
      std::optional<double>, std::optional<double>, const indices::MarketIndex&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
