/*
 * Turns the collected swap inputs into two leg requests and then into a finished swap.
 * `leg_requests` checks that what the legs need is present and fills in defaults without changing
 * the builder, while `build` calls it first and then consumes the builder. That order matters:
 * `build` dereferences the notional, currency and index without testing them again, relying on the
 * earlier success.
 */
#include "instruments/rates/makeswap.hpp"

#include <utility>

#include <fmt/format.h>

#include "indices/rateindex.hpp"
#include "instruments/detail/inputchecks.hpp"

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<std::array<MakeLeg<T>, 2>> MakeSwap<T>::leg_requests() const {
  const double notional = JV_TRY(required(notional_, "Notional"));
  const time::Date start = JV_TRY(required(start_date_, "Start date"));
  const time::Date maturity = JV_TRY(required(maturity_date_, "Maturity date"));
  const double fixed_rate = JV_TRY(required(fixed_rate_, "Fixed rate"));
  const rates::RateDefinition definition = JV_TRY(required(rate_definition_, "Rate definition"));
  const currencies::Currency currency = JV_TRY(required(currency_, "Currency"));
  // Only presence is checked here. The floating request below reads the index from a const
  // builder, so `build` can still move it out afterwards.
  JV_CHECK(utils::check_set(market_index_, "Market index"));
  const detail::LegTerms terms{0,
                               notional,
                               start,
                               maturity,
                               fixed_leg_frequency_.value_or(time::Frequency::Semiannual),
                               side_.value_or(core::Side::LongReceive),
                               core::AssetClass::InterestRate,
                               currency,
                               this->conventions()};
  const detail::LegTerms floating_terms =
      terms.second(notional, floating_leg_frequency_.value_or(time::Frequency::Quarterly), currency);
  return std::array{detail::fixed(detail::bullet_leg<T>(terms), fixed_rate, definition),
                    detail::floating(detail::bullet_leg<T>(floating_terms), spread_.value_or(0.0), *market_index_)};
}

template <ad::Scalar T>
utils::Result<Swap<T>> MakeSwap<T>::build() && {
  auto [fixed_request, floating_request] = JV_TRY(leg_requests());
  indices::MarketIndex index = std::move(*market_index_);
  // The identifier is tested after the legs' inputs, so a builder lacking both a notional and an
  // identifier reports the notional.
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  // The legs refuse a rate or spread that is not finite; a notional only scales them.
  JV_CHECK(detail::check_finite(*notional_, "Swap notional"));
  // Both legs pay the one currency: an index of another currency would be
  // discounted on a collateral curve few markets have, and fail far from here.
  const currencies::Currency currency = *currency_;
  // An index that yields no rate details passes this test, as there is no index currency to
  // compare with.
  if (const auto details = index.rate_index_details(); details && (*details)->currency() != currency) {
    return std::unexpected(
        utils::JVError::invalid_value(fmt::format("Swap {}: currency {} does not match its index {}, a {} index",
                                                  identifier, currency, index.to_string(), (*details)->currency())));
  }
  Leg<T> fixed_leg = JV_TRY(std::move(fixed_request).build());
  Leg<T> floating_leg = JV_TRY(std::move(floating_request).build());
  return Swap<T>(std::move(identifier), std::move(fixed_leg), std::move(floating_leg), std::move(index), currency);
}

// The header declares these instances extern, so the member bodies must be instantiated here for
// other translation units to link.
#define JV_INSTANCES(S) template class MakeSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
