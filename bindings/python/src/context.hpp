// The PricingContext class: what the valuation roads read of a Python context.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "collateral.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "models/modelconfiguration/simulationconfiguration.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/creditcurveconfiguration.hpp"
#include "registry.hpp"
#include "toolkit/args.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

// The market the docstring examples of the context and its views start from:
// a SOFR curve bootstrapped from two quotes, as `quotes` and `curves`.
inline constexpr std::string_view doc_example_market =
        "    >>> import jorvane as jv\n"
        "    >>> quotes = jv.QuoteStore.from_dict({\"reference_date\": \"2024-06-03\", \"quotes\": [\n"
        "    ...     {\"identifier\": \"OIS_USD_SOFR_1Y\", \"mid\": 0.05}, {\"identifier\": \"OIS_USD_SOFR_5Y\", \"mid\": 0.042}]})\n"
        "    >>> curves = jv.CurveConfiguration.from_dict_list(\n"
        "    ...     {\"market_index\": \"SOFR\", \"quotes\": [\"OIS_USD_SOFR_1Y\", \"OIS_USD_SOFR_5Y\"]})\n";

// Copies of everything a context was built from, kept so that leaving a
// `with` block can start the library context afresh from the same inputs.
struct ContextInputs {
  quotes::QuoteStore quotes;
  std::vector<rates::bootstrapping::CurveConfiguration> curves{};
  std::optional<quotes::FixingStore> fixings{};
  std::optional<quotes::FxStore> fx{};
  std::optional<std::vector<volatility::VolatilitySurfaceConfiguration>> volatility_surfaces{};
  std::optional<std::vector<volatility::VolatilityCubeConfiguration>> volatility_cubes{};
  std::optional<std::vector<core::PricerConfiguration>> pricer_configurations{};
  std::optional<std::vector<models::SimulationConfiguration>> simulations{};
  std::optional<core::SingleCurveCSADiscountPolicy> csa_policy{};
  std::optional<std::vector<quotes::Scenario>> scenarios{};
  quotes::Level quote_level = quotes::Level::Mid;
  std::optional<std::vector<rates::bootstrapping::CreditCurveConfiguration>> credit_curves{};

  // A library context filled in the fixed construction order.
  [[nodiscard]] core::PricingContext build() const;
};

// A PricingContext object's payload.
struct ContextState {
  ContextInputs inputs;
  core::PricingContext library;
  PricerRegistry registry;
  std::optional<FixedIncomePolicy> fixed_income_policy;
  // The scenario-shifted quotes of the last initialization; they outlive the block.
  std::optional<quotes::QuoteStore> shifted_quotes;
  bool initialized = false;

  // "PricingContext is not initialized; ..." unless it is.
  [[nodiscard]] PyResult<void> require_initialized() const;

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

// context.evaluate(trade, requests=None): a registered Python pricer first,
// else the native dispatch of the built-in product classes.
[[nodiscard]] PyResult<Ref> evaluate_in_context(PyObject* self, const Args& args);

// context.evaluate_script(script, n_paths=1000, seed=42): the Monte Carlo
// means of a scripted product's numeric variables on an LGM market model.
[[nodiscard]] PyResult<Ref> evaluate_script(const ContextState& context, const Args& args);

}  // namespace jorvane::py
