// The PricingContext class: a library pricing context filled once from
// copies of the Python stores, configurations and policies, initialized on
// entering a `with` block (which also starts recording on the thread's tape)
// and returned to its unbuilt state on leaving it.
#include "context.hpp"
#include "xvarun/xvaclasses.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "ad/tape.hpp"
#include "conv.hpp"
#include "enums.hpp"
#include "explore.hpp"
#include "models/lgm/lgmpathgenerator.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/entry.hpp"

namespace jorvane::py {

// Each with_ call consumes the context it is called on and returns the one to carry on with, hence
// the move and reassignment at every step. The inputs are only read, so the same ContextInputs can
// be built from again, which context_exit relies on. An input that was not given skips its step
// and leaves the library context as it started in that respect.
core::PricingContext ContextInputs::build() const {
  core::PricingContext context;
  context.set_quote_level(quote_level);
  context = std::move(context).with_quote_store(quotes).with_curve_configurations(curves);
  if (fixings) context = std::move(context).with_fixing_store(*fixings);
  if (fx) context = std::move(context).with_fx_store(*fx);
  // The test is for presence, not for content: an absent optional skips the call, while a present
  // but empty vector is still handed to the library.
  if (volatility_surfaces) context = std::move(context).with_volatility_surface_configurations(*volatility_surfaces);
  if (volatility_cubes) context = std::move(context).with_volatility_cube_configurations(*volatility_cubes);
  if (pricer_configurations) context = std::move(context).with_pricer_configurations(*pricer_configurations);
  if (simulations) context = std::move(context).with_simulation_configurations(*simulations);
  if (csa_policy) context = std::move(context).with_csa_policy(*csa_policy);
  if (scenarios) context = std::move(context).with_scenarios(*scenarios);
  if (credit_curves) context = std::move(context).with_credit_curve_configurations(*credit_curves);
  // The LGM factory is no input of the Python constructor: it goes into every build, as the
  // address of a free function. The move hands the finished context to the caller instead of
  // leaving it in the local variable.
  return std::move(context).with_lgm_factory(&models::lgm::lgm_path_generator);
}

// Looks at the flag alone. It fails before the first initialization and again after a `with` block
// has been left, since context_exit resets the flag.
PyResult<void> ContextState::require_initialized() const {
  if (initialized) return {};
  return std::unexpected(JorvaneError::new_err(
      "PricingContext is not initialized; use it inside a `with` block or call initialize() first"));
}

// Shows the garbage collector the Python objects held by the registry, since a registered pricer
// may refer back to this context and form a cycle. The result is passed on unchanged because a
// nonzero value from the visitor has to end the traversal.
int ContextState::traverse(visitproc visit_fn, void* arg) const { return registry.traverse(visit_fn, arg); }

// Drops the registrations and so breaks such cycles. The inputs, the library context and the flag
// are left as they are.
void ContextState::clear() { registry.clear(); }

namespace {

using Tape = ad::Tape<ad::Fwd2>;

// ---- construction ----

template <class T>
PyResult<T> object_arg(const Args& args, std::string_view name) {
  // The dereference copies the library object out of the Python instance, so the context does not
  // depend on that instance staying alive.
  return *JV_TRY(instance_arg<T>(args, name));
}

// Absence is settled before the type is looked at: a null from args.optional gives an empty
// optional and no error, but an argument of the wrong type still fails in object_arg and is not
// taken as absent.
template <class T>
PyResult<std::optional<T>> optional_object_arg(const Args& args, std::string_view name) {
  if (args.optional(name) == nullptr) return std::optional<T>{};
  return std::optional<T>(JV_TRY(object_arg<T>(args, name)));
}

// Copies of the records of a sequence of configuration objects, in order.
template <class R>
PyResult<std::vector<R>> records_arg(const Args& args, std::string_view name) {
  // The owned reference keeps the items alive while the loop works with borrowed pointers to them.
  // The unchecked tuple macros below need this to be a real tuple.
  Ref items = JV_TRY(args.sequence(name));
  std::vector<R> out;
  const Py_ssize_t count = PyTuple_GET_SIZE(items.get());
  out.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    // The item must already be an instance of the record's class. Nothing is converted here, so a
    // dict or a string in the list is refused.
    const R* record = instance_of<R>(item);
    if (record == nullptr) {
      // Looking up the type's name can fail too, and that error is then returned in place of the
      // type error below.
      const std::string given = JV_TRY(type_name(item));
      // The item number counts from 0, so a wrong third element is reported as "item 2". The
      // records copied so far are dropped with the local vector.
      return std::unexpected(PendingError::type_error(
          fmt::format("{}() argument '{}' must hold {} objects, not {} (item {})", args.qualname(), name,
                      detail::ClassOf<R>::decl->name(), given, i)));
    }
    out.push_back(*record);
  }
  return out;
}

// Keeps an absent argument apart from an empty one: the first gives an empty optional, while []
// gives an optional holding a vector of size 0. ContextInputs::build skips its step only for the
// first.
template <class R>
PyResult<std::optional<std::vector<R>>> optional_records_arg(const Args& args, std::string_view name) {
  if (args.optional(name) == nullptr) return std::optional<std::vector<R>>{};
  return std::optional<std::vector<R>>(JV_TRY(records_arg<R>(args, name)));
}

// Reads the arguments one after the other and returns at the first that fails, so no half-filled
// state gets out. The library context is built but not initialized here, which means that errors
// found while bootstrapping appear on initialize or on entering the block, not on construction.
PyResult<ContextState> context_new(const Args& args) {
  // The quote store is the one member without a default initializer, so it is given when the
  // struct is created. The members set below start out empty, or at Mid for the level.
  ContextInputs in{.quotes = JV_TRY(object_arg<quotes::QuoteStore>(args, "quotes"))};
  in.curves = JV_TRY(records_arg<rates::bootstrapping::CurveConfiguration>(args, "curves"));
  in.fixings = JV_TRY(optional_object_arg<quotes::FixingStore>(args, "fixings"));
  in.fx = JV_TRY(optional_object_arg<quotes::FxStore>(args, "fx"));
  in.volatility_surfaces = JV_TRY(optional_records_arg<volatility::VolatilitySurfaceConfiguration>(args, "volatility_surfaces"));
  in.volatility_cubes = JV_TRY(optional_records_arg<volatility::VolatilityCubeConfiguration>(args, "volatility_cubes"));
  in.pricer_configurations = JV_TRY(optional_records_arg<core::PricerConfiguration>(args, "pricer_configurations"));
  in.simulations = JV_TRY(optional_records_arg<models::SimulationConfiguration>(args, "simulations"));
  in.csa_policy = JV_TRY(optional_object_arg<core::SingleCurveCSADiscountPolicy>(args, "csa_policy"));
  // Kept beside the inputs and not in them, because build() has no step for it. It goes straight
  // into the state and is not affected when the library context is rebuilt.
  std::optional<FixedIncomePolicy> fixed_income = JV_TRY(optional_object_arg<FixedIncomePolicy>(args, "fixed_income_policy"));
  in.scenarios = JV_TRY(optional_records_arg<quotes::Scenario>(args, "scenarios"));
  in.credit_curves = JV_TRY(optional_records_arg<rates::bootstrapping::CreditCurveConfiguration>(args, "credit_curves"));
  // Without the argument the member keeps its default, Level::Mid. Otherwise a Level member or its
  // text is accepted.
  if (PyObject* level = args.optional("quote_level")) in.quote_level = JV_TRY(conv::extract_level(level));
  // Has to come before the next statement, which moves the inputs away.
  core::PricingContext library = in.build();
  // The values follow the member order of ContextState: inputs, library, an empty registry, the
  // fixed income policy, no shifted quotes, not initialized. A member added in the middle of the
  // struct needs its value at the same place here.
  return ContextState{std::move(in), std::move(library), {}, std::move(fixed_income), std::nullopt, false};
}

// ---- lifecycle ----

PyResult<void> initialize_state(ContextState& s) {
  // A repeated call does nothing. Calling initialize() and then entering a `with` block therefore
  // bootstraps once and issues the warnings once.
  if (s.initialized) return {};
  // A failure returns from here with the flag still false, so require_initialized goes on
  // refusing.
  JV_CHECK(s.library.initialize());
  // The library returns its doubts as texts. Issued before the flag is set:
  // a filter that turns one into an error leaves the context not initialized.
  for (const std::string& warning : s.library.warnings()) JV_CHECK(warn_user(warning));
  // Read only after the library has initialized. Assigning replaces the result of an earlier run,
  // and if the library now gives none, the old store is dropped too.
  s.shifted_quotes = s.library.scenario_quotes();
  s.initialized = true;
  return {};
}

// The context's own roads bound re-entry as `evaluate` does: a pricer may
// call them from inside an evaluation.
PyResult<void> context_initialize(ContextState& s) {
  // The entry is held until the function returns and so covers the whole initialization. If it is
  // refused, the state has not been touched.
  Entry entry = JV_TRY(Entry::enter());
  return initialize_state(s);
}

// Takes the Python object and not its payload, because `__enter__` has to return that same object.
// For this reason it takes its borrow itself.
PyResult<Ref> context_enter(PyObject* self) {
  Entry entry = JV_TRY(Entry::enter());
  // Exclusive because initialize_state writes to the payload, and taken before the payload is
  // reached. It is a local of this function, so it does not last for the body of the `with` block,
  // where the context's own methods are called.
  Borrow access = JV_TRY(Borrow::take(self, Borrow::Kind::Exclusive, "PricingContext"));
  JV_CHECK(initialize_state(detail::payload_of<ContextState>(self)));
  // Comes last because Python does not call `__exit__` when `__enter__` raises: starting earlier
  // would leave the tape recording after a failed initialization.
  Tape::start_recording_fwd();
  return Ref::borrow(self);
}

// Ignores the exception arguments, so a block that raised is torn down in the same way as one that
// ended normally.
bool context_exit(ContextState& s, const Args&) {
  // Recording ends before the tape is rewound. Both are static calls on the tape and do not go
  // through this context's state.
  Tape::stop_recording_fwd();
  Tape::rewind_to_init_fwd();
  // Throws away what initialization produced by starting over from the stored inputs. The pricer
  // registry, the fixed income policy and the shifted quotes are separate members and stay.
  s.library = s.inputs.build();
  // Without this, initialize_state would return early on the next entry and the freshly built
  // library context would be used without being initialized.
  s.initialized = false;
  return false;
}

// ---- properties ----

const quotes::QuoteStore& quotes_in_effect(const ContextState& s) {
  // The original store is used until an initialization has produced a shifted one. The result
  // refers to a member of the state and is not a copy, so it must not be kept past the state or
  // past the next initialization.
  return s.shifted_quotes ? *s.shifted_quotes : s.inputs.quotes;
}

// Goes through quotes_in_effect, so it follows the shifted store once there is one.
PyResult<Ref> reference_date(const ContextState& s) { return new_instance(quotes_in_effect(s).reference_date()); }
PyResult<Ref> evaluation_date(const ContextState& s) { return new_instance(s.inputs.quotes.reference_date()); }
PyResult<Ref> quote_level(const ContextState& s) { return enums::member_of<EnumClass::Level>(s.inputs.quote_level); }
PyResult<Ref> quotes_of(const ContextState& s) { return new_instance(quotes_in_effect(s)); }
// A missing store is shown as an empty one and not as None, so a pricer can query it without a
// check. The stored inputs still record that none was given.
PyResult<Ref> fixings_of(const ContextState& s) { return new_instance(s.inputs.fixings.value_or(quotes::FixingStore{})); }
PyResult<Ref> fx_of(const ContextState& s) { return new_instance(s.inputs.fx.value_or(quotes::FxStore{})); }

// Asks the library context and not the inputs, whose policy may be absent: the library then
// answers with the policy it works with. It returns by value, and the properties below read their
// field from their own copy.
core::SingleCurveCSADiscountPolicy csa_of(const ContextState& s) { return s.library.csa_policy(); }
PyResult<Ref> base_currency(const ContextState& s) {
  return enums::member_of<EnumClass::Currency>(csa_of(s).collateral_currency());
}
PyResult<Ref> base_index(const ContextState& s) { return new_instance(csa_of(s).collateral_index()); }
PyResult<Ref> csa_policy(const ContextState& s) { return new_instance(csa_of(s)); }

// Makes a new list on each call, so changing the list in Python does not change the stored
// configurations.
template <class R>
PyResult<Ref> objects_of(const std::vector<R>& records) {
  return new_list(records, [](const R& record) { return new_instance(record); });
}

// The member pointer is a template argument, so each instantiation is a plain function of the
// state that `.property<&...>` can take. R has to be the record type of the chosen field.
template <class R, std::optional<std::vector<R>> ContextInputs::*Field>
PyResult<Ref> configurations_of(const ContextState& s) {
  const auto& records = s.inputs.*Field;
  // An absent field reads as an empty list, so Python cannot tell from this property whether the
  // argument was left out or given as [].
  return objects_of(records ? *records : std::vector<R>{});
}

// ---- pricer registrations ----

PyResult<void> register_pricer(ContextState& s, const Args& args) { return register_from(s.registry, args); }
// Like the functions around it, this works on the registry alone and does not ask for an
// initialized context. Pricers can thus be registered before the block, and they remain registered
// after it.
PyResult<bool> unregister_pricer(ContextState& s, const Args& args) { return unregister_from(s.registry, args); }
PyResult<Ref> pricer_for(const ContextState& s, const Args& args) { return pricer_for_from(s.registry, args); }

// The curves are required and held in a plain vector, so they need no handling of an absent field
// and do not go through configurations_of.
PyResult<Ref> curve_configurations(const ContextState& s) { return objects_of(s.inputs.curves); }

// The description passes through fmt::format, so a literal brace added to it must be doubled. The
// braces of the example market are not affected, since that text is an argument. The argument
// names in the constructor's signature are the ones context_new looks up, so a rename has to
// change both. Handlers that take `PyObject* self`, such as context_enter, get the object itself,
// while the others get its payload.
const Registered context_class =
    ClassBuilder<ContextState>(
        "PricingContext",
        fmt::format(
        "Market data context for pricing: bootstraps curves, builds volatility surfaces and cubes and\n"
        "values trades. Use it as a context manager; entering initializes it.\n\n"
        "Arguments:\n"
        "    quotes (QuoteStore): Market quotes and the reference date.\n"
        "    curves (list of CurveConfiguration): The curves to bootstrap.\n"
        "    fixings (FixingStore): Historical fixings for seasoned floating coupons. Default: None (none).\n"
        "    fx (FxStore): FX spot rates. Default: None (none).\n"
        "    volatility_surfaces (list of VolatilitySurfaceConfiguration): Surfaces to build. Default: None (none).\n"
        "    volatility_cubes (list of VolatilityCubeConfiguration): Swaption cubes to build. Default: None (none).\n"
        "    pricer_configurations (list of PricerConfiguration): Pricer and model per instrument type. "
        "Default: None (the built-in choices).\n"
        "    simulations (list of SimulationConfiguration): Monte Carlo simulations. Default: None (none).\n"
        "    csa_policy (SingleCurveCSADiscountPolicy): Collateral of derivatives. Default: None (USD cash "
        "collateral remunerated at SOFR).\n"
        "    fixed_income_policy (FixedIncomeDiscountPolicy): Discount curves of bonds. Default: None (the CSA "
        "index, for the CSA currency).\n"
        "    scenarios (list of Scenario): Quote shocks applied before bootstrapping. Default: None (none).\n"
        "    quote_level (Level or str): Quote level read for construction and calibration. Default: Mid.\n"
        "    credit_curves (list of CreditCurveConfiguration): Credit curves to strip. Default: None (none).\n\n"
        "Example:\n"
        "{}"
        "    >>> swap = jv.Swap(\"IRS\", \"2024-06-03\", \"2029-06-03\", 1e6, 0.042, \"USD\", \"SOFR\")\n"
        "    >>> with jv.PricingContext(quotes, curves) as context:\n"
        "    ...     results = context.evaluate(jv.Trade(swap, \"2024-06-03\"), [\"Value\", \"FairRate\"])\n"
        "    >>> round(results.fair_rate, 6)\n"
        "    0.041574", doc_example_market))
        .constructor<&context_new>(
            "PricingContext(quotes, curves, fixings=None, fx=None, volatility_surfaces=None, volatility_cubes=None, "
            "pricer_configurations=None, simulations=None, csa_policy=None, fixed_income_policy=None, "
            "scenarios=None, quote_level=None, credit_curves=None)")
        .method<&context_initialize>("initialize($self)",
                                     "Bootstraps curves and builds volatility surfaces/cubes and simulations.\n\n"
                                     "Called automatically by `__enter__`; only needed when not using a\n"
                                     "`with` block.")
        .method<&evaluate_in_context>("evaluate($self, trade, requests=None)",
                                      "Evaluates a trade.\n\n"
                                      "Returns its `EvaluationResults`. A Python pricer registered for the trade's\n"
                                      "class is called first; otherwise\n"
                                      "a `Trade` of a built-in product is valued by the pricer its configuration\n"
                                      "selects.\n\n"
                                      "Arguments:\n"
                                      "    trade (Trade or object): The position to value.\n"
                                      "    requests (list of Request or str): What to compute, e.g. [\"Value\", "
                                      "\"Sensitivities\"]. Default: [Request.Value].")
        .method<&run_xva>("run_xva($self, config, netting_sets)",
                          "Runs the XVA engine.\n\n"
                          "- `config` is an `XvaConfig` (models, paths, seed, frequency).\n"
                          "- `netting_sets` a list of `NettingSet`, each carrying its client's `CsaTerms`\n"
                          "  (collateral treatment plus credit and funding terms).\n\n"
                          "Arguments:\n"
                          "    config (XvaConfig): The simulated models, paths, seed and date frequency.\n"
                          "    netting_sets (list of NettingSet): The clients' sets, names distinct.")
        .method<&evaluate_script>(
            "evaluate_script($self, script, n_paths=1000, seed=42)",
            "Evaluates dated payoff code with native LGM models and bootstrapped context curves.\n\n"
            "Arguments:\n"
            "    script (ScriptedProduct or dict): The scripted product, or its dict form as\n"
            "        `ScriptedProduct.from_dict` reads it (events of payoff code, currency, models).\n"
            "    n_paths (int): Number of Monte Carlo paths. Default: 1000.\n"
            "    seed (int): Seed of the path generator. Default: 42.")
        .method<&register_pricer>(
            "register_pricer($self, trade_type, pricer)",
            "Registers (or replaces) a Python pricer for a Python trade class.\n\n"
            "The most specific exact type is selected first; registered base classes\n"
            "also handle their subclasses. Python registrations take precedence over\n"
            "built-in dispatch, which makes built-in trade classes overridable too.\n\n"
            "Arguments:\n"
            "    trade_type (type): The trade class the pricer values.\n"
            "    pricer (object): An object with `evaluate(trade, requests, context)` returning\n"
            "        `EvaluationResults`, such as a `Pricer` subclass.")
        .method<&unregister_pricer>("unregister_pricer($self, trade_type)",
                                    "Removes the Python pricer registered for an exact trade class; returns\n"
                                    "whether one was registered.\n\n"
                                    "Arguments:\n"
                                    "    trade_type (type): The class it was registered for.")
        .method<&pricer_for>("pricer_for($self, trade)",
                             "Returns the Python pricer selected for a trade, or `None` when built-in\n"
                             "dispatch will be used.\n\n"
                             "Arguments:\n"
                             "    trade (object): The trade whose class selects the pricer.")
        .method<&context_enter>("__enter__($self)",
                                "Initializes the context (see `initialize`) and starts recording\n"
                                "sensitivities on this thread; returns the context.")
        .method<&context_exit>("__exit__($self, _exc_type=None, _exc_value=None, _traceback=None)",
                               "Stops recording and returns the context to its unbuilt state; an\n"
                               "exception in the block is not suppressed.")
        .property<&reference_date>("reference_date", "Reference date of the underlying quote store.")
        .property<&evaluation_date>("evaluation_date",
                                    "Alias for `reference_date`, matching the `MarketDataProvider` contract.")
        .property<&quote_level>("quote_level",
                                "Quote level used for construction and calibration; defaults to `Level.Mid`.")
        .property<&quotes_of>("quotes", "The quote store the context was built from.")
        .property<&fixings_of>("fixings", "Historical fixings available to built-in and Python pricers.")
        .property<&fx_of>("fx", "FX spot store available to built-in and Python pricers.")
        .property<&base_currency>("base_currency", "Base collateral currency used for curve construction.")
        .property<&base_index>("base_index", "Base collateral/remuneration index used by the context.")
        .property<&csa_policy>("csa_policy",
                               "Default collateral policy used for curve construction and derivative valuation.")
        .property<&curve_configurations>("curve_configurations", "The original curve configurations (bootstrap inputs).")
        .property<&configurations_of<rates::bootstrapping::CreditCurveConfiguration, &ContextInputs::credit_curves>>(
            "credit_curve_configurations", "The original credit curve configurations (bootstrap inputs).")
        .property<&configurations_of<volatility::VolatilitySurfaceConfiguration, &ContextInputs::volatility_surfaces>>(
            "volatility_surface_configurations", "The original volatility surface configurations.")
        .property<&configurations_of<volatility::VolatilityCubeConfiguration, &ContextInputs::volatility_cubes>>(
            "volatility_cube_configurations", "The original volatility cube configurations.")
        .property<&configurations_of<models::SimulationConfiguration, &ContextInputs::simulations>>(
            "simulation_configurations", "The original simulation configurations.")
        .property<&configurations_of<core::PricerConfiguration, &ContextInputs::pricer_configurations>>(
            "pricer_configurations", "Instrument-level pricer selections and typed model assignments.")
        // ---- exploration accessors ----
        .method<&explore::curve>("curve($self, index)",
                                 "A bootstrapped discount curve by market index.\n\n"
                                 "Arguments:\n"
                                 "    index (MarketIndex or str): The curve's index, e.g. \"SOFR\".")
        .method<&explore::curves>("curves($self)", "All bootstrapped discount curves, sorted by market index.")
        .method<&explore::volatility_surface>("volatility_surface($self, index)",
                                              "A constructed volatility surface by market index.\n\n"
                                              "Arguments:\n"
                                              "    index (MarketIndex or str): The surface's underlying.")
        .method<&explore::volatility_surfaces>("volatility_surfaces($self)",
                                               "All constructed volatility surfaces, sorted by market index.")
        .method<&explore::volatility_cube>("volatility_cube($self, index)",
                                           "A constructed volatility cube by market index.\n\n"
                                           "Arguments:\n"
                                           "    index (MarketIndex or str): Index of the underlying swaps.")
        .method<&explore::volatility_cubes>("volatility_cubes($self)",
                                            "All constructed volatility cubes, sorted by market index.")
        .method<&explore::simulation>("simulation($self, index)",
                                      "A constructed Monte Carlo simulation by market index.\n\n"
                                      "Arguments:\n"
                                      "    index (MarketIndex or str): The simulated index.")
        .method<&explore::simulations>("simulations($self)",
                                       "All constructed Monte Carlo simulations, sorted by market index.")
        .subclassable()
        .thread_bound("jorvane::context::PricingContext");

}  // namespace
}  // namespace jorvane::py
