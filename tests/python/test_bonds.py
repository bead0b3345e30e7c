"""Bond terms from Python: coupon templates and issuer-call entries."""
import datetime
import functools
import inspect
import json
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


# ---- fixed-rate bond ----

from product_frame import (check_binding_errors, check_date_forms, check_dict_and_file_errors,  # noqa: E402
                           check_frame, check_json_file, check_refused, check_signature, signature_text)

BOND = dict(identifier="FRB", start_date="2025-01-15", maturity_date="2030-01-15", notional=1_000_000, rate=0.04,
            currency="USD")
BOND_KEYS = ["business_day_convention", "calendar", "compounding", "currency", "date_generation_rule", "day_counter",
             "discount_index", "end_of_month", "first_coupon_date", "identifier", "maturity_date", "notional",
             "payment_frequency", "payment_structure", "rate", "rate_frequency", "start_date"]


BOND_TEXT = ("FixedRateBond(identifier='FRB', start_date='2025-01-15', maturity_date='2030-01-15', "
             "notional=1000000, rate=0.04)")


def bond(**changes):
    return jv.FixedRateBond(**{**BOND, **changes})


def test_fixed_bond_signature_defaults_and_repr():
    optional = [(k, None) for k in [
        "discount_index", "day_counter", "compounding", "rate_frequency", "payment_frequency", "payment_structure",
        "calendar", "business_day_convention", "date_generation_rule", "end_of_month", "first_coupon_date"]]
    check_signature(jv.FixedRateBond, signature_text(BOND, optional), "A fixed-rate bullet (or amortizing) bond.")
    b = bond()
    assert repr(b) == BOND_TEXT
    d = b.to_dict()
    assert list(d) == BOND_KEYS == sorted(BOND_KEYS)
    assert d == {"business_day_convention": None, "calendar": None, "compounding": "Simple", "currency": "USD",
                 "date_generation_rule": None, "day_counter": "Actual360", "discount_index": None,
                 "end_of_month": None, "first_coupon_date": None, "identifier": "FRB",
                 "maturity_date": "2030-01-15", "notional": 1000000.0, "payment_frequency": "Semiannual",
                 "payment_structure": "Bullet", "rate": 0.04, "rate_frequency": "Semiannual",
                 "start_date": "2025-01-15"}


FULL_BOND = dict(discount_index="SOFR", day_counter="Thirty360", compounding="Compounded", rate_frequency="Annual",
                 payment_frequency="Quarterly", payment_structure="EqualRedemptions", calendar="UnitedStates(Settlement)",
                 business_day_convention="ModifiedFollowing", date_generation_rule="Forward", end_of_month=False,
                 first_coupon_date="2025-04-15")


def test_fixed_bond_dict_rebuilds_the_same_terms(tmp_path):
    b = bond(**FULL_BOND)
    d = b.to_dict()
    assert {k: d[k] for k in FULL_BOND} == {**FULL_BOND, "end_of_month": False}
    again = jv.FixedRateBond.from_dict(d)
    assert again.to_dict() == d
    path = tmp_path / "bond.json"
    path.write_text(json.dumps(d))
    assert jv.FixedRateBond.from_json(str(path)).to_dict() == d
    # Keyword order of the call does not matter.
    assert jv.FixedRateBond(**dict(reversed(list({**BOND, **FULL_BOND}.items())))).to_dict() == d


@pytest.mark.parametrize("name", ["TARGET", "UnitedStates(Settlement)", "JointCalendar(JoinHolidays,TARGET,Japan)"])
def test_calendar_holidays_survive_the_dict_form(name):
    cal = {"added_holidays": ["2026-01-15", "2026-07-15"], "name": name, "removed_holidays": ["2025-12-25"]}
    b = bond(calendar=cal)
    assert b.to_dict()["calendar"] == cal
    assert jv.FixedRateBond.from_dict(b.to_dict()).to_dict()["calendar"] == cal
    # A calendar without holidays of its own is written by name.
    assert bond(calendar=jv.Calendar("TARGET")).to_dict()["calendar"] == "TARGET"


def test_non_finite_numbers_are_written_as_none():
    # The amounts refuse them at construction; units are the builder's to judge.
    d = stepped(units=math.inf).to_dict()
    assert d["units"] is None
    with pytest.raises(TypeError) as info:
        jv.SteppedCouponBond.from_dict(d)
    assert info.value.__notes__ == ["while processing 'units'"]


# (changes, exception, message start, note)
BOND_HOSTILE = [
    (dict(identifier=1, notional="x"), TypeError, None, "identifier"),
    (dict(notional="x", rate="y"), TypeError, None, "notional"),
    (dict(rate="y", end_of_month=1), TypeError, None, "rate"),
    (dict(end_of_month=1, start_date=None), TypeError, None, "end_of_month"),
    (dict(start_date=None, maturity_date=None), jv.JorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got NoneType", None),
    (dict(maturity_date="2030-02-30", currency="XXX"), jv.JorvaneError, None, None),
    (dict(currency="XXX", discount_index="NOPE"), jv.JorvaneError, "invalid Currency 'XXX'", None),
    (dict(discount_index="NOPE", day_counter="x"), jv.JorvaneError, "invalid market index 'NOPE'", None),
    (dict(day_counter="x", compounding="y"), jv.JorvaneError, "invalid DayCounter 'x'", None),
    (dict(compounding="y", rate_frequency="z"), jv.JorvaneError, "invalid Compounding 'y'", None),
    (dict(rate_frequency="z", payment_frequency="w"), jv.JorvaneError, "invalid Frequency 'z'", None),
    (dict(payment_frequency="w", payment_structure="v"), jv.JorvaneError, "invalid Frequency 'w'", None),
    (dict(payment_structure="v", calendar="Mars"), jv.JorvaneError, "invalid PaymentStructure 'v'", None),
    (dict(calendar="Mars", business_day_convention="u"), jv.JorvaneError, None, None),
    (dict(calendar=3), TypeError, "'int' object is not an instance of 'str'", None),
    (dict(calendar={"name": "TARGET", "when": []}), jv.JorvaneError, "invalid calendar: unknown field", None),
    (dict(calendar={"added_holidays": []}), jv.JorvaneError, "invalid calendar: missing field `name`", None),
    (dict(business_day_convention="u", date_generation_rule="t"), jv.JorvaneError,
     "invalid BusinessDayConvention 'u'", None),
    (dict(date_generation_rule="t", first_coupon_date=3), jv.JorvaneError, "invalid DateGenerationRule 't'", None),
    (dict(first_coupon_date=3), jv.JorvaneError, "invalid date: expected a Date", None),
]


@pytest.mark.parametrize("changes, exc, message, note", BOND_HOSTILE)
def test_fixed_bond_hostile_arguments(changes, exc, message, note):
    check_refused(bond, changes, exc, message, note)


def test_fixed_bond_frame():
    # The written dict, defaults and all, builds the subclass too.
    sub = type("MyBond", (jv.FixedRateBond,), {})
    b = sub.from_dict(bond().to_dict())
    assert type(b) is sub and b.identifier == "FRB"
    # Terms that contradict each other are the builder's to judge.
    assert bond(start_date="2031-01-15", notional=-1, rate=-0.5).identifier == "FRB"


# ---- stepped-coupon bond ----

STEPPED = dict(identifier="SCB", start_date="2025-01-15", maturity_date="2030-01-15", notional=1_000_000,
               currency="USD", coupons=[Coupon.fixed(0.03)], notional_percentages=[1.0])
STEPPED_KEYS = ["business_day_convention", "calendar", "call_schedule", "coupon_day_counter", "coupons", "currency",
                "date_generation_rule", "end_of_month", "first_coupon_date", "identifier", "maturity_date",
                "next_to_last_coupon_date", "notional", "notional_percentages", "payment_frequency", "start_date",
                "termination_date_convention", "units"]


def stepped(**changes):
    return jv.SteppedCouponBond(**{**STEPPED, **changes})


def test_stepped_bond_signature_dict_and_repr():
    optional = [("call_schedule", None), ("units", 100.0)] + [(k, None) for k in [
        "payment_frequency", "coupon_day_counter", "calendar", "business_day_convention", "date_generation_rule",
        "end_of_month", "first_coupon_date", "next_to_last_coupon_date", "termination_date_convention"]]
    check_signature(jv.SteppedCouponBond, signature_text(STEPPED, optional),
                    "A callable bond with positional coupon and outstanding-notional schedules.")
    b = stepped(coupons=[Coupon.fixed(0.03), {"Fixed": {"rate": 0.035}}, Coupon.floating("SOFR", 0.01)],
                notional_percentages=[1.0, 0.5])
    assert repr(b) == ("SteppedCouponBond(identifier='SCB', start_date='2025-01-15', maturity_date='2030-01-15', "
                       "notional=1000000, coupons=3, notionals=2, calls=0)")
    d = b.to_dict()
    assert list(d) == STEPPED_KEYS == sorted(STEPPED_KEYS)
    assert d["call_schedule"] == [] and d["units"] == 100.0 and d["coupon_day_counter"] == "Actual365"
    assert d["payment_frequency"] == "Semiannual" and d["notional_percentages"] == [1.0, 0.5]
    assert d["coupons"][1] == {"Fixed": {"rate": 0.035}}
    assert jv.SteppedCouponBond.from_dict(d).to_dict() == d


def test_stepped_bond_keeps_calls_in_the_order_given(tmp_path):
    calls = [Entry.window("2028-01-15", "2028-02-15", 101.0), {"date": "2027-01-15", "strike": 100.5},
             {"start_date": jv.Date(2029, 1, 15), "end_date": None, "strike": 100}]
    b = stepped(call_schedule=calls, units=1000, payment_frequency="Annual", coupon_day_counter="Thirty360",
                calendar="TARGET", business_day_convention="Following", date_generation_rule="Backward",
                end_of_month=True, first_coupon_date="2026-01-15", next_to_last_coupon_date="2029-01-15",
                termination_date_convention="Unadjusted")
    d = b.to_dict()
    assert d["call_schedule"] == [
        {"end_date": "2028-02-15", "start_date": "2028-01-15", "strike": 101.0},
        {"end_date": None, "start_date": "2027-01-15", "strike": 100.5},
        {"end_date": None, "start_date": "2029-01-15", "strike": 100.0},
    ]
    assert all(list(e) == ["end_date", "start_date", "strike"] for e in d["call_schedule"])
    assert repr(b).endswith("calls=3)")
    path = tmp_path / "stepped.json"
    path.write_text(json.dumps(d))
    assert jv.SteppedCouponBond.from_json(str(path)).to_dict() == d
    assert stepped(call_schedule=None).to_dict()["call_schedule"] == stepped(call_schedule=[]).to_dict()["call_schedule"]


STEPPED_HOSTILE = [
    (dict(identifier=None, coupons="x"), TypeError, None, "identifier"),
    (dict(notional=None), TypeError, None, "notional"),
    (dict(coupons="Fixed", notional_percentages="x"), TypeError, None, "coupons"),
    (dict(coupons=5), TypeError, None, "coupons"),
    (dict(notional_percentages=["a"], call_schedule="x"), TypeError, None, "notional_percentages"),
    (dict(call_schedule="2027-01-15", units=None), TypeError, None, "call_schedule"),
    (dict(units=None, end_of_month="yes"), TypeError, None, "units"),
    (dict(end_of_month="yes", coupons=[]), TypeError, None, "end_of_month"),
    # An empty coupon list is reported before an empty percentage list.
    (dict(coupons=[], notional_percentages=[]), ValueError, "coupons cannot be empty", None),
    (dict(notional_percentages=[], coupons=[{"fixed": {}}]), ValueError, "notional_percentages cannot be empty", None),
    (dict(coupons=[Coupon.fixed(0.03), {"fixed": {"rate": 0.03}}]), ValueError,
     "Unsupported coupon cashflow kind 'fixed'", None),
    (dict(coupons=[0.03]), TypeError, "'float' object is not an instance of 'dict'", None),
    (dict(coupons=[{"Fixed": {"rate": math.nan}}]), jv.JorvaneError,
     "Invalid value error: Coupon rates and spreads must be finite", None),
    # Coupons are read before calls, calls before dates.
    (dict(coupons=[{"Fixed": []}], call_schedule=[{"date": "2027-01-15"}]), TypeError, None, None),
    (dict(call_schedule=[{"date": "2027-01-15"}], start_date=None), jv.JorvaneError,
     "invalid call schedule entry: missing field `strike`", None),
    (dict(call_schedule=[{"date": "2027-01-15", "strike": 0}]), jv.JorvaneError,
     "Invalid value error: Bond call strike must be finite and positive, got 0", None),
    (dict(start_date=None, currency="XXX"), jv.JorvaneError, "invalid date", None),
    (dict(currency="XXX", payment_frequency="x"), jv.JorvaneError, "invalid Currency 'XXX'", None),
    (dict(payment_frequency="x", coupon_day_counter="y"), jv.JorvaneError, "invalid Frequency 'x'", None),
    (dict(coupon_day_counter="y", calendar=3), jv.JorvaneError, "invalid DayCounter 'y'", None),
    (dict(calendar=3, business_day_convention="z"), TypeError, "'int' object is not an instance of 'str'", None),
    (dict(business_day_convention="z", date_generation_rule="w"), jv.JorvaneError,
     "invalid BusinessDayConvention 'z'", None),
    (dict(date_generation_rule="w", first_coupon_date=1), jv.JorvaneError, "invalid DateGenerationRule 'w'", None),
    (dict(first_coupon_date=1, next_to_last_coupon_date="x"), jv.JorvaneError, "invalid date: expected", None),
    (dict(next_to_last_coupon_date="x", termination_date_convention="v"), jv.JorvaneError, None, None),
    (dict(termination_date_convention="v"), jv.JorvaneError, "invalid BusinessDayConvention 'v'", None),
]


@pytest.mark.parametrize("changes, exc, message, note", STEPPED_HOSTILE)
def test_stepped_bond_hostile_arguments(changes, exc, message, note):
    check_refused(stepped, changes, exc, message, note)


def test_stepped_bond_copies_its_elements():
    entry = Entry("2027-01-15")
    coupons = [Coupon.fixed(0.03)]
    b = stepped(coupons=coupons, call_schedule=[entry])
    coupons.append(Coupon.fixed(0.05))
    assert repr(b).endswith("coupons=1, notionals=1, calls=1)")
    # Rules between the terms are the builder's: these construct.
    stepped(notional_percentages=[0.9, 1.0], call_schedule=[Entry.window("2027-01-15", "2027-06-15", 100),
                                                            Entry("2027-03-15")])


# ---- the class frame of both bonds ----

# class: fields in signature order, as JSON writes them; repr; native type
BOND_FRAMES = {
    jv.FixedRateBond: (BOND, BOND_TEXT, "FixedRateBond"),
    jv.SteppedCouponBond: (
        {**STEPPED, "coupons": [{"Fixed": {"rate": 0.03}}]},
        "SteppedCouponBond(identifier='SCB', start_date='2025-01-15', maturity_date='2030-01-15', notional=1000000, "
        "coupons=1, notionals=1, calls=0)",
        "SteppedCouponBond",
    ),
}
BOND_CLASSES = pytest.mark.parametrize("cls", list(BOND_FRAMES), ids=lambda c: c.__name__)


@BOND_CLASSES
def test_bond_frame(cls):
    fields, text, native = BOND_FRAMES[cls]
    check_frame(cls, fields, text, native, uses=[lambda b: b.to_dict()])


@BOND_CLASSES
def test_bond_date_forms_and_json_file(cls, tmp_path):
    fields, text, _ = BOND_FRAMES[cls]
    check_date_forms(cls, fields, text)
    check_json_file(cls, fields, text, tmp_path)


@BOND_CLASSES
def test_bond_dict_and_file_errors(cls, tmp_path):
    check_dict_and_file_errors(cls, BOND_FRAMES[cls][0], tmp_path)


@BOND_CLASSES
def test_bond_binding_errors(cls):
    check_binding_errors(cls, BOND_FRAMES[cls][0])


# ---- valuation ----

from usd_eur_market import REF, bond_engine, market  # noqa: E402

ENGINES = ["TreeBased", "BackwardFourierEvolution"]

N = 1_000_000


@pytest.fixture(scope="module")
def ctx():
    with market() as context:
        yield context


# A bond starting on the valuation date with 30/360 annual coupons: year fractions are whole, so yields and
# durations have closed forms.
def plain_bond(**changes):
    return jv.FixedRateBond("B", REF, "2029-03-15", N, 0.04, "USD", day_counter="Thirty360", compounding="Compounded",
                            rate_frequency="Annual", payment_frequency="Annual", **changes)


REQUESTS = ["Value", "YieldToMaturity", "ModifiedDuration", "ZSpread"]


@pytest.mark.parametrize("clean", [95.0, 100.0, 101.0, 104.5])
def test_fixed_bond_yield_and_duration_from_closed_forms(ctx, clean):
    r = ctx.evaluate(jv.Trade(plain_bond(), REF, pricing_anchor={"CleanPrice": clean}), REQUESTS)
    y = r.yield_to_maturity
    flows = [(t, 4.0 + (100.0 if t == 5 else 0.0)) for t in range(1, 6)]
    assert sum(c / (1 + y) ** t for t, c in flows) == pytest.approx(clean, abs=1e-9)
    macaulay = sum(t * c / (1 + y) ** t for t, c in flows) / clean
    assert r.modified_duration == pytest.approx(macaulay / (1 + y), rel=1e-9)
    assert r.price == pytest.approx(clean / 100 * N, rel=1e-12)
    if clean == 100.0:
        assert y == pytest.approx(0.04, abs=1e-12)
    # The Z-spread read back as an anchor reproduces the price.
    again = ctx.evaluate(jv.Trade(plain_bond(), REF, pricing_anchor={"ZSpread": r.z_spread}), ["Value"])
    assert again.price == pytest.approx(r.price, rel=1e-9)


def test_fixed_bond_trade_notional_and_anchor(ctx):
    anchor = {"CleanPrice": 99.0}
    own = ctx.evaluate(jv.Trade(plain_bond(), REF, pricing_anchor=anchor)).price
    doubled = ctx.evaluate(jv.Trade(plain_bond(), REF, notional=2 * N, pricing_anchor=anchor)).price
    assert doubled == pytest.approx(2 * own, rel=1e-12)
    with pytest.raises(ValueError, match="^bond Trade requires pricing_anchor$"):
        ctx.evaluate(jv.Trade(plain_bond(), REF))
    # A builder error is reported before the missing anchor.
    with pytest.raises(jv.JorvaneError):
        ctx.evaluate(jv.Trade(plain_bond(payment_structure="Other"), REF))


@pytest.mark.parametrize("engine", ENGINES)
def test_straight_stepped_bond_matches_the_fixed_bond(engine):
    # One fixed coupon and a bullet percentage list make the stepped bond a straight bond of the same leg;
    # without calls either engine discounts it plainly.
    fixed = jv.FixedRateBond("B", REF, "2029-03-15", N, 0.04, "USD", day_counter="Actual365",
                             payment_frequency="Semiannual")
    straight = jv.SteppedCouponBond("B", REF, "2029-03-15", N, "USD", [Coupon.fixed(0.04)], [1.0])
    with market(pricer_configurations=bond_engine(engine)) as ctx:
        for anchor in ({"ZSpread": 0.001}, {"ZSpread": -0.002}):
            a = ctx.evaluate(jv.Trade(fixed, REF, pricing_anchor=anchor)).price
            b = ctx.evaluate(jv.Trade(straight, REF, pricing_anchor=anchor)).price
            assert b == pytest.approx(a, rel=1e-12)


@pytest.mark.parametrize(
    "changes, message",
    [
        (dict(coupons=[Coupon.fixed(0.03)] * 11), "Coupon list has 11 entries but the bond has only 10 payment periods"),
        (dict(notional_percentages=[0.9]), "The first outstanding-notional percentage must be 1.0"),
        (dict(notional_percentages=[1.0, 0.5, 0.7]), "Outstanding-notional percentages must be non-increasing"),
        (dict(call_schedule=[Entry.window("2027-01-15", "2027-06-15", 100), Entry("2027-03-15")]),
         "Bond call schedule contains overlapping inclusive windows"),
    ],
)
def test_stepped_bond_builder_refusals_surface_at_valuation(ctx, changes, message):
    with pytest.raises(jv.JorvaneError, match=message):
        ctx.evaluate(jv.Trade(stepped(**changes), REF, pricing_anchor={"CleanPrice": 100.0}))


# The configuration is looked up for every stepped-coupon bond, with calls or without; one for another
# instrument type does not serve.
@pytest.mark.parametrize("calls", [[Entry("2027-01-15")], []])
@pytest.mark.parametrize("pricers", [None, [{"instrument_type": "Swap", "pricer": "DiscountedCashflow"}]])
def test_stepped_bond_needs_a_pricer_configuration(calls, pricers):
    configurations = pricers and jv.PricerConfiguration.from_dict_list(pricers)
    with market(pricer_configurations=configurations) as context:
        with pytest.raises(jv.JorvaneError,
                           match="^Not found error: SteppedCouponBond requires a pricer configuration$"):
            context.evaluate(jv.Trade(stepped(call_schedule=calls), REF, pricing_anchor={"CleanPrice": 100.0}))
        # The trade is built first: its own faults come before the missing configuration.
        with pytest.raises(ValueError, match="^bond Trade requires pricing_anchor$"):
            context.evaluate(jv.Trade(stepped(call_schedule=calls), REF))


def test_added_holidays_move_payments_and_survive_the_dict_round_trip(ctx):
    cal = {"added_holidays": ["2026-01-15"], "name": "TARGET", "removed_holidays": []}
    b = bond(calendar=cal, business_day_convention="Following")
    again = jv.FixedRateBond.from_dict(b.to_dict())

    def dates(product):
        r = ctx.evaluate(jv.Trade(product, REF, pricing_anchor={"ZSpread": 0.0}), ["Cashflows"])
        return sorted(set(r.cashflows["payment_date"]))

    assert "2026-01-16" in dates(b) and "2026-01-15" not in dates(b)
    assert dates(again) == dates(b)
    assert "2026-01-15" in dates(bond(calendar="TARGET", business_day_convention="Following"))


# ---- bond engines ----

# A 30Y 5% annual stepped-coupon bond callable at par every year after the fifth, on each engine.
CALLABLE_30Y = dict(identifier="SCB30", start_date=REF, maturity_date="2054-03-15", notional=N, currency="USD",
                    coupons=[Coupon.fixed(0.05)], notional_percentages=[1.0], payment_frequency="Annual",
                    coupon_day_counter="Thirty360")


def yearly_calls(strike):
    return [Entry(f"{year}-03-15", strike) for year in range(2029, 2054)]


@functools.cache
def value_30y(engine, strike=None, steps_per_year=48, points=None):
    calls = yearly_calls(strike) if strike else []
    grids = {"fourier_grid": {"points": points}} if points else {}
    with market(pricer_configurations=bond_engine(engine, steps_per_year, **grids)) as context:
        bond = jv.SteppedCouponBond(**CALLABLE_30Y, call_schedule=calls)
        return context.evaluate(jv.Trade(bond, REF, pricing_anchor={"OAS" if calls else "ZSpread": 0.0})).price


def test_callable_30y_values_alike_on_the_lattice_and_by_fourier_evolution():
    lattice, fourier = value_30y("TreeBased", 100.0), value_30y("BackwardFourierEvolution", 100.0)
    assert abs(lattice - fourier) / N * 100 < 0.01


@pytest.mark.parametrize(
    "engine, grids",
    [
        ("TreeBased", [dict(steps_per_year=48), dict(steps_per_year=12)]),
        ("BackwardFourierEvolution", [dict(steps_per_year=48), dict(steps_per_year=12)]),
        ("BackwardFourierEvolution", [dict(points=1024), dict(points=256)]),
    ],
)
def test_each_engine_reads_its_grids_from_the_configuration(engine, grids):
    # The Fourier grid moving the value shows the Fourier engine ran; each grid converges to the other engine.
    fine, coarse = (value_30y(engine, 100.0, **grid) for grid in grids)
    other = value_30y(ENGINES[1 - ENGINES.index(engine)], 100.0)
    assert abs(fine - coarse) > 1e-6 * N
    assert abs(fine - other) < abs(coarse - other)


def straight_value(maturity):
    fixed = jv.FixedRateBond("B", REF, maturity, N, 0.05, "USD", day_counter="Thirty360", payment_frequency="Annual")
    with market() as context:
        return context.evaluate(jv.Trade(fixed, REF, pricing_anchor={"ZSpread": 0.0})).price


@pytest.mark.parametrize("engine", ENGINES)
def test_the_issuers_call_costs_the_holder(engine):
    straight = value_30y(engine)
    assert straight == pytest.approx(straight_value("2054-03-15"), rel=1e-12)
    # The issuer picks the cheapest redemption: never calling gives the straight bond, calling at the first
    # date a five-year bullet; the callable is worth less than either.
    at_par = value_30y(engine, 100.0)
    assert at_par < min(straight, straight_value("2029-03-15")) - 0.01 * N
    # A dearer call is worth less to the issuer; one far above any price is never exercised, and the bond
    # rolled back on the grid is the straight bond but for the grids' discretisation (0.05 per 100 for the
    # default Fourier grid, shrinking with more points).
    assert at_par < value_30y(engine, 110.0) < straight
    assert value_30y(engine, 1000.0) == pytest.approx(straight, abs=1e-3 * N)


@pytest.mark.parametrize("engine", ENGINES)
def test_callable_price_and_oas_anchors_agree(engine):
    bond = stepped(coupons=[Coupon.fixed(0.05), Coupon.fixed(0.055)], notional_percentages=[1.0, 1.0, 0.8],
                   start_date=REF, maturity_date="2029-03-15", call_schedule=[Entry("2027-03-15", 101.0)])
    with market(pricer_configurations=bond_engine(engine)) as context:
        implied = context.evaluate(jv.Trade(bond, REF, pricing_anchor={"CleanPrice": 99.0}), ["Value", "OAS"])
        again = context.evaluate(jv.Trade(bond, REF, pricing_anchor={"OAS": implied.oas}))
    assert implied.oas > 0.0
    assert again.price == pytest.approx(implied.price, rel=1e-9)


def test_fixed_income_policy_of_the_bond_rows():
    own = plain_bond(discount_index="ESTR")
    straight = jv.SteppedCouponBond("B", REF, "2029-03-15", N, "USD", [Coupon.fixed(0.04)], [1.0],
                                    payment_frequency="Annual", coupon_day_counter="Thirty360")
    anchor = {"ZSpread": 0.0}

    def value(context, product):
        return context.evaluate(jv.Trade(product, REF, pricing_anchor=anchor)).price

    with market(pricer_configurations=bond_engine("TreeBased")) as context:
        on_sofr, on_own = value(context, plain_bond()), value(context, own)
        # The fixed-rate bond prefers its own index; the stepped-coupon bond is discounted on the CSA index.
        assert value(context, straight) == pytest.approx(on_sofr, rel=1e-12)
        assert on_own > on_sofr * 1.02
        # The fixed-income policy knows only the CSA currency's index, unlike the CSA policy.
        eur = jv.SteppedCouponBond("E", REF, "2029-03-15", N, "EUR", [Coupon.fixed(0.04)], [1.0])
        with pytest.raises(jv.JorvaneError, match="^Invalid value error: No risk-free index configured for currency "
                                                  "EUR$"):
            value(context, eur)
    with market(fixed_income_policy=jv.FixedIncomeDiscountPolicy({"USD": "ESTR"}, prefer_instrument_index=False),
                pricer_configurations=bond_engine("TreeBased", index="ESTR")) as context:
        # The context's policy wins over the rows' flags: every bond is discounted on the index it names.
        assert value(context, plain_bond()) == pytest.approx(on_own, rel=1e-12)
        assert value(context, plain_bond(discount_index="SOFR")) == pytest.approx(on_own, rel=1e-12)
        assert value(context, straight) == pytest.approx(on_own, rel=1e-12)
        # The callable engines take the model of the index the policy chose.
        callable_bond = jv.SteppedCouponBond("B", REF, "2029-03-15", N, "USD", [Coupon.fixed(0.04)], [1.0],
                                             call_schedule=[Entry("2027-03-15")])
        assert value_oas(context, callable_bond) < on_own
    with market(fixed_income_policy=jv.FixedIncomeDiscountPolicy({"USD": "ESTR"}),
                pricer_configurations=bond_engine("TreeBased")) as context:
        with pytest.raises(jv.JorvaneError, match="Bond pricing model not found for index ESTR"):
            value_oas(context, callable_bond)


def value_oas(context, product):
    return context.evaluate(jv.Trade(product, REF, pricing_anchor={"OAS": 0.0})).price
