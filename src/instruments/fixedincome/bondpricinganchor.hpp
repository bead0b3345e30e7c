// What a bond valuation is anchored to: a quoted clean or dirty price, or a
// spread over the discount curve (plain or option-adjusted).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

class BondPricingAnchor {
 public:
  // In tag order.
  enum class Kind : std::uint8_t { CleanPrice = 0, DirtyPrice = 1, ZSpread = 2, OAS = 3 };
  static constexpr std::array<std::string_view, 4> kind_names{"CleanPrice", "DirtyPrice", "ZSpread", "OAS"};

  // Prices on the bond's price basis (`units`).
  [[nodiscard]] static BondPricingAnchor clean_price(double price) { return {Kind::CleanPrice, price}; }
  [[nodiscard]] static BondPricingAnchor dirty_price(double price) { return {Kind::DirtyPrice, price}; }
  [[nodiscard]] static BondPricingAnchor z_spread(double spread) { return {Kind::ZSpread, spread}; }
  [[nodiscard]] static BondPricingAnchor oas(double spread) { return {Kind::OAS, spread}; }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] double value() const { return value_; }

  // A finite number, and a price above zero; spreads may be zero or negative.
  [[nodiscard]] utils::Result<void> validate() const;

  friend bool operator==(const BondPricingAnchor&, const BondPricingAnchor&) = default;

 private:
  BondPricingAnchor(Kind kind, double value) : kind_(kind), value_(value) {}
  Kind kind_;
  double value_;
};

[[nodiscard]] constexpr std::string_view name(BondPricingAnchor::Kind kind) {
  return BondPricingAnchor::kind_names[static_cast<std::size_t>(kind)];
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
// A one-entry map from the variant name to its number, as {"CleanPrice": 99.5}.
template <>
struct Record<instruments::BondPricingAnchor> {
  static ReadResult<instruments::BondPricingAnchor> read(const Input& in);
  static json::Value write(const instruments::BondPricingAnchor& anchor);
};
}  // namespace jorvane::utils::record
