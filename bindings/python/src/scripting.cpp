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
#include "recorddocs.hpp"
#include "ad/tapescope.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "models/lgm/contextratemodels.hpp"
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
  // A record without the name key keeps this default, since the reader lists that key as optional.
  std::string name = "script";
  // Held as source text. validate parses it to prove that it parses and drops the outcome;
  // evaluate_script parses it again for its own run.
  std::vector<scripting::CodedEvent> events;
  // The record lists currency as a required field, so USD is only the value a product has before
  // it is read.
  currencies::Currency currency = currencies::Currency::USD;
  // When empty, discount_index_of falls back to the context's collateral index, but only for a
  // script in the collateral currency; a script in another currency is then refused at evaluation,
  // not when it is read.
  std::optional<indices::MarketIndex> discount_index;
  // Handed to the engine as it stands; validate does not check it against the variables the code
  // assigns.
  std::optional<std::string> result_variable;
  // At most one entry per market index, which validate enforces. Whether an entry has a curve and
  // a usable model kind is only found out in market_model.
  std::vector<core::PricingModelConfiguration> models;
};

}  // namespace
}  // namespace jorvane::py

namespace jorvane::utils::record {

using py::ScriptedProduct;
// One list drives both reading and writing, so what to_dict writes uses the keys that from_dict
// and from_json read. A key added here also needs an entry in scripted_product_keys below to get
// its docs and getter.
constexpr auto scripted_product_fields =
    RecordFields{"struct ScriptedProduct",
                 optional_field("name", &ScriptedProduct::name).alias("identifier", AliasListed::BeforeKey),
                 field("events", &ScriptedProduct::events),
                 field("currency", &ScriptedProduct::currency),
                 optional_field("discount_index", &ScriptedProduct::discount_index),
                 optional_field("result_variable", &ScriptedProduct::result_variable),
                 optional_field("models", &ScriptedProduct::models)};

// Stands ahead of the conversions below because C++ wants an explicit specialization declared
// before the first use that would instantiate it.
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

// ---- the record ----

// Parses every event's code, in the given order.
PyResult<scripting::EventStream> event_stream(const ScriptedProduct& product) {
  // Tested before the parse so that an empty script is a ValueError with its own wording and not a
  // library error passed through jv_err.
  if (product.events.empty()) {
    return std::unexpected(PendingError::value_error("a script must contain at least one event"));
  }
  auto stream = scripting::EventStream::try_from(product.events);
  if (!stream) return std::unexpected(conv::jv_err(std::move(stream).error()));
  return std::move(*stream);
}

// Checks what can be known without a context: the code parses and no index has two models. It
// changes nothing and keeps nothing of the parsed stream.
PyResult<void> validate(const ScriptedProduct& product) {
  JV_CHECK(event_stream(product));
  std::unordered_set<MarketIndex> seen;
  for (const core::PricingModelConfiguration& entry : product.models) {
    // insert reports false in second when the index is already there, so with models for A, B and
    // A the third entry is refused and A is named.
    if (!seen.insert(entry.market_index).second) {
      return std::unexpected(PendingError::value_error(
          fmt::format("duplicate script model for '{}'", entry.market_index.to_string())));
    }
  }
  return {};
}

// Takes the product by value and hands it back, so both readers can wrap their conversion in it
// and no Python object is made from a record that failed.
PyResult<ScriptedProduct> validated(ScriptedProduct product) {
  JV_CHECK(validate(product));
  return product;
}

// Shared by from_dict and by evaluate_script when it is given a plain dict, so both put a dict
// through the same checks.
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
  // The repr shows this count in place of the events themselves: a script with one event prints
  // events=1.
  return std::to_string(list.size());
}
// Quoting as JSON escapes quotes and line breaks within the name, so the repr stays on one line.
std::string json_quoted_name(const ScriptedProduct& product) { return utils::json::quote(product.name); }

// Only the last slot is filled, with the text function that the shown events field uses. The
// models kind below has none, and its field is not marked as shown.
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
        field("events", &ScriptedProduct::events, events_kind, "The payoff code by date, in order, each with the keys below.")
            .shown()
            .keys("- date (Date or str): The event's date, \"YYYY-MM-DD\"; also read as event_date.\n"
                  "- code (str): Its payoff code; also read as script.\n"),
        field("currency", &ScriptedProduct::currency, products::currency_kind, "Currency the payoff is paid in."),
        optional("discount_index", &ScriptedProduct::discount_index, products::market_index_kind,
                 "Index the script discounts on.")
            .default_doc("None (the context's base index, for a script in its base currency)"),
        optional("result_variable", &ScriptedProduct::result_variable, products::text_kind,
                 "Variable the engine estimates with its control variates."),
        defaulted("models", &ScriptedProduct::models, script_models_kind,
                  "Rate models by index, one entry per index, each with the keys below (an Lgm or HullWhite "
                  "model).")
            .default_doc("[] (the context's)")
            .keys(docs::model_entry_keys()),
    },
    TableExtras<ScriptedProduct>().record_keys().example(
        ">>> import jorvane as jv\n"
        ">>> jv.ScriptedProduct.from_dict({\"name\": \"ZB\", \"currency\": \"USD\",\n"
        "...     \"events\": [{\"date\": \"2030-06-14\", \"code\": \"x pays 1;\"}]})\n"
        "ScriptedProduct(name=\"ZB\", events=1)")};

// Must stay below scripted_product_keys: objects at namespace scope are initialized in order of
// definition, and key_lines() is called on the table while this one is being built.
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
                                  "Returns the script as its dict form, including its native model schemas.");

// ---- evaluate_script ----

// An int argument read as an unsigned 64-bit number: another type is the
// TypeError naming it, a negative or too large one the interpreter's
// OverflowError.
PyResult<std::uint64_t> u64_arg(const Args& args, std::string_view name, std::uint64_t fallback) {
  PyObject* value = args[name];
  if (value == nullptr) return fallback;
  // PyLong_Check also accepts subclasses of int, so True reads as 1, while a float such as 1000.0
  // is a TypeError.
  if (!PyLong_Check(value)) return std::unexpected(args.wrong_type(name, "int"));
  const unsigned long long out = PyLong_AsUnsignedLongLong(value);
  // The all-ones value is both the error mark and a valid input, 18446744073709551615, so only a
  // pending exception tells the two apart.
  if (out == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    return std::unexpected(PendingError::fetch());
  }
  return static_cast<std::uint64_t>(out);
}

// The script's discount index, else the context's base index for a script
// in the base currency.
PyResult<MarketIndex> discount_index_of(const ContextState& context, const ScriptedProduct& product) {
  // An explicit index wins at once and is not compared with the script's currency.
  if (product.discount_index) return *product.discount_index;
  const core::SingleCurveCSADiscountPolicy csa = context.library.csa_policy();
  if (product.currency == csa.collateral_currency()) return csa.collateral_index();
  return std::unexpected(
      JorvaneError::new_err("scripts outside the context base currency require an explicit discount_index"));
}

// The market model of the script's rate models, the library's refusals
// worded as the script road words them.
PyResult<models::lgm::ContextMarketModel> market_model(const ContextState& context, const ScriptedProduct& product,
                                                       const MarketIndex& discount_index) {
  const core::PricingContext& library = context.library;
  const std::vector<core::PricingModelConfiguration> models = models::lgm::context_rate_models(library, product.models);
  // Searches the list that context_rate_models returned, not product.models, so a model configured
  // on the context satisfies the check as well. It runs before the market model is built, so a
  // missing discount model gets this message.
  if (std::ranges::find(models, discount_index, &core::PricingModelConfiguration::market_index) == models.end()) {
    return std::unexpected(JorvaneError::new_err(fmt::format(
        "no rate model configured for script discount index '{}'; supply script.models or context model "
        "configurations",
        discount_index.to_string())));
  }
  auto market = models::lgm::context_market_model(library, models, product.currency, discount_index);
  if (market) return std::move(*market);
  const models::lgm::RateModelError& error = market.error();
  const std::string index = error.index.to_string();
  // Three faults get the script road's own wording. Invalid leaves the switch and passes on the
  // library's error unchanged.
  switch (error.fault) {
    case models::lgm::RateModelFault::NoCurve:
      return std::unexpected(JorvaneError::new_err(fmt::format("no bootstrapped curve for script model '{}'", index)));
    case models::lgm::RateModelFault::NotARateModel:
      return std::unexpected(
          JorvaneError::new_err(fmt::format("script rate model '{}' must be Lgm or HullWhite", index)));
    case models::lgm::RateModelFault::MeanReversion:
      return std::unexpected(JorvaneError::new_err("rate model mean reversion must be finite and non-negative"));
    case models::lgm::RateModelFault::Invalid:
      break;
  }
  return std::unexpected(conv::jv_err(error.error));
}

PyResult<Ref> means_to_dict(const scripting::ScriptMeans& means) {
  Ref out = JV_TRY(own(PyDict_New()));
  for (const auto& [name, value] : means) {
    Ref number = JV_TRY(into_py(value));
    // PyDict_SetItemString takes its own reference, so number still releases its one at the end of
    // each turn. On failure the partly filled dict is released with out.
    if (PyDict_SetItemString(out.get(), name.c_str(), number.get()) < 0) return std::unexpected(PendingError::fetch());
  }
  return out;
}

}  // namespace

PyResult<Ref> evaluate_script(const ContextState& context, const Args& args) {
  Entry entry = JV_TRY(Entry::enter());  // a pricer may call it; reading the script runs Python code
  // Calls that leave out both arguments run 1000 paths from seed 42, so they share the same seed
  // from call to call.
  const std::uint64_t n_paths = JV_TRY(u64_arg(args, "n_paths", 1000));
  const std::uint64_t seed = JV_TRY(u64_arg(args, "seed", 42));
  // Comes before the CSA policy, curves and models of the context are used. An uninitialized
  // context is therefore reported ahead of a zero path count.
  JV_CHECK(context.require_initialized());
  if (n_paths == 0) return std::unexpected(PendingError::value_error("n_paths must be positive"));

  PyObject* given = args["script"];
  const ScriptedProduct* held = instance_of<ScriptedProduct>(given);
  // An existing ScriptedProduct was validated when it was read, so it is only copied; anything
  // else is read and validated here as a dict would be.
  const ScriptedProduct product = held != nullptr ? *held : JV_TRY(product_from_value(given));
  const MarketIndex discount_index = JV_TRY(discount_index_of(context, product));

  // Nothing reads the adjoints of a script run, so none are recorded; the
  // tape is left as it was found.
  const ad::TapeScope tape_scope;
  // Follows tape_scope, which has to see the earlier state in order to restore it, and precedes
  // market_model, so that building the model is unrecorded too.
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  models::lgm::ContextMarketModel market = JV_TRY(market_model(context, product, discount_index));
  // The path count and seed travel on the model: evaluate is given only the model and the result
  // variable, so both must be set before that call.
  market.model().set_n_paths(n_paths);
  market.model().set_seed(seed);
  const core::PricingContext& library = context.library;

  // Parsed afresh for this run because the engine takes the stream over by move.
  scripting::EventStream stream = JV_TRY(event_stream(product));
  const scripting::ScriptEngine engine = JV_TRY(
      scripting::ScriptEngine::create(std::move(stream), library.evaluation_date(), product.currency, discount_index));
  return means_to_dict(JV_TRY(engine.evaluate(market.model(), product.result_variable)));
}

}  // namespace jorvane::py
