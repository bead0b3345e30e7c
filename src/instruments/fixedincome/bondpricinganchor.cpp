/*
 * Checks a bond pricing anchor and converts it to and from a tagged record. Reading turns the tag
 * into its position in a list, casts that position to a Kind and calls the matching factory;
 * writing takes the name from the Kind. The list, the enumerators and the header's name array must
 * therefore keep one order.
 */
#include "instruments/fixedincome/bondpricinganchor.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "utils/json.hpp"
#include "utils/record.hpp"

namespace jorvane::instruments {

utils::Result<void> BondPricingAnchor::validate() const {
  // Spreads get no other test, and the price test below would let positive infinity through.
  if (!std::isfinite(value_)) {
    return std::unexpected(utils::JVError::invalid_value("Bond pricing anchor must be finite"));
  }
  if ((kind_ == Kind::CleanPrice || kind_ == Kind::DirtyPrice) && !(value_ > 0.0)) {
    return std::unexpected(utils::JVError::invalid_value("Clean and dirty bond prices must be positive"));
  }
  return {};
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

using instruments::BondPricingAnchor;

ReadResult<BondPricingAnchor> Record<BondPricingAnchor>::read(const Input& in) {
  static constexpr std::array<Variant, 4> variants{{{"CleanPrice", VariantKind::Newtype},
                                                     {"DirtyPrice", VariantKind::Newtype},
                                                     {"ZSpread", VariantKind::Newtype},
                                                     {"OAS", VariantKind::Newtype}}};
  std::optional<BondPricingAnchor> out;
  auto visit = [&](std::size_t variant, const Input* content) -> ReadResult<void> {
    const double number = JV_TRY(content->f64("f64"));
    // A starting value that the CleanPrice case keeps and the others replace. For {"OAS": 0.01}
    // the position is 3, so the last case rebuilds it as an OAS of 0.01.
    out = BondPricingAnchor::clean_price(number);
    switch (static_cast<BondPricingAnchor::Kind>(variant)) {
      case BondPricingAnchor::Kind::CleanPrice: break;
      case BondPricingAnchor::Kind::DirtyPrice: out = BondPricingAnchor::dirty_price(number); break;
      case BondPricingAnchor::Kind::ZSpread: out = BondPricingAnchor::z_spread(number); break;
      case BondPricingAnchor::Kind::OAS: out = BondPricingAnchor::oas(number); break;
    }
    return {};
  };
  JV_CHECK(read_tagged(in, variants, visit));
  // Relies on a successful read_tagged having run visit, which fills out before it returns
  // success.
  return *out;
}

json::Value Record<BondPricingAnchor>::write(const BondPricingAnchor& anchor) {
  json::Object object;
  object.push_back(json::Member{.key = std::string(instruments::name(anchor.kind())), .key_end = {}, .value = json::Value(anchor.value())});
  return json::Value(std::move(object));
}

}  // namespace jorvane::utils::record
