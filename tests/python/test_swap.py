"""The product class frame as the Swap class shows it, and the Swap's own terms."""

import pytest

import jorvane as jv
from product_frame import (check_binding_errors, check_date_forms, check_dict_and_file_errors, check_frame,
                           check_json_file, check_signature, signature_text)

FIELDS = dict(identifier="IRS-1", start_date="2027-01-04", maturity_date="2032-01-04", notional=1_000_000,
              fixed_rate=0.04, currency="USD", market_index="SOFR")
OPTIONAL = [(n, None) for n in ("spread", "day_counter", "compounding", "rate_frequency", "fixed_leg_frequency",
                                "floating_leg_frequency")]
TEXT = ("Swap(identifier='IRS-1', start_date='2027-01-04', maturity_date='2032-01-04', notional=1000000, "
        "fixed_rate=0.04)")


def make(**changes):
    return jv.Swap(**{**FIELDS, **changes})


def test_signature_and_frame():
    check_signature(jv.Swap, signature_text(FIELDS, OPTIONAL), "A vanilla fixed-vs-floating interest rate swap.")
    check_frame(jv.Swap, FIELDS, TEXT, "Swap", read_only=("identifier", "notional"), uses=[lambda s: s.notional])


def test_date_forms_and_json_file(tmp_path):
    check_date_forms(jv.Swap, FIELDS, TEXT)
    check_json_file(jv.Swap, FIELDS, TEXT, tmp_path)


def test_dict_and_file_errors(tmp_path):
    check_dict_and_file_errors(jv.Swap, FIELDS, tmp_path)


def test_binding_errors():
    check_binding_errors(jv.Swap, FIELDS)


def test_getters_and_repr():
    swap = make()
    assert repr(swap) == TEXT
    assert (swap.identifier, swap.notional, swap.fixed_rate) == ("IRS-1", 1e6, 0.04)
    assert swap.start_date == jv.Date(2027, 1, 4) and swap.maturity_date == jv.Date(2032, 1, 4)
    assert swap.currency is jv.Currency.USD and swap.currency is swap.currency
    assert swap.market_index == swap.market_index and swap.market_index is not swap.market_index
    assert str(swap.market_index) == "SOFR"


@pytest.mark.parametrize("notional, rate, text", [
    (1e6, 0.05, "notional=1000000, fixed_rate=0.05"),
    (2.5e7, 1e-7, "notional=25000000, fixed_rate=0.0000001"),
    (-3.25, 0.0, "notional=-3.25, fixed_rate=0"),
    (1e21, -0.0, "notional=1000000000000000000000, fixed_rate=-0"),
])
def test_repr_numbers_are_plain(notional, rate, text):
    assert text in repr(make(notional=notional, fixed_rate=rate))


def test_equal_inputs_in_every_form_give_equal_swaps():
    assert repr(make(currency="usd", spread=None, day_counter=None)) == TEXT


@pytest.mark.parametrize("args, kwargs, error, message, note", [
    (("a",), {}, TypeError, "Swap.__new__() missing 6 required positional arguments: 'start_date', 'maturity_date', "
     "'notional', 'fixed_rate', 'currency', and 'market_index'", None),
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
