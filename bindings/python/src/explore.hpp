// The exploration accessors of PricingContext: read-only views of the curves,
// surfaces, cubes and simulations an initialized context built.
#pragma once

#include "context.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "toolkit/args.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py::explore {

// One view by index, or "no ... for index '{}'"; all views sorted by index text.
[[nodiscard]] PyResult<Ref> curve(const ContextState& s, const Args& args);
[[nodiscard]] PyResult<Ref> curves(const ContextState& s);
[[nodiscard]] PyResult<Ref> volatility_surface(const ContextState& s, const Args& args);
[[nodiscard]] PyResult<Ref> volatility_surfaces(const ContextState& s);
[[nodiscard]] PyResult<Ref> volatility_cube(const ContextState& s, const Args& args);
[[nodiscard]] PyResult<Ref> volatility_cubes(const ContextState& s);
[[nodiscard]] PyResult<Ref> simulation(const ContextState& s, const Args& args);
[[nodiscard]] PyResult<Ref> simulations(const ContextState& s);

// Views of simulations built outside a context's store, sorted as `simulations` sorts them.
[[nodiscard]] PyResult<Ref> simulation_views(
    const core::marketdatahandling::ElementMap<core::elements::MonteCarloSimulationElement>& built);

}  // namespace jorvane::py::explore
