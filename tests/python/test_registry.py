"""The pricer registry of PricingContext and Evaluator: registration, selection by class, the pricer's call."""

import abc
import gc
import inspect
import weakref

import pytest

import jorvane as jv
from threads import on_another_thread

QUOTES = {"reference_date": "2026-12-14",
          "quotes": [{"identifier": f"OIS_USD_SOFR_{t}", "mid": r} for t, r in {"1Y": 0.037, "5Y": 0.035}.items()]}
CURVE = {"market_index": "SOFR", "quotes": ["OIS_USD_SOFR_1Y", "OIS_USD_SOFR_5Y"]}
NOT_INITIALIZED = "PricingContext is not initialized; use it inside a `with` block or call initialize() first"


def context():
    return jv.PricingContext(jv.QuoteStore.from_dict(QUOTES), jv.CurveConfiguration.from_dict_list(CURVE))


class Tagged:
    """A pricer whose results carry its tag as identifier, and which keeps what it was called with."""

    def __init__(self, tag):
        self.tag = tag
        self.calls = []

    def evaluate(self, trade, requests, context):
        self.calls.append((trade, requests, context))
        return jv.EvaluationResults("2026-12-14", self.tag, price=1.0)


class A:
    pass


class B:
    pass


class C(A, B):
    pass


class D(C):
    pass


class Virtual(abc.ABC):
    pass


class Registered:
    pass


Virtual.register(Registered)


def owners():
    return [jv.Evaluator(), context()]


def register(owner, cls, pricer):
    (owner.register if isinstance(owner, jv.Evaluator) else owner.register_pricer)(cls, pricer)


def unregister(owner, cls):
    return (owner.unregister if isinstance(owner, jv.Evaluator) else owner.unregister_pricer)(cls)


@pytest.mark.parametrize("owner", owners(), ids=["Evaluator", "PricingContext"])
@pytest.mark.parametrize("registrations, trade, chosen", [
    ([(A, "a"), (B, "b")], C(), "a"),            # first base in the MRO, whatever the order
    ([(B, "b"), (A, "a")], C(), "a"),
    ([(A, "a"), (C, "c")], D(), "c"),            # most specific class first
    ([(C, "c"), (A, "a")], D(), "c"),
    ([(C, "c"), (A, "a")], A(), "a"),
    ([(A, "a")], B(), None),
    ([(Virtual, "v")], Registered(), "v"),       # found by the instance check
    ([(Virtual, "v"), (object, "o")], Registered(), "o"),  # object is in every MRO
])
def test_selection(owner, registrations, trade, chosen):
    pricers = {tag: Tagged(tag) for _, tag in registrations}
    for cls, tag in registrations:
        register(owner, cls, pricers[tag])
    found = owner.pricer_for(trade)
    assert (found.tag if found is not None else None) == chosen
    for cls, _ in registrations:
        unregister(owner, cls)


def test_instance_checks_run_latest_registration_first_and_re_registering_keeps_the_place():
    class Odd(abc.ABC):
        pass

    class Even(abc.ABC):
        pass

    class Both:
        pass

    Odd.register(Both)
    Even.register(Both)
    ev = jv.Evaluator()
    first, second, replaced = Tagged("odd"), Tagged("even"), Tagged("odd again")
    ev.register(Odd, first)
    ev.register(Even, second)
    assert ev.pricer_for(Both()) is second
    ev.register(Odd, replaced)   # keeps the first place, so Even is still the latest
    assert len(ev) == 2 and ev.pricer_for(Both()) is second
    assert ev.unregister(Even) is True and ev.pricer_for(Both()) is replaced


def test_unregister_touches_only_the_exact_class():
    ev = jv.Evaluator()
    ev.register(A, Tagged("a"))
    ev.register(C, Tagged("c"))
    assert (ev.unregister(A), ev.unregister(A)) == (True, False)
    assert len(ev) == 1 and ev.pricer_for(D()).tag == "c" and ev.pricer_for(A()) is None
    assert repr(ev) == "Evaluator(registrations=1)" and repr(jv.Evaluator()) == "Evaluator(registrations=0)"


class NoEvaluate:
    pass


class NumberEvaluate:
    evaluate = 3


@pytest.mark.parametrize("owner", owners(), ids=["Evaluator", "PricingContext"])
@pytest.mark.parametrize("trade_type, pricer, error, message", [
    (A, NoEvaluate(), jv.JorvaneError, "pricer of type 'NoEvaluate' must define evaluate(trade, requests, context)"),
    (A, NumberEvaluate(), jv.JorvaneError, "pricer.evaluate must be callable"),
    (A(), Tagged("x"), TypeError, "argument 'trade_type' must be a class, not A"),
    (jv.Swap("s", "2027-01-04", "2032-01-04", 1, 0.03, "USD", "SOFR"), Tagged("x"), TypeError, "'trade_type'"),
])
def test_refused_registrations_leave_the_registry_as_it_was(owner, trade_type, pricer, error, message):
    with pytest.raises(error) as caught:
        register(owner, trade_type, pricer)
    assert message in str(caught.value)
    assert owner.pricer_for(A()) is None
    with pytest.raises(TypeError, match="'trade_type'"):
        unregister(owner, 1)


def test_evaluator_calls_the_pricer_with_converted_requests_and_returns_its_object():
    ev = jv.Evaluator()
    pricer = Tagged("a")
    ev.register(A, pricer)
    provider, trade = object(), A()
    result = ev.evaluate(trade, provider)
    assert result.identifier == "a"
    assert pricer.calls[-1] == (trade, [jv.Request.Value], provider)
    ev.evaluate(trade, provider, ["FairRate", jv.Request.Value, "FairRate"])
    assert pricer.calls[-1][1] == [jv.Request.FairRate, jv.Request.Value, jv.Request.FairRate]
    assert type(pricer.calls[-1][1]) is list


def test_evaluator_errors():
    class MyPricer:
        def evaluate(self, trade, requests, context):
            return {"price": 1.0}

    class Failing:
        def evaluate(self, trade, requests, context):
            raise ZeroDivisionError("from the pricer")

    ev = jv.Evaluator()
    ev.register(A, MyPricer())
    ev.register(B, Failing())
    cases = [
        (lambda: ev.evaluate(A(), None), jv.JorvaneError, "MyPricer.evaluate must return EvaluationResults, got dict"),
        (lambda: ev.evaluate(B(), None), ZeroDivisionError, "from the pricer"),
        (lambda: ev.evaluate(D, None), jv.JorvaneError, "no pricer registered for trade type 'type'"),
        (lambda: ev.evaluate(object(), None), jv.JorvaneError, "no pricer registered for trade type 'object'"),
        (lambda: ev.evaluate(A(), None, "Value"), TypeError, "'requests'"),
        (lambda: ev.evaluate(A(), None, [42]), jv.JorvaneError,
         "invalid request: expected a Request enum or string, got int"),
        (lambda: ev.evaluate(A(), context()), jv.JorvaneError, NOT_INITIALIZED),
    ]
    for call, error, message in cases:
        with pytest.raises(error) as caught:
            call()
        assert message in str(caught.value)


def test_evaluator_pricer_may_reenter_for_reading_but_not_for_registering():
    ev = jv.Evaluator()

    class Nested:
        def evaluate(self, trade, requests, context):
            inner = ev.evaluate(B(), context)
            with pytest.raises(RuntimeError):
                ev.register(D, Tagged("d"))
            return inner

    ev.register(A, Nested())
    ev.register(B, Tagged("b"))
    assert ev.evaluate(A(), None).identifier == "b"


def test_evaluator_with_an_initialized_context():
    ev = jv.Evaluator()
    pricer = Tagged("a")
    ev.register(A, pricer)
    with context() as ctx:
        ev.evaluate(A(), ctx)
        assert pricer.calls[-1][2] is ctx


def test_signatures_and_thread_binding():
    assert str(inspect.signature(jv.Evaluator.evaluate)) == "(self, /, trade, context, requests=None)"
    assert str(inspect.signature(jv.PricingContext.register_pricer)) == "(self, /, trade_type, pricer)"
    assert str(inspect.signature(jv.PricingContext.pricer_for)) == "(self, /, trade)"
    with pytest.raises(TypeError):
        class Sub(jv.Evaluator):
            pass
    ev = jv.Evaluator()
    with pytest.raises(AttributeError):
        ev.note = 1
    error = on_another_thread(lambda: len(ev))
    assert str(error) == "jorvane::extension::Evaluator is unsendable, but sent to another thread"


@pytest.mark.parametrize("make_owner", [jv.Evaluator, context], ids=["Evaluator", "PricingContext"])
def test_a_pricer_that_holds_its_owner_is_collected(make_owner):
    class Holder:
        def evaluate(self, trade, requests, context):
            return None

    owner = make_owner()
    pricer = Holder()
    pricer.owner = owner
    register(owner, A, pricer)
    watched = weakref.ref(pricer)  # the owner takes no weak references; its pricer dies with it
    del owner, pricer
    gc.collect()
    assert watched() is None
