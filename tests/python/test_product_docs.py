"""The product classes' docstrings, made from their field tables: every argument documented
with its default, every example runnable, and the stated defaults true."""

import doctest
import inspect
import re

import pytest

import jorvane as jv
from usd_eur_market import EURUSD, REF, market

PRODUCTS = [
    jv.Swap, jv.BasisSwap, jv.CrossCurrencySwap, jv.FixFloatCrossCurrencySwap, jv.FloatingRateNote,
    jv.FixedRateDeposit, jv.FixedRateBond, jv.SteppedCouponBond, jv.FxForward, jv.FxOption, jv.EquityForward,
    jv.EquityOption, jv.EuropeanSwaption, jv.CapFloor, jv.CapletFloorlet, jv.RateFutures, jv.CreditDefaultSwap,
]
# Made from field tables too: the call entry's constructor and the coupon factories.
DOCUMENTED = PRODUCTS + [jv.CallScheduleEntry, jv.Coupon.fixed, jv.Coupon.floating]
ARGUMENT = re.compile(r"^    (\w+) \(([^)]*)\): (.+)$")


def arguments(cls):
    """{name: (type text, description)} from the docstring's Arguments section."""
    lines = cls.__doc__.split("\n\n")[0].splitlines()
    assert lines[0] == "Arguments:"
    return {m[1]: (m[2], m[3]) for m in map(ARGUMENT.match, lines[1:])}


@pytest.mark.parametrize("cls", DOCUMENTED, ids=lambda c: c.__qualname__)
def test_every_argument_is_documented_with_its_default(cls):
    documented = arguments(cls)
    params = inspect.signature(cls).parameters
    assert list(documented) == list(params)
    for name, param in params.items():
        has_default = param.default is not inspect.Parameter.empty
        assert ("Default: " in documented[name][1]) == has_default, name
    for name, attr in (vars(cls) if isinstance(cls, type) else {}).items():
        if inspect.isgetsetdescriptor(attr) and name != "__dict__":
            assert attr.__doc__ == documented[name][1], name


@pytest.mark.parametrize("cls", DOCUMENTED, ids=lambda c: c.__qualname__)
def test_examples_run(cls):
    tests = doctest.DocTestFinder(recurse=False).find(cls, cls.__name__, globs={})
    assert tests and tests[0].examples
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in tests:
        runner.run(test)
    assert runner.failures == 0


# Products valued on the test market, and an argument other than its default that moves the value (so
# that the comparison with the stated defaults can fail).
VALUED = [
    (lambda **kw: jv.Swap("IRS", REF, "2029-03-15", 1e6, 0.04, "USD", "SOFR", **kw),
     dict(fixed_leg_frequency="Annual")),
    (lambda **kw: jv.BasisSwap("BS", REF, "2026-03-15", 1e6, "EUR", "EURIBOR3m", "EURIBOR6m", **kw),
     dict(pay_spread=0.001)),
    (lambda **kw: jv.CrossCurrencySwap("XC", REF, "2029-03-15", EURUSD * 1e6, 1e6, "USD", "EUR", "SOFR", "ESTR", **kw),
     dict(domestic_spread=0.001)),
    (lambda **kw: jv.FixFloatCrossCurrencySwap("FF", REF, "2027-03-15", EURUSD * 1e6, 1e6, 0.042, "USD", "EUR",
                                               "ESTR", **kw), dict(day_counter="Actual365")),
    (lambda **kw: jv.FloatingRateNote("FRN", REF, "2029-03-15", 1e6, 0.002, "USD", "SOFR", **kw),
     dict(payment_frequency="Annual")),
    (lambda **kw: jv.FixedRateDeposit("DEP", REF, "2024-09-15", 1e6, 0.039, "USD", **kw),
     dict(day_counter="Actual365")),
]


def stated_defaults(cls):
    """The defaults a docstring states as a member name or a number, as arguments."""
    out = {}
    for name, (_, text) in arguments(cls).items():
        m = re.search(r"Default: ([A-Z]\w*|-?\d+(?:\.\d+)?)[. ]", text)
        if m:
            given = m[1]
            out[name] = float(given) if given[0].isdigit() or given[0] == "-" else given
    return out


@pytest.fixture(scope="module")
def ctx():
    with market() as context:
        yield context


@pytest.mark.parametrize("make, other", VALUED, ids=lambda m: type(m()).__name__ if callable(m) else "")
def test_stated_defaults_are_the_ones_applied(ctx, make, other):
    def price(product):
        return ctx.evaluate(jv.Trade(product, REF, "LongReceive")).price

    defaults = stated_defaults(type(make()))
    assert defaults
    base = price(make())
    for name, given in defaults.items():
        assert price(make(**{name: given})) == pytest.approx(base, rel=1e-12, abs=1e-9), (name, given)
    assert price(make(**other)) != pytest.approx(base, rel=1e-9)
