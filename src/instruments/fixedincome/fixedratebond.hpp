// The straight fixed-rate bond (bullet or amortising through its leg's
// payment structure), and a position in it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ad/scalar.hpp"
#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "instruments/fixedincome/bondterms.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
class FixedRateBond {
 public:
  // `rate_definition` is the coupon rate's, kept apart from the leg because a
  // leg without coupons (the Zero structure) holds no rate.
  FixedRateBond(Leg<T> leg, std::string identifier, std::optional<indices::MarketIndex> discount_index, double units,
                currencies::Currency currency, std::optional<rates::RateDefinition> rate_definition)
      : leg_(std::move(leg)),
        identifier_(std::move(identifier)),
        discount_index_(std::move(discount_index)),
        units_(units),
        currency_(currency),
        rate_definition_(rate_definition) {}

  [[nodiscard]] const Leg<T>& leg() const { return leg_; }
  [[nodiscard]] std::string identifier() const { return identifier_; }
  // Also set on the leg.
  [[nodiscard]] const std::optional<indices::MarketIndex>& discount_index() const { return discount_index_; }
  // The price basis: prices are per this many units of outstanding principal.
  [[nodiscard]] double units() const { return units_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }
  // The leg's fixed-rate conventions, else the coupon rate definition the bond was built with.
  [[nodiscard]] std::optional<rates::RateDefinition> rate_definition() const;

 private:
  Leg<T> leg_;
  std::string identifier_;
  std::optional<indices::MarketIndex> discount_index_;
  double units_;
  currencies::Currency currency_;
  std::optional<rates::RateDefinition> rate_definition_;
};

template <ad::Scalar T>
struct FixedRateBondTrade final : BondTerms {
  FixedRateBond<T> bond;
  BondPosition position;

  FixedRateBondTrade(FixedRateBond<T> bond, BondPosition position) : bond(std::move(bond)), position(std::move(position)) {}

  [[nodiscard]] std::string identifier() const override { return bond.identifier(); }
  // ValueNotSet "Fixed bond rate definition" when the bond has none.
  [[nodiscard]] utils::Result<rates::RateDefinition> yield_rate_definition() const override;
};

#define JV_INSTANCES(S)                    \
  extern template class FixedRateBond<S>; \
  extern template struct FixedRateBondTrade<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
