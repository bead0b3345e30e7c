/*
 * Compiles a calibration instrument into curve reads and coefficients, so that its residual and
 * gradient can be computed repeatedly without going through legs, dates and calendars again. Slots
 * holds the reads, shared between the plans compiled on it, with their current values. When a
 * curve's factors change, refresh must run for its slot before evaluate; gradients also need
 * compute_partials afterwards, because refresh drops the partials. compile returns nothing when a
 * curve or a coupon does not fit this form.
 */
#include "rates/bootstrapping/detail/residualplan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "core/side.hpp"
#include "indices/rateindex.hpp"
#include "rates/bootstrapping/bootstrapcalibrationinstrument.hpp"
#include "time/calendar.hpp"

namespace jorvane::rates::bootstrapping::detail {

using instruments::Disbursement;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using instruments::Redemption;
using Kind = quotes::CalibrationInstrumentType::Kind;

// Curves are told apart by address, and the pointer is kept, so the curve must outlive the slots.
// A slot number indexes both `curves` and `logs`; a new slot is refreshed at once so that its logs
// are there before the first read.
std::uint32_t Slots::slot_of(const BootstrappedCurve* curve) {
  const auto it = std::find(curves.begin(), curves.end(), curve);
  if (it != curves.end()) return static_cast<std::uint32_t>(it - curves.begin());
  curves.push_back(curve);
  logs.emplace_back();
  refresh(static_cast<std::uint32_t>(curves.size() - 1));
  return static_cast<std::uint32_t>(curves.size() - 1);
}

// Logs come first because value_of reads them. The partials are dropped for the reads of the other
// slots too, so compute_partials has to run again in full.
void Slots::refresh(std::uint32_t slot) {
  const BootstrappedCurve& curve = *curves[slot];
  // The logs stay empty for other interpolators, and value_of and compute_partials take an empty
  // vector as the sign of linear interpolation on the factors.
  if (curve.interpolator() == math::Interpolator::LogLinear) {
    const std::vector<double>& f = curve.discount_factors();
    std::vector<double>& l = logs[slot];
    l.resize(f.size());
    for (std::size_t k = 0; k < f.size(); ++k) l[k] = std::log(f[k]);
  }
  for (std::size_t k = 0; k < reads.size(); ++k) {
    if (reads[k].slot == slot) values[k] = value_of(reads[k]);
  }
  partial_lo.clear();
  partial_hi.clear();
}

// Uses the cached values, so these must be current. A log-linear value is f_lo^(1-u) × f_hi^u,
// whose derivative by f_lo is (1-u) × value / f_lo. With factors 0.98 and 0.96 and u = 0.25 the
// value is 0.97496 and the partials are 0.7461 and 0.2539.
void Slots::compute_partials() {
  partial_lo.resize(reads.size());
  partial_hi.resize(reads.size());
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const Read& r = reads[k];
    if (!logs[r.slot].empty()) {
      const std::vector<double>& f = curves[r.slot]->discount_factors();
      partial_lo[k] = (1.0 - r.u) * values[k] / f[r.lo];
      partial_hi[k] = r.u * values[k] / f[r.lo + 1];
    } else {
      partial_lo[k] = 1.0 - r.u;
      partial_hi[k] = r.u;
    }
  }
}

// Open addressing with linear probing. Returns the id if the pair is known, and in either case a
// cell; for an unknown pair that is the free cell to hand to add. The cell is good only until the
// next find on the same table, which may grow it and move the entries.
std::pair<std::optional<ReadId>, std::size_t> Slots::Index::find(std::uint64_t a, std::uint64_t b) {
  // The first call meets an empty table and makes 256 cells. With 128 entries, 2 × 129 = 258
  // exceeds 256 and the table doubles to 512.
  if (2 * (used_ + 1) > cells_.size()) {
    // Kept under half full, so a probe ends soon on a free cell; a solve of a
    // few dozen quotes stays in the first, small table.
    std::vector<Cell> old = std::exchange(cells_, std::vector<Cell>(std::max<std::size_t>(256, 2 * cells_.size())));
    // add counts the entries again as they are placed anew. The calls to find below cannot grow
    // the table a second time, as it is now at most about a quarter full.
    used_ = 0;
    for (const Cell& c : old) {
      if (c.used) add(find(c.a, c.b).second, c.a, c.b, c.id);
    }
  }
  // The mask works as a modulus only because the size is a power of two, which starting at 256 and
  // doubling preserves.
  const std::size_t mask = cells_.size() - 1;
  // The low bits of a product depend only on the low bits of its factors, and those are often zero
  // in a double such as 0.5; the shift takes the cell from higher bits.
  std::size_t at = (a * 0x9e3779b97f4a7c15ULL ^ b * 0xc2b2ae3d27d4eb4fULL) >> 17 & mask;
  while (cells_[at].used) {
    if (cells_[at].a == a && cells_[at].b == b) return {cells_[at].id, at};
    at = (at + 1) & mask;
  }
  return {std::nullopt, at};
}

void Slots::Index::add(std::size_t cell, std::uint64_t a, std::uint64_t b, ReadId id) {
  cells_[cell] = Cell{a, b, id, true};
  ++used_;
}

// Reads are equal when slot, segment and the exact bits of u agree; positions that differ by
// rounding stay separate. The value is filled in at once, but the partials are not, so
// compute_partials must follow the last read added.
ReadId Slots::add_read(const Read& read) {
  const std::uint64_t a = (std::uint64_t{read.slot} << 32) | read.lo;
  const std::uint64_t b = std::bit_cast<std::uint64_t>(read.u);
  const auto [known, cell] = ids_.find(a, b);
  if (known) return *known;
  const auto id = static_cast<ReadId>(reads.size());
  ids_.add(cell, a, b, id);
  reads.push_back(read);
  values.push_back(value_of(read));
  return id;
}

// The table by date saves the year fraction and the search when a date comes back; add_read then
// merges different dates that land on the same position. Ids stay right only while the curve's
// times, reference date and day counter stay the same, since refresh renews values and not
// positions.
ReadId Slots::read_at(std::uint32_t slot, time::Date date) {
  const std::uint64_t key = (std::uint64_t{slot} << 32) | static_cast<std::uint32_t>(date.serial());
  const auto [known, cell] = dated_.find(key, 0);
  if (known) return *known;
  const BootstrappedCurve& curve = *curves[slot];
  const std::vector<double>& xs = curve.times();
  const double t = curve.day_counter().year_fraction(curve.reference_date(), date);
  const auto e = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), t) - xs.begin());
  // Picks the segment whose end is the first node at or after t, so the curve needs two nodes or
  // more. With times 0, 1, 2: t = 1.5 gives lo 1 and u 0.5, t = 1 gives lo 0 and u 1, and t = 3
  // gives lo 1 and u 2, which extends the last segment.
  const std::size_t lo = e == 0 ? 0 : (e == xs.size() ? xs.size() - 2 : e - 1);
  const double u = (t - xs[lo]) / (xs[lo + 1] - xs[lo]);
  const ReadId id = add_read(Read{slot, static_cast<std::uint32_t>(lo), u});
  // add_read works on the other table: the cell is still free.
  dated_.add(cell, key, 0, id);
  return id;
}

// A u above 1 extrapolates: the log-linear form carries on the last segment's constant rate, the
// linear form its slope.
double Slots::value_of(const Read& r) const {
  const std::vector<double>& f = curves[r.slot]->discount_factors();
  const std::vector<double>& l = logs[r.slot];
  if (!l.empty()) return f[r.lo] * std::exp(r.u * (l[r.lo + 1] - l[r.lo]));
  return (1.0 - r.u) * f[r.lo] + r.u * f[r.lo + 1];
}

namespace {

// A plan with room for the terms of both legs.
ResidualPlan swap_plan(const std::array<Leg<double>, 2>& legs) {
  ResidualPlan plan;
  const std::size_t count = legs[0].cashflows().size() + legs[1].cashflows().size();
  plan.linear.reserve(count);
  plan.floating.reserve(count);
  // Only swap plans get this list. It is sized for the first leg, which is the one that carries
  // the quote.
  plan.quote_derivative.emplace().reserve(legs[0].cashflows().size());
  return plan;
}

// The slot of a curve whose reads compile: none for a spline, whose every
// factor moves every value.
std::optional<std::uint32_t> slot_for(Slots& slots, const BootstrappedCurve* curve) {
  if (curve->interpolator() == math::Interpolator::CubicSpline) return std::nullopt;
  return slots.slot_of(curve);
}

std::optional<ReadId> read_of(Slots& slots, const BootstrappedCurve* curve, time::Date date) {
  const auto slot = slot_for(slots, curve);
  if (!slot) return std::nullopt;
  return slots.read_at(*slot, date);
}

// Adds w × d value / d factors. Inlined: a Jacobian makes thousands of these.
[[gnu::always_inline]] inline void add_gradient(ReadId id, double w, const Slots& slots, std::vector<std::vector<double>>& g) {
  // g needs a row for the read's slot, as long as that curve's factors. Contributions add up, so
  // rows must be zeroed before a new gradient.
  const Read& r = slots.reads[id];
  std::vector<double>& row = g[r.slot];
  row[r.lo] += w * slots.partial_lo[id];
  row[r.lo + 1] += w * slots.partial_hi[id];
}

// Daily forwards from one curve telescope exactly when the coupon's own
// calculation takes its short cut: no history, no lookback, lockout or
// spread compounding, both accrual ends business days of the index's
// fixing calendar, `calendar` (where it covers them: the coupon's own
// calculation reports the days it does not).
bool telescopes(const FloatingRateCoupon<double>& c, const BootstrapStep& step, const time::Calendar& calendar) {
  // The coupon must have overnight conventions, as they are read without a check. When it
  // telescopes, the product of the daily growths equals the start factor over the end factor, so
  // two reads replace one per day. A period starting on the reference date qualifies only while
  // that day has no fixing, since a known fixing would take the place of the first forward.
  const instruments::OvernightConventions k = *c.overnight_conventions();
  return c.start_accrual_date() >= step.reference_date &&
         (c.start_accrual_date() != step.reference_date || !step.fixing(c.market_index(), c.start_accrual_date())) &&
         k.lookback == 0 && k.lockout == 0 && k.averaging == instruments::OvernightAveraging::Compound &&
         !k.include_spread && calendar.covers(c.start_accrual_date()) && calendar.covers(c.end_accrual_date()) &&
         calendar.is_business_day(c.start_accrual_date()) && calendar.is_business_day(c.end_accrual_date());
}

// Which coupons of a leg carry the quote: the fixed rate or the floating spread.
enum class Quoted : std::uint8_t { None, FixedRate, Spread };

// Appends the leg's terms to the plan. On false, the terms added so far remain in it, so the
// caller has to discard the plan; reads already added to the slots stay there.
bool add_leg(ResidualPlan& plan, const Leg<double>& leg, double multiplier, const BootstrapStep& step, Slots& slots,
             Quoted quoted = Quoted::None) {
  const auto discount = step.discount_curve_for_leg(leg);
  const auto forward = step.forward_curve_for_leg(leg);
  if (!discount || !forward) return false;
  const double s = multiplier * core::sign(leg.side());
  const auto pay_slot = slot_for(slots, *discount);
  if (!pay_slot) return false;
  const auto pay_at = [&](time::Date d) { return slots.read_at(*pay_slot, d); };
  // The forward slot and the fixing calendar, looked up on the first floating coupon.
  std::optional<std::uint32_t> forward_slot;
  std::optional<time::Calendar> calendar;
  const indices::MarketIndex* calendar_index = nullptr;
  time::Date last_end_date;  // of the floating coupon before, on the forward slot
  ReadId last_end{};
  for (const auto& cashflow : leg.cashflows()) {
    if (const auto* c = cashflow.get_if<FixedRateCoupon<double>>()) {
      const ReadId at = pay_at(c->payment_date);
      const double yf = c->rate.day_counter().year_fraction(c->start_accrual_date, c->end_accrual_date);
      // The coefficient is the coupon amount, the quote derivative the same without the rate. A 3%
      // coupon on 1,000,000 over 0.5 years gives 15,000 and 500,000, both signed by the leg's
      // side.
      plan.linear.push_back({at, s * c->rate.rate() * c->notional * yf});
      if (quoted == Quoted::FixedRate) plan.quote_derivative->push_back({at, s * yf * c->notional});
    } else if (const auto* r = cashflow.get_if<Redemption>()) {
      plan.linear.push_back({pay_at(r->payment_date), s * r->amount});
    } else if (const auto* d = cashflow.get_if<Disbursement>()) {
      plan.linear.push_back({pay_at(d->payment_date), -s * d->amount});
    } else if (const auto* f = cashflow.get_if<FloatingRateCoupon<double>>()) {
      // A leg without a forward curve is accepted until a floating coupon needs one, so fixed legs
      // pass.
      if (!leg.forward_index() || *forward == nullptr) return false;
      if (!forward_slot) forward_slot = slot_for(slots, *forward);
      if (!forward_slot) return false;
      double tau = 0.0;
      if (f->overnight_conventions()) {
        // The calendar is looked up again only when the index changes from one coupon to the next.
        if (calendar_index == nullptr || !(f->market_index() == *calendar_index)) {
          const auto details = f->market_index().rate_index_details();
          if (!details) return false;
          calendar = (*details)->calendar();
          calendar_index = &f->market_index();
        }
        if (!telescopes(*f, step, *calendar)) return false;
        tau = f->day_counter().year_fraction(f->start_accrual_date(), f->end_accrual_date());
      } else {
        // A term rate is projected with the index's own day count, while the coupon accrues below
        // with the coupon's; the two fractions can differ, so they must not be cancelled against
        // each other.
        const auto details = leg.forward_index()->rate_index_details();
        if (!details) return false;
        const RateDefinition definition = (*details)->rate_definition();
        if (definition.compounding != Compounding::Simple) return false;
        tau = definition.day_counter.year_fraction(f->start_accrual_date(), f->end_accrual_date());
      }
      // Refuses a NaN as well as zero and negative periods; a zero would make 1 / tau infinite.
      if (!(tau > 0.0)) return false;
      // A period mostly starts where the one before it ended.
      const ReadId start = f->start_accrual_date() == last_end_date ? last_end
                                                                    : slots.read_at(*forward_slot, f->start_accrual_date());
      const ReadId end = slots.read_at(*forward_slot, f->end_accrual_date());
      last_end_date = f->end_accrual_date();
      last_end = end;
      const ReadId pay = pay_at(f->payment_date());
      const double yf = f->day_counter().year_fraction(f->start_accrual_date(), f->end_accrual_date());
      plan.floating.push_back({start, end, pay, s * f->notional() * yf, 1.0 / tau, f->spread()});
      if (quoted == Quoted::Spread) plan.quote_derivative->push_back({pay, s * yf * f->notional()});
    } else {
      return false;
    }
  }
  return true;
}

// The residual is the simple forward rate between two dates less a target. Other compoundings get
// no plan, because evaluate computes (growth - 1) / tau alone.
std::optional<ResidualPlan> forward_rate_plan(const BootstrappedCurve* curve, time::Date start, time::Date end,
                                              const RateDefinition& definition, double target, Slots& slots) {
  if (curve == nullptr || definition.compounding != Compounding::Simple) return std::nullopt;
  const double tau = definition.day_counter.year_fraction(start, end);
  const auto s = read_of(slots, curve, start);
  const auto e = read_of(slots, curve, end);
  if (!(tau > 0.0) || !s || !e) return std::nullopt;
  ResidualPlan plan;
  plan.shape = ResidualPlan::Shape::ForwardRate;
  plan.start = *s;
  plan.end = *e;
  plan.inv_tau = 1.0 / tau;
  plan.target = target;
  return plan;
}

}  // namespace

std::optional<ResidualPlan> compile(const quotes::CalibrationInstrument& instrument, const BootstrapStep& step,
                                    Slots& slots) {
  const auto& type = instrument.instrument_type;
  switch (type.kind()) {
    case Kind::FixedRateDeposit: {
      const auto& deposit = *type.get_if<Kind::FixedRateDeposit>();
      if (!deposit.discount_index() || !deposit.leg().rate()) return std::nullopt;
      return forward_rate_plan(step.get(*deposit.discount_index()), deposit.start_date(), deposit.maturity_date(),
                               deposit.leg().rate()->rate_definition(), instrument.value, slots);
    }
    case Kind::RateFutures: {
      const auto& futures = *type.get_if<Kind::RateFutures>();
      // The target is the rate implied by the price: 95.25 gives (100 - 95.25) / 100 = 0.0475.
      return forward_rate_plan(step.get(futures.market_index()), futures.start_date(), futures.end_date(),
                               futures.rate_definition(), (100.0 - futures.futures_price()) / 100.0, slots);
    }
    case Kind::OIS:
    case Kind::Swap:
    case Kind::BasisSwap: {
      const auto& legs = *type.swap_legs();
      ResidualPlan plan = swap_plan(legs);
      // The quoted leg is leg 0 in both cases: a basis swap quotes the spread on it, the others
      // its fixed rate.
      const Quoted quoted = type.kind() == Kind::BasisSwap ? Quoted::Spread : Quoted::FixedRate;
      if (!add_leg(plan, legs[0], 1.0, step, slots, quoted) || !add_leg(plan, legs[1], 1.0, step, slots)) {
        return std::nullopt;
      }
      return plan;
    }
    case Kind::FixFloatCrossCurrencySwap:
    case Kind::FloatFloatCrossCurrencySwap: {
      const auto& legs = *type.swap_legs();
      const auto pair = cross_currency_pair(type);
      const auto spot = step.fx_spot(pair.first, pair.second);
      if (!spot) return std::nullopt;
      ResidualPlan plan = swap_plan(legs);
      const Quoted quoted = type.kind() == Kind::FixFloatCrossCurrencySwap ? Quoted::FixedRate : Quoted::Spread;
      // Dividing the second leg by spot puts the sum in one currency: at 1.25, an amount of
      // 1,250,000 counts as 1,000,000. The quote derivative needs no conversion, as the quoted leg
      // has multiplier 1.
      if (!add_leg(plan, legs[0], 1.0, step, slots, quoted) || !add_leg(plan, legs[1], 1.0 / *spot, step, slots)) {
        return std::nullopt;
      }
      return plan;
    }
    case Kind::FxForward: {
      const auto& held = *type.get_if<Kind::FxForward>();
      const auto& forward = held.forward;
      const auto spot = step.fx_spot(forward.base_currency(), forward.quote_currency());
      const BootstrappedCurve* base =
          step.get(step.discount_policy.discount_index_for_currency(forward.base_currency()));
      const BootstrappedCurve* quote =
          step.get(step.discount_policy.discount_index_for_currency(forward.quote_currency()));
      if (!spot || base == nullptr || quote == nullptr) return std::nullopt;
      const auto b = read_of(slots, base, forward.delivery_date());
      const auto q = read_of(slots, quote, forward.delivery_date());
      if (!b || !q) return std::nullopt;
      ResidualPlan plan;
      plan.shape = ResidualPlan::Shape::FxForward;
      plan.start = *b;
      plan.end = *q;
      plan.spot = *spot;
      // Tells evaluate whether the quoted target is forward points, to be compared with outright
      // less spot, or the outright itself.
      plan.points = held.strategy == quotes::FxForwardCalibrationStrategy::AnchorForwardPoints;
      plan.target = instrument.value;
      return plan;
    }
    default: return std::nullopt;
  }
}

// Returns the residual from the cached values and, if `gradients` is given, adds its derivatives
// by the curve factors to the rows. The partials must then be up to date; a null pointer skips
// that work.
double evaluate(const ResidualPlan& plan, const Slots& slots, std::vector<std::vector<double>>* gradients) {
  switch (plan.shape) {
    case ResidualPlan::Shape::ForwardRate: {
      const double vs = slots.values[plan.start];
      const double ve = slots.values[plan.end];
      // With factors 1.0 and 0.99 the growth is 1.0101; over 0.25 years that is a rate of 4.04%,
      // so a target of 4% leaves a residual of 0.0004.
      const double growth = vs / ve;
      if (gradients != nullptr) {
        add_gradient(plan.start, plan.inv_tau / ve, slots, *gradients);
        // The rate depends on the end factor through 1 / ve, hence the minus sign and vs / ve²,
        // written here as growth / ve.
        add_gradient(plan.end, -plan.inv_tau * growth / ve, slots, *gradients);
      }
      return (growth - 1.0) * plan.inv_tau - plan.target;
    }
    case ResidualPlan::Shape::FxForward: {
      const double vb = slots.values[plan.start];
      const double vq = slots.values[plan.end];
      // Spot 1.10 with factors 0.98 (base) and 0.97 (quote) gives an outright of 1.1113, or 0.0113
      // in points.
      const double outright = plan.spot * vb / vq;
      if (gradients != nullptr) {
        add_gradient(plan.start, plan.spot / vq, slots, *gradients);
        add_gradient(plan.end, -outright / vq, slots, *gradients);
      }
      return (plan.points ? outright - plan.spot : outright) - plan.target;
    }
    case ResidualPlan::Shape::Sum: break;
  }
  double pv = 0.0;
  for (const LinearTerm& term : plan.linear) {
    const double v = slots.values[term.at];
    pv = std::fma(term.coefficient, v, pv);
    if (gradients != nullptr) add_gradient(term.at, term.coefficient, slots, *gradients);
  }
  for (const FloatTerm& term : plan.floating) {
    const double vs = slots.values[term.start];
    const double ve = slots.values[term.end];
    const double vp = slots.values[term.pay];
    const double growth = vs / ve;
    // With a scale of 250,000, growth 1.0075, tau 0.25 and a spread of 0.001, the rate is 0.03 and
    // the amount 250,000 × 0.031 = 7,750.
    const double amount = term.scale * ((growth - 1.0) * term.inv_tau + term.spread);
    pv = std::fma(amount, vp, pv);
    if (gradients != nullptr) {
      // The derivative of the discounted coupon by its start factor; by the end factor it is the
      // same times -growth, and by the pay factor it is the amount. End and pay often share a
      // read, and their two contributions then add up.
      const double w = vp * term.scale * term.inv_tau / ve;
      add_gradient(term.start, w, slots, *gradients);
      add_gradient(term.end, -w * growth, slots, *gradients);
      add_gradient(term.pay, amount, slots, *gradients);
    }
  }
  return pv;
}

// The present value is linear in the quoted rate or spread, so this derivative depends on the
// discount factors and not on the quote's level. Call it for swap plans only: the other shapes
// leave the list unset, and it is read without a check.
double quote_derivative(const ResidualPlan& plan, const Slots& slots) {
  double sum = 0.0;
  for (const LinearTerm& term : *plan.quote_derivative) sum = std::fma(term.coefficient, slots.values[term.at], sum);
  return sum;
}

}  // namespace jorvane::rates::bootstrapping::detail
