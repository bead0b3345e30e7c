/*
 * Turns a bond trade and its market data into the requested results, for the engines instantiated
 * at the end. evaluate_bond drives the run: it checks the anchor and the requests, lets the engine
 * prepare data, resolves coupons from fixings and curves, and finds the spread that meets a quoted
 * price in plain doubles. The position is then valued either in plain doubles or by
 * build_ad_value, which records on the tape and leaves the value, the spread and the resolved leg
 * in BondState. The sensitivities and the cashflow table read that state, so they come after it,
 * while the tape is still alive. Spread and yield solves share one bisection, which expects a
 * function that falls as the rate rises.
 */
#include "pricers/fixedincome/bondanalytics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "core/pricing/legcashflowrows.hpp"
#include "core/pricing/pricer.hpp"
#include "indices/rateindex.hpp"
#include "instruments/detail/inputchecks.hpp"
#include "pricers/detail/namingtrade.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/bondpricer.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::pricers::fixedincome {

namespace {

using ad::Dual;
using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FixingRequest;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataRequest;
using instruments::CashflowType;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using instruments::OptionEmbeddedCoupon;
using instruments::Redemption;
using rates::Compounding;
using utils::JVError;
using utils::Result;

// Serves two tests: a lower bound that no longer moves in the root search, and a price too close
// to zero to divide by in the duration.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Absolute, in the units of the function being solved: for a bond that is currency, not rate.
constexpr double kRootTolerance = 1e-12;
// Each pass roughly doubles an end, so an upper end of 0.05 could reach about 1.1e18 before the
// search gives up.
constexpr int kWideningPasses = 64;
// The non-convergence message spells this number out, so change both together.
constexpr int kBisectionSteps = 256;

// The index and accrual of a coupon whose rate comes from market data.
struct IndexedAccrual {
  // Borrowed from the cashflow it was read from, so that cashflow must stay in place while this is
  // used.
  const indices::MarketIndex* index;
  time::Date start;
  time::Date end;
};

// Fixed coupons, redemptions and other types give nullopt, and callers skip them. resolve_leg
// relies on exactly two types being reported here: a third one needs its own branch there.
std::optional<IndexedAccrual> indexed_accrual(const CashflowType<Dual>& cashflow) {
  if (const auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
    return IndexedAccrual{&c->market_index(), c->start_accrual_date(), c->end_accrual_date()};
  }
  if (const auto* c = cashflow.get_if<OptionEmbeddedCoupon<Dual>>()) {
    return IndexedAccrual{&c->market_index, c->start_accrual_date, c->end_accrual_date};
  }
  return std::nullopt;
}

// The two mixed conventions count as compounded because part of their cashflows is discounted with
// 1 + y/f, which needs a valid frequency and bounds the yield from below.
bool is_compounded(Compounding c) {
  return c == Compounding::Compounded || c == Compounding::SimpleThenCompounded ||
         c == Compounding::CompoundedThenSimple;
}

// Whether a cashflow t years away is discounted simply under the convention.
bool simple_branch(const rates::RateDefinition& definition, double t) {
  // Only the mixed conventions read the period. With a frequency of 2 it is 0.5 years: a flow at
  // exactly t = 0.5 is simple under SimpleThenCompounded and compounded under
  // CompoundedThenSimple.
  const double period = 1.0 / static_cast<double>(definition.frequency);
  switch (definition.compounding) {
    case Compounding::Simple: return true;
    case Compounding::SimpleThenCompounded: return t <= period;
    case Compounding::CompoundedThenSimple: return t > period;
    default: return false;
  }
}

// Simple and continuous yields pass unchecked, as their discount formulas do not use the
// frequency.
Result<void> check_yield_convention(const rates::RateDefinition& definition) {
  // Passes Compounded rather than the definition's own convention, so the mixed ones meet the same
  // frequency check.
  if (is_compounded(definition.compounding))
    JV_CHECK(rates::check_rate_definition(Compounding::Compounded, definition.frequency));
  return {};
}

}  // namespace

// --- Cashflow resolution ---

MarketDataRequest contractual_market_request(const Leg<Dual>& leg, const indices::MarketIndex& discount_index,
                                             time::Date evaluation_date) {
  // Seeded with the discount index, so that a coupon projected off the same index does not request
  // that curve a second time.
  std::unordered_set<indices::MarketIndex> curves{discount_index};
  std::vector<ConstructedElementRequest> elements{ConstructedElementRequest::discount_curve(discount_index)};
  std::vector<FixingRequest> fixings;
  for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
    const auto accrual = indexed_accrual(cashflow);
    if (!accrual) continue;
    // insert reports true only the first time an index is met, which gives one curve request per
    // index. The curve is requested even when the coupon's fixing lies in the past.
    if (curves.insert(*accrual->index).second) {
      elements.push_back(ConstructedElementRequest::discount_curve(*accrual->index));
    }
    // The strict comparison must match the one in resolve_coupon_fixing: a coupon starting on the
    // evaluation date itself is projected from the curve and needs no fixing.
    if (accrual->start < evaluation_date) fixings.push_back(FixingRequest{*accrual->index, accrual->start, false});
  }
  MarketDataRequest request;
  request.with_constructed_elements_request(std::move(elements)).with_fixings_request(std::move(fixings));
  return request;
}

// Gives the rate of one accrual period: the stored fixing if the period started before the
// evaluation date, the curve's forward rate otherwise. A forward carries its dependence on the
// curve into the coupon, while a past fixing does not depend on the curve.
Result<Dual> resolve_coupon_fixing(const MarketData& data, const indices::MarketIndex& index, time::Date start,
                                   time::Date end, time::Date evaluation_date) {
  if (start < evaluation_date) {
    if (const auto series = data.fixings.find(index); series != data.fixings.end()) {
      if (const auto fixing = series->second.find(start); fixing != series->second.end()) return Dual(fixing->second);
    }
    // A missing past fixing is an error, with no fallback to the forward curve, which would
    // quietly price the coupon at a wrong rate.
    return std::unexpected(JVError::not_found(fmt::format("Fixing for index {} on date {} not found", index, start)));
  }
  const auto* element = data.constructed_elements.discount_curve(index);
  if (element == nullptr)
    return std::unexpected(JVError::not_found(fmt::format("Forward curve not found for {}", index)));
  const indices::RateIndexDetails* details = JV_TRY(index.rate_index_details());
  const auto curve = element->curve();
  return curve->forward_rate(start, end, details->rate_definition());
}

// Works on a copy, so the trade's own leg keeps its unresolved coupons and can be resolved again,
// once for the plain solve and once on the tape. The first coupon that cannot be resolved fails
// the whole leg.
Result<Leg<Dual>> resolve_leg(const Leg<Dual>& leg, const MarketData& data, time::Date evaluation_date) {
  Leg<Dual> resolved = leg;
  for (CashflowType<Dual>& cashflow : resolved.cashflows()) {
    const auto accrual = indexed_accrual(cashflow);
    if (!accrual) continue;
    Dual fixing = JV_TRY(resolve_coupon_fixing(data, *accrual->index, accrual->start, accrual->end, evaluation_date));
    if (auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
      c->set_fixing(std::move(fixing));
    } else {
      // Dereferenced without a null test because indexed_accrual reports only floating and
      // option-embedded coupons, and the floating ones were handled above.
      cashflow.get_if<OptionEmbeddedCoupon<Dual>>()->fixing = std::move(fixing);
    }
  }
  return resolved;
}

// Expects a leg that resolve_leg has been through. The result is never empty and is sorted by
// date; a flow paid on the settlement date itself is left out.
Result<std::vector<ResolvedCashflow<Dual>>> remaining_cashflows(const Leg<Dual>& leg, time::Date settlement_date) {
  std::vector<ResolvedCashflow<Dual>> flows;
  for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
    // Unsupported types are refused rather than skipped, since leaving one out would misprice the
    // bond. The test comes before any date check, so even an already paid flow of such a type is
    // refused.
    if (cashflow.get_if<instruments::ConstantAmount>() != nullptr ||
        cashflow.get_if<instruments::OptionEmbeddedCashflow<Dual>>() != nullptr) {
      return std::unexpected(JVError::invalid_value(
          "Bond pricing engines support fixed, floating, capped/floored coupons and redemptions only"));
    }
    if (const auto* c = cashflow.get_if<FixedRateCoupon<Dual>>()) {
      if (c->payment_date > settlement_date) flows.push_back({JV_TRY(c->amount()), c->payment_date});
    } else if (const auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
      if (c->payment_date() > settlement_date) flows.push_back({JV_TRY(c->amount()), c->payment_date()});
    } else if (const auto* c = cashflow.get_if<OptionEmbeddedCoupon<Dual>>()) {
      if (c->payment_date > settlement_date) {
        // The accrued amount over the whole accrual period is the full coupon.
        flows.push_back({JV_TRY(c->accrued_amount(c->start_accrual_date, c->end_accrual_date)), c->payment_date});
      }
    } else if (const auto* c = cashflow.get_if<Redemption>()) {
      if (c->payment_date > settlement_date) flows.push_back({Dual(c->amount), c->payment_date});
    }
  }
  if (flows.empty()) return std::unexpected(JVError::invalid_value("Bond has no cashflows after settlement"));
  // The stable sort keeps leg order among flows on one date, such as a last coupon and the
  // redemption.
  std::stable_sort(flows.begin(), flows.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
  return flows;
}

// Drops the derivative part, so that the repeated valuations of the spread and yield searches run
// on doubles.
std::vector<ResolvedCashflow<double>> plain_cashflows(std::span<const ResolvedCashflow<Dual>> flows) {
  std::vector<ResolvedCashflow<double>> out;
  out.reserve(flows.size());
  for (const auto& flow : flows) out.push_back({flow.amount.value(), flow.date});
  return out;
}

// Adds up the redemptions still to be paid. If 40 was repaid before settlement and 60 is due
// later, the result is 60. Prices are quoted against this amount, so it must be positive.
Result<double> outstanding_principal(const Leg<Dual>& leg, time::Date settlement_date) {
  double principal = 0.0;
  for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
    if (const auto* r = cashflow.get_if<Redemption>(); r != nullptr && r->payment_date > settlement_date) {
      principal += r->amount;
    }
  }
  // Written as a negated comparison so that a NaN sum is refused as well.
  if (!(principal > 0.0)) {
    return std::unexpected(JVError::invalid_value("Bond has no outstanding principal after settlement"));
  }
  return principal;
}

template <ad::Scalar T>
Result<T> discounted_value(const BondPricingInputs<T>& inputs, const T& spread) {
  using std::exp;
  const auto& curve = inputs.curve.get();
  const T dv = JV_TRY(curve.discount_factor(inputs.valuation_date));
  // Each flow divides by dv. The negated form also catches NaN.
  if (!(ad::value(dv) > 0.0)) {
    return std::unexpected(JVError::invalid_value("Discount factor at valuation date must be positive"));
  }
  T sum{};  // a constant zero, not a tape input
  for (const ResolvedCashflow<T>& flow : inputs.cashflows) {
    // The spread's time runs under its own day counter, which may differ from the curve's. The
    // same counter must be used when solving for a spread and when applying it.
    const double t = inputs.spread_day_counter.year_fraction(inputs.valuation_date, flow.date);
    const T d = JV_TRY(curve.discount_factor(flow.date));
    sum += flow.amount * (d / dv) * exp(-spread * t);
  }
  return sum;
}

// --- Analytics ---

Result<std::optional<double>> quoted_dirty_price(instruments::BondPricingAnchor::Kind kind, const Leg<Dual>& leg,
                                                 time::Date settlement_date, double anchor_value, double units,
                                                 double outstanding_principal) {
  using Kind = instruments::BondPricingAnchor::Kind;
  // For a spread anchor there is no price to solve for: the caller takes the anchor value as the
  // spread directly.
  if (kind == Kind::ZSpread || kind == Kind::OAS) return std::nullopt;
  if (kind == Kind::DirtyPrice) return anchor_value;
  double accrued = 0.0;
  auto strictly_inside = [&](time::Date start, time::Date end) {
    // Both ends are excluded: on a coupon boundary nothing has accrued, so the clean and dirty
    // prices agree.
    return start < settlement_date && settlement_date < end;
  };
  for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
    if (const auto* c = cashflow.get_if<FixedRateCoupon<Dual>>()) {
      if (!strictly_inside(c->start_accrual_date, c->end_accrual_date)) continue;
      // Only the plain value is kept, because the quote is a target for the spread search and
      // takes no part in the recorded valuation.
      accrued = JV_TRY(c->accrued_amount(c->start_accrual_date, settlement_date)).value();
    } else if (const auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
      if (!strictly_inside(c->start_accrual_date(), c->end_accrual_date())) continue;
      accrued = JV_TRY(c->accrued_amount(c->start_accrual_date(), settlement_date)).value();
    } else if (const auto* c = cashflow.get_if<OptionEmbeddedCoupon<Dual>>()) {
      if (!strictly_inside(c->start_accrual_date, c->end_accrual_date)) continue;
      accrued = JV_TRY(c->accrued_amount(c->start_accrual_date, settlement_date)).value();
    } else {
      continue;
    }
    // The first coupon whose period contains settlement decides; accruals of several coupons are
    // not added up.
    break;
  }
  // A clean price is left here. Accrued interest is converted from currency to price points: with
  // units 100, principal 1,000,000 and accrued 12,500 it is 1.25, so a clean 98.50 becomes a dirty
  // 99.75.
  return anchor_value + units * accrued / outstanding_principal;
}

// Finds the root of a function that falls from lo to hi. The ends are first widened until f(lo) >=
// 0 >= f(hi), then halved towards the root. The floor keeps lo inside the function's domain; hi
// has no such limit. An error from f ends the search at once.
Result<double> bracket_and_bisect(double lo, double hi, double floor, RootFunction f) {
  double f_lo = JV_TRY(f(lo));
  double f_hi = JV_TRY(f(hi));
  for (int pass = 0; pass < kWideningPasses; ++pass) {
    if (f_lo >= 0.0 && f_hi <= 0.0) break;
    if (f_lo < 0.0) {
      // Doubling with an offset of 0.01 takes -0.05 to -0.11, -0.23, -0.47 and so on, and still
      // moves an end that sits at zero.
      const double new_lo = std::max(std::fma(2.0, lo, -0.01), floor);
      // lo is pinned at the floor and still has the wrong sign, so widening hi further could not
      // give a bracket.
      if (std::abs(new_lo - lo) < kEpsilon) break;
      lo = new_lo;
      f_lo = JV_TRY(f(lo));
    }
    if (f_hi > 0.0) {
      hi = std::fma(2.0, hi, 0.01);
      f_hi = JV_TRY(f(hi));
    }
  }
  // An end that already solves the equation is accepted before the sign test. This matters when
  // the root lies at the floor and rounding leaves f slightly negative there.
  if (std::abs(f_lo) < kRootTolerance) return lo;
  if (std::abs(f_hi) < kRootTolerance) return hi;
  // The negated condition also turns a NaN at either end into a solver error.
  if (!(f_lo >= 0.0 && f_hi <= 0.0)) {
    return std::unexpected(
        JVError::solver(fmt::format("Could not bracket bond root: f({})={}, f({})={}", utils::fixed_text(lo),
                                    utils::fixed_text(f_lo), utils::fixed_text(hi), utils::fixed_text(f_hi))));
  }
  // Beyond this size lo + hi could overflow, so the midpoint then halves each end before adding.
  constexpr double kHalfMax = std::numeric_limits<double>::max() / 2.0;
  for (int step = 0; step < kBisectionSteps; ++step) {
    const double width = hi - lo;
    const double mid = (std::abs(lo) > kHalfMax || std::abs(hi) > kHalfMax) ? lo * 0.5 + hi * 0.5 : (lo + hi) * 0.5;
    const double f_mid = JV_TRY(f(mid));
    // Relative width: an absolute 1e-14 is finer than the doubles spacing beyond 64.
    const double scale = std::max({1.0, std::abs(lo), std::abs(hi)});
    // The last two tests stop the loop when lo and hi are neighbouring doubles and no new midpoint
    // exists between them.
    if (std::abs(f_mid) < kRootTolerance || std::abs(width) < 1e-14 * scale || mid == lo || mid == hi) return mid;
    // Keeps f(lo) >= 0 >= f(hi): a value still too high means that the rate must rise, so the
    // lower end moves up.
    if (f_mid > 0.0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return std::unexpected(JVError::solver("Bond root solve did not converge after 256 iterations"));
}

// Spread search: it starts from -5% to 5% and goes no lower than -10, that is -1000%. Eight
// widenings of the lower end reach that floor.
Result<double> bracketed_root(RootFunction f) { return bracket_and_bisect(-0.05, 0.05, -10.0, f); }

// Returns the price and its first derivative in y, with time counted from settlement. For a
// compounded yield with f = 2, y = 0.04 and t = 1, b is 1.02, the discount factor 1.02^-2 =
// 0.96117 and its derivative -0.96117 / 1.02 = -0.94232. An empty span gives zero for both.
Result<std::pair<double, double>> yield_price_and_derivative(std::span<const ResolvedCashflow<double>> cashflows,
                                                             time::Date settlement_date,
                                                             const rates::RateDefinition& definition, double y) {
  JV_CHECK(check_yield_convention(definition));
  const double f = static_cast<double>(definition.frequency);
  double price = 0.0;
  double derivative = 0.0;
  for (const ResolvedCashflow<double>& flow : cashflows) {
    const double t = definition.day_counter.year_fraction(settlement_date, flow.date);
    double d = 0.0;
    double dd = 0.0;
    if (definition.compounding == Compounding::Continuous) {
      d = std::exp(-y * t);
      dd = -t * d;
    } else if (simple_branch(definition, t)) {
      const double x = 1.0 + y * t;
      // At y = -0.5 and t = 2 the factor is exactly zero; below that the discount factor would be
      // negative.
      if (!(x > 0.0)) return std::unexpected(JVError::invalid_value("Yield produces a non-positive compound factor"));
      d = 1.0 / x;
      dd = -t / (x * x);
    } else {
      const double b = 1.0 + y / f;
      // A non-positive base has no real value for a general exponent. solve_yield picks its floor
      // so that the search stays above this limit.
      if (!(b > 0.0)) return std::unexpected(JVError::invalid_value("Yield is outside the compounded-rate domain"));
      d = std::pow(b, -f * t);
      dd = -t * d / b;
    }
    price = std::fma(flow.amount, d, price);
    derivative = std::fma(flow.amount, dd, derivative);
  }
  return std::pair{price, derivative};
}

// Finds the yield at which the flows are worth target at settlement. Most of the work is choosing
// a floor at which the yield formulas are still defined, because an error at a trial yield would
// end the search.
Result<double> solve_yield(std::span<const ResolvedCashflow<double>> cashflows, time::Date settlement_date,
                           const rates::RateDefinition& definition, double target) {
  JV_CHECK(check_yield_convention(definition));
  // Leaves 1 + y / f at 1e-6 or more: for f = 2 the floor is -1.999998.
  const double compounded_floor = -0.999999 * static_cast<double>(definition.frequency);
  double floor = is_compounded(definition.compounding) ? compounded_floor : -10.0;
  // 1 + y t stays positive down to -1/t for the longest simply discounted time.
  double t_max = 0.0;
  for (const auto& flow : cashflows) {
    const double t = definition.day_counter.year_fraction(settlement_date, flow.date);
    if (definition.compounding != Compounding::Continuous && simple_branch(definition, t)) t_max = std::max(t_max, t);
  }
  if (t_max > 0.0) {
    // The margin of 1e-6 keeps 1 + y t positive at the longest time. With t_max = 5 the floor is
    // -0.1999998.
    const double simple_floor = -(1.0 - 1e-6) / t_max;
    if (definition.compounding == Compounding::Simple) floor = simple_floor;
    // Both formulas are in use here, so the higher floor binds. SimpleThenCompounded needs no such
    // step: its simple times are at most 1 / f, which puts the simple floor no higher than the
    // compounded one.
    if (definition.compounding == Compounding::CompoundedThenSimple) floor = std::max(compounded_floor, simple_floor);
  }
  auto f = [&](double y) -> Result<double> {
    const auto [price, derivative] = JV_TRY(yield_price_and_derivative(cashflows, settlement_date, definition, y));
    return price - target;
  };
  // With long simple discounting the floor can lie above -5%, and the search must then start at
  // the floor: for t_max = 40 it is about -2.5%.
  return bracket_and_bisect(std::max(floor, -0.05), 0.1, floor, f);
}

// Runs the backward sweep from the recorded value and collects one exposure per market pillar,
// plus one for the spread. It needs the state left by build_ad_value and must run once per
// recording, as adjoints add up over sweeps.
Result<core::SensitivityMap> sensitivities(const BondState& state) {
  if (!state.ad_value) return std::unexpected(JVError::value_not_set("Bond PV"));
  // The sweep fills the adjoints that are read below, so it has to come first.
  JV_CHECK(state.ad_value->backward_to_mark());
  if (!state.market_data()) return std::unexpected(JVError::value_not_set("Bond market data"));
  std::vector<std::string> labels;
  std::vector<double> exposures;
  // Reads one curve, surface or cube. An object without pillars adds nothing.
  auto read = [&](const core::Pillars<Dual>& object) -> Result<void> {
    const auto pillars = object.pillars();
    if (!pillars) return {};
    const std::optional<std::vector<double>> swept = JV_TRY(object.swept_adjoints());
    for (std::size_t i = 0; i < pillars->size(); ++i) {
      const auto& [label, number] = (*pillars)[i];
      labels.push_back(label);
      // Adjoints that the object supplies as a whole take precedence; they are matched to the
      // pillars by position.
      if (swept) {
        exposures.push_back((*swept)[i]);
      } else {
        // A pillar without a node took no part in the recording, so its exposure is zero rather
        // than an error.
        exposures.push_back(number.get().has_node() ? ad::plain_value(JV_TRY(number.get().adjoint())) : 0.0);
      }
    }
    return {};
  };
  const auto& store = state.market_data()->constructed_elements;
  for (const auto& [index, element] : store.discount_curves) JV_CHECK(read(*element.curve()));
  for (const auto& [index, element] : store.volatility_surfaces) JV_CHECK(read(*element.surface()));
  for (const auto& [index, element] : store.volatility_cubes) JV_CHECK(read(*element.cube()));
  if (!state.ad_spread) return std::unexpected(JVError::value_not_set("Bond spread risk factor"));
  // Appended together with its exposure, since labels and exposures are paired by position.
  labels.push_back(state.spread_label);
  exposures.push_back(ad::plain_value(JV_TRY(state.ad_spread->adjoint())));
  return core::SensitivityMap{}.with_instrument_keys(labels).with_exposure(exposures).aggregate();
}

// Expects resolved legs in the state, as build_ad_value leaves them.
Result<core::CashflowsTable> bond_cashflows_table(const BondState& state) {
  core::CashflowsTable table;
  for (std::size_t i = 0; i < state.legs.size(); ++i) {
    const Leg<Dual>& leg = state.legs[i];
    // Taken before the leg's rows are added: it is the offset of the leg's first row. If an
    // earlier leg filled 10 rows, cashflow 3 of the next one is row 13.
    const std::size_t first = table.size();
    JV_CHECK(core::add_leg_cashflow_rows(table, leg, static_cast<std::uint32_t>(i)));
    // One row per cashflow; a capped or floored coupon accrues under its index's day counter.
    for (std::size_t k = 0; k < leg.cashflows().size(); ++k) {
      if (const auto* c = leg.cashflows()[k].get_if<OptionEmbeddedCoupon<Dual>>()) {
        const indices::RateIndexDetails* details = JV_TRY(c->market_index.rate_index_details());
        table.accrual_period[first + k] =
            details->rate_definition().day_counter.year_fraction(c->start_accrual_date, c->end_accrual_date);
      }
    }
  }
  return table;
}

// --- Valuation ---

namespace {

// Stops recording however the valuation ends.
struct RecordingScope {
  RecordingScope() { core::detail::begin_value_recording(); }
  ~RecordingScope() { core::detail::end_value_recording(); }
  // A copy would end the recording a second time, so copying is ruled out.
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;
};

bool contains(std::span<const core::Request> requests, core::Request r) {
  return std::find(requests.begin(), requests.end(), r) != requests.end();
}

}  // namespace

// Records one valuation on the tape and returns the signed plain value. The caller must hold the
// tape open and have set the dates, discount index, spread and day counter in the state. The
// state's results are written only after the engine has succeeded.
template <class E, class Trade>
requires BondPricingEngine<E, Trade> Result<double> build_ad_value(const E& engine, const Trade& trade,
                                                                   BondState& state, const typename E::Model& model) {
  const RecordingScope recording;
  // Pillars must be on the tape before the model, the forwards and the discount factors are
  // derived from them; anything computed earlier would carry no sensitivity to them.
  state.put_pillars_on_tape();
  if (!state.market_data()) return std::unexpected(JVError::value_not_set("Bond market data"));
  const MarketData& data = *state.market_data();
  for (const auto& [index, element] : data.constructed_elements.volatility_cubes)
    element.cube_mut()->put_pillars_on_tape();
  // Comes after the cube pillars, to which the model's sigmas are chained.
  const typename E::ADModel ad_model = JV_TRY(engine.ad_model(model, data));
  // This same variable goes into the valuation and is then kept in the state, so that
  // sensitivities can read its adjoint.
  const Dual spread(state.spread);
  // Resolved again here, although the caller already did so for the plain solve, so that the
  // forwards are recorded against the pillars.
  Leg<Dual> resolved = JV_TRY(resolve_leg(bond_leg(trade), data, state.evaluation_date));
  std::vector<ResolvedCashflow<Dual>> flows = JV_TRY(remaining_cashflows(resolved, state.settlement_date));
  const auto* element =
      state.discount_index ? data.constructed_elements.discount_curve(*state.discount_index) : nullptr;
  if (element == nullptr) return std::unexpected(JVError::not_found("Bond discount curve"));
  Dual value;
  {
    const auto curve = element->curve();
    // The flows are those after settlement, but they are valued at the evaluation date. The plain
    // inputs in evaluate_bond use settlement instead, so the two values differ when the dates do.
    const BondPricingInputs<Dual> inputs{*curve,
                                         std::move(flows),
                                         resolved,
                                         bond_call_schedule(trade),
                                         trade.bond.units(),
                                         state.evaluation_date,
                                         state.spread_day_counter};
    value = JV_TRY(engine.value(ad_model, inputs, spread));
  }
  // The side is applied on the tape, so the exposures take the same sign as the value.
  Dual signed_value = value * core::sign(trade.position.side);
  // Read before signed_value is moved into the state.
  const double plain = signed_value.value();
  // Replaces the unresolved leg stored by the caller, so that the cashflow table shows resolved
  // coupons.
  state.legs.clear();
  state.legs.push_back(std::move(resolved));
  state.ad_value = std::move(signed_value);
  state.ad_spread = spread;
  return plain;
}

template <class E, class Trade>
requires BondPricingEngine<E, Trade> Result<core::EvaluationResults> evaluate_bond(
    const E& engine, const Trade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) {
  using core::Request;
  using Kind = instruments::BondPricingAnchor::Kind;
  // Must outlive the recorded valuation and the later reading of adjoints, hence its place at the
  // top.
  const ad::TapeScope tape;
  ad::Tape<ad::Fwd2>::stop_recording_fwd();

  const instruments::BondPricingAnchor anchor = trade.position.pricing_anchor;
  const std::span<const instruments::CallScheduleEntry> calls = bond_call_schedule(trade);
  const bool callable = !calls.empty();
  JV_CHECK(anchor.validate());
  // A spread goes by OAS on a callable bond and by Z-spread otherwise. This test and the three
  // after it refuse the wrong name, as anchor or as request, before any market data is fetched.
  if (callable && anchor.kind() == Kind::ZSpread) {
    return std::unexpected(
        JVError::invalid_value("An issuer-call bond must be anchored by clean price, dirty price, or OAS"));
  }
  if (!callable && anchor.kind() == Kind::OAS) {
    return std::unexpected(JVError::invalid_value("OAS requires a bond with an issuer call schedule"));
  }
  if (!callable && contains(requests, Request::OAS)) {
    return std::unexpected(JVError::invalid_value("OAS is not defined for a bond without an issuer call schedule"));
  }
  if (callable && contains(requests, Request::ZSpread)) {
    return std::unexpected(JVError::invalid_value("Use OAS rather than ZSpread for an issuer-call bond"));
  }
  const time::Date evaluation = provider.evaluation_date();
  const time::Date settlement = trade.position.settlement_date.value_or(evaluation);
  if (settlement < evaluation) {
    return std::unexpected(JVError::invalid_value("Bond settlement date cannot precede the evaluation date"));
  }
  // With equal dates the spread solved at settlement and the value taken at the evaluation date
  // belong to the same rollback.
  if (callable && settlement != evaluation) {
    return std::unexpected(
        JVError::invalid_value("Callable-bond lattice settlement must equal the context evaluation date"));
  }
  const core::DiscountPolicy* policy = engine.discount_policy();
  if (policy == nullptr) return std::unexpected(JVError::value_not_set("Bond discount policy"));
  const Leg<Dual>& leg = bond_leg(trade);
  const indices::MarketIndex discount_index = JV_TRY(policy->accept(leg));
  auto [data, model] = JV_TRY(engine.prepare(trade, discount_index, provider));

  // Values alone, settled at the evaluation date, are the plain valuation
  // itself: nothing is recorded.
  const bool plain_road = !contains(requests, Request::Sensitivities) && !contains(requests, Request::Cashflows) &&
                          settlement == evaluation;
  const bool wants_yield =
      contains(requests, Request::YieldToMaturity) || contains(requests, Request::ModifiedDuration);
  // A trade with a yield convention has its settlement value computed and checked even if no yield
  // was requested, so a failure there surfaces in either case.
  const bool can_yield = wants_yield || trade.yield_rate_definition().has_value();
  // Declared outside the block below because they are needed after the curve is released and the
  // market data has been moved into the state.
  std::vector<ResolvedCashflow<double>> flows;
  double spread = 0.0;
  double settlement_value = 0.0;
  time::DayCounter spread_day_counter = time::DayCounter::Actual365;
  std::string identifier = trade.identifier();
  {
    const auto* element = data.constructed_elements.discount_curve(discount_index);
    if (element == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format("Discount curve not found for index {}", discount_index)));
    }
    const auto curve = element->curve();
    spread_day_counter = trade.position.spread_day_counter.value_or(curve->day_counter());
    // The spread's and the curve's times run to the bond's last date: a span
    // their day counters cannot count (Business252 past 2199) is refused
    // here, naming the bond, before any solve meets it.
    JV_CHECK(pricers::detail::naming_trade(spread_day_counter.check_span(evaluation, leg.last_date()), identifier));
    JV_CHECK(pricers::detail::naming_trade(curve->day_counter().check_span(curve->reference_date(), leg.last_date()),
                                           identifier));
    const Leg<Dual> resolved = JV_TRY(resolve_leg(leg, data, evaluation));
    flows = plain_cashflows(JV_TRY(remaining_cashflows(resolved, settlement)));
    // Gives the spread search discount factors in doubles, as each trial spread revalues the whole
    // bond.
    const rates::PrimalCurve plain_curve(*curve);
    const double units = trade.bond.units();
    // Valued at settlement, the date to which a quoted price refers.
    const BondPricingInputs<double> inputs{plain_curve, flows, resolved, calls, units, settlement, spread_day_counter};
    const double principal = JV_TRY(outstanding_principal(resolved, settlement));
    const std::optional<double> dirty =
        JV_TRY(quoted_dirty_price(anchor.kind(), resolved, settlement, anchor.value(), units, principal));
    auto value_at = [&](double s) { return engine.value(model, inputs, s); };
    if (dirty) {
      // Turns price points into currency: a dirty 99.75 on a principal of 1,000,000 with units 100
      // gives a target of 997,500.
      const double target = principal * *dirty / units;
      // A larger spread lowers the value of positive flows, which is the direction the bracketing
      // expects.
      spread = JV_TRY(bracketed_root([&](double s) -> Result<double> { return JV_TRY(value_at(s)) - target; }));
    } else {
      spread = anchor.value();
    }
    // A bond that cannot be asked for a yield reads its plain value only
    // when it is the value itself.
    if (plain_road || can_yield) {
      // Unsigned: the yield is solved from this value whichever side the position is on.
      settlement_value = JV_TRY(value_at(spread));
      JV_CHECK(instruments::detail::check_finite(settlement_value, "Bond settlement value"));
    }
  }
  std::optional<rates::RateDefinition> yield_definition;
  // A missing yield convention is an error only if a yield or duration was requested, and it is
  // raised before the costlier recorded valuation.
  if (wants_yield) yield_definition = JV_TRY(trade.yield_rate_definition());

  // data is moved from here on, so later steps read the market data through the state.
  BondState state(std::move(data));
  state.legs.push_back(leg);
  state.spread_label = identifier + (callable ? ".OAS" : ".ZSpread");
  state.discount_index = discount_index;
  state.spread = spread;
  state.evaluation_date = evaluation;
  state.settlement_date = settlement;
  state.spread_day_counter = spread_day_counter;
  // On the plain road settlement equals evaluation, so the settlement value is already the bond's
  // value and only the side is missing.
  const double value = plain_road ? settlement_value * core::sign(trade.position.side)
                                  : JV_TRY(build_ad_value(engine, trade, state, model));
  JV_CHECK(instruments::detail::check_finite(value, "Bond value"));

  std::optional<double> yield;
  if (wants_yield) {
    // wants_yield implies can_yield, so settlement_value has been filled by now.
    yield = JV_TRY(solve_yield(flows, settlement, *yield_definition, settlement_value));
    JV_CHECK(instruments::detail::check_finite(*yield, "Bond yield"));
  }

  core::EvaluationResults results = core::EvaluationResults::open(identifier, evaluation);
  for (const Request r : requests) {
    switch (r) {
      case Request::Value: results.price = value; break;
      // Safe to dereference only because the presence of this request set wants_yield above.
      case Request::YieldToMaturity: results.yield_to_maturity = *yield; break;
      case Request::ModifiedDuration: {
        const auto [price, derivative] =
            JV_TRY(yield_price_and_derivative(flows, settlement, *yield_definition, *yield));
        if (std::abs(price) < kEpsilon) {
          return std::unexpected(JVError::invalid_value("Cannot compute duration for a zero bond price"));
        }
        // With a price of 95 and a derivative of -190 the duration is 2. The sign of the position
        // plays no part.
        const double duration = -derivative / price;
        JV_CHECK(instruments::detail::check_finite(duration, "Bond modified duration"));
        results.modified_duration = duration;
        break;
      }
      // Either the anchor itself or the spread solved from the quoted price; the checks at the top
      // leave only the name that fits the bond.
      case Request::ZSpread: results.z_spread = spread; break;
      case Request::OAS: results.oas = spread; break;
      case Request::Sensitivities:
        // A second sweep would add onto the first one's adjoints: the first map stands.
        if (!results.sensitivities) {
          // This request turns the plain road off, so build_ad_value has already filled the
          // recorded value and spread.
          core::SensitivityMap map = JV_TRY(sensitivities(state));
          for (std::size_t i = 0; i < map.exposure.size(); ++i) {
            JV_CHECK(
                instruments::detail::check_finite(map.exposure[i], "Bond sensitivity to " + map.instrument_keys[i]));
          }
          results = std::move(results).with_sensitivities(std::move(map));
        }
        break;
      case Request::Cashflows:
        // Likewise relies on the recorded valuation having put the resolved leg into the state.
        results = std::move(results).with_cashflows(JV_TRY(engine.handle_cashflows(trade, state)));
        break;
      // Accepted without an error; the results stay unchanged.
      case Request::FairRate: break;
    }
  }
  return results;
}

// The template bodies live in this source file, so other sources can link only against the
// instances listed from here on. A new engine needs its own build_ad_value and evaluate_bond pair.
#define JV_INSTANCES(S) template Result<S> discounted_value<S>(const BondPricingInputs<S>&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

template Result<double> build_ad_value(const BondPricer&, const instruments::FixedRateBondTrade<Dual>&, BondState&,
                                       const BondPricer::Model&);
template Result<core::EvaluationResults> evaluate_bond(const BondPricer&, const instruments::FixedRateBondTrade<Dual>&,
                                                       std::span<const core::Request>,
                                                       const core::marketdatahandling::MarketDataProvider&);
template Result<double> build_ad_value(const TreeBasedBondPricer&, const TreeBasedBondPricer::Trade&, BondState&,
                                       const TreeBasedBondPricer::Model&);
template Result<core::EvaluationResults> evaluate_bond(const TreeBasedBondPricer&, const TreeBasedBondPricer::Trade&,
                                                       std::span<const core::Request>,
                                                       const core::marketdatahandling::MarketDataProvider&);
template Result<double> build_ad_value(const BackwardFourierEvolutionBondPricer&,
                                       const BackwardFourierEvolutionBondPricer::Trade&, BondState&,
                                       const BackwardFourierEvolutionBondPricer::Model&);
template Result<core::EvaluationResults> evaluate_bond(const BackwardFourierEvolutionBondPricer&,
                                                       const BackwardFourierEvolutionBondPricer::Trade&,
                                                       std::span<const core::Request>,
                                                       const core::marketdatahandling::MarketDataProvider&);

}  // namespace jorvane::pricers::fixedincome
