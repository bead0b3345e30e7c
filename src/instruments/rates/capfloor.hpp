// Caps and floors: strips of options on a rate index. Their direction has
// its own light header.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instruments/rates/capfloortype.hpp"  // IWYU pragma: export
#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/capletfloorlet.hpp"
#include "time/date.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {

// One caplet (or floorlet) per schedule period, all on the cap's index and
// absolute strike, in date order; discounted on its own index.
class CapFloor final : public core::Discountable {
 public:
  CapFloor(volatility::Strike strike, std::string identifier, std::vector<CapletFloorlet> caplets,
           indices::MarketIndex market_index, time::Date start_date, time::Date maturity_date,
           CapFloorType cap_floor_type, currencies::Currency currency)
      : strike_(strike),
        identifier_(std::move(identifier)),
        caplets_(std::move(caplets)),
        market_index_(std::move(market_index)),
        start_date_(start_date),
        maturity_date_(maturity_date),
        cap_floor_type_(cap_floor_type),
        currency_(currency) {}

  [[nodiscard]] const volatility::Strike& strike() const { return strike_; }
  [[nodiscard]] std::string identifier() const { return identifier_; }
  [[nodiscard]] const std::vector<CapletFloorlet>& caplets() const { return caplets_; }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  // The first and last dates of the generated schedule.
  [[nodiscard]] time::Date start_date() const { return start_date_; }
  [[nodiscard]] time::Date maturity_date() const { return maturity_date_; }
  [[nodiscard]] CapFloorType cap_floor_type() const { return cap_floor_type_; }

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::InterestRate; }
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return market_index_; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  volatility::Strike strike_;
  std::string identifier_;
  std::vector<CapletFloorlet> caplets_;
  indices::MarketIndex market_index_;
  time::Date start_date_;
  time::Date maturity_date_;
  CapFloorType cap_floor_type_;
  currencies::Currency currency_;
};

// The notional is the trade's, else the product's; the builder is given the same.
struct CapFloorTrade {
  CapFloor cap_floor;
  double notional;
  time::Date trade_date;
  core::Side side;

  // The instrument's: labels the trade's results.
  [[nodiscard]] std::string identifier() const { return cap_floor.identifier(); }
};

}  // namespace jorvane::instruments
