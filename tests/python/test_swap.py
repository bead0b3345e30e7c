"""The product class frame as the Swap class shows it, and the Swap's own terms."""

import datetime
import inspect
import json

import pytest

import jorvane as jv
from threads import on_another_thread

FIELDS = dict(identifier="IRS-1", start_date="2027-01-04", maturity_date="2032-01-04", notional=1_000_000,
              fixed_rate=0.04, currency="USD", market_index="SOFR")
REQUIRED = ("identifier", "start_date", "maturity_date", "notional", "fixed_rate", "currency", "market_index")


def make(**changes):
    return jv.Swap(**{**FIELDS, **changes})


def test_signature_doc_and_help():
    params = inspect.signature(jv.Swap).parameters
    assert tuple(params)[:7] == REQUIRED
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params.values())
    assert [p.default for p in list(params.values())[7:]] == [None] * 6
    assert jv.Swap.__doc__.endswith("A vanilla fixed-vs-floating interest rate swap.")
    assert str(inspect.signature(jv.Swap.from_dict)) == "(obj)"
    assert str(inspect.signature(jv.Swap.from_json)) == "(path)"
    assert issubclass(jv.Swap, jv.Instrument)


def test_getters_and_repr():
    swap = make()
    assert repr(swap) == ("Swap(identifier='IRS-1', start_date='2027-01-04', maturity_date='2032-01-04', "
                          "notional=1000000, fixed_rate=0.04)")
    assert (swap.identifier, swap.notional, swap.fixed_rate) == ("IRS-1", 1e6, 0.04)
    assert swap.start_date == jv.Date(2027, 1, 4) and swap.maturity_date == jv.Date(2032, 1, 4)
    assert swap.currency is jv.Currency.USD and swap.currency is swap.currency
    assert swap.market_index == swap.market_index and swap.market_index is not swap.market_index
    assert str(swap.market_index) == "SOFR"


@pytest.mark.parametrize("notional, rate, text", [
    (1e6, 0.05, "notional=1000000, fixed_rate=0.05"),
    (2.5e7, 1e-7, "notional=25000000, fixed_rate=0.0000001"),
    (-3.25, 0.0, "notional=-3.25, fixed_rate=0"),
    (float("inf"), float("nan"), "notional=inf, fixed_rate=NaN"),
])
def test_repr_numbers_are_plain(notional, rate, text):
    assert text in repr(make(notional=notional, fixed_rate=rate))


def test_equal_inputs_in_every_form_give_equal_swaps():
    base = repr(make())
    for start in ("2027-01-04", datetime.date(2027, 1, 4), jv.Date(2027, 1, 4)):
        assert repr(make(start_date=start)) == base
    assert repr(make(currency="usd", spread=None, day_counter=None)) == base
    assert repr(jv.Swap(*FIELDS.values())) == base


@pytest.mark.parametrize("args, kwargs, error, message, note", [
    ((), {k: v for k, v in FIELDS.items() if k != "market_index"}, TypeError,
     "Swap.__new__() missing 1 required positional argument: 'market_index'", None),
    (("a",), {}, TypeError, "Swap.__new__() missing 6 required positional arguments: 'start_date', 'maturity_date', "
     "'notional', 'fixed_rate', 'currency', and 'market_index'", None),
    (tuple(FIELDS.values()) + (None,) * 7, {}, TypeError,
     "Swap.__new__() takes from 8 to 14 positional arguments but 15 were given", None),
    (tuple(FIELDS.values()), {"identifier": "b"}, TypeError,
     "Swap.__new__() got multiple values for argument 'identifier'", None),
    ((), {**FIELDS, "tenor": "5Y"}, TypeError, "Swap.__new__() got an unexpected keyword argument 'tenor'", None),
    ((), {**FIELDS, "identifier": 7}, TypeError, "argument 'identifier' must be str, not int", "identifier"),
    ((), {**FIELDS, "notional": "1m"}, TypeError, "argument 'notional' must be float, not str", "notional"),
    ((), {**FIELDS, "spread": "1bp"}, TypeError, "argument 'spread' must be float, not str", "spread"),
    ((), {**FIELDS, "start_date": None}, jv.JorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got NoneType", None),
    ((), {**FIELDS, "currency": None}, jv.JorvaneError,
     "invalid currency: expected a currency enum or string, got NoneType", None),
    ((), {**FIELDS, "fixed_leg_frequency": 2.5}, jv.JorvaneError,
     "invalid frequency: expected a frequency enum or string, got float", None),
])
def test_construction_errors(args, kwargs, error, message, note):
    with pytest.raises(error) as caught:
        jv.Swap(*args, **kwargs)
    assert message in str(caught.value)
    assert getattr(caught.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


def test_first_failing_conversion_is_reported():
    with pytest.raises(jv.JorvaneError, match="invalid date"):
        make(start_date=None, currency=None)


def test_maturity_before_start_is_stored():
    assert make(maturity_date="2020-01-01").maturity_date == jv.Date(2020, 1, 1)


def test_from_dict_and_subclass():
    class Desk(jv.Swap):
        pass

    made = Desk.from_dict(dict(FIELDS))
    assert type(made) is Desk and repr(made) == repr(make())
    made.book = "rates"
    assert made.__dict__ == {"book": "rates"}
    with pytest.raises(AttributeError):
        made.notional = 2.0
    for bad, text in (([FIELDS], "'list' object is not an instance of 'dict'"),
                      (None, "'None' is not an instance of 'dict'")):
        with pytest.raises(TypeError, match=text) as caught:
            jv.Swap.from_dict(bad)
        assert caught.value.__notes__ == ["while processing 'obj'"]
    with pytest.raises(TypeError, match="Swap.__new__\\(\\) got an unexpected keyword argument 'x'"):
        jv.Swap.from_dict({**FIELDS, "x": 1})


def test_from_json(tmp_path):
    good = tmp_path / "swap.json"
    good.write_text(json.dumps({**FIELDS, "notional": 1000000}))
    assert repr(jv.Swap.from_json(str(good))) == repr(make())
    listed = tmp_path / "list.json"
    listed.write_text(json.dumps([FIELDS]))
    with pytest.raises(TypeError, match="'list' object is not an instance of 'dict'") as caught:
        jv.Swap.from_json(str(listed))
    assert getattr(caught.value, "__notes__", None) is None
    broken = tmp_path / "broken.json"
    broken.write_text("{")
    with pytest.raises(jv.JorvaneError, match=f"invalid product in '{broken}': "):
        jv.Swap.from_json(str(broken))
    with pytest.raises(jv.JorvaneError, match="cannot read product file '.*missing.json': "):
        jv.Swap.from_json(str(tmp_path / "missing.json"))
    with pytest.raises(TypeError) as caught:
        jv.Swap.from_json(3)
    assert caught.value.__notes__ == ["while processing 'path'"]


@pytest.mark.parametrize("use", [lambda s: s.notional, lambda s: s.identifier, repr])
def test_getters_stay_on_the_creating_thread(use):
    error = on_another_thread(lambda: use(SWAP))
    assert isinstance(error, jv.JorvaneError)
    assert str(error) == "jorvane::trades::Swap is unsendable, but sent to another thread"


SWAP = make()
