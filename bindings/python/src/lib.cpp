// Module start-up: the module definition, the order in which the classes are
// added, and the exception class JorvaneError.
#include <string_view>

#include <fmt/format.h>

#include "order.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

// The same name stands as a literal in `module_def` and as the suffix of `PyInit_jorvane`, by
// which Python's import looks the function up. A rename has to change all three together.
const char* const module_name = "jorvane";

namespace {

// Fills the freshly created module: classes first, then the interrupt check, then the two
// exception types. The first step that fails ends it, and its error makes the import fail through
// `exec_module`.
PyResult<void> add_all(PyObject* module) {
  if (!PyModule_Check(module)) {
    std::string given = JV_TRY(type_name(module));
    return std::unexpected(PendingError::type_error(fmt::format("'{}' object is not an instance of 'module'", given)));
  }
  // The order is checked before any class is added, so a wrong order is reported while the module
  // is still empty.
  JV_CHECK(check_order(class_order()));
  JV_CHECK(add_classes(module, class_order()));
  install_interrupt_check();
  PyObject* error_type = JV_TRY(JorvaneError::type());
  // `PyModule_AddObjectRef` takes a reference of its own and doesn't steal the caller's, so the
  // type pointer needs no release here. On -1 Python has already set an exception, which `fetch`
  // picks up to pass on as the result's error.
  if (PyModule_AddObjectRef(module, "JorvaneError", error_type) < 0) return std::unexpected(PendingError::fetch());
  // Added under its own name too, so that scripts can catch a refusal over memory apart from the
  // other library errors.
  PyObject* budget_type = JV_TRY(MemoryBudgetError::type());
  if (PyModule_AddObjectRef(module, "MemoryBudgetError", budget_type) < 0) {
    return std::unexpected(PendingError::fetch());
  }
  return {};
}

// Adapts `add_all` to the C contract of an exec slot: 0 on success, -1 with a Python exception
// set. Its caller is C code, so the body runs inside `guarded`, which is given the same -1 as its
// failure value.
int exec_module(PyObject* module) {
  return guarded(-1, [&] {
    auto added = add_all(module);
    return added ? 0 : fail(std::move(added).error(), -1);
  });
}

// The table ends at the zero entry. The GIL slot is compiled in only where the Python headers
// define it; it declares that the module works without the GIL, so code behind these classes must
// not count on the GIL to keep threads apart. Without the slot, a free-threaded interpreter turns
// the GIL back on when it imports the module.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// The first page of the API reference and of help(jorvane): the classes in
// the order a program meets them.
constexpr const char* module_doc =
    "Pricing with sensitivities, XVA and a payoff language over bootstrapped curves.\n"
    "\n"
    "The user guide, [docs/guide.md](../guide.md), walks through the classes below with code\n"
    "that runs as it stands; `examples/` holds one script per product family. In the order a\n"
    "program meets them:\n"
    "\n"
    "1. Market data: a `QuoteStore` holds the quotes of one reference date, a `FixingStore`\n"
    "   past fixings and equity spots, an `FxStore` spot FX rates, a `Scenario` a shock to\n"
    "   the quotes it targets. The configurations say what to build from them:\n"
    "   `CurveConfiguration`, `CreditCurveConfiguration`, `VolatilitySurfaceConfiguration`,\n"
    "   `VolatilityCubeConfiguration`, `PricerConfiguration` and `SimulationConfiguration`.\n"
    "2. The context: a `PricingContext`, used as a `with` block, bootstraps the curves and\n"
    "   builds the surfaces, cubes and simulations on entering; `DiscountCurve`,\n"
    "   `VolatilitySurface`, `VolatilityCube` and `Simulation` are views of what it built.\n"
    "3. Products and trades: a product holds a contract's terms (`Swap`, `BasisSwap`,\n"
    "   `CrossCurrencySwap`, `FixFloatCrossCurrencySwap`, `FloatingRateNote`,\n"
    "   `FixedRateDeposit`, `FixedRateBond`, `SteppedCouponBond`, `FxForward`, `FxOption`,\n"
    "   `EquityForward`, `EquityOption`, `EuropeanSwaption`, `CapFloor`, `CapletFloorlet`,\n"
    "   `RateFutures`, `CreditDefaultSwap`), a `Trade` the position in it: trade date, side\n"
    "   and notional. `PricingContext.evaluate(trade, requests)` values it.\n"
    "4. Results: an `EvaluationResults` holds the value, fair rate, bond measures,\n"
    "   sensitivities to every quote and cashflows, the tables as pandas DataFrames.\n"
    "5. XVA: a `NettingSet` groups one client's trades under its `CsaTerms`;\n"
    "   `PricingContext.run_xva(XvaConfig, netting_sets)` simulates them and returns an\n"
    "   `XvaResult` of CVA and FVA with their sensitivities and an `ExposureProfile` per set.\n"
    "6. Scripts: a `ScriptedProduct` is payoff code in dated events, valued by Monte Carlo\n"
    "   with `PricingContext.evaluate_script`.\n"
    "\n"
    "Beside these: `Date`, `Period`, `Calendar`, `MarketIndex` and the enumerations\n"
    "(`Currency`, `Frequency`, `DayCounter`, `Request`, ...), each accepted by name where an\n"
    "argument takes it; the discount policies `SingleCurveCSADiscountPolicy` and\n"
    "`FixedIncomeDiscountPolicy` and the bond anchor `BondPricingAnchor`; the zero-rate\n"
    "curves `ZeroRateTermStructure` and `TenorBasedZeroRateTermStructure`; and the bases\n"
    "`Instrument`, `Pricer`, `MarketDataProvider` and `Evaluator` for products and pricers\n"
    "written in Python. Every library error is a `JorvaneError`; work refused because it\n"
    "would pass the memory budget is its subclass `MemoryBudgetError`.";

// The 0 after the doc text is the size of per-module state: none is kept. The null before the
// slots is the method table, so the module gets no functions from here. The definition must live
// as long as the module, hence a static object.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "jorvane", module_doc, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace jorvane::py

// Returns the definition, not a finished module: Python creates the module from it and then runs
// `exec_module`. It stands outside the namespace under C linkage, because the import looks for
// exactly this symbol name.
PyMODINIT_FUNC PyInit_jorvane(void) { return PyModuleDef_Init(&jorvane::py::module_def); }
