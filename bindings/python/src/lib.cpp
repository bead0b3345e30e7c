// Module start-up: the module definition, the order in which the classes are
// added, and the exception class JorvaneError.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "toolkit/classes.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

const char* const module_name = "jorvane";

namespace {

// Every class of the module in its fixed order; a class not declared yet is
// skipped, so the module imports at every stage of its building.
constexpr std::array<std::string_view, 73> class_order = {
    "Level",
    "Currency",
    "MarketIndex",
    "Side",
    "Compounding",
    "Frequency",
    "DayCounter",
    "TimeUnit",
    "BusinessDayConvention",
    "DateGenerationRule",
    "Request",
    "VolatilityType",
    "SmileType",
    "ScenarioType",
    "OptionType",
    "CapFloorType",
    "CapletFloorletType",
    "PaymentStructure",
    "Date",
    "Period",
    "Calendar",
    "QuoteStore",
    "FixingStore",
    "FxStore",
    "CurveConfiguration",
    "CreditCurveConfiguration",
    "VolatilitySurfaceConfiguration",
    "VolatilityCubeConfiguration",
    "PricerConfiguration",
    "SimulationConfiguration",
    "Scenario",
    "ZeroRateTermStructure",
    "TenorBasedZeroRateTermStructure",
    "DiscountCurve",
    "VolatilitySurface",
    "VolatilityCube",
    "Simulation",
    "SingleCurveCSADiscountPolicy",
    "FixedIncomeDiscountPolicy",
    "BondPricingAnchor",
    "PricingContext",
    "Instrument",
    "Trade",
    "Pricer",
    "MarketDataProvider",
    "Evaluator",
    "SwaptionType",
    "EquityForward",
    "EuropeanSwaption",
    "Swap",
    "CrossCurrencySwap",
    "BasisSwap",
    "FixFloatCrossCurrencySwap",
    "FixedRateBond",
    "Coupon",
    "CallScheduleEntry",
    "SteppedCouponBond",
    "FloatingRateNote",
    "FixedRateDeposit",
    "FxForward",
    "FxOption",
    "EquityOption",
    "CreditDefaultSwap",
    "CapFloor",
    "CapletFloorlet",
    "RateFutures",
    "ScriptedProduct",
    "EvaluationResults",
    "XvaConfig",
    "CsaTerms",
    "NettingSet",
    "XvaResult",
    "ExposureProfile",
};

PyResult<void> add_all(PyObject* module) {
  if (!PyModule_Check(module)) {
    std::string given = JV_TRY(type_name(module));
    return std::unexpected(PendingError::type_error(fmt::format("'{}' object is not an instance of 'module'", given)));
  }
  JV_CHECK(add_classes(module, class_order));
  PyObject* error_type = JV_TRY(JorvaneError::type());
  if (PyModule_AddObjectRef(module, "JorvaneError", error_type) < 0) return std::unexpected(PendingError::fetch());
  return {};
}

int exec_module(PyObject* module) {
  return guarded(-1, [&] {
    auto added = add_all(module);
    return added ? 0 : fail(std::move(added).error(), -1);
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "jorvane", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace jorvane::py

PyMODINIT_FUNC PyInit_jorvane(void) { return PyModuleDef_Init(&jorvane::py::module_def); }
