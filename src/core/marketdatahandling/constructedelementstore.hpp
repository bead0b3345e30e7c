// The built market objects a pricer asked for, by market index: copies of
// the context's elements, which share their objects with it.
#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/elements/montecarlosimulationelement.hpp"
#include "core/elements/volatilitycubelement.hpp"
#include "core/elements/volatilitysurfaceelement.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"

namespace jorvane::core::marketdatahandling {

template <class E>
using ElementMap = std::unordered_map<indices::MarketIndex, E>;

// A surface found for an FX pair, and whether it is quoted for the inverted pair.
struct FxSurfaceLookup {
  std::reference_wrapper<const elements::VolatilitySurfaceElement> element;
  bool inverted;
};

struct ConstructedElementStore {
  // Lookups give none for an index the store does not hold.
  [[nodiscard]] const elements::DiscountCurveElement* discount_curve(const indices::MarketIndex& index) const;
  [[nodiscard]] const elements::VolatilitySurfaceElement* volatility_surface(const indices::MarketIndex& index) const;
  [[nodiscard]] const elements::VolatilityCubeElement* volatility_cube(const indices::MarketIndex& index) const;
  // The surface of FxPair(base, quote), else that of FxPair(quote, base) marked inverted.
  [[nodiscard]] std::optional<FxSurfaceLookup> fx_volatility_surface(currencies::Currency base,
                                                                     currencies::Currency quote) const;

  ElementMap<elements::DiscountCurveElement> discount_curves;
  ElementMap<elements::DividendCurveElement> dividend_curves;
  ElementMap<elements::CreditCurveElement> credit_curves;
  ElementMap<elements::VolatilitySurfaceElement> volatility_surfaces;
  ElementMap<elements::VolatilityCubeElement> volatility_cubes;
  ElementMap<elements::MonteCarloSimulationElement> simulations;
};

}  // namespace jorvane::core::marketdatahandling
