"""Bond terms from Python: coupon templates and issuer-call entries."""
import datetime
import inspect
import math
import threading

import pytest

import jorvane as jv

Coupon = jv.Coupon
Entry = jv.CallScheduleEntry


# ---- coupons ----

@pytest.mark.parametrize(
    "make, as_dict, text",
    [
        (lambda: Coupon.fixed(0.05), {"Fixed": {"rate": 0.05}}, "Coupon.fixed(rate=0.05)"),
        (lambda: Coupon.fixed(1), {"Fixed": {"rate": 1.0}}, "Coupon.fixed(rate=1)"),
        (
            lambda: Coupon.floating("SOFR"),
            {"Floating": {"cap": None, "floor": None, "index": "SOFR", "spread": 0.0}},
            'Coupon({"Floating":{"cap":null,"floor":null,"index":"SOFR","spread":0.0}})',
        ),
        (
            lambda: Coupon.floating(jv.MarketIndex.parse("SOFR"), 0.01, floor=0.0),
            {"Floating": {"cap": None, "floor": 0.0, "index": "SOFR", "spread": 0.01}},
            None,
        ),
        (
            lambda: Coupon.floating("SOFR", cap=0.06),
            {"Floating": {"cap": 0.06, "floor": None, "index": "SOFR", "spread": 0.0}},
            None,
        ),
        (
            lambda: Coupon.floating("SOFR", 0.0, 0.02, 0.02),
            {"Floating": {"cap": 0.02, "floor": 0.02, "index": "SOFR", "spread": 0.0}},
            None,
        ),
    ],
)
def test_coupon_forms_read_back(make, as_dict, text):
    coupon = make()
    d = coupon.to_dict()
    assert d == as_dict
    # Inner keys in ascending order, as the JSON writer gives them.
    inner = next(iter(d.values()))
    assert list(inner) == sorted(inner)
    if text is not None:
        assert repr(coupon) == text
    assert Coupon.from_dict(d).to_dict() == d


def test_bounds_come_back_with_the_spread_added():
    d = Coupon.floating("SOFR", 0.0125, floor=0.01, cap=0.045).to_dict()["Floating"]
    assert d["floor"] == pytest.approx(0.01, abs=1e-16)
    assert d["cap"] == pytest.approx(0.045, abs=1e-16)
    assert d["spread"] == 0.0125


@pytest.mark.parametrize(
    "obj, kind",
    [
        ({"FixedRateCoupon": {"rate": 0.03}}, "Fixed"),
        ({"FloatingRateCoupon": {"index": "SOFR"}}, "Floating"),
        ({"OptionEmbeddedCoupon": {"index": "SOFR", "spread": 0.01}}, "Floating"),
        ({"Floating": {"index": "SOFR", "floor": 0.0}}, "Floating"),
    ],
)
def test_coupon_dict_accepts_the_long_kind_names(obj, kind):
    assert list(Coupon.from_dict(obj).to_dict()) == [kind]


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: Coupon.from_dict({"fixed": {"rate": 0.05}}), ValueError, "Unsupported coupon cashflow kind 'fixed'"),
        (lambda: Coupon.from_dict({}), ValueError, "A coupon dict requires exactly one coupon kind"),
        (
            lambda: Coupon.from_dict({"Fixed": {"rate": 0.05}, "Floating": {"index": "SOFR"}}),
            ValueError,
            "A coupon dict requires exactly one coupon kind",
        ),
        # The value is looked at before the kind.
        (lambda: Coupon.from_dict({"Fixed": [0.05]}), TypeError, "'list' object is not an instance of 'dict'"),
        (lambda: Coupon.from_dict({"nonsense": 1}), TypeError, "'int' object is not an instance of 'dict'"),
        (lambda: Coupon.from_dict({1: {}}), TypeError, "'int' object is not an instance of 'str'"),
        (lambda: Coupon.from_dict([("Fixed", {})]), TypeError, "'list' object is not an instance of 'dict'"),
        (lambda: Coupon.from_dict({"Fixed": {"rate": 0.05, "x": 1}}), TypeError, "unexpected keyword argument 'x'"),
        (lambda: Coupon.from_dict({"Fixed": {}}), TypeError, "missing 1 required positional argument: 'rate'"),
        (lambda: Coupon.fixed("0.05"), TypeError, "'rate'"),
        (lambda: Coupon.fixed(math.nan), jv.JorvaneError, "Invalid value error: Coupon rates and spreads must be finite"),
        (lambda: Coupon.floating("SOFR", None), TypeError, "'spread'"),
        (lambda: Coupon.floating("SOFR", floor="0"), TypeError, "'floor'"),
        (lambda: Coupon.floating("SOFR", cap="0"), TypeError, "'cap'"),
        # Numbers are read before the index.
        (lambda: Coupon.floating("NOPE", cap="0"), TypeError, "'cap'"),
        (lambda: Coupon.floating("NOPE"), jv.JorvaneError, "invalid market index 'NOPE'"),
        (lambda: Coupon.floating(3), jv.JorvaneError, "invalid market index: expected a MarketIndex"),
        (
            lambda: Coupon.floating("SOFR", floor=0.0201, cap=0.02),
            jv.JorvaneError,
            "Invalid value error: Coupon floor cannot exceed cap",
        ),
        (
            lambda: Coupon.floating("SOFR", cap=math.inf),
            jv.JorvaneError,
            "Invalid value error: Coupon payoff bounds must be finite",
        ),
        # Floor above cap wins over an infinite bound.
        (
            lambda: Coupon.floating("SOFR", floor=math.inf, cap=0.02),
            jv.JorvaneError,
            "Invalid value error: Coupon floor cannot exceed cap",
        ),
        (
            lambda: Coupon.floating("SOFR", math.nan),
            jv.JorvaneError,
            "Invalid value error: Coupon rates and spreads must be finite",
        ),
        (lambda: Coupon(), TypeError, "cannot create"),
    ],
)
def test_coupon_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert message in str(info.value)
    if exc is jv.JorvaneError and message.startswith("Invalid value error"):
        assert str(info.value) == message


def test_coupon_is_plain_value():
    c = Coupon.fixed(0.05)
    with pytest.raises((TypeError, AttributeError)):
        c.extra = 1
    with pytest.raises(TypeError):
        type("Sub", (Coupon,), {})
    out = []
    t = threading.Thread(target=lambda: out.append(c.to_dict()))
    t.start()
    t.join()
    assert out == [{"Fixed": {"rate": 0.05}}]


# ---- call entries ----

def test_call_entry_signature():
    params = inspect.signature(Entry).parameters
    assert [(p.name, p.kind) for p in params.values()] == [
        ("date", inspect.Parameter.POSITIONAL_OR_KEYWORD),
        ("strike", inspect.Parameter.POSITIONAL_OR_KEYWORD),
        ("start_date", inspect.Parameter.KEYWORD_ONLY),
        ("end_date", inspect.Parameter.KEYWORD_ONLY),
    ]


@pytest.mark.parametrize(
    "make, start, end, strike, end_in_dict",
    [
        (lambda: Entry("2030-06-15"), "2030-06-15", "2030-06-15", 100.0, None),
        (lambda: Entry(datetime.date(2030, 6, 15), 101.5), "2030-06-15", "2030-06-15", 101.5, None),
        (lambda: Entry(start_date=jv.Date(2030, 6, 15), end_date="2030-07-15"), "2030-06-15", "2030-07-15", 100.0,
         "2030-07-15"),
        (lambda: Entry.window("2030-06-15", "2030-06-15", 99), "2030-06-15", "2030-06-15", 99.0, "2030-06-15"),
        (lambda: Entry.from_dict({"date": "2030-06-15", "strike": 100}), "2030-06-15", "2030-06-15", 100.0, None),
        (lambda: Entry.from_dict({"start_date": jv.Date(2030, 6, 15), "end_date": None, "strike": 100}),
         "2030-06-15", "2030-06-15", 100.0, None),
        (lambda: Entry.from_dict({"start_date": "2030-06-15", "end_date": "2030-12-15", "strike": 102}),
         "2030-06-15", "2030-12-15", 102.0, "2030-12-15"),
    ],
)
def test_call_entry_forms(make, start, end, strike, end_in_dict):
    e = make()
    assert str(e.date) == start and str(e.start_date) == start
    assert str(e.end_date) == end
    assert e.strike == strike
    d = e.to_dict()
    assert d == {"start_date": start, "end_date": end_in_dict, "strike": strike}
    assert list(d) == ["start_date", "end_date", "strike"]
    assert repr(e) == f"CallScheduleEntry(start_date='{start}', end_date='{end}', strike={strike:g})"
    assert Entry.from_dict(d).to_dict() == d


def test_contains_is_inclusive():
    single = Entry("2030-06-15")
    window = Entry.window("2030-06-15", "2030-06-20", 100.0)
    for day, in_single, in_window in [
        ("2030-06-14", False, False),
        ("2030-06-15", True, True),
        ("2030-06-16", False, True),
        ("2030-06-20", False, True),
        ("2030-06-21", False, False),
    ]:
        assert single.contains(day) is in_single
        assert window.contains(jv.Date.parse(day)) is in_window
    with pytest.raises(jv.JorvaneError, match="invalid date"):
        single.contains(None)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: Entry(), ValueError, "date or start_date is required"),
        (lambda: Entry(None, end_date="2030-01-01"), ValueError, "date or start_date is required"),
        (lambda: Entry("2030-01-01", start_date="2030-01-01"), ValueError, "specify date or start_date, not both"),
        # The strike is read first.
        (lambda: Entry(strike=None), TypeError, "'strike'"),
        (lambda: Entry("2030-01-01", "100"), TypeError, "'strike'"),
        (lambda: Entry("2030-01-01", 100, "2030-02-01"), TypeError, "positional arguments"),
        (lambda: Entry("2030-01-01", foo=1), TypeError, "unexpected keyword argument 'foo'"),
        (lambda: Entry("2030-13-01"), jv.JorvaneError, ""),
        (lambda: Entry(3), jv.JorvaneError, "invalid date: expected a Date"),
        (lambda: Entry("2030-01-01", end_date=3), jv.JorvaneError, "invalid date: expected a Date"),
        (
            lambda: Entry(start_date="2030-01-02", end_date="2030-01-01", strike=0),
            jv.JorvaneError,
            "Invalid value error: Bond call window end date must not precede its start date",
        ),
        (lambda: Entry("2030-01-01", 0), jv.JorvaneError,
         "Invalid value error: Bond call strike must be finite and positive, got 0"),
        (lambda: Entry("2030-01-01", math.inf), jv.JorvaneError, "Bond call strike must be finite and positive"),
        (lambda: Entry("2030-01-01", math.nan), jv.JorvaneError, "Bond call strike must be finite and positive"),
        (lambda: Entry.window("2030-01-02", "2030-01-01", 100), jv.JorvaneError,
         "Bond call window end date must not precede its start date"),
        (lambda: Entry.window("2030-01-02", None, 100), jv.JorvaneError, "invalid date"),
        (lambda: Entry.from_dict({"date": "2030-01-01"}), jv.JorvaneError,
         "invalid call schedule entry: missing field `strike`"),
        (lambda: Entry.from_dict({"date": "2030-01-01", "start_date": "2030-01-01", "strike": 1}), jv.JorvaneError,
         "invalid call schedule entry: duplicate field"),
        (lambda: Entry.from_dict({"date": "2030-01-01", "strike": 1, "when": 2}), jv.JorvaneError,
         "invalid call schedule entry: unknown field `when`"),
        (lambda: Entry.from_dict({"date": "2030-01-01", "strike": -1}), jv.JorvaneError,
         "Invalid value error: Bond call strike must be finite and positive, got -1"),
        (lambda: Entry.from_dict("2030-01-01"), jv.JorvaneError, "invalid call schedule entry"),
    ],
)
def test_call_entry_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert message in str(info.value)
