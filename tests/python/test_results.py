"""EvaluationResults: construction, properties, tables and text form."""

import datetime
import inspect
import math
import random
import re
import struct
import sys

import pytest

import jorvane as jv

pd = pytest.importorskip("pandas")

CASHFLOW = {"payment_date": "2025-07-02", "type": "Fixed", "amount": 2.5, "currency": "USD"}
CASHFLOW_COLUMNS = ["payment_date", "type", "amount", "fixing", "accrual_period", "currency",
                    "caplet_strike", "floorlet_strike", "leg_index"]


def results(**kwargs):
    return jv.EvaluationResults("2025-01-02", "X", **kwargs)


def figure_text(x):
    """The figure as the text form shows it: Python's shortest repr, which
    switches to exponents at the same magnitudes, without '+' or leading
    zeros in the exponent."""
    text = repr(x).replace("nan", "NaN")
    return re.sub(r"e([+-])0*(\d)", lambda m: "e" + ("-" if m.group(1) == "-" else "") + m.group(2), text)


def test_signature_and_required_arguments():
    assert str(inspect.signature(jv.EvaluationResults)) == (
        "(evaluation_date, identifier, *, price=None, yield_to_maturity=None, modified_duration=None, "
        "z_spread=None, oas=None, fair_rate=None, sensitivities=None, cashflows=None)")
    with pytest.raises(TypeError, match="identifier"):
        jv.EvaluationResults("2025-01-02")
    with pytest.raises(TypeError, match="argument 'identifier' must be str, not int"):
        jv.EvaluationResults("2025-01-02", 7)
    with pytest.raises(TypeError, match="argument 'price' must be float, not str"):
        results(price="1")
    with pytest.raises(TypeError):
        jv.EvaluationResults("2025-01-02", "X", 1.0)


def test_the_text_form_of_a_price_only_result():
    assert repr(results(price=100)) == (
        "EvaluationResults(identifier='X', evaluation_date='2025-01-02', price=Some(100.0), z_spread=None, "
        "OAS=None, fair_rate=None, sensitivities=false, cashflows=false)")
    full = jv.EvaluationResults(datetime.date(2025, 1, 2), "it's", price=-0.0, z_spread=1e-5, oas=1.5e16,
                                fair_rate=0.25, yield_to_maturity=9.0, sensitivities=[], cashflows=[])
    assert repr(full) == (
        "EvaluationResults(identifier='it's', evaluation_date='2025-01-02', price=Some(-0.0), "
        "z_spread=Some(1e-5), OAS=Some(1.5e16), fair_rate=Some(0.25), sensitivities=true, cashflows=true)")


@pytest.mark.parametrize(
    "x, text",
    [(100.0, "100.0"), (1e-5, "1e-5"), (1.5e16, "1.5e16"), (-0.0, "-0.0"), (0.0, "0.0"), (1e-4, "0.0001"),
     (9999999999999998.0, "9999999999999998.0"), (1e16, "1e16"), (-2.5e-300, "-2.5e-300"), (5e-324, "5e-324"),
     (1e300, "1e300"), (math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"), (123456.789, "123456.789"),
     (0.1 + 0.2, "0.30000000000000004")],
)
def test_number_forms(x, text):
    assert repr(results(price=x)).split("price=Some(")[1].split(")")[0] == text


def test_random_doubles_read_back_exactly():
    rng = random.Random(7)
    for _ in range(2000):
        x = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
        if math.isnan(x):
            continue
        shown = repr(results(fair_rate=x)).split("fair_rate=Some(")[1].split(")")[0]
        assert shown == figure_text(x)
        assert float(shown) == x


def test_figures_dates_and_aliases():
    r = jv.EvaluationResults(jv.Date(2025, 1, 2), "X", price=1, yield_to_maturity=0.05, modified_duration=4.5,
                             z_spread=0.01, oas=0.02, fair_rate=0.03)
    assert (r.price, r.yield_to_maturity, r.ytm, r.modified_duration, r.z_spread, r.oas, r.fair_rate) == (
        1.0, 0.05, 0.05, 4.5, 0.01, 0.02, 0.03)
    assert isinstance(r.price, float)
    assert r.evaluation_date == jv.Date(2025, 1, 2)
    assert r.evaluation_date is not r.evaluation_date
    empty = results()
    assert (empty.price, empty.ytm, empty.sensitivities, empty.raw_sensitivities, empty.cashflows) == (
        None, None, None, None, None)
    with pytest.raises(AttributeError):
        r.price = 2.0
    with pytest.raises(jv.JorvaneError, match="invalid date"):
        jv.EvaluationResults(20250102, "X")


def test_sensitivity_pairs_are_kept_and_the_table_sums_them():
    r = results(sensitivities=[("b", 1.0), ("a", 0.5), ("b", 2.0), ("Z", 1)])
    assert r.raw_sensitivities == [("b", 1.0), ("a", 0.5), ("b", 2.0), ("Z", 1.0)]
    table = r.sensitivities
    assert list(table.columns) == ["pillar", "value"]
    assert table["pillar"].tolist() == ["Z", "a", "b"]
    assert table["value"].tolist() == [1.0, 0.5, 3.0]


@pytest.mark.parametrize(
    "given, stored",
    [
        ({"b": 2.0, "a": 1}, [("a", 1.0), ("b", 2.0)]),
        ({"a": 1.0, "Z": 2.0, "ab": 3.0}, [("Z", 2.0), ("a", 1.0), ("ab", 3.0)]),
        ((("x", 1.0),), [("x", 1.0)]),
        ([], []),
        ({}, []),
    ],
)
def test_sensitivity_forms(given, stored):
    r = results(sensitivities=given)
    assert r.raw_sensitivities == stored
    assert "sensitivities=true" in repr(r)
    if not stored:
        assert list(r.sensitivities.columns) == ["pillar", "value"] and len(r.sensitivities) == 0


@pytest.mark.parametrize(
    "given",
    ["ab", [["a", 1.0]], [("a", 1.0, 2.0)], [("a", "1")], [(1, 1.0)], {1: 1.0}, {"a": "x"}, 3.0, [("a", 1.0), 5]],
)
def test_sensitivity_refusals(given):
    with pytest.raises(jv.JorvaneError, match=r"^sensitivities must be a mapping or an iterable of \(pillar, value\) pairs$"):
        results(sensitivities=given)


def test_cashflow_rows_and_their_table():
    rows = [
        dict(CASHFLOW, fixing=0.03, accrual_period=0.5, caplet_strike=0.05, leg_index=1, notional=1e6),
        {"payment_date": jv.Date(2026, 1, 2), "cashflow_type": "Float", "amount": 3, "currency": jv.Currency.EUR},
        {"payment_date": "not a date", "type": "Fixed", "amount": -1.0, "currency": "usd", "floorlet_strike": None},
    ]
    table = results(cashflows=rows).cashflows
    assert list(table.columns) == CASHFLOW_COLUMNS
    assert table["payment_date"].tolist() == ["2025-07-02", "2026-01-02", "not a date"]
    assert table["type"].tolist() == ["Fixed", "Float", "Fixed"]
    assert table["amount"].tolist() == [2.5, 3.0, -1.0]
    assert table["fixing"].tolist()[0] == 0.03 and table["fixing"].isna().tolist()[1:] == [True, True]
    assert table["accrual_period"].tolist() == [0.5, 0.0, 0.0]
    assert table["currency"].tolist() == ["USD", "EUR", "usd"]
    assert table["caplet_strike"].tolist()[0] == 0.05
    assert table["leg_index"].tolist() == [1, 0, 0]
    empty = results(cashflows=[]).cashflows
    assert list(empty.columns) == CASHFLOW_COLUMNS and len(empty) == 0


@pytest.mark.parametrize(
    "row, reason",
    [
        (dict(CASHFLOW, cashflow_type="Fixed"), "duplicate field `type`"),
        ({k: v for k, v in CASHFLOW.items() if k != "amount"}, "missing field `amount`"),
        ({"amount": 1.0}, "missing field `payment_date`"),
        ({"payment_date": "2025-01-01", "amount": 1.0}, "missing field `type`"),
        (dict(CASHFLOW, leg_index=-1), ""),
        (dict(CASHFLOW, amount="1"), ""),
    ],
)
def test_cashflow_refusals(row, reason):
    with pytest.raises(jv.JorvaneError, match=r"^invalid cashflows: ") as raised:
        results(cashflows=[row])
    assert reason in str(raised.value)
    with pytest.raises(jv.JorvaneError, match=r"^invalid cashflows: "):
        results(cashflows=CASHFLOW)


def test_errors_come_in_construction_order():
    with pytest.raises(jv.JorvaneError, match="^sensitivities"):
        jv.EvaluationResults("bad", "X", sensitivities="s", cashflows=[{}])
    with pytest.raises(jv.JorvaneError, match="^invalid cashflows"):
        jv.EvaluationResults("bad", "X", cashflows=[{}])


def test_subclass_instances_and_attributes():
    class Tagged(jv.EvaluationResults):
        pass

    r = Tagged("2025-01-02", "X", price=1.0)
    assert type(r) is Tagged and isinstance(r, jv.EvaluationResults)
    r.note = "kept"
    assert r.note == "kept" and r.__dict__ == {"note": "kept"}
    plain = results()
    plain.extra = 1
    assert plain.extra == 1


def test_tables_need_pandas_only_when_asked(monkeypatch):
    import builtins
    import sys

    real_import = builtins.__import__

    def no_pandas(name, *args, **kwargs):
        if name == "pandas":
            raise ModuleNotFoundError("No module named 'pandas'", name="pandas")
        return real_import(name, *args, **kwargs)

    r = results(sensitivities=[("a", 1.0)], cashflows=[CASHFLOW])
    monkeypatch.delitem(sys.modules, "pandas")
    monkeypatch.setattr(builtins, "__import__", no_pandas)
    assert r.raw_sensitivities == [("a", 1.0)]
    assert results(price=1.0).sensitivities is None
    for read in (lambda: r.sensitivities, lambda: r.cashflows):
        with pytest.raises(jv.JorvaneError, match=r"pandas is required for DataFrame results \(pip install pandas\)"):
            read()


# Only pandas missing earns the advice to install it: what its import raises otherwise (a Ctrl-C, its own
# failure, a module of its own missing) comes through as it was raised.
@pytest.mark.parametrize("body, raised, text", [
    ("raise KeyboardInterrupt", KeyboardInterrupt, None),
    ("raise RuntimeError('pandas is broken')", RuntimeError, "pandas is broken"),
    ("import jorvane_missing_dependency", ModuleNotFoundError, "jorvane_missing_dependency"),
])
def test_a_failing_pandas_import_passes_through(monkeypatch, tmp_path, body, raised, text):
    (tmp_path / "pandas.py").write_text(body + "\n")
    r = results(sensitivities=[("a", 1.0)], cashflows=[CASHFLOW])
    monkeypatch.delitem(sys.modules, "pandas")
    monkeypatch.syspath_prepend(str(tmp_path))
    for read in (lambda: r.sensitivities, lambda: r.cashflows):
        with pytest.raises(raised, match=text) as caught:
            read()
        assert type(caught.value) is raised


@pytest.mark.parametrize(
    "dates, rows, keys, exposures, stored",
    [(2, 2, 2, 3, [("P0", 1.0), ("P1", 2.0)]), (0, 0, 3, 1, [("P0", 1.0)])],
)
def test_library_results_are_copied(dates, rows, keys, exposures, stored):
    probe = pytest.importorskip("_jorvane_conv_test").ContextProbe
    r = probe.library_results(dates, rows, keys, exposures)
    assert r.identifier == "LIB" and r.price == 1.0 and r.raw_sensitivities == stored
    table = r.cashflows
    assert len(table) == rows
    if rows:
        assert table["payment_date"].tolist()[0] == "2025-07-02"
        assert table["currency"].tolist() == ["EUR"] * rows
        assert table["caplet_strike"].tolist() == [0.01] * rows
        assert table["leg_index"].tolist() == list(range(rows))


@pytest.mark.parametrize("dates, rows", [(3, 2), (1, 2)])
def test_library_cashflow_columns_of_unequal_length_are_refused(dates, rows):
    probe = pytest.importorskip("_jorvane_conv_test").ContextProbe
    # The probe module has its own copy of the exception class.
    with pytest.raises(Exception, match="^cashflow table columns differ in length$") as raised:
        probe.library_results(dates, rows, 0, 0)
    assert type(raised.value).__name__ == "JorvaneError"
