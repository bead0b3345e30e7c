/*
 * Converts trades to claims by visiting each cashflow as its concrete type and filling a fresh
 * builder for it. The leg supplies the trade-wide inputs (leg id, side, currency) and the cashflow
 * supplies notional, dates and evaluation strategy. The trade overloads only choose the legs, the
 * side and the trade id, then go through the leg templates, so the conversion rules sit in one
 * place. Rates, spreads and option cashflow values pass through ad::value, so a claim holds no
 * derivatives with respect to them. Errors are returned to the caller at once.
 */
#include "xva/claims/intocontingentclaims.hpp"

#include <optional>
#include <string>
#include <utility>

#include "indices/rateindex.hpp"
#include "xva/claims/makecontingentclaim.hpp"

namespace jorvane::xva {

namespace {

using instruments::CashflowType;
using instruments::Leg;

using detail::Overloaded;

// A floating claim's strategy receives only a spread and a day counter, so it has no place for
// these conventions. Any setting that departs from the plain ones has to be refused here, or it
// would be lost without notice.
bool plain_overnight(const instruments::OvernightConventions& c) {
  return c.lockout == 0 && c.lookback == 0 && c.averaging == instruments::OvernightAveraging::Compound &&
         !c.observation_shift && !c.include_spread;
}

// The day counter of an index's rate definition; Actual360 for an index that is not a rate index.
time::DayCounter index_day_counter(const indices::MarketIndex& index) {
  auto details = index.rate_index_details();
  return details ? (*details)->rate_definition().day_counter : time::DayCounter::Actual360;
}

// The fixing date of a term coupon on `index` accruing from `start`, where
// the index's calendar covers the days its lag walks back over: none past
// 2199, where the Easter table ends, nor where the walk leaves 1901. A
// valuation too values such a coupon on its accrual dates, and looks its
// fixing date up only once it has started (the fixing preprocessing does the
// same for a claim without one).
std::optional<time::Date> known_fixing_date(const indices::MarketIndex& index, time::Date start) {
  // Any failure of the lookup becomes an absent date, so a coupon far in the future still converts
  // instead of failing its whole trade.
  const utils::Result<time::Date> date = instruments::term_fixing_date(index, start);
  return date ? std::optional<time::Date>(*date) : std::nullopt;
}

// The leg's inputs are set first and the visited branch adds the rest; a branch may overwrite a
// leg input, as the disbursement does. Each branch must set notional, payment date and strategy,
// because build rejects a claim without them.
template <ad::Scalar S>
utils::Result<ContingentClaim> claim_of(const Leg<S>& leg, const CashflowType<S>& cashflow, std::string_view trade_id) {
  MakeContingentClaim make;
  make.with_trade_id(std::string(trade_id)).with_leg_id(leg.leg_index()).with_side(leg.side()).with_currency(
      leg.currency());
  // The leg's forward index, where set, wins over the coupon's own for projection. Fixing dates
  // and conventions are still read from the coupon's own index.
  const auto projection = [&](const indices::MarketIndex& own) { return leg.forward_index().value_or(own); };
  const auto fixing_date = [&](const std::optional<time::Date>& date) {
    if (date) make.with_fixing_date(*date);
  };
  // The whole amount goes into the notional with 1.0 per unit: a redemption of 500,000 is valued
  // as 1.0 × 500,000. No accrual dates are set, so they count as the payment date.
  const auto amount = [&](double value, time::Date date) {
    make.with_notional(value).with_payment_date(date).with_evaluation_strategy(strategy::FixedAmount{1.0});
  };
  JV_CHECK(cashflow.visit(
      Overloaded{
          [&](const instruments::FixedRateCoupon<S>& c) -> utils::Result<void> {
            // The coupon is known now, so rate and year fraction fold into one amount per unit: 4%
            // over a year fraction of 0.5 gives 0.02, or 20,000 on a notional of 1,000,000.
            const double tau = c.rate.rate_definition().day_counter.year_fraction(c.start_accrual_date,
                                                                                  c.end_accrual_date);
            make.with_notional(c.notional)
                .with_payment_date(c.payment_date)
                .with_accrual_start(c.start_accrual_date)
                .with_accrual_end(c.end_accrual_date)
                .with_evaluation_strategy(strategy::FixedAmount{ad::value(c.rate.rate()) * tau});
            return {};
          },
          [&](const instruments::FloatingRateCoupon<S>& c) -> utils::Result<void> {
            // Coupons without overnight conventions skip this test.
            if (c.overnight_conventions() && !plain_overnight(*c.overnight_conventions())) {
              return std::unexpected(utils::JVError::not_implemented(
                  "Nonstandard overnight observation conventions are not supported by XVA claim conversion"));
            }
            make.with_index(projection(c.market_index()))
                .with_notional(c.notional())
                .with_payment_date(c.payment_date())
                .with_accrual_start(c.start_accrual_date())
                .with_accrual_end(c.end_accrual_date())
                .with_evaluation_strategy(strategy::FloatingCoupon{ad::value(c.spread()), c.day_counter()});
            fixing_date(known_fixing_date(c.market_index(), c.start_accrual_date()));
            return {};
          },
          [&](const instruments::OptionEmbeddedCoupon<S>& c) -> utils::Result<void> {
            // Unlike the floating coupon, which passes its own day counter, this one takes the day
            // counter from its index's rate definition.
            make.with_index(projection(c.market_index))
                .with_notional(c.notional)
                .with_payment_date(c.payment_date)
                .with_accrual_start(c.start_accrual_date)
                .with_accrual_end(c.end_accrual_date)
                .with_evaluation_strategy(
                    strategy::OptionCoupon{c.payoff, ad::value(c.spread), index_day_counter(c.market_index)});
            fixing_date(known_fixing_date(c.market_index, c.start_accrual_date));
            return {};
          },
          [&](const instruments::Redemption& c) -> utils::Result<void> {
            amount(c.amount, c.payment_date);
            return {};
          },
          [&](const instruments::Disbursement& c) -> utils::Result<void> {
            amount(c.amount, c.payment_date);
            // Must come after the leg's side was set above, since this call replaces it.
            make.with_side(core::opposite(leg.side()));
            return {};
          },
          [&](const instruments::ConstantAmount& c) -> utils::Result<void> {
            amount(c.amount, c.payment_date);
            return {};
          },
          [&](const instruments::OptionEmbeddedCashflow<S>& c) -> utils::Result<void> {
            // The cashflow has no date of its own here: the leg's last date serves both as payment
            // date and as the date handed to the strategy.
            make.with_index(projection(c.market_index))
                .with_notional(ad::value(c.value))
                .with_payment_date(leg.last_date())
                .with_evaluation_strategy(strategy::OptionCashflow{c.payoff, leg.last_date()});
            return {};
          }}));
  // build is callable on an rvalue only, as it moves the inputs out of the builder.
  return std::move(make).build();
}

}  // namespace

// A leg without cashflows gives an empty list, not an error.
template <ad::Scalar S>
utils::Result<std::vector<ContingentClaim>> into_contingent_claims(const Leg<S>& leg, std::string_view trade_id) {
  std::vector<ContingentClaim> claims;
  claims.reserve(leg.cashflows().size());
  for (const auto& cashflow : leg.cashflows()) claims.push_back(JV_TRY(claim_of(leg, cashflow, trade_id)));
  return claims;
}

// Claims keep leg order, then cashflow order within a leg. An error in a later leg also discards
// the claims of the earlier ones.
template <ad::Scalar S>
utils::Result<std::vector<ContingentClaim>> into_contingent_claims(std::span<const Leg<S>> legs,
                                                                  std::string_view trade_id) {
  std::vector<ContingentClaim> claims;
  for (const auto& leg : legs) {
    auto more = JV_TRY(into_contingent_claims(leg, trade_id));
    claims.insert(claims.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return claims;
}

// These instances must match the extern declarations in the header; one declared there but absent
// here fails at link time.
#define JV_INSTANCES(S)                                                                                   \
  template utils::Result<std::vector<ContingentClaim>> into_contingent_claims(const Leg<S>&, std::string_view); \
  template utils::Result<std::vector<ContingentClaim>> into_contingent_claims(std::span<const Leg<S>>,         \
                                                                              std::string_view);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

utils::Result<std::vector<ContingentClaim>> into_contingent_claims(const instruments::SwapTrade<double>& trade) {
  return into_contingent_claims(std::span<const Leg<double>>(trade.swap.legs()), trade.swap.identifier());
}

utils::Result<std::vector<ContingentClaim>> into_contingent_claims(const instruments::FixedRateBondTrade<double>& trade,
                                                                  std::string_view trade_id) {
  const Leg<double>& leg = trade.bond.leg();
  // claim_of reads the side from the leg, so the leg is rebuilt with the position's side and its
  // other arguments carried over. Disbursements then take the opposite of the position's side.
  const Leg<double> held(leg.spread(), leg.cashflows(), leg.rate(), leg.discount_index(), leg.forward_index(),
                         leg.leg_index(), leg.first_date(), leg.last_date(), trade.position.side, leg.asset_class(),
                         leg.currency());
  return into_contingent_claims<double>(held, trade_id);
}

}  // namespace jorvane::xva
