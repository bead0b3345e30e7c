/*
 * Supplies the steps around a closed-form price. Before pricing, one function settles which
 * discount index applies and others build a list of curve requests without repeats. Afterwards,
 * the sweep looks up each named market object in the state's bundle, gathers their pillars in
 * order and runs back once from the recorded price. The value step must therefore have run on the
 * same state, or the sweep returns an error.
 */
#include "pricers/closedformpricer.hpp"

#include <algorithm>

namespace jorvane::pricers {

namespace {

using utils::JVError;
using utils::Result;
using CurveRef = core::elements::SharedCell<core::elements::ADCurveElement>::Ref;
using SurfaceRef = core::elements::SharedCell<core::elements::ADVolatilitySurfaceElement>::Ref;

}  // namespace

Result<time::Date> ClosedFormState::valuation_date() const {
  if (!evaluation_date) return std::unexpected(JVError::value_not_set("Evaluation date"));
  return *evaluation_date;
}

// Kind and index must both match, so one index can stand as a discount curve and as a dividend
// curve at once. A repeat is dropped and the first entry keeps its place.
void add_source(std::vector<PillarSource>& sources, PillarSource source) {
  const bool seen = std::ranges::any_of(
      sources, [&](const PillarSource& s) { return s.kind == source.kind && s.index == source.index; });
  if (!seen) sources.push_back(std::move(source));
}

Result<indices::MarketIndex> policy_discount_index(const core::DiscountPolicy* policy,
                                                  const core::Discountable& instrument, indices::MarketIndex own) {
  if (policy == nullptr) return own;
  // A refusal goes back to the caller as an error; there is no fallback to `own`.
  return policy->accept(instrument);
}

void add_discount_curve(std::vector<core::marketdatahandling::ConstructedElementRequest>& elements,
                        const indices::MarketIndex& index) {
  auto request = core::marketdatahandling::ConstructedElementRequest::discount_curve(index);
  if (std::ranges::find(elements, request) == elements.end()) elements.push_back(std::move(request));
}

void add_policy_curves(std::vector<core::marketdatahandling::ConstructedElementRequest>& elements,
                       const core::DiscountPolicy* policy, const core::Discountable& instrument) {
  if (policy == nullptr) return;
  const std::vector<indices::MarketIndex> listed = policy->discount_indices();
  for (const indices::MarketIndex& index : listed) add_discount_curve(elements, index);
  // A refusal is dropped here, since this function returns nothing; a pricer that asks
  // policy_discount_index for its curve gets the error there.
  if (const Result<indices::MarketIndex> accepted = policy->accept(instrument)) add_discount_curve(elements, *accepted);
}

Result<core::SensitivityMap> price_sensitivities(const ClosedFormState& state, std::span<const PillarSource> sources,
                                                 const core::Pillars<ad::Dual>* leading) {
  if (!state.price) return std::unexpected(JVError::unexpected("Closed-form state holds no price"));
  // The borrows are held until the adjoints are read.
  std::vector<CurveRef> curves;
  std::vector<SurfaceRef> surfaces;
  std::vector<const core::Pillars<ad::Dual>*> objects;
  // `objects` keeps addresses reached through these refs. Room for one per source means neither
  // vector reallocates and moves its refs while the loop runs.
  curves.reserve(sources.size());
  surfaces.reserve(sources.size());
  // The leading pillars go in first, ahead of those of every source.
  if (leading != nullptr) objects.push_back(leading);
  for (const PillarSource& source : sources) {
    switch (source.kind) {
      case PillarSource::Kind::DiscountCurve: {
        const core::elements::DiscountCurveElement& e = JV_TRY(state.get_discount_curve_element(source.index));
        curves.push_back(e.curve());
        objects.push_back(&*curves.back());
        break;
      }
      case PillarSource::Kind::DividendCurve: {
        const core::elements::DividendCurveElement& e = JV_TRY(state.get_dividend_curve_element(source.index));
        curves.push_back(e.curve());
        objects.push_back(&*curves.back());
        break;
      }
      case PillarSource::Kind::VolatilitySurface: {
        const core::elements::VolatilitySurfaceElement& e = JV_TRY(state.get_volatility_surface_element(source.index));
        surfaces.push_back(e.surface());
        objects.push_back(&*surfaces.back());
        break;
      }
      case PillarSource::Kind::FxRates: {
        const auto& data = state.market_data();
        if (!data) return std::unexpected(JVError::not_found("MarketDataResponse not available."));
        if (!data->fx_rates) return std::unexpected(JVError::not_found("FxStore not available."));
        // No ref is kept for the rates: the pointer leads into the state's own bundle.
        objects.push_back(&*data->fx_rates);
        break;
      }
    }
  }
  return core::sweep_sensitivities(*state.price, objects);
}

}  // namespace jorvane::pricers
