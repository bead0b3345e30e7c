/*
 * Answers a pricer's market-data lookups from the bundle held in the state and turns a missing
 * entry into a not-found error. Every lookup goes through bundle() first, so a state without data
 * fails there before a map is searched. For sensitivities, put_pillars_on_tape has to run before
 * the value is computed and bundle_sensitivities afterwards on that value; both walk the same
 * curves, surfaces and FX rates in the same order.
 */
#include "core/pricing/pricerstate.hpp"

#include <fmt/format.h>

#include "core/pricing/pricer.hpp"

namespace jorvane::core {

namespace {

using utils::JVError;
using utils::Result;

// Hands back a reference into the map, not a copy, so it is good only while that map entry lives.
// The error text opens with `what`, as in "Curve for index ...".
template <class E>
Result<std::reference_wrapper<const E>> find_element(const marketdatahandling::ElementMap<E>& map,
                                                     const indices::MarketIndex& index, const char* what) {
  const auto it = map.find(index);
  if (it == map.end()) return std::unexpected(JVError::not_found(fmt::format("{} for index {}", what, index.to_string())));
  return std::cref(it->second);
}

// Visits the exclusive borrow of every curve and surface object of the bundle.
template <class Data, class Visit>
void visit_bundle(Data& data, Visit&& visit) {
  // Generic over the map because the three curve stores hold different element types.
  auto curves = [&](auto& map) {
    for (auto& [index, element] : map) visit(element.curve_mut());
  };
  auto& store = data.constructed_elements;
  curves(store.discount_curves);
  curves(store.dividend_curves);
  curves(store.credit_curves);
  for (auto& [index, element] : store.volatility_surfaces) visit(element.surface_mut());
}

}  // namespace

Result<std::reference_wrapper<const marketdatahandling::MarketData>> PricerState::bundle() const {
  if (!data_) return std::unexpected(JVError::not_found("MarketDataResponse not available."));
  return std::cref(*data_);
}

Result<double> PricerState::get_fixing(const indices::MarketIndex& index, time::Date date) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  // An unknown index and a known index without that date end in the same error below; no
  // neighbouring date is tried.
  if (const auto series = data.fixings.find(index); series != data.fixings.end()) {
    if (const auto it = series->second.find(date); it != series->second.end()) return it->second;
  }
  return std::unexpected(
      JVError::not_found(fmt::format("Fixing for index {} on date {} not found.", index.to_string(), date.to_string())));
}

Result<ad::Dual> PricerState::get_exchange_rate(currencies::Currency from, currencies::Currency to) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  // A bundle may come without FX rates, so their absence gets its own error, apart from a failure
  // of the rate lookup itself.
  if (!data.fx_rates) return std::unexpected(JVError::not_found("FxStore not available."));
  return data.fx_rates->get_fx_rate(from, to);
}

Result<std::reference_wrapper<const elements::DiscountCurveElement>> PricerState::get_discount_curve_element(
    const indices::MarketIndex& index) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  return find_element(data.constructed_elements.discount_curves, index, "Curve");
}

Result<std::reference_wrapper<const elements::DividendCurveElement>> PricerState::get_dividend_curve_element(
    const indices::MarketIndex& index) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  return find_element(data.constructed_elements.dividend_curves, index, "Dividend curve");
}

Result<std::reference_wrapper<const elements::VolatilitySurfaceElement>> PricerState::get_volatility_surface_element(
    const indices::MarketIndex& index) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  return find_element(data.constructed_elements.volatility_surfaces, index, "Volatility surface");
}

Result<marketdatahandling::FxSurfaceLookup> PricerState::get_fx_volatility_surface(const indices::FxPair& pair) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  auto found = data.constructed_elements.fx_volatility_surface(pair.base, pair.quote);
  // The error names the pair as the caller asked for it, although the lookup also accepts the
  // inverted pair.
  if (!found) {
    return std::unexpected(JVError::not_found(fmt::format("Volatility surface for FX pair {}", pair.to_string())));
  }
  return *found;
}

Result<std::reference_wrapper<const elements::CreditCurveElement>> PricerState::get_credit_curve_element(
    const indices::MarketIndex& index) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  return find_element(data.constructed_elements.credit_curves, index, "Credit curve");
}

void PricerState::put_pillars_on_tape() {
  // Without a bundle this quietly does nothing, whereas bundle_sensitivities returns an error in
  // the same case.
  if (!data_) return;
  visit_bundle(*data_, [](auto&& object) { object->put_pillars_on_tape(); });
  if (data_->fx_rates) data_->fx_rates->put_pillars_on_tape();
}

Result<SensitivityMap> PricerState::bundle_sensitivities(const ad::Dual& value) const {
  const marketdatahandling::MarketData& data = JV_TRY(bundle());
  // The borrows are held until the adjoints are read.
  std::vector<elements::SharedCell<elements::ADCurveElement>::Ref> curves;
  std::vector<elements::SharedCell<elements::ADVolatilitySurfaceElement>::Ref> surfaces;
  // These point at the borrowed objects, not at the handles in the two vectors above, so they stay
  // good when those vectors grow and move their handles.
  std::vector<const Pillars<ad::Dual>*> objects;
  const auto& store = data.constructed_elements;
  auto add_curves = [&](const auto& map) {
    for (const auto& [index, element] : map) {
      curves.push_back(element.curve());
      objects.push_back(&*curves.back());
    }
  };
  // Keep this order in step with visit_bundle. Two discount curves, one surface and FX rates give
  // four pointers, with the FX rates last.
  add_curves(store.discount_curves);
  add_curves(store.dividend_curves);
  add_curves(store.credit_curves);
  for (const auto& [index, element] : store.volatility_surfaces) {
    surfaces.push_back(element.surface());
    objects.push_back(&*surfaces.back());
  }
  if (data.fx_rates) objects.push_back(&*data.fx_rates);
  return sweep_sensitivities(value, objects);
}

}  // namespace jorvane::core
