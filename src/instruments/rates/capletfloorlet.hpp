// One caplet or floorlet: a call or put on one fixing of a rate index. Its
// direction has its own light header.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "instruments/rates/capletfloorlettype.hpp"  // IWYU pragma: export
#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {

// Fixed on its fixing date, accrued from its accrual start to its accrual
// end, paid on its payment date. No discount index of its own: the discount
// policy decides.
class CapletFloorlet final : public core::Discountable {
 public:
  CapletFloorlet(std::string identifier, time::Date fixing_date, time::Date start_accrual_date,
                 time::Date end_accrual_date, time::Date payment_date, volatility::Strike strike,
                 currencies::Currency currency, indices::MarketIndex market_index, CapletFloorletType payoff_type)
      : identifier_(std::move(identifier)),
        fixing_date_(fixing_date),
        start_accrual_date_(start_accrual_date),
        end_accrual_date_(end_accrual_date),
        payment_date_(payment_date),
        strike_(strike),
        currency_(currency),
        market_index_(std::move(market_index)),
        payoff_type_(payoff_type) {}

  [[nodiscard]] std::string identifier() const { return identifier_; }
  [[nodiscard]] time::Date fixing_date() const { return fixing_date_; }
  [[nodiscard]] time::Date start_accrual_date() const { return start_accrual_date_; }
  [[nodiscard]] time::Date end_accrual_date() const { return end_accrual_date_; }
  [[nodiscard]] time::Date payment_date() const { return payment_date_; }
  [[nodiscard]] const volatility::Strike& strike() const { return strike_; }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] CapletFloorletType payoff_type() const { return payoff_type_; }

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::InterestRate; }
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return std::nullopt; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  std::string identifier_;
  time::Date fixing_date_;
  time::Date start_accrual_date_;
  time::Date end_accrual_date_;
  time::Date payment_date_;
  volatility::Strike strike_;
  currencies::Currency currency_;
  indices::MarketIndex market_index_;
  CapletFloorletType payoff_type_;
};

// `notional` is 1 when the trade gives none.
struct CapletFloorletTrade {
  CapletFloorlet caplet_floorlet;
  double notional;
  time::Date trade_date;
  core::Side side;

  // The instrument's: labels the trade's results.
  [[nodiscard]] std::string identifier() const { return caplet_floorlet.identifier(); }
};

}  // namespace jorvane::instruments
