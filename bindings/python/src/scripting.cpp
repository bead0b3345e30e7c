// Scripted products: dated payoff code with its currency, discount index,
// result variable and rate-model assignments, read from dicts and JSON files
// and written back; and the context's evaluate_script road, which values one
// by Monte Carlo on a multi-currency LGM market model over the context's
// bootstrapped curves.
#include <Python.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "context.hpp"
#include "conv.hpp"
#include "products/kinds.hpp"
#include "ad/tapescope.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "models/lgm/lgmratemodel.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "scripting/nodes/event.hpp"
#include "scripting/scriptengine.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/entry.hpp"
#include "toolkit/fields.hpp"
#include "utils/json.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::py {

namespace {

// A ScriptedProduct object's payload: the record as read, validated.
struct ScriptedProduct {
  std::string name = "script";
  std::vector<scripting::CodedEvent> events;
  currencies::Currency currency = currencies::Currency::USD;
  std::optional<indices::MarketIndex> discount_index;
  std::optional<std::string> result_variable;
  std::vector<core::PricingModelConfiguration> models;
};

}  // namespace
}  // namespace jorvane::py

namespace jorvane::utils::record {

using py::ScriptedProduct;
constexpr auto scripted_product_fields =
    RecordFields{"struct ScriptedProduct",
                 optional_field("name", &ScriptedProduct::name).alias("identifier", AliasListed::BeforeKey),
                 field("events", &ScriptedProduct::events),
                 field("currency", &ScriptedProduct::currency),
                 optional_field("discount_index", &ScriptedProduct::discount_index),
                 optional_field("result_variable", &ScriptedProduct::result_variable),
                 optional_field("models", &ScriptedProduct::models)};

template <>
struct Record<ScriptedProduct> {
  static ReadResult<ScriptedProduct> read(const Input& in) { return scripted_product_fields.read(in); }
  static json::Value write(const ScriptedProduct& product) { return scripted_product_fields.write(product); }
};

}  // namespace jorvane::utils::record

namespace jorvane::py {

namespace {

constexpr std::string_view label = "scripted product";

using indices::MarketIndex;
using models::ModelConfiguration;

// ---- the record ----

// Parses every event's code, in the given order.
PyResult<scripting::EventStream> event_stream(const ScriptedProduct& product) {
  if (product.events.empty()) {
    return std::unexpected(PendingError::value_error("a script must contain at least one event"));
  }
  auto stream = scripting::EventStream::try_from(product.events);
  if (!stream) return std::unexpected(conv::jv_err(std::move(stream).error()));
  return std::move(*stream);
}

PyResult<void> validate(const ScriptedProduct& product) {
  JV_CHECK(event_stream(product));
  std::unordered_set<MarketIndex> seen;
  for (const core::PricingModelConfiguration& entry : product.models) {
    if (!seen.insert(entry.market_index).second) {
      return std::unexpected(PendingError::value_error(
          fmt::format("duplicate script model for '{}'", entry.market_index.to_string())));
    }
  }
  return {};
}

PyResult<ScriptedProduct> validated(ScriptedProduct product) {
  JV_CHECK(validate(product));
  return product;
}

PyResult<ScriptedProduct> product_from_value(PyObject* value) {
  return validated(JV_TRY(conv::from_py<ScriptedProduct>(value, label)));
}

PyResult<Ref> product_from_dict(const Args& args) { return new_instance(JV_TRY(product_from_value(args["obj"]))); }

PyResult<Ref> product_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return new_instance(JV_TRY(validated(JV_TRY(conv::from_json_file<ScriptedProduct>(path, label)))));
}

PyResult<Ref> product_to_dict(const ScriptedProduct& product) { return conv::write_py(product); }

// The record's keys, listed once with their docs; the record's reader and
// writer above read and write them.
template <class X>
std::string list_length(const std::vector<X>& list) {
  return std::to_string(list.size());
}
std::string json_quoted_name(const ScriptedProduct& product) { return utils::json::quote(product.name); }

const FieldKind<std::vector<scripting::CodedEvent>> events_kind{"list of dict", nullptr, nullptr, nullptr,
                                                                &list_length<scripting::CodedEvent>};
const FieldKind<std::vector<core::PricingModelConfiguration>> script_models_kind{"list of dict"};

const FieldTable<ScriptedProduct> scripted_product_keys{
    "ScriptedProduct",
    "Dated payoff code evaluated inside an initialized pricing context.",
    {
        defaulted("name", &ScriptedProduct::name, products::text_kind, "Product name, also read as `identifier`.")
            .getter("Product name.")
            .also("identifier", "Product identifier (an alias for name).")
            .view(nullptr, &json_quoted_name)
            .shown(),
        field("events", &ScriptedProduct::events, events_kind,
              "The payoff code by date, as {date, code} (also event_date, script), in order.")
            .shown(),
        field("currency", &ScriptedProduct::currency, products::currency_kind, "Currency the payoff is paid in."),
        optional("discount_index", &ScriptedProduct::discount_index, products::market_index_kind,
                 "Index the script discounts on.")
            .default_doc("None (the context's base index, for a script in its base currency)"),
        optional("result_variable", &ScriptedProduct::result_variable, products::text_kind,
                 "Variable the engine estimates with its control variates."),
        defaulted("models", &ScriptedProduct::models, script_models_kind,
                  "Rate models by index, as {market_index, model}.")
            .default_doc("[] (the context's)"),
    },
    TableExtras<ScriptedProduct>().record_keys().example(
        ">>> import jorvane as jv\n"
        ">>> jv.ScriptedProduct.from_dict({\"name\": \"ZB\", \"currency\": \"USD\",\n"
        "...     \"events\": [{\"date\": \"2030-06-14\", \"code\": \"x pays 1;\"}]})\n"
        "ScriptedProduct(name=\"ZB\", events=1)")};

const Registered scripted_product_class =
    fields_class<ScriptedProduct, nullptr>(scripted_product_keys)
        .static_method<&product_from_dict>(
            "from_dict(obj)",
            fmt::format("Builds a script from events [{{date, code}}], currency, and optional model assignments.\n\n"
                        "Arguments:\n"
                        "    obj (dict): The record by key; other keys are refused:\n{}",
                        scripted_product_keys.key_lines()))
        .static_method<&product_from_json>("from_json(path)",
                                           "Loads the same script schema from a JSON file.\n\n"
                                           "Arguments:\n"
                                           "    path (str): Path of a file holding the dict form.")
        .method<&product_to_dict>("to_dict($self)",
                                  "Returns the script specification, including its native model schemas.");

// ---- evaluate_script ----

// An int argument read as an unsigned 64-bit number: another type is the
// TypeError naming it, a negative or too large one the interpreter's
// OverflowError.
PyResult<std::uint64_t> u64_arg(const Args& args, std::string_view name, std::uint64_t fallback) {
  PyObject* value = args[name];
  if (value == nullptr) return fallback;
  if (!PyLong_Check(value)) return std::unexpected(args.wrong_type(name, "int"));
  const unsigned long long out = PyLong_AsUnsignedLongLong(value);
  if (out == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    return std::unexpected(PendingError::fetch());
  }
  return static_cast<std::uint64_t>(out);
}

bool is_rate_model(const ModelConfiguration& model) {
  return !std::holds_alternative<ModelConfiguration::BrownianMotion>(model.model);
}

// The rate model of each index to simulate: pricer configurations (indices
// with a bootstrapped curve only), then simulation configurations, then the
// script's own assignments, a later one replacing an earlier one.
std::unordered_map<MarketIndex, ModelConfiguration> collect_models(const ContextState& context,
                                                                   const ScriptedProduct& product) {
  std::unordered_map<MarketIndex, ModelConfiguration> models;
  const core::PricingContext& library = context.library;
  for (const core::PricerConfiguration& configuration : library.pricer_configurations()) {
    for (const auto& [index, curve] : library.elements().discount_curves) {
      const ModelConfiguration* model = configuration.model(index);
      if (model != nullptr && is_rate_model(*model)) models.insert_or_assign(index, *model);
    }
  }
  for (const models::SimulationConfiguration& simulation : library.simulation_configurations()) {
    if (is_rate_model(simulation.model)) models.insert_or_assign(simulation.market_index, simulation.model);
  }
  for (const core::PricingModelConfiguration& entry : product.models) {
    models.insert_or_assign(entry.market_index, entry.model);
  }
  return models;
}

// The Lgm form of a rate model: a Hull-White model's alpha is the LGM lambda.
PyResult<ModelConfiguration> as_lgm(const MarketIndex& index, const ModelConfiguration& model) {
  ModelConfiguration::Lgm lgm;
  if (const auto* hull_white = std::get_if<ModelConfiguration::HullWhite>(&model.model)) {
    lgm = ModelConfiguration::Lgm{hull_white->alpha, hull_white->parameter_source};
  } else if (const auto* given = std::get_if<ModelConfiguration::Lgm>(&model.model)) {
    lgm = *given;
  } else {
    return std::unexpected(
        JorvaneError::new_err(fmt::format("script rate model '{}' must be Lgm or HullWhite", index.to_string())));
  }
  if (!std::isfinite(lgm.lambda) || lgm.lambda < 0.0) {
    return std::unexpected(JorvaneError::new_err("rate model mean reversion must be finite and non-negative"));
  }
  return ModelConfiguration{lgm};
}

using DualCurve = rates::InterestRatesTermStructure<ad::Dual>;
using CurveBorrow = core::elements::SharedCell<core::elements::ADCurveElement>::Ref;

// The curves the rate models read, alive for as long as the market model is.
struct ModelCurves {
  std::vector<CurveBorrow> borrows;
  // Copies of curves on another day counter than the market model's axis.
  std::vector<std::unique_ptr<rates::DiscountTermStructure<ad::Dual>>> copies;
};

// The curve on the market model's time axis: the context's own when it
// counts days as the axis does, else a copy over its node dates and factors,
// so that every model reads its factors at the dates the axis means.
PyResult<const DualCurve*> curve_on_axis(const CurveBorrow& borrow, time::DayCounter axis, ModelCurves& curves) {
  if (borrow->day_counter() == axis) return &*borrow;
  std::vector<time::Date> dates;
  std::vector<ad::Dual> factors;
  for (const auto& [date, factor] : borrow->nodes()) {
    dates.push_back(date);
    factors.push_back(ad::Dual::constant(factor.value()));
  }
  auto copy = JV_TRY(rates::DiscountTermStructure<ad::Dual>::create(std::move(dates), std::move(factors), axis,
                                                                     math::Interpolator::LogLinear, true));
  curves.copies.push_back(std::make_unique<rates::DiscountTermStructure<ad::Dual>>(std::move(copy)));
  return curves.copies.back().get();
}

// The differentiable rate model of one index: the plain model built (and,
// for a calibrated source, calibrated) on a plain copy of the curve, its
// lambda and sigmas then taken as constants over the curve on the axis.
PyResult<models::lgm::LgmRateModel<ad::Dual>> rate_model(const ContextState& context, const ModelConfiguration& lgm,
                                                         const core::elements::DiscountCurveElement& element,
                                                         const DualCurve& curve, time::DayCounter axis) {
  const core::PricingContext& library = context.library;
  const auto plain_curve = JV_TRY(element.to_f64_term_structure(axis));
  const auto plain = JV_TRY(models::lgm::LgmRateModel<double>::from_configuration(
      lgm, plain_curve, library.elements(), library.quotes(), library.quote_level()));
  models::lgm::LgmRateModel<ad::Dual>::SigmaSchedule schedule;
  schedule.reserve(plain.sigma_schedule().size());
  for (const auto& [t, sigma] : plain.sigma_schedule()) schedule.emplace_back(t, ad::Dual::constant(sigma));
  return JV_TRY(models::lgm::LgmRateModel<ad::Dual>::new_piecewise(ad::Dual::constant(plain.lambda()),
                                                                   std::move(schedule), curve));
}

// The script's discount index, else the context's base index for a script
// in the base currency.
PyResult<MarketIndex> discount_index_of(const ContextState& context, const ScriptedProduct& product) {
  if (product.discount_index) return *product.discount_index;
  const core::SingleCurveCSADiscountPolicy csa = context.library.csa_policy();
  if (product.currency == csa.collateral_currency()) return csa.collateral_index();
  return std::unexpected(
      JorvaneError::new_err("scripts outside the context base currency require an explicit discount_index"));
}

struct SimulatedIndex {
  MarketIndex index;
  ModelConfiguration model;
  const core::elements::DiscountCurveElement* curve;
};

// The indices to simulate with their models and curves, in the byte order
// of the index texts whatever order the models came in.
PyResult<std::vector<SimulatedIndex>> simulated_indices(const ContextState& context, const ScriptedProduct& product,
                                                        const MarketIndex& discount_index) {
  const auto model_map = collect_models(context, product);
  if (!model_map.contains(discount_index)) {
    return std::unexpected(JorvaneError::new_err(fmt::format(
        "no rate model configured for script discount index '{}'; supply script.models or context model "
        "configurations",
        discount_index.to_string())));
  }
  std::vector<std::pair<std::string, SimulatedIndex>> sorted;
  sorted.reserve(model_map.size());
  for (const auto& [index, model] : model_map) sorted.push_back({index.to_string(), {index, model, nullptr}});
  std::ranges::stable_sort(sorted, {}, [](const auto& entry) -> const std::string& { return entry.first; });
  std::vector<SimulatedIndex> out;
  out.reserve(sorted.size());
  for (auto& [text, entry] : sorted) {
    entry.curve = context.library.elements().discount_curve(entry.index);
    if (entry.curve == nullptr) {
      return std::unexpected(JorvaneError::new_err(fmt::format("no bootstrapped curve for script model '{}'", text)));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

PyResult<Ref> means_to_dict(const scripting::ScriptMeans& means) {
  Ref out = JV_TRY(own(PyDict_New()));
  for (const auto& [name, value] : means) {
    Ref number = JV_TRY(into_py(value));
    if (PyDict_SetItemString(out.get(), name.c_str(), number.get()) < 0) return std::unexpected(PendingError::fetch());
  }
  return out;
}

}  // namespace

PyResult<Ref> evaluate_script(const ContextState& context, const Args& args) {
  Entry entry = JV_TRY(Entry::enter());  // a pricer may call it; reading the script runs Python code
  const std::uint64_t n_paths = JV_TRY(u64_arg(args, "n_paths", 1000));
  const std::uint64_t seed = JV_TRY(u64_arg(args, "seed", 42));
  JV_CHECK(context.require_initialized());
  if (n_paths == 0) return std::unexpected(PendingError::value_error("n_paths must be positive"));

  PyObject* given = args["script"];
  const ScriptedProduct* held = instance_of<ScriptedProduct>(given);
  const ScriptedProduct product = held != nullptr ? *held : JV_TRY(product_from_value(given));
  const MarketIndex discount_index = JV_TRY(discount_index_of(context, product));
  const std::vector<SimulatedIndex> simulated = JV_TRY(simulated_indices(context, product, discount_index));

  // Nothing reads the adjoints of a script run, so none are recorded; the
  // tape is left as it was found.
  const ad::TapeScope tape_scope;
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  // Declared before the market model, which points into them.
  ModelCurves curves;
  for (const SimulatedIndex& s : simulated) curves.borrows.push_back(s.curve->curve());
  const core::PricingContext& library = context.library;
  const time::DayCounter axis = library.elements().discount_curve(discount_index)->curve()->day_counter();

  models::lgm::LgmMarketModel market(product.currency, discount_index, library.evaluation_date(), axis);
  market.set_n_paths(n_paths);
  market.set_seed(seed);
  for (std::size_t i = 0; i < simulated.size(); ++i) {
    const ModelConfiguration lgm = JV_TRY(as_lgm(simulated[i].index, simulated[i].model));
    const DualCurve* curve = JV_TRY(curve_on_axis(curves.borrows[i], axis, curves));
    market.add_curve_model(simulated[i].index, JV_TRY(rate_model(context, lgm, *simulated[i].curve, *curve, axis)));
  }

  scripting::EventStream stream = JV_TRY(event_stream(product));
  const scripting::ScriptEngine engine = JV_TRY(
      scripting::ScriptEngine::create(std::move(stream), library.evaluation_date(), product.currency, discount_index));
  return means_to_dict(JV_TRY(engine.evaluate(market, product.result_variable)));
}

}  // namespace jorvane::py
