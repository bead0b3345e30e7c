/*
 * Looks up built elements by market index. The lookups share one helper that points into the
 * store's own maps, so no element is copied, and the FX lookup tries the pair in both orders and
 * reports which one matched.
 */
#include "core/marketdatahandling/constructedelementstore.hpp"

#include "indices/fxpair.hpp"

namespace jorvane::core::marketdatahandling {

namespace {
// The pointer survives a rehash of the map, but not the erasure of its entry.
template <class E>
const E* find(const ElementMap<E>& map, const indices::MarketIndex& index) {
  const auto it = map.find(index);
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

const elements::DiscountCurveElement* ConstructedElementStore::discount_curve(const indices::MarketIndex& index) const {
  return find(discount_curves, index);
}

const elements::VolatilitySurfaceElement* ConstructedElementStore::volatility_surface(
    const indices::MarketIndex& index) const {
  return find(volatility_surfaces, index);
}

const elements::VolatilityCubeElement* ConstructedElementStore::volatility_cube(const indices::MarketIndex& index) const {
  return find(volatility_cubes, index);
}

std::optional<FxSurfaceLookup> ConstructedElementStore::fx_volatility_surface(currencies::Currency base,
                                                                              currencies::Currency quote) const {
  if (volatility_surfaces.empty()) return std::nullopt;
  if (const auto* e = find(volatility_surfaces, indices::MarketIndex::fx({base, quote}))) return FxSurfaceLookup{*e, false};
  // Reached only when the direct pair is absent: asked for EUR/USD with just USD/EUR stored, it
  // returns that surface marked inverted.
  if (const auto* e = find(volatility_surfaces, indices::MarketIndex::fx({quote, base}))) return FxSurfaceLookup{*e, true};
  return std::nullopt;
}

}  // namespace jorvane::core::marketdatahandling
