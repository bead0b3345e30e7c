// The optional base classes of Python extensions: Instrument for products,
// Pricer for Python pricing implementations, MarketDataProvider for
// market-data providers.
#include <fmt/format.h>

#include <memory>
#include <string>

#include "extension.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"

namespace jorvane::py {

namespace {

// ---- Instrument ----

PyResult<InstrumentBase> instrument_new(const Args& args) {
  // Python hands the same arguments to the constructor and to `__init__`, so a subclass called as
  // `Annuity("ANN-1", 100.0)` arrives here with its extra payment. The signature collects such
  // extras and only `identifier` is read. The text is copied into the payload, which outlives the
  // argument.
  return InstrumentBase{std::string(JV_TRY(args.str("identifier")))};
}

// __init__ runs after the constructor of Instrument and of every class
// derived from it that does not override it, the product classes included,
// so it is a slot of its own rather than the toolkit's init.
const CallInfo& instrument_init_info() {
  // A function-local static, so the signature is parsed once, on the first call, and C++
  // guarantees that concurrent first calls wait for that one initialization. The parse result is
  // checked before it is dereferenced below.
  static const std::unique_ptr<CallInfo> info = [] {
    auto signature = Signature::parse("__init__($self, identifier, *_args, **_kwargs)");
    if (!signature) utils::abandon("malformed signature of Instrument.__init__");
    return std::make_unique<CallInfo>(CallInfo{std::move(*signature), "Instrument.__init__"});
  }();
  return *info;
}

// Sets the identifier a second time, after `instrument_new`. For the `Annuity` example the
// constructor stores "ANN-1" from the full argument list, then `super().__init__(identifier)`
// comes through here and writes what the subclass chose to pass on, which may be a different text.
// As a tp_init slot it returns 0 on success and -1 with a Python exception set.
int instrument_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The body writes the payload, hence exclusive access; the -1 is the slot's failure value.
  return detail::with_self<InstrumentBase, detail::Access::Exclusive>(self, -1, [&]() -> int {
    // The object behind the const reference was created non-const by `make_unique`, so casting the
    // const away to intern its signature is well defined.
    CallInfo& info = const_cast<CallInfo&>(instrument_init_info());
    // Interning comes before `bind`, and its failure ends the call with the payload untouched.
    if (auto interned = info.signature.intern(); !interned) return fail(std::move(interned).error(), -1);
    PyResult<Args> bound = bind(info, args, kwargs);
    if (!bound) return fail(std::move(bound).error(), -1);
    PyResult<std::string_view> identifier = bound->str("identifier");
    if (!identifier) return fail(std::move(identifier).error(), -1);
    // Reached only once binding and conversion have both succeeded, so a failed `__init__` keeps
    // the identifier the object had before.
    detail::payload_of<InstrumentBase>(self).identifier = std::string(*identifier);
    return 0;
  });
}

std::string instrument_identifier(const InstrumentBase& i) { return i.identifier; }

// The class name is fixed text: an `Annuity` that defines no `__repr__` of its own prints as
// `Instrument(identifier='ANN-1')`.
std::string instrument_repr(const InstrumentBase& i) { return fmt::format("Instrument(identifier='{}')", i.identifier); }

// A function rather than one chained expression, because the extra slot is added through `decl()`
// once the chain is done.
ClassBuilder<InstrumentBase> instrument_builder() {
  ClassBuilder<InstrumentBase> builder(
      "Instrument",
      "Optional base class for user-defined financial products.\n\n"
      "Subclasses may add arbitrary Python attributes and may override\n"
      "`identifier`. Plain Python classes can also be registered directly.\n\n"
      "Arguments:\n"
      "    identifier (str): Stable product identifier used in evaluation results and diagnostics.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> class Annuity(jv.Instrument):\n"
      "    ...     def __init__(self, identifier, payment):\n"
      "    ...         super().__init__(identifier)\n"
      "    ...         self.payment = payment\n"
      "    >>> Annuity(\"ANN-1\", 100.0).identifier\n"
      "    'ANN-1'");
  builder.constructor<&instrument_new>("Instrument(identifier, *_args, **_kwargs)")
      .property<&instrument_identifier>("identifier",
                                        "Stable product identifier used in evaluation results and diagnostics.")
      .repr<&instrument_repr>()
      .subclassable()
      .thread_bound("jorvane::extension::Instrument");
  // Python runs this slot after the constructor when the class is called, and subclasses without
  // their own `__init__` inherit it. Slot tables hold `void*`, hence the cast.
  builder.decl()->add_slot(Py_tp_init, reinterpret_cast<void*>(&instrument_init));
  return builder;
}

// A namespace-scope constant: the builder runs during static initialization, when the extension
// library is loaded and before `PyInit_jorvane` is called.
const Registered instrument_class = instrument_builder();

// ---- Pricer ----

struct PricerBase {
  // Owning reference, empty until `set_discount_policy` is called.
  Ref discount_policy;

  // Reports the held object to Python's cycle collector. A policy that refers back to its pricer
  // forms a cycle that reference counts alone can't free. Any further `Ref` member has to be
  // visited here and dropped in `clear`.
  int traverse(visitproc visit_fn, void* arg) const { return visit(discount_policy, visit_fn, arg); }
  // Breaks such a cycle by dropping the reference; the getter then reads as if no policy had been
  // set.
  void clear() { discount_policy = Ref(); }
};

PyResult<PricerBase> pricer_new(const Args&) { return PricerBase{}; }

// Reached only when a subclass doesn't define `evaluate`, since Python finds the subclass's method
// first. The error surfaces at the call, not when the pricer is created.
PyResult<Ref> pricer_evaluate(const PricerBase&, const Args&) {
  return std::unexpected(PendingError::not_implemented("Pricer.evaluate(trade, requests, context) must be implemented"));
}

// Unlike `evaluate` this has a usable default, None, so a pricer that queries the context directly
// need not override it.
Ref pricer_market_data_request(const PricerBase&, const Args&) { return none(); }

PyResult<void> pricer_set_discount_policy(PricerBase& p, const Args& args) {
  // The argument belongs to the caller, so the pricer takes a reference of its own; the assignment
  // releases the policy held before.
  p.discount_policy = Ref::borrow(args["policy"]);
  return {};
}

// Python receives a new reference and the pricer keeps its own. An empty `Ref` is no Python
// object, so None stands for it.
Ref pricer_discount_policy(const PricerBase& p) { return p.discount_policy ? p.discount_policy.clone() : none(); }

const Registered pricer_class =
    ClassBuilder<PricerBase>(
        "Pricer",
        "Optional base class for Python pricing implementations.\n\n"
        "Override `evaluate(trade, requests, context)` and return an\n"
        "`EvaluationResults`. The `context` is a market-data provider (normally an\n"
        "initialized `PricingContext`), so the implementation can resolve curves,\n"
        "volatility objects, fixings, FX, or quotes through the same boundary used\n"
        "by built-in pricers.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> class Flat(jv.Pricer):\n"
        "    ...     def evaluate(self, trade, requests, context):\n"
        "    ...         return jv.EvaluationResults(context.evaluation_date, trade.identifier, price=1.0)\n"
        "    >>> class Provider(jv.MarketDataProvider):\n"
        "    ...     evaluation_date = jv.Date(2024, 6, 3)\n"
        "    >>> Flat().evaluate(jv.Instrument(\"X\"), [jv.Request.Value], Provider()).price\n"
        "    1.0")
        .constructor<&pricer_new>("Pricer()")
        .method<&pricer_evaluate>("evaluate($self, _trade, _requests, _context)",
                                  "Evaluates a trade. Subclasses must override this method: it is called with\n"
                                  "the trade, the list of `Request` members and the market-data provider, and\n"
                                  "returns `EvaluationResults`.")
        .method<&pricer_market_data_request>(
            "market_data_request($self, _trade)",
            "Describes required market data, if the implementation uses an explicit\n"
            "request object. Python pricers may also query the context directly.")
        .method<&pricer_set_discount_policy>("set_discount_policy($self, policy)",
                                             "Installs a custom discount policy object for the Python pricer.\n\n"
                                             "Arguments:\n"
                                             "    policy (object): Any object; the pricer reads it back as "
                                             "`discount_policy`.")
        .property<&pricer_discount_policy>("discount_policy", "Currently installed custom discount policy object.")
        .subclassable()
        .thread_bound("jorvane::extension::Pricer");

// ---- MarketDataProvider ----

struct ProviderBase {};

PyResult<ProviderBase> provider_new(const Args&) { return ProviderBase{}; }

// Raises when the date is read, not on construction. A subclass replaces it with a plain class
// attribute, as `Flat` does below, because lookup finds the subclass's entry before this property.
PyResult<Ref> provider_evaluation_date(const ProviderBase&) {
  return std::unexpected(PendingError::not_implemented("MarketDataProvider.evaluation_date must be implemented"));
}

// The example's 0.960789 is exp(-0.04): from 2024-06-03 to 2025-06-03 is 365 days, one year at a
// flat 4%.
const Registered provider_class =
    ClassBuilder<ProviderBase>(
        "MarketDataProvider",
        "Optional base class for Python market-data providers.\n\n"
        "A provider may expose whichever query methods its pricers need (for\n"
        "example `curve`, `fixing`, or `fx_rate`). The only common contract is an\n"
        "`evaluation_date`. `PricingContext` is the full built-in provider, while\n"
        "ordinary Python objects can be used with the standalone `Evaluator`.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> class Flat(jv.MarketDataProvider):\n"
        "    ...     evaluation_date = jv.Date(2024, 6, 3)\n"
        "    ...     def curve(self, index):\n"
        "    ...         return jv.ZeroRateTermStructure(self.evaluation_date, [\"2025-06-03\", \"2034-06-03\"],\n"
        "    ...                                         [0.04, 0.04])\n"
        "    >>> round(Flat().curve(\"SOFR\").discount_factor(\"2025-06-03\"), 6)\n"
        "    0.960789")
        .constructor<&provider_new>("MarketDataProvider()")
        .property<&provider_evaluation_date>("evaluation_date", "Reference date supplied by a concrete provider.")
        .subclassable()
        .thread_bound("jorvane::extension::MarketDataProvider");

}  // namespace
}  // namespace jorvane::py
