// What is discounted: its asset class, and the interface through which
// discount policies look at anything that needs a discount curve; and the
// interface of products that name themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "utils/enumnames.hpp"

namespace jorvane::core {

enum class AssetClass : std::uint8_t {
  FixedIncome = 0,
  InterestRate = 1,
  Equity = 2,
  Fx = 3,
  Credit = 4,
  Other = 5,
};

inline constexpr auto asset_class_table = utils::enum_table<AssetClass>({
    {AssetClass::FixedIncome, "FixedIncome"}, {AssetClass::InterestRate, "InterestRate"},
    {AssetClass::Equity, "Equity"}, {AssetClass::Fx, "Fx"}, {AssetClass::Credit, "Credit"},
    {AssetClass::Other, "Other"}});

// The member name, which is also the debug text.
[[nodiscard]] std::string_view name(AssetClass asset_class);

// None of the operations fails.
class Discountable {
 public:
  virtual ~Discountable() = default;
  [[nodiscard]] virtual AssetClass asset_class() const = 0;
  // The object's own discount index; none when it names none.
  [[nodiscard]] virtual std::optional<indices::MarketIndex> discount_index() const = 0;
  [[nodiscard]] virtual currencies::Currency currency() const = 0;

 protected:
  Discountable() = default;
  Discountable(const Discountable&) = default;
  Discountable(Discountable&&) = default;
  Discountable& operator=(const Discountable&) = default;
  Discountable& operator=(Discountable&&) = default;
};

// A product that names itself; the identifier labels results.
class Instrument {
 public:
  virtual ~Instrument() = default;
  [[nodiscard]] virtual std::string identifier() const = 0;

 protected:
  Instrument() = default;
  Instrument(const Instrument&) = default;
  Instrument(Instrument&&) = default;
  Instrument& operator=(const Instrument&) = default;
  Instrument& operator=(Instrument&&) = default;
};

}  // namespace jorvane::core
