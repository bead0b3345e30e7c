"""The zero-rate curve classes, checked against closed-form compounding,
hand-worked interpolation and their own record form."""

import datetime
import inspect
import json
import math

import pytest

import jorvane as jv
from jorvane import Compounding, DayCounter, Frequency, JorvaneError
from jorvane import TenorBasedZeroRateTermStructure as TenorCurve
from jorvane import ZeroRateTermStructure as ZeroCurve

REF = "2025-01-02"
# 365 days apart each (no 29 February between), so Actual365 times are whole years.
Y1, Y2, Y3 = "2026-01-02", "2027-01-02", "2028-01-02"


def flat(rate=0.05, dates=(Y1, Y2, Y3), **options):
    return ZeroCurve(REF, list(dates), [rate] * len(dates), **options)


def record(**changes):
    value = {
        "reference_date": REF,
        "dates": [Y1, Y2],
        "rates": [0.02, 0.04],
        "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
        "interpolator": "Linear",
        "enable_extrapolation": False,
    }
    value.update(changes)
    return value


# ---- classes ----


@pytest.mark.parametrize("cls", [ZeroCurve, TenorCurve])
def test_classes_are_final(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert "__dict__" not in dir(cls)


@pytest.mark.parametrize(
    "cls, pillars",
    [(ZeroCurve, "dates"), (TenorCurve, "tenors")],
)
def test_constructor_signatures(cls, pillars):
    assert str(inspect.signature(cls)) == (
        f"(reference_date, {pillars}, rates, *, day_counter=None, compounding=None, frequency=None, "
        "interpolator='Linear', enable_extrapolation=False)"
    )
    assert cls.__doc__.startswith(f"A zero-rate curve with {'dated' if cls is ZeroCurve else 'tenor'} pillars.\n")


def test_method_signatures():
    c = flat()
    assert str(inspect.signature(c.forward_rate)) == "(start_date, end_date, compounding=None, frequency=None)"
    assert str(inspect.signature(c.forward_rate_from_time)) == "(start, end)"
    assert str(inspect.signature(ZeroCurve.from_dict)) == "(obj)"


# ---- closed forms ----


@pytest.mark.parametrize(
    "compounding, frequency, date, t, expected",
    [
        (None, None, Y1, 1.0, 0.951229424500714),
        ("Simple", None, Y1, 1.0, 0.952380952380952),
        ("Compounded", "Annual", Y2, 2.0, 0.907029478458050),
        ("Compounded", "Semiannual", Y1, 1.0, 0.951814396192743),
        ("Compounded", "Quarterly", Y3, 3.0, 1.0125 ** -12),
        ("Continuous", "Monthly", Y3, 3.0, math.exp(-0.15)),
        ("SimpleThenCompounded", "Annual", Y2, 2.0, 1.05 ** -2),
        ("SimpleThenCompounded", "Annual", None, 0.5, 1 / 1.025),
        ("CompoundedThenSimple", "Annual", Y2, 2.0, 1 / 1.10),
        ("CompoundedThenSimple", "Semiannual", None, 0.25, 1.025 ** -0.5),
    ],
)
def test_flat_curve_discount_factors(compounding, frequency, date, t, expected):
    c = flat(compounding=compounding, frequency=frequency, enable_extrapolation=True)
    assert c.discount_factor_from_time(t) == pytest.approx(expected, rel=1e-14)
    if date is not None:
        assert c.discount_factor(date) == pytest.approx(expected, rel=1e-14)


def test_reference_date_discounts_exactly_one():
    c = flat()
    assert c.discount_factor(REF) == 1.0
    assert c.discount_factor_from_time(0.0) == 1.0
    with pytest.raises(JorvaneError) as err:
        c.zero_rate(REF)
    assert str(err.value) == "Interpolation error: Zero curve extrapolation is disabled"


@pytest.mark.parametrize(
    "interpolator, t, expected",
    [
        ("Linear", 1.5, 0.03),
        ("Linear", 1.25, 0.025),
        ("LogLinear", 1.5, math.sqrt(0.02 * 0.04)),
        ("Linear", 1.0, 0.02),
        ("CubicSpline", 2.0, 0.04),
    ],
)
def test_interpolated_zero_rates(interpolator, t, expected):
    c = ZeroCurve(REF, [Y1, Y2], [0.02, 0.04], interpolator=interpolator)
    assert c.interpolator == interpolator
    assert c.zero_rate_from_time(t) == pytest.approx(expected, rel=1e-14)


def test_extrapolation_flag():
    closed = ZeroCurve(REF, [Y1, Y2], [0.02, 0.04])
    opened = ZeroCurve(REF, [Y1, Y2], [0.02, 0.04], enable_extrapolation=True)
    for t in (0.5, 3.0):
        with pytest.raises(JorvaneError, match="Zero curve extrapolation is disabled"):
            closed.zero_rate_from_time(t)
    assert opened.zero_rate_from_time(0.5) == pytest.approx(0.01, rel=1e-12)
    assert opened.zero_rate_from_time(3.0) == pytest.approx(0.06, rel=1e-12)
    assert opened.zero_rate(REF) == pytest.approx(0.0, abs=1e-15)
    single = ZeroCurve(REF, [Y1], [0.07], enable_extrapolation=True)
    assert single.zero_rate_from_time(0.25) == single.zero_rate(Y3) == 0.07


@pytest.mark.parametrize("t", [-1e-9, math.nan, math.inf])
def test_times_that_are_not_times(t):
    with pytest.raises(JorvaneError) as err:
        flat(enable_extrapolation=True).zero_rate_from_time(t)
    assert str(err.value) == "Invalid value error: Zero curve time must be finite and non-negative"


def test_discount_factor_that_is_not_a_number_is_refused():
    c = ZeroCurve(REF, [Y1], [-2.0], compounding="Simple")
    with pytest.raises(JorvaneError) as err:
        c.discount_factor(Y1)
    assert str(err.value) == "Invalid value error: Zero curve discount factor must be finite and positive"


def test_forward_rates():
    c = flat(enable_extrapolation=True)
    assert c.forward_rate("2025-03-01", "2025-09-01") == pytest.approx(0.05, rel=1e-12)
    tau = (datetime.date(2026, 7, 2) - datetime.date(2026, 1, 2)).days / 365
    simple = (c.discount_factor(Y1) / c.discount_factor("2026-07-02") - 1) / tau
    assert c.forward_rate(Y1, "2026-07-02", compounding=Compounding.Simple) == pytest.approx(simple, rel=1e-12)
    assert c.forward_rate(Y1, Y2, "Compounded", "Annual") == pytest.approx(math.exp(0.05) - 1, rel=1e-12)
    assert c.forward_rate_from_time(1.0, 2.0) == pytest.approx(math.exp(0.05) - 1, rel=1e-12)
    assert c.forward_rate_from_time(1.0, 1.0) == pytest.approx(0.05, rel=1e-6)
    with pytest.raises(JorvaneError, match="^Invalid value error: Forward end date must follow its start$"):
        c.forward_rate(Y1, Y1)
    with pytest.raises(JorvaneError, match="^Invalid value error: Forward end time must not precede its start$"):
        c.forward_rate_from_time(2.0, 1.0)


# ---- construction ----


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((REF, Y1, [0.05]), {}, TypeError, "argument 'dates' must be a sequence, not str"),
        ((REF, [Y1], 0.05), {}, TypeError, "argument 'rates' must be a sequence, not float"),
        ((REF, [Y1], ["5%"]), {}, TypeError, "argument 'rates' item 0 must be float, not str"),
        ((REF, [Y1], [0.05]), {"enable_extrapolation": 1}, TypeError, "argument 'enable_extrapolation' must be bool"),
        ((REF, [Y1], [0.05]), {"interpolator": None}, TypeError, "argument 'interpolator' must be str"),
        ((REF, [Y1], [0.05], "Actual365"), {}, TypeError, "positional argument"),
        ((REF, [Y1], [0.05]), {"interpolator": "linear"}, JorvaneError, "^invalid interpolator 'linear': "),
        ((REF, [Y1], [0.05]), {"day_counter": "Act/365"}, JorvaneError, "^invalid DayCounter 'Act/365'"),
        ((REF, ["2025-02-30"], [0.05]), {}, JorvaneError, "^Date parsing error: "),
        ((REF, [Y1], [0.05, 0.06]), {}, JorvaneError,
         "^Invalid value error: Zero curve needs matching non-empty dates and rates$"),
        ((REF, [], []), {}, JorvaneError, "Zero curve needs matching non-empty dates and rates"),
        ((REF, ["2025-01-01"], [0.05]), {}, JorvaneError,
         "^Invalid value error: Zero curve dates must increase strictly from the reference date$"),
        ((REF, [Y2, Y1], [0.05, 0.05]), {}, JorvaneError, "Zero curve dates must increase strictly"),
        ((REF, [Y1], [math.nan]), {}, JorvaneError, "^Invalid value error: Zero curve rates must be finite$"),
        ((REF, [Y1], [math.inf]), {}, JorvaneError, "Zero curve rates must be finite"),
    ],
)
def test_construction_refusals(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        ZeroCurve(*args, **kwargs)


def test_the_type_checks_come_before_conversions():
    with pytest.raises(TypeError):
        ZeroCurve("not a date", [Y1], ["x"])


def test_properties_and_defaults():
    c = ZeroCurve(datetime.date(2025, 1, 2), [REF, jv.Date(2026, 1, 2)], (0.04, 5))
    assert c.reference_date == jv.Date(2025, 1, 2)
    assert c.dates == [jv.Date(2025, 1, 2), jv.Date(2026, 1, 2)]
    assert c.rates == [0.04, 5.0] and all(type(r) is float for r in c.rates)
    assert c.day_counter is DayCounter.Actual365
    assert c.compounding is Compounding.Continuous
    assert c.frequency is Frequency.Annual
    assert (c.interpolator, c.enable_extrapolation) == ("Linear", False)
    assert repr(c) == "ZeroRateTermStructure(reference_date=2025-01-02, pillars=2)"
    assert c.dates is not c.dates


FREQUENCIES = ["NoFrequency", "Once", "Annual", "Semiannual", "EveryFourthMonth", "Quarterly", "Bimonthly",
               "Monthly", "EveryFourthWeek", "Biweekly", "Weekly", "Daily", "OtherFrequency"]


@pytest.mark.parametrize("name", FREQUENCIES)
def test_frequency_reads_back_as_its_member(name):
    member = getattr(Frequency, name)
    assert flat(frequency=member).frequency is member
    assert flat(frequency=name.upper()).frequency is member


def test_tenor_curves():
    c = TenorCurve(REF, ["6M", jv.Period.parse("1Y")], [0.03, 0.04], compounding="Simple")
    assert [str(p) for p in c.tenors] == ["6M", "1Y"]
    assert c.dates == [jv.Date(2025, 7, 2), jv.Date(2026, 1, 2)]
    assert repr(c) == "TenorBasedZeroRateTermStructure(reference_date=2025-01-02, pillars=2)"
    assert c.to_dict()["dates"] == ["2025-07-02", "2026-01-02"]
    assert "tenors" not in c.to_dict()
    assert c.discount_factor("2026-01-02") == pytest.approx(1 / 1.04, rel=1e-14)
    with pytest.raises(JorvaneError, match="Zero curve dates must increase strictly"):
        TenorCurve(REF, ["1Y", "6M"], [0.03, 0.04])
    with pytest.raises(JorvaneError, match="^invalid period"):
        TenorCurve(REF, ["1Q"], [0.03])
    assert not hasattr(TenorCurve, "from_dict")


# ---- record form ----


def test_record_round_trip(tmp_path):
    c = ZeroCurve(REF, [Y1, Y2], [0.02, 0.04], day_counter="Thirty360", compounding="Compounded",
                  frequency="Quarterly", interpolator="LogLinear", enable_extrapolation=True)
    d = c.to_dict()
    assert list(d) == ["reference_date", "dates", "rates", "rate_definition", "interpolator", "enable_extrapolation"]
    again = ZeroCurve.from_dict(d)
    assert again.to_dict() == d
    path = tmp_path / "curve.json"
    path.write_text(json.dumps(d))
    from_file = ZeroCurve.from_json(str(path))
    assert from_file.to_dict() == d
    assert from_file.discount_factor(Y2) == c.discount_factor(Y2)
    assert ZeroCurve.from_dict(c).to_dict() == d  # a curve object is read through its record
    assert ZeroCurve.from_dict(TenorCurve(REF, ["1Y"], [0.01])).dates == [jv.Date(2026, 1, 2)]


def test_labels_come_only_from_the_record():
    labelled = ZeroCurve.from_dict(record(pillar_labels=["1Y", "2Y"]))
    assert labelled.to_dict()["pillar_labels"] == ["1Y", "2Y"]
    with pytest.raises(JorvaneError) as err:
        ZeroCurve.from_dict(record(pillar_labels=["1Y"]))
    assert str(err.value) == "invalid zero-rate curve: Invalid value error: Zero curve needs one label per pillar"


def test_record_members_are_normalised():
    rd = {"day_counter": DayCounter.Actual360, "compounding": Compounding.Simple, "frequency": Frequency.Annual}
    c = ZeroCurve.from_dict(record(reference_date=jv.Date(2025, 1, 2), dates=(jv.Date(2026, 1, 2), Y2),
                                   rate_definition=rd))
    assert c.day_counter is DayCounter.Actual360 and c.compounding is Compounding.Simple


@pytest.mark.parametrize(
    "value, message",
    [
        (record(rates=[math.nan, 0.04]), "invalid zero-rate curve: Invalid value error: Zero curve rates must be finite"),
        (record(rates=[0.02]), "invalid zero-rate curve: Invalid value error: Zero curve needs matching"),
        (record(dates=[Y2, Y1]), "invalid zero-rate curve: Invalid value error: Zero curve dates must increase"),
        ({k: v for k, v in record().items() if k != "rates"}, "invalid zero-rate curve: missing field `rates`"),
        (record(interpolator="linear"), "invalid zero-rate curve: "),
        (record(rates=[10**400, 0.0]), "invalid zero-rate curve: "),
        ([], "invalid zero-rate curve: "),
        ("curve", "invalid zero-rate curve: "),
    ],
)
def test_record_refusals(value, message):
    with pytest.raises(JorvaneError) as err:
        ZeroCurve.from_dict(value)
    assert str(err.value).startswith(message)


@pytest.mark.parametrize(
    "text, prefix",
    [
        ("{", "invalid zero-rate curve in"),
        ('{"reference_date": "2025-01-02", "reference_date": "2025-01-02"}', "invalid zero-rate curve in"),
        ('{"rates": [NaN]}', "invalid zero-rate curve in"),
        ("[" * 50_000 + "]" * 50_000, "invalid zero-rate curve in"),
        (json.dumps(record(rates=[1e308, 1e999])), "invalid zero-rate curve in"),
    ],
)
def test_file_refusals(tmp_path, text, prefix):
    path = tmp_path / "curve.json"
    path.write_text(text)
    with pytest.raises(JorvaneError, match=f"^{prefix} '{path}': "):
        ZeroCurve.from_json(str(path))
    with pytest.raises(JorvaneError, match="^cannot read zero-rate curve file '/no/curve.json': "):
        ZeroCurve.from_json("/no/curve.json")


def test_extract_zero_curve():
    probe = pytest.importorskip("_jorvane_conv_test", exc_type=ModuleNotFoundError)
    tenor = probe.TenorBasedZeroRateTermStructure(REF, ["1Y"], [0.01])
    assert repr(probe.Probe.extract_zero_curve(tenor)) == "ZeroRateTermStructure(reference_date=2025-01-02, pillars=1)"
    assert probe.Probe.extract_zero_curve(record()).rates == [0.02, 0.04]
    with pytest.raises(probe.JorvaneError, match="^invalid zero-rate curve: missing field `rates`"):
        probe.Probe.extract_zero_curve({k: v for k, v in record().items() if k != "rates"})


# A result that would not be finite is refused, naming where it was asked for.
@pytest.mark.parametrize("interpolator", ["LogLinear", "CubicSpline"])
@pytest.mark.parametrize(
    "call, message",
    [(lambda c: c.zero_rate_from_time(1e300), "Zero rate at time 1e300 is not finite"),
     (lambda c: c.forward_rate_from_time(1.0, 1e300), "discount factor must be finite and positive")],
)
def test_results_that_would_not_be_finite_are_refused(interpolator, call, message):
    c = ZeroCurve(REF, [Y1, Y2, Y3], [0.02, 0.03, 0.05], interpolator=interpolator, enable_extrapolation=True)
    with pytest.raises(JorvaneError, match=message):
        call(c)
