// Caps and floors: a strip of options on a rate index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/capletfloorlet.hpp"
#include "time/date.hpp"
#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"
#include "volatility/volatilityindexing.hpp"

namespace jorvane::instruments {

enum class CapFloorType : std::uint8_t {
  Cap = 0,
  Floor = 1,
};

inline constexpr auto cap_floor_type_table = utils::enum_table<CapFloorType>({
    {CapFloorType::Cap, "Cap"}, {CapFloorType::Floor, "Floor"}});
inline constexpr std::array<CapFloorType, 2> all_cap_floor_types = cap_floor_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(CapFloorType value) { return cap_floor_type_table.name(value); }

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
};

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
template <>
struct Record<instruments::CapFloorType> {
  static ReadResult<instruments::CapFloorType> read(const Input& in);
  static json::Value write(const instruments::CapFloorType& value);
};
}  // namespace jorvane::utils::record
