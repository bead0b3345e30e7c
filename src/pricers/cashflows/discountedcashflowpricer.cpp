/*
 * Prices trades made of cashflow legs by discounting each unpaid cashflow, and derives
 * sensitivities, cashflow rows and a par rate from the same market data. An evaluation first lists
 * the curves, fixings and exchange rates it needs, then keeps the provider's answer in a DCFState
 * that the later steps share. Pricing goes first: it leaves the recorded total that the
 * sensitivity sweep starts from, and the coupon fixings that the cashflow rows read. Discount
 * factors pass through a per-run memo whose storage is reused by the thread. Errors travel back as
 * Results, many with the trade's identifier attached.
 */
#include "pricers/cashflows/discountedcashflowpricer.hpp"

#include <algorithm>
#include <ranges>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "core/pricing/legcashflowrows.hpp"
#include "indices/rateindex.hpp"
#include "pricers/detail/namingtrade.hpp"
#include "rates/compounding.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "time/calendar.hpp"

namespace jorvane::pricers::cashflows {

namespace {

using ad::Dual;
using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::FixingRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::MarketDataRequest;
using currencies::Currency;
using indices::MarketIndex;
using instruments::CashflowType;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using time::Date;
using utils::JVError;
using utils::Result;
using CurveRef = core::elements::SharedCell<core::elements::ADCurveElement>::Ref;
using pricers::detail::naming_trade;

// A leg without cashflows counts as linear. The test looks for option-embedded coupons alone;
// other cashflow kinds that cannot be priced are refused later, by cashflow_amount.
bool is_linear(const Leg<Dual>& leg) {
  return std::ranges::none_of(leg.cashflows(), [](const CashflowType<Dual>& c) {
    return c.get_if<instruments::OptionEmbeddedCoupon<Dual>>() != nullptr;
  });
}

bool has_floating_coupons(const Leg<Dual>& leg) {
  return std::ranges::any_of(leg.cashflows(),
                             [](const CashflowType<Dual>& c) { return c.get_if<FloatingRateCoupon<Dual>>() != nullptr; });
}

// Visits whichever cashflow kind is held. The kinds differ in how they give the date, through a
// method or a plain field, so the branch is chosen at compile time and a new kind with a
// payment_date field needs no change here.
std::optional<Date> payment_date(const CashflowType<Dual>& cashflow) {
  return cashflow.visit([](const auto& c) -> std::optional<Date> {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, FloatingRateCoupon<Dual>>) {
          return c.payment_date();
        } else if constexpr (std::is_same_v<C, instruments::OptionEmbeddedCashflow<Dual>>) {
          // With no date to compare, is_paid reports such a cashflow as unpaid, so it stays in the
          // leg and reaches the code that refuses it instead of being dropped silently.
          return std::nullopt;
        } else {
          return c.payment_date;
        }
      });
}

// Paid before the evaluation date, so no longer part of the trade's value.
bool is_paid(const CashflowType<Dual>& cashflow, Date evaluation_date) {
  const std::optional<Date> date = payment_date(cashflow);
  // The comparison is strict: a cashflow paying on the evaluation date itself still counts towards
  // the value, and one paying the day before does not.
  return date && *date < evaluation_date;
}

// Keeps the indices in the order they were first met. The search is linear, which suits the
// handful of curves a trade names.
void add_once(std::vector<MarketIndex>& indices, const MarketIndex& index) {
  if (std::ranges::find(indices, index) == indices.end()) indices.push_back(index);
}

// The curve a leg is discounted on, and the currency its values are
// converted into when a policy moved it onto a collateral curve.
struct Discounting {
  MarketIndex index;
  // Empty means the leg's values stay in its own currency and no exchange rate is looked up.
  std::optional<Currency> collateral_currency;
};

// The one curve of a rate index of the currency in the bundle.
Result<MarketIndex> currency_curve(const DCFState& state, Currency currency, bool floating) {
  const auto& data = state.market_data();
  if (!data) return std::unexpected(JVError::not_found("MarketDataResponse not available."));
  // Points at a key inside the bundle's map, so it is copied into the result on return. It holds
  // the last match, which is used when the count is exactly one.
  const MarketIndex* found = nullptr;
  std::size_t count = 0;
  for (const auto& [index, element] : data->constructed_elements.discount_curves) {
    const auto details = index.rate_index_details();
    // An index without rate details, or one of another currency, is passed over and is not an
    // error.
    if (!details || (*details)->currency() != currency) continue;
    found = &index;
    ++count;
  }
  // The texts say what the leg lacks: a risk-free curve for a derivative
  // leg, a leg index for a fixed one.
  if (count == 0) {
    const char* text = floating ? "No discount curve found for currency {}. For derivative legs without CSA this curve "
                                  "is required as risk-free discounting curve."
                                : "No discount curve found for currency {}. Provide a leg market index or load a "
                                  "risk-free curve for this currency.";
    return std::unexpected(JVError::not_found(fmt::format(fmt::runtime(text), currency)));
  }
  // Two candidates are refused, not settled by map order, because the choice would change the
  // price without the caller knowing.
  if (count > 1) {
    const char* text = floating ? "Multiple discount curves found for currency {}. Set a leg market index or a "
                                  "discount policy to disambiguate discounting."
                                : "Multiple discount curves found for currency {}. Set leg market index to select "
                                  "discount curve explicitly.";
    return std::unexpected(JVError::invalid_value(fmt::format(fmt::runtime(text), currency)));
  }
  return *found;
}

// Chooses by precedence: a policy decides alone when there is one; otherwise a leg without
// floating coupons uses its discount index, then its forward index. What remains, including any
// leg with a floating coupon, takes the single curve of its currency.
Result<Discounting> discounting(const Leg<Dual>& leg, const core::DiscountPolicy* policy, const DCFState& state) {
  if (policy != nullptr) {
    MarketIndex index = JV_TRY(policy->accept(leg));
    std::optional<Currency> collateral;
    // The second currency of the pair is the one converted into; check_one_currency and fair_rate
    // read the pair the same way, so the three must stay in step.
    if (const auto pair = index.collateral_currencies()) collateral = pair->second;
    return Discounting{std::move(index), collateral};
  }
  const bool floating = has_floating_coupons(leg);
  if (!floating) {
    if (leg.discount_index()) return Discounting{*leg.discount_index(), std::nullopt};
    if (leg.forward_index()) return Discounting{*leg.forward_index(), std::nullopt};
  }
  return Discounting{JV_TRY(currency_curve(state, leg.currency(), floating)), std::nullopt};
}

// Every leg's value must end in one currency: summing two currencies
// unconverted gives a number in neither. A policy's refusal is returned as
// the handlers would return it.
Result<void> check_one_currency(DualLegs legs, const core::DiscountPolicy* policy) {
  // Stays empty until the first leg sets it, so a trade with no legs passes. Without a policy, a
  // EUR leg beside a USD leg fails; if the policy gives the EUR leg an index whose pair ends in
  // USD, both legs count as USD and pass.
  std::optional<Currency> first;
  for (const Leg<Dual>& leg : legs) {
    Currency currency = leg.currency();
    if (policy != nullptr) {
      const MarketIndex index = JV_TRY(policy->accept(leg));
      if (const auto pair = index.collateral_currencies()) currency = pair->second;
    }
    if (!first) first = currency;
    if (*first != currency) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "Legs in {} and {} cannot be added without a discount policy that converts them to one currency", *first,
          currency)));
    }
  }
  return {};
}

// The discount factors of one valuation by curve and date: a coupon ends
// where the next one starts and pays on its end, and a fixed leg pays on
// dates of the floating one, so each date is looked up, and recorded, once.
// A forward on a discount-factor curve comes from its two factors.
class FactorMemo {
 public:
  // Borrows the thread's lists when they are free and falls back to its own otherwise. Since used_
  // starts at zero, entries left by an earlier valuation are invisible until add() empties and
  // claims them.
  FactorMemo() {
    Lists& kept = thread_lists();
    lists_ = kept.in_use ? &own_ : &kept;
    lists_->in_use = true;
  }
  // Releases the lists without clearing them, so their memory is kept for the next memo. Copying
  // is deleted because a copy would share the lists, or point into another memo's own_, and clear
  // the flag while they are still in use.
  ~FactorMemo() { lists_->in_use = false; }
  FactorMemo(const FactorMemo&) = delete;
  FactorMemo& operator=(const FactorMemo&) = delete;

  // Returns the stored factor when the date was seen before on this curve; otherwise asks the
  // curve and stores the answer. A failed lookup returns before anything is stored, so the table
  // never holds an entry without a factor.
  Result<Dual> discount_factor(const core::elements::ADCurveElement& curve, Date date) {
    Factors& f = of(curve);
    const auto key = static_cast<std::uint32_t>(date.serial());
    std::size_t slot = f.find(key);
    if (f.slots[slot] != 0) return f.factors[(f.slots[slot] & kPosition) - 1];
    Dual df = JV_TRY(curve.discount_factor(date));
    // Grows before the insertion that would pass half full. With 512 slots the 256th factor still
    // fits, as 2 * 256 is not above 512; the 257th doubles the table to 1024.
    if (2 * (f.factors.size() + 1) > f.slots.size()) {
      f.grow();
      // Growing changes the mask and so the place of each key, which makes the slot found earlier
      // stale.
      slot = f.find(key);
    }
    f.factors.push_back(df);
    // The factor is pushed first, so the list's size is already its position plus one. The first
    // factor, for serial 45000, is stored as 45000 in the high half and 1 in the low half, which
    // keeps a used slot from ever being zero.
    f.slots[slot] = std::uint64_t{key} << 32 | f.factors.size();
    f.filled.push_back(slot);
    return df;
  }

  // A curve that is not built on discount factors computes its own forward. For the others both
  // factors go through the memo, so a coupon's start usually finds the factor stored for the
  // previous coupon's end.
  Result<Dual> forward_rate(const core::elements::ADCurveElement& curve, Date start, Date end,
                            const rates::RateDefinition& definition) {
    if (of(curve).discount_curve == nullptr) return curve.forward_rate(start, end, definition);
    const Dual d1 = JV_TRY(discount_factor(curve, start));
    const Dual d2 = JV_TRY(discount_factor(curve, end));
    return rates::DiscountCurveBase<Dual>::forward_rate_from_factors(d1, d2, start, end, definition);
  }

 private:
  // Masks out the low half of a slot, where the position plus one is kept.
  static constexpr std::uint64_t kPosition = 0xffffffffu;
  // Enough for the dates of a 30-year swap's two quarterly legs.
  static constexpr std::size_t kSlots = 512;

  // The factors in the order looked up, found by date through an open
  // table: each slot the date in its high half and the factor's position
  // plus one in its low half, zero when empty, kept at most half full.
  struct Factors {
    // Curves are told apart by address, so a curve must stay alive and in place for as long as the
    // memo that looked it up.
    const core::elements::ADCurveElement* curve = nullptr;
    // Null when the curve is not of this type; forward_rate then leaves the whole calculation to
    // the curve.
    const rates::DiscountCurveBase<Dual>* discount_curve = nullptr;
    // The size must be a power of two, because find() masks with size minus one. Starting at
    // kSlots and only doubling keeps it so.
    std::vector<std::uint64_t> slots;
    std::vector<std::size_t> filled;  // the slots in use, emptied one by one for the next valuation
    std::vector<Dual> factors;

    // The slot that holds `key`, else the empty one where it goes.
    std::size_t find(std::uint32_t key) const {
      const std::size_t mask = slots.size() - 1;
      // The multiplier is odd, so keys that differ in their low bits keep different slots: 512
      // consecutive dates spread over 512 slots without a clash. Overflow of the unsigned product
      // wraps harmlessly. The probe that follows ends because at least half the slots are empty.
      std::size_t h = (key * 0x9E3779B1u) & mask;
      while (slots[h] != 0 && (slots[h] >> 32) != key) h = (h + 1) & mask;
      return h;
    }

    // Doubles the table and places each entry again under the new mask. The factors do not move,
    // since the entries carry their positions; the list of filled slots is rebuilt, because
    // empty() would otherwise clear the wrong ones.
    void grow() {
      std::vector<std::uint64_t> old(2 * slots.size(), 0);
      // After the swap, slots is the larger zeroed table and old holds the entries to carry over.
      old.swap(slots);
      filled.clear();
      for (const std::uint64_t e : old) {
        if (e == 0) continue;
        const std::size_t h = find(static_cast<std::uint32_t>(e >> 32));
        slots[h] = e;
        filled.push_back(h);
      }
    }

    // Allocates the table on first use. Later it zeroes just the slots that were filled, so the
    // cost follows the number of dates and not the table size, and a table that has grown stays
    // large.
    void empty() {
      if (slots.empty()) slots.assign(kSlots, 0);
      for (const std::size_t h : filled) slots[h] = 0;
      filled.clear();
      factors.clear();
    }
  };

  // The lists of the thread's last valuation, emptied and refilled without
  // allocating; a memo made while another is alive on the thread has lists
  // of its own.
  struct Lists {
    std::vector<Factors> curves;
    // True while a memo uses these lists. It needs no lock, as thread_lists() gives each thread
    // its own.
    bool in_use = false;
  };

  static Lists& thread_lists() {
    thread_local Lists lists;
    return lists;
  }

  // Searches the first used_ entries only; those behind them may still hold addresses of curves
  // from an earlier valuation, which a new curve could match by chance.
  Factors& of(const core::elements::ADCurveElement& curve) {
    for (std::size_t i = 0; i < used_; ++i) {
      if (lists_->curves[i].curve == &curve) return lists_->curves[i];
    }
    return add(curve);
  }

  // Runs once per curve and valuation and is kept out of line, so the frequent search in of()
  // stays small. The dynamic_cast is likewise paid once per curve and not once per coupon.
  [[gnu::noinline]] Factors& add(const core::elements::ADCurveElement& curve) {
    // Adding an entry can move the whole list, so a reference returned by of() must not be held
    // across a lookup on another curve.
    if (used_ == lists_->curves.size()) lists_->curves.emplace_back();
    Factors& f = lists_->curves[used_++];
    f.curve = &curve;
    f.discount_curve = dynamic_cast<const rates::DiscountCurveBase<Dual>*>(&curve);
    f.empty();
    return f;
  }

  Lists own_;
  Lists* lists_ = nullptr;
  std::size_t used_ = 0;  // the curves of this valuation: the first in the lists
};

// The fixing of a floating coupon under the forward index: the published
// fixing of a started term coupon, else the forward curve's rate (under
// `definition` when given, else under the coupon index's own convention);
// overnight coupons compound observed and projected rates.
Result<Dual> floating_fixing(const FloatingRateCoupon<Dual>& coupon, const MarketIndex& forward_index,
                             const DCFState& state, const std::optional<rates::RateDefinition>& definition,
                             FactorMemo* memo = nullptr) {
  // No conventions means a term coupon with a single rate; otherwise the rate is compounded from
  // daily ones further down, where `definition` plays no part.
  const std::optional<instruments::OvernightConventions> conventions = coupon.compounding(state.evaluation_date);
  if (!conventions) {
    if (coupon.has_started(state.evaluation_date)) {
      // The published number does not depend on any curve, so a started term coupon adds
      // sensitivity through its discount factor and not through its rate.
      return Dual(JV_TRY(state.get_fixing(forward_index, JV_TRY(coupon.term_fixing_date()))));
    }
    const core::elements::DiscountCurveElement& element = JV_TRY(state.get_discount_curve_element(forward_index));
    const rates::RateDefinition rate_definition =
        definition ? *definition : JV_TRY(coupon.market_index().rate_index_details())->rate_definition();
    const CurveRef curve = element.curve();
    if (memo != nullptr) {
      return memo->forward_rate(*curve, coupon.start_accrual_date(), coupon.end_accrual_date(), rate_definition);
    }
    return curve->forward_rate(coupon.start_accrual_date(), coupon.end_accrual_date(), rate_definition);
  }
  const core::elements::DiscountCurveElement& element = JV_TRY(state.get_discount_curve_element(forward_index));
  const auto& data = state.market_data();
  if (!data) return std::unexpected(JVError::not_found("MarketDataResponse not available"));
  const CurveRef curve = element.curve();
  const auto series = data->fixings.find(forward_index);
  // Projected days go through the memo when there is one, so they share factors with the payment
  // dates and with other coupons on the same curve.
  auto discount_factor = [&](Date date) {
    return memo != nullptr ? memo->discount_factor(*curve, date) : curve->discount_factor(date);
  };
  // The coupon reads its observed days in rising order, the series holds
  // just the days asked for: the next one is mostly the one after the last.
  std::map<Date, double>::const_iterator next;
  // Left unset when the index has no series; fixing_of returns before reading it in that case.
  if (series != data->fixings.end()) next = series->second.begin();
  auto fixing_of = [&](Date date) -> std::optional<double> {
    if (series == data->fixings.end()) return std::nullopt;
    // Tries the expected entry first and searches the map only when the dates do not line up,
    // which spares a tree search per day on long overnight coupons.
    auto it = next != series->second.end() && next->first == date ? next : series->second.find(date);
    if (it == series->second.end()) return std::nullopt;
    next = std::next(it);
    return it->second;
  };
  return coupon.overnight_rate(state.evaluation_date, discount_factor, fixing_of, *conventions);
}

// A floating coupon's fixing comes from `floating_fixing`; the others need none.
Result<Dual> cashflow_amount(const Leg<Dual>& leg, const CashflowType<Dual>& cashflow) {
  // The result does not yet carry the leg's side; value() applies that sign afterwards.
  if (const auto* c = cashflow.get_if<instruments::FixedRateCoupon<Dual>>()) return c->amount();
  if (cashflow.get_if<instruments::OptionEmbeddedCoupon<Dual>>() != nullptr) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Option-embedded coupon found in leg {}. DiscountedCashflowPricer does not support non-linear payoffs",
        leg.leg_index())));
  }
  // Principal amounts enter as constants, so they carry no derivative of their own.
  if (const auto* c = cashflow.get_if<instruments::Redemption>()) return Dual::constant(c->amount);
  // A disbursement goes the other way from a redemption: an amount of 1,000,000 becomes -1,000,000
  // before the sign of the leg's side is applied.
  if (const auto* c = cashflow.get_if<instruments::Disbursement>()) return Dual::constant(-c->amount);
  return std::unexpected(JVError::invalid_value(
      fmt::format("Unsupported cashflow type in leg {}. DiscountedCashflowPricer only supports FixedRateCoupon, "
                  "FloatingRateCoupon, Redemption and Disbursement cashflows.",
                  leg.leg_index())));
}

bool has_unpaid(const Leg<Dual>& leg, Date evaluation_date) {
  return std::ranges::any_of(leg.cashflows(),
                             [&](const CashflowType<Dual>& c) { return !is_paid(c, evaluation_date); });
}

// The leg with only its cashflows still to be paid, each floating coupon
// with the fixing the evaluation kept apart for it, if any.
Leg<Dual> unpaid_part(const Leg<Dual>& leg, const DCFState& state) {
  // Works on copies, so the trade's own leg keeps its paid cashflows and its coupons are not
  // changed here.
  std::vector<CashflowType<Dual>> cashflows;
  for (const CashflowType<Dual>& c : leg.cashflows()) {
    if (is_paid(c, state.evaluation_date)) continue;
    cashflows.push_back(c);
    const auto* coupon = c.get_if<FloatingRateCoupon<Dual>>();
    if (coupon == nullptr) continue;
    // Fixings are found by the coupon's address, so the lookup must use the coupon in the original
    // leg; the copy just pushed has another address and would not be found.
    if (std::optional<Dual> fixing = state.fixing_of(*coupon)) {
      cashflows.back().get_if<FloatingRateCoupon<Dual>>()->set_fixing(std::move(*fixing));
    }
  }
  return Leg<Dual>(leg.spread(), std::move(cashflows), leg.rate(), leg.discount_index(), leg.forward_index(),
                   leg.leg_index(), leg.first_date(), leg.last_date(), leg.side(), leg.asset_class(), leg.currency());
}

bool contains(std::span<const core::Request> requests, core::Request request) {
  return std::ranges::find(requests, request) != requests.end();
}

}  // namespace

// Searches from the newest entry back, so when a coupon was fixed more than once the latest fixing
// is returned. Coupons are matched by address and not by content.
std::optional<Dual> DCFState::fixing_of(const FloatingRateCoupon<Dual>& coupon) const {
  const auto it = std::ranges::find(std::ranges::reverse_view(fixings), &coupon,
                                    &std::pair<const FloatingRateCoupon<Dual>*, Dual>::first);
  if (it == std::ranges::reverse_view(fixings).end()) return std::nullopt;
  return it->second;
}

// Gives the coupon's amount under the fixing and stores that fixing in one of two places: on the
// coupon itself, or in the state when the evaluation asked to keep it. In the second mode the
// coupon is not written to.
Result<Dual> DiscountedCashflowEngine::fix(DCFState& state, const FloatingRateCoupon<Dual>& coupon,
                                           Dual fixing) const {
  if (coupon_fixings_ == CouponFixings::OnCoupons) return coupon.set_fixing_and_amount(std::move(fixing));
  // Must come before the next line, which moves the fixing away.
  Dual amount = coupon.amount_at(fixing);
  if (state.keeps_fixings) state.fixings.emplace_back(&coupon, std::move(fixing));
  return amount;
}

// Collects what the later steps look up: the legs' own curves and the policy's, an exchange rate
// for each leg moved to a collateral currency, and past fixings of unpaid floating coupons. Curves
// are listed once each; exchange rate and fixing requests may repeat.
Result<MarketDataRequest> DiscountedCashflowEngine::market_data_request(DualLegs legs, Date evaluation_date) const {
  std::vector<MarketIndex> curves;
  for (const Leg<Dual>& leg : legs) {
    if (leg.forward_index()) add_once(curves, *leg.forward_index());
    if (leg.discount_index()) add_once(curves, *leg.discount_index());
  }
  std::vector<FxRequest> fx;
  if (policy_ != nullptr) {
    for (const Leg<Dual>& leg : legs) {
      // A refusal is reported by the handlers that need the index.
      auto index = policy_->accept(leg);
      if (!index) continue;
      if (const auto pair = index->collateral_currencies()) {
        fx.push_back(FxRequest{.date = std::nullopt, .base = leg.currency(), .quote = pair->second});
      }
      add_once(curves, *index);
    }
  }
  std::vector<FixingRequest> fixings;
  for (const Leg<Dual>& leg : legs) {
    for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
      const auto* coupon = cashflow.get_if<FloatingRateCoupon<Dual>>();
      if (coupon == nullptr || is_paid(cashflow, evaluation_date)) continue;
      // The leg's forward index takes precedence over the coupon's own, matching value(), which
      // reads fixings under the leg's index.
      const MarketIndex& index = leg.forward_index() ? *leg.forward_index() : coupon->market_index();
      if (const auto conventions = coupon->compounding(evaluation_date)) {
        // The evaluation date's own fixing may not be published yet.
        const std::vector<Date> dates = JV_TRY(coupon->overnight_fixing_dates(evaluation_date, *conventions));
        fixings.reserve(fixings.size() + dates.size());
        for (const Date date : dates) fixings.push_back(FixingRequest{index, date, date == evaluation_date});
      } else if (coupon->has_started(evaluation_date)) {
        // A term coupon needs a published fixing only once it has started; before that its rate is
        // projected from the forward curve.
        fixings.push_back(FixingRequest{index, JV_TRY(coupon->term_fixing_date()), false});
      }
    }
  }
  std::vector<ConstructedElementRequest> elements;
  elements.reserve(curves.size());
  // Moves the indices out, so the list must not be read after this loop.
  for (MarketIndex& index : curves) elements.push_back(ConstructedElementRequest::discount_curve(std::move(index)));
  MarketDataRequest request;
  request.with_constructed_elements_request(std::move(elements));
  if (!fx.empty()) request.with_fx_request(std::move(fx));
  if (!fixings.empty()) request.with_fixings_request(std::move(fixings));
  return request;
}

// Fetches the market data once, prices if a request depends on it, then answers the requests in
// their given order. The first failure ends the evaluation and no partial result is returned.
Result<core::EvaluationResults> DiscountedCashflowEngine::evaluate(
    const std::string& identifier, DualLegs legs, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  using core::Request;
  // Must outlive every step below, since the sensitivity sweep reads what pricing recorded.
  const ad::TapeScope tape;
  const Date evaluation_date = provider.evaluation_date();
  const MarketDataRequest request = JV_TRY(naming_trade(market_data_request(legs, evaluation_date), identifier));
  core::EvaluationResults results = core::EvaluationResults::open(identifier, evaluation_date);
  // Moved straight from the answer: each move of a bundle empties its maps once more.
  utils::Result<core::marketdatahandling::MarketData> answer = provider.handle_request(request);
  if (!answer) return std::unexpected(std::move(answer).error());
  DCFState state(std::move(*answer), identifier, legs, evaluation_date);
  // Has to be set before value() runs, because fix() consults it while each coupon is priced.
  state.keeps_fixings = contains(requests, Request::Cashflows);

  // One recording serves the value, the sensitivities and the cashflow rows.
  if (contains(requests, Request::Value) || contains(requests, Request::Sensitivities) ||
      contains(requests, Request::Cashflows)) {
    // A request for the value alone is priced without recording, which spares the tape.
    const bool record = contains(requests, Request::Sensitivities) || contains(requests, Request::Cashflows);
    const double price = JV_TRY(value(state, record));
    // Checked even if the price was not requested, so sensitivities and rows are not built on a
    // value that is infinite or not a number.
    JV_CHECK(core::detail::check_finite(price, Request::Value, identifier));
    if (contains(requests, Request::Value)) results.price = price;
  }
  for (const Request r : requests) {
    switch (r) {
      case Request::Sensitivities:
        // The recording's adjoints are spent by the first sweep.
        if (!results.sensitivities) {
          core::SensitivityMap map = JV_TRY(sensitivities(state));
          JV_CHECK(core::detail::check_finite(map, identifier));
          results = std::move(results).with_sensitivities(std::move(map));
        }
        break;
      case Request::Cashflows:
        results = std::move(results).with_cashflows(JV_TRY(cashflows(state)));
        break;
      // Works from the market data and needs no earlier pricing, so a request for the fair rate
      // alone skips value().
      case Request::FairRate: {
        const double rate = JV_TRY(fair_rate(state));
        JV_CHECK(core::detail::check_finite(rate, r, identifier));
        results.fair_rate = rate;
        break;
      }
      default:
        break;
    }
  }
  return results;
}

// Checks the legs first, so a trade that cannot be priced fails before anything is recorded. The
// sum itself is a lambda over the state, which lets the recorded and the plain run share the same
// arithmetic.
Result<double> DiscountedCashflowEngine::value(DCFState& state, bool record) const {
  for (const Leg<Dual>& leg : state.legs) {
    if (!is_linear(leg)) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "Leg {} is not linear. DiscountedCashflowPricer only supports linear payoffs", leg.leg_index())));
    }
  }
  JV_CHECK(check_one_currency(state.legs, policy_));
  auto value_of = [this](DCFState& s) -> Result<Dual> {
    FactorMemo memo;  // one per run: its numbers belong to this recording
    Dual total = Dual::constant(0.0);
    for (const Leg<Dual>& leg : s.legs) {
      const Discounting d = JV_TRY(discounting(leg, policy_, s));
      // Comes after the choice of curve and before its lookup: a fully paid leg needs neither
      // curve data nor an exchange rate, but a failure to choose its index is still reported.
      if (!has_unpaid(leg, s.evaluation_date)) continue;
      const core::elements::DiscountCurveElement& element = JV_TRY(s.get_discount_curve_element(d.index));
      const CurveRef curve = element.curve();
      std::optional<Dual> fx;
      if (d.collateral_currency) fx = JV_TRY(s.get_exchange_rate(leg.currency(), *d.collateral_currency));
      const double leg_sign = core::sign(leg.side());
      for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
        if (is_paid(cashflow, s.evaluation_date)) continue;
        Dual amount;
        if (const auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
          if (!leg.forward_index()) {
            return std::unexpected(JVError::not_found("A market index must be set to price floating rate coupons."));
          }
          amount = JV_TRY(fix(
              s, *c,
              JV_TRY(naming_trade(floating_fixing(*c, *leg.forward_index(), s, std::nullopt, &memo), s.identifier))));
        } else {
          amount = JV_TRY(cashflow_amount(leg, cashflow));
        }
        // The date is present here: cashflow_amount has already returned an error for the kinds
        // that have none.
        const Dual df = JV_TRY(naming_trade(memo.discount_factor(*curve, *payment_date(cashflow)), s.identifier));
        if (fx) {
          // An amount of 100 with a factor of 0.95 and an exchange rate of 1.1 gives 104.5 in the
          // collateral currency; a leg sign of -1 then takes 104.5 off the total.
          const Dual discounted = Dual(amount * df) * *fx;
          total = Dual(total + leg_sign * discounted);
        } else {
          // One statement: the sweep takes one node per cashflow fewer.
          total = Dual(total + leg_sign * (amount * df));
        }
      }
    }
    return total;
  };
  if (!record) {
    // Nothing records, so every number is a constant: the value is the same.
    // The evaluation's tape scope puts the flag back.
    ad::Tape<ad::Fwd2>::stop_recording_fwd();
    const Dual total = JV_TRY(value_of(state));
    // Leaves state.value unset, so sensitivities() can tell that there is no recorded total to
    // sweep from.
    return total.value();
  }
  const Dual total = JV_TRY(core::record_value(state, value_of));
  // Keeps the total together with its place on the tape; the plain number would not be enough to
  // start the sweep.
  state.value = total;
  return total.value();
}

// Gathers the curves named by the legs and the policy, adds the exchange rates where a collateral
// index is involved, and sweeps back from the recorded total. Pricing is run first if no total has
// been recorded.
Result<core::SensitivityMap> DiscountedCashflowEngine::sensitivities(DCFState& state) const {
  if (!state.value) JV_CHECK(value(state));
  // Reached without a total when the pricing run above succeeded but did not record.
  if (!state.value) return std::unexpected(JVError::not_found("Missing state."));
  std::vector<MarketIndex> visited;
  for (const Leg<Dual>& leg : state.legs) {
    if (leg.forward_index()) add_once(visited, *leg.forward_index());
    if (leg.discount_index()) add_once(visited, *leg.discount_index());
  }
  if (policy_ != nullptr) {
    for (const Leg<Dual>& leg : state.legs) add_once(visited, JV_TRY(policy_->accept(leg)));
  }
  // The borrows are held until the adjoints are read.
  std::vector<CurveRef> curves;
  std::vector<const core::Pillars<Dual>*> objects;
  curves.reserve(visited.size());
  bool collateral = false;
  for (const MarketIndex& index : visited) {
    collateral = collateral || index.collateral_currencies().has_value();
    const core::elements::DiscountCurveElement& element = JV_TRY(state.get_discount_curve_element(index));
    curves.push_back(element.curve());
    // Points at the curve and not at the borrow, so the pointer stays good while the borrow is
    // held in the list.
    objects.push_back(&*curves.back());
  }
  const auto& data = state.market_data();
  if (collateral && data && data->fx_rates) {
    // Rates without pillars have nothing to report sensitivities against, so this is an error and
    // not a silent gap in the result.
    if (!data->fx_rates->pillars()) return std::unexpected(JVError::value_not_set("Pillars"));
    objects.push_back(&*data->fx_rates);
  }
  return core::sweep_sensitivities(*state.value, objects);
}

// Builds rows from the unpaid part of each leg and numbers them by the leg's position in the
// trade, not by its leg_index(). It relies on fixings kept by an earlier value() run.
Result<core::CashflowsTable> DiscountedCashflowEngine::cashflows(const DCFState& state) const {
  core::CashflowsTable table;
  for (std::size_t i = 0; i < state.legs.size(); ++i) {
    JV_CHECK(core::add_leg_cashflow_rows(table, unpaid_part(state.legs[i], state),
                                         static_cast<std::uint32_t>(i)));
  }
  return table;
}

// The par rate is the discounted floating amounts divided by the annuity, the discounted sum of
// notional times year fraction over the fixed coupons. A fixed coupon of 1,000,000 over half a
// year at a factor of 0.98 adds 490,000; against floating amounts worth 14,700 the rate is 0.03.
Result<double> DiscountedCashflowEngine::fair_rate(DCFState& state) const {
  const auto fair_leg = std::ranges::find_if(state.legs, [](const Leg<Dual>& l) { return l.forward_index().has_value(); });
  if (fair_leg == state.legs.end()) {
    return std::unexpected(JVError::invalid_value("At least one leg must be floating to get a fair rate"));
  }
  JV_CHECK(check_one_currency(state.legs, policy_));
  // The first leg with a forward index supplies the curve for all floating coupons and, when no
  // policy is set, for discounting every leg.
  const MarketIndex& forward_index = *fair_leg->forward_index();
  const core::elements::DiscountCurveElement& forward_element = JV_TRY(state.get_discount_curve_element(forward_index));
  const CurveRef forward_curve = forward_element.curve();
  double annuity = 0.0;
  double floating = 0.0;
  for (const Leg<Dual>& leg : state.legs) {
    // Holds the borrow for the whole leg, because `curve` below refers to the object behind it.
    std::optional<CurveRef> policy_curve;
    double fx = 1.0;
    if (policy_ != nullptr) {
      const MarketIndex index = JV_TRY(policy_->accept(leg));
      const core::elements::DiscountCurveElement& element = JV_TRY(state.get_discount_curve_element(index));
      policy_curve.emplace(element.curve());
      if (const auto pair = index.collateral_currencies()) {
        fx = JV_TRY(state.get_exchange_rate(leg.currency(), pair->second)).value();
      }
    }
    const core::elements::ADCurveElement& curve = policy_curve ? **policy_curve : *forward_curve;
    for (const CashflowType<Dual>& cashflow : leg.cashflows()) {
      if (is_paid(cashflow, state.evaluation_date)) continue;
      if (const auto* c = cashflow.get_if<instruments::FixedRateCoupon<Dual>>()) {
        const double df = JV_TRY(naming_trade(curve.discount_factor(c->payment_date), state.identifier)).value() * fx;
        // Takes the day counter from the coupon's rate but not the rate itself, which is the
        // unknown being solved for.
        annuity += c->rate.day_counter().year_fraction(c->start_accrual_date, c->end_accrual_date) * c->notional * df;
      } else if (const auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
        const rates::RateDefinition simple{c->day_counter(), rates::Compounding::Simple, time::Frequency::Annual};
        const Dual fixing = JV_TRY(naming_trade(floating_fixing(*c, forward_index, state, simple), state.identifier));
        // Passing on the bare number drops the fixing's link to the tape; the par rate is a plain
        // number and needs no derivatives.
        const double amount = JV_TRY(fix(state, *c, Dual(fixing.value()))).value();
        const double df = JV_TRY(naming_trade(curve.discount_factor(c->payment_date()), state.identifier)).value() * fx;
        floating += amount * df;
      }
    }
  }
  // Stops a division by zero or by a vanishing annuity. A value that is not a number passes this
  // comparison and is caught by the finite check in evaluate().
  if (std::abs(annuity) < 0x1p-52) {
    return std::unexpected(JVError::invalid_value("Cannot compute par rate: annuity is zero (no fixed coupons found)"));
  }
  return floating / annuity;
}

}  // namespace jorvane::pricers::cashflows
