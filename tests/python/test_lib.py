"""Module start-up and the exception classes JorvaneError and MemoryBudgetError."""

import importlib.util
import subprocess
import sys

import pytest

import jorvane

# The module's classes in their registration order; a class not built yet is
# absent, and those present keep this order.
CLASS_ORDER = """
Level Currency MarketIndex Side Compounding Frequency DayCounter TimeUnit
BusinessDayConvention DateGenerationRule Request VolatilityType SmileType
ScenarioType OptionType CapFloorType CapletFloorletType PaymentStructure Date
Period Calendar QuoteStore FixingStore FxStore CurveConfiguration
CreditCurveConfiguration VolatilitySurfaceConfiguration
VolatilityCubeConfiguration PricerConfiguration SimulationConfiguration
Scenario ZeroRateTermStructure TenorBasedZeroRateTermStructure DiscountCurve
VolatilitySurface VolatilityCube Simulation SingleCurveCSADiscountPolicy
FixedIncomeDiscountPolicy BondPricingAnchor PricingContext Instrument Trade
Pricer MarketDataProvider Evaluator SwaptionType EquityForward
EuropeanSwaption Swap CrossCurrencySwap BasisSwap FixFloatCrossCurrencySwap
FixedRateBond Coupon CallScheduleEntry SteppedCouponBond FloatingRateNote
FixedRateDeposit FxForward FxOption EquityOption CreditDefaultSwap CapFloor
CapletFloorlet RateFutures ScriptedProduct EvaluationResults XvaConfig
CsaTerms NettingSet XvaResult ExposureProfile
""".split()

PUBLIC = [name for name in vars(jorvane) if not name.startswith("_")]
ERRORS = ["JorvaneError", "MemoryBudgetError"]
CLASSES = [name for name in PUBLIC if name not in ERRORS]


def test_class_table_has_73_distinct_classes():
    assert len(CLASS_ORDER) == 73 == len(set(CLASS_ORDER))


def test_module_attributes_are_its_classes_then_its_errors():
    assert jorvane.__doc__.startswith("Pricing with sensitivities")
    assert PUBLIC[-2:] == ERRORS
    assert set(CLASSES) <= set(CLASS_ORDER)
    # Insertion order of the module dictionary follows the table.
    assert CLASSES == [name for name in CLASS_ORDER if name in CLASSES]
    for name in PUBLIC:
        assert isinstance(getattr(jorvane, name), type), name  # no functions, no constants


@pytest.mark.parametrize("name", CLASSES)
def test_every_class_belongs_to_the_module(name):
    cls = getattr(jorvane, name)
    assert cls.__module__ == "jorvane"
    assert cls.__name__ == name


def test_jorvane_error_class():
    err = jorvane.JorvaneError
    assert err.__doc__ == "Raised when a jorvane operation fails."
    assert err.__module__ == "jorvane"
    assert err.__name__ == "JorvaneError" == err.__qualname__
    assert err.__bases__ == (Exception,)
    assert set(vars(err)) <= {"__module__", "__doc__", "__weakref__", "__dict__"}


def test_memory_budget_error_class():
    # A refusal under the memory budget is caught as any library error is.
    err = jorvane.MemoryBudgetError
    assert err.__bases__ == (jorvane.JorvaneError,)
    assert err.__module__ == "jorvane"
    assert err.__name__ == "MemoryBudgetError" == err.__qualname__
    assert "JORVANE_MEMORY_BUDGET" in err.__doc__


@pytest.mark.parametrize("message", ["x", "", "invalid date: 2024-13-1", "naïve ☃"])
def test_raised_error_carries_its_message(message):
    try:
        raise jorvane.JorvaneError(message)
    except Exception as e:  # a handler for Exception catches it
        assert type(e) is jorvane.JorvaneError
        assert str(e) == message
        assert e.args == (message,)


def test_exception_type_and_classes_are_process_wide():
    spec = importlib.util.find_spec("jorvane")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again is not jorvane
    assert again.JorvaneError is jorvane.JorvaneError
    assert again.MemoryBudgetError is jorvane.MemoryBudgetError
    for name in CLASSES:
        assert getattr(again, name) is getattr(jorvane, name)


def test_raising_from_the_command_line():
    result = subprocess.run(
        [sys.executable, "-c", "import jorvane; raise jorvane.JorvaneError('x')"],
        capture_output=True,
        text=True,
        env={"PYTHONPATH": ":".join(sys.path)},
    )
    assert result.returncode == 1
    assert result.stderr.strip().splitlines()[-1] == "jorvane.JorvaneError: x"
