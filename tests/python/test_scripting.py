"""Scripted products: the record read from dicts and JSON files, validated and written back; and
evaluate_script, checked against the bootstrapped curves' own discount factors."""

import dataclasses
import inspect
import json
import math
import pathlib
import sys

import pytest

import jorvane as jv
from jorvane import JorvaneError

import usd_eur_market as m
from threads import on_another_thread

HW = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def hw(sigma, alpha=0.03):
    return {"HullWhite": {"alpha": alpha, "parameter_source": {"Fixed": {"sigma": sigma}}}}


def lgm(sigma, lam=0.03):
    return {"Lgm": {"lambda": lam, "parameter_source": {"Fixed": {"sigma": sigma}}}}


BROWNIAN = {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}}}


def script(code="x = 1;", date="2025-03-14", **record):
    record.setdefault("currency", "USD")
    return {"events": [{"date": date, "code": code}], **record}


def invalid(message):
    return f"invalid scripted product: {message}"


# ---- the record ----

def test_class_surface():
    cls = jv.ScriptedProduct
    assert cls.__doc__.split("\n\n")[0] == "Dated payoff code evaluated inside an initialized pricing context."
    assert str(inspect.signature(cls.from_dict)) == "(obj)"
    assert str(inspect.signature(cls.from_json)) == "(path)"
    assert str(inspect.signature(cls.to_dict)) == "(self, /)"
    assert str(inspect.signature(jv.PricingContext.evaluate_script)) == "(self, /, script, n_paths=1000, seed=42)"
    assert cls.identifier.__doc__ == "Product identifier (an alias for name)."
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        class Mine(cls):  # noqa: F841
            pass
    with pytest.raises(AttributeError):
        cls.from_dict(script()).extra = 1


def test_minimal_record_takes_the_defaults():
    p = jv.ScriptedProduct.from_dict(script())
    assert (p.name, p.identifier) == ("script", "script")
    assert repr(p) == 'ScriptedProduct(name="script", events=1)'
    d = p.to_dict()
    assert list(d) == ["name", "events", "currency", "discount_index", "result_variable", "models"]
    assert d == {"name": "script", "events": [{"date": "2025-03-14", "code": "x = 1;"}], "currency": "USD",
                 "discount_index": None, "result_variable": None, "models": []}


def test_repr_escapes_the_name():
    p = jv.ScriptedProduct.from_dict(script(name='a "b"\\\n'))
    assert repr(p) == r'ScriptedProduct(name="a \"b\"\\\u000a", events=1)'


def test_aliases_read_as_their_fields_and_are_never_written():
    p = jv.ScriptedProduct.from_dict({"identifier": "note", "currency": "USD",
                                      "events": [{"event_date": "2025-03-14", "script": "x = 1;"}]})
    assert (p.name, p.identifier) == ("note", "note")
    d = p.to_dict()
    assert d["name"] == "note" and "identifier" not in d
    assert d["events"] == [{"date": "2025-03-14", "code": "x = 1;"}]


UNKNOWN_PRODUCT = ("unknown field `Name`, expected one of `identifier`, `name`, `events`, `currency`, "
                   "`discount_index`, `result_variable`, `models`")
UNKNOWN_EVENT = "unknown field `when`, expected one of `date`, `event_date`, `code`, `script`"


@pytest.mark.parametrize("record, message", [
    ({**script(), "name": "a", "identifier": "b"}, "duplicate field `name`"),
    ({**script(), "identifier": "b", "name": "a"}, "duplicate field `name`"),
    (script() | {"events": [{"date": "2025-03-14", "event_date": "2025-03-14", "code": "x = 1;"}]},
     "duplicate field `date`"),
    (script() | {"events": [{"date": "2025-03-14", "script": "x = 1;", "code": "x = 1;"}]},
     "duplicate field `code`"),
    ({**script(), "Name": "a"}, UNKNOWN_PRODUCT),
    (script() | {"events": [{"date": "2025-03-14", "code": "x = 1;", "when": 1}]}, UNKNOWN_EVENT),
    ({"name": "a"}, "missing field `events`"),
    ({"events": []}, "missing field `currency`"),
    (script() | {"events": [{}]}, "missing field `date`"),
    (script() | {"events": [{"date": "2025-03-14"}]}, "missing field `code`"),
    (["a", []], ""),
])
def test_record_errors(record, message):
    with pytest.raises(JorvaneError) as e:
        jv.ScriptedProduct.from_dict(record)
    assert str(e.value).startswith(invalid(message)), str(e.value)


@pytest.mark.parametrize("record, message", [
    ({"events": [], "currency": "USD"}, "a script must contain at least one event"),
    (script(models=[{"market_index": "SOFR", "model": HW}, {"market_index": "SOFR", "model": lgm(0.01)}]),
     "duplicate script model for 'SOFR'"),
])
def test_invariants_raise_value_error(record, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        jv.ScriptedProduct.from_dict(record)


def test_what_validation_leaves_to_evaluation_passes():
    p = jv.ScriptedProduct.from_dict({
        "currency": "USD", "result_variable": "never",
        "events": [{"date": "2030-01-01", "code": "x = 1;"}, {"date": "2001-01-01", "code": "y = 2;"}],
        "models": [{"market_index": "SOFR", "model": HW}, {"market_index": {"Equity": "ACME"}, "model": BROWNIAN}]})
    assert len(p.to_dict()["models"]) == 2


def test_code_that_does_not_parse_is_a_jorvane_error():
    with pytest.raises(JorvaneError, match="line 1, column"):
        jv.ScriptedProduct.from_dict(script("x = ;"))


def test_library_objects_tuples_and_dataclasses_read_as_their_record_forms():
    plain = jv.ScriptedProduct.from_dict(script(currency="EUR", discount_index="ESTR"))

    @dataclasses.dataclass
    class Event:
        date: object
        code: str

    objects = jv.ScriptedProduct.from_dict({
        "currency": jv.Currency.EUR, "discount_index": jv.MarketIndex.ESTR,
        "events": (Event(jv.Date(2025, 3, 14), "x = 1;"),)})
    assert objects.to_dict() == plain.to_dict()


def test_to_dict_round_trips_with_models():
    p = jv.ScriptedProduct.from_dict({
        "name": "strip", "currency": "EUR", "discount_index": "ESTR", "result_variable": "x",
        "events": [{"date": "2025-03-14", "code": "x = 0;"}, {"date": "2026-03-14", "code": "x pays 1;"}],
        "models": [{"market_index": "ESTR", "model": lgm(0.01)},
                   {"market_index": "SOFR", "model": {"HullWhite": {"alpha": 0.05, "parameter_source": {
                       "Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                                      "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": 0.03}}}}}}}]})
    again = jv.ScriptedProduct.from_dict(p.to_dict())
    assert again.to_dict() == p.to_dict()
    assert p.to_dict()["models"][1]["model"]["HullWhite"]["alpha"] == 0.05


def write(tmp_path, content):
    path = tmp_path / "script.json"
    path.write_text(content if isinstance(content, str) else json.dumps(content))
    return str(path)


def test_from_json_reads_the_map_and_positional_forms(tmp_path):
    p = jv.ScriptedProduct.from_json(write(tmp_path, script(name="file")))
    assert p.name == "file"
    q = jv.ScriptedProduct.from_json(write(tmp_path, ["pos", [["2025-03-14", "x = 1;"]], "USD"]))
    assert q.to_dict() == {"name": "pos", "events": [{"date": "2025-03-14", "code": "x = 1;"}], "currency": "USD",
                           "discount_index": None, "result_variable": None, "models": []}


@pytest.mark.parametrize("content, message", [
    (["pos"], "invalid length 1, expected struct ScriptedProduct with 6 elements"),
    (["pos", []], "invalid length 2, expected struct ScriptedProduct with 6 elements"),
    ('{"events": [', "EOF while parsing"),
    ({"events": [], "name": "a", "identifier": "b", "currency": "USD"}, "duplicate field `name`"),
])
def test_from_json_errors_name_the_file(tmp_path, content, message):
    path = write(tmp_path, content)
    with pytest.raises(JorvaneError) as e:
        jv.ScriptedProduct.from_json(path)
    text = str(e.value)
    assert text.startswith(f"invalid scripted product in '{path}': ") and message in text, text


def test_event_array_that_ends_early(tmp_path):
    with pytest.raises(JorvaneError, match="invalid length 1, expected struct ScriptEvent with 2 elements"):
        jv.ScriptedProduct.from_json(write(tmp_path, ["pos", [["2025-03-14"]], "USD"]))


def test_from_json_file_and_path_errors(tmp_path):
    missing = str(tmp_path / "missing.json")
    with pytest.raises(JorvaneError, match=f"^cannot read scripted product file '{missing}': "):
        jv.ScriptedProduct.from_json(missing)
    with pytest.raises(TypeError, match="path"):
        jv.ScriptedProduct.from_json(pathlib.Path(missing))
    with pytest.raises(ValueError, match="at least one event"):
        jv.ScriptedProduct.from_json(write(tmp_path, {"events": [], "currency": "USD"}))


# ---- evaluate_script ----

REF = m.REF  # 2024-03-15


def years(n):
    return f"{2024 + n}-03-15"


@pytest.fixture(scope="module")
def context():
    with m.market(pricer_configurations=m.bond_engine("TreeBased")) as ctx:
        yield ctx


def bond_script(event, paying="1", **record):
    return script(f"x = 0; x pays {paying}; y = x * x;", event, **record)


@pytest.mark.parametrize("n", [1, 10, 30])
def test_zero_bond_is_the_curve_factor_within_three_standard_errors(context, n):
    paths = 4000
    means = context.evaluate_script(bond_script(years(n)), n_paths=paths)
    df = context.curve("SOFR").discount_factor(years(n))
    se = math.sqrt(max(means["y"] - means["x"] ** 2, 0.0) / paths)
    # paid on the last date simulated, the bond is exact on every path: only the sum of their shares rounds
    assert abs(means["x"] - df) <= 3 * se + 1e-12 * df, (means["x"], df, se)


@pytest.mark.parametrize("n", [1, 10, 30])
def test_fixed_payment_with_result_variable_is_exact(context, n):
    means = context.evaluate_script(script("x = 0; x pays 100;", years(n), result_variable="x"), n_paths=200)
    df = context.curve("SOFR").discount_factor(years(n))
    assert means["x"] == pytest.approx(100 * df, rel=1e-12)


def hull_white_bond_put(p_t, p_s, t, s, strike, alpha=0.03, sigma=0.01):
    vol = sigma * math.sqrt((1 - math.exp(-2 * alpha * t)) / (2 * alpha)) * (1 - math.exp(-alpha * (s - t))) / alpha
    h = math.log(p_s / (strike * p_t)) / vol + vol / 2
    cdf = lambda x: 0.5 * math.erfc(-x / math.sqrt(2))  # noqa: E731
    return strike * p_t * cdf(-h + vol) - p_s * cdf(-h)


@pytest.mark.parametrize("expiry, maturity, strike", [(1, 2, 0.95), (5, 10, 0.82), (10, 30, 0.55)])
def test_bond_put_is_the_hull_white_closed_form(context, expiry, maturity, strike):
    paths = 20000
    code = f'x = 0; x pays max({strike} - Df("{years(maturity)}"), 0); y = x * x;'
    means = context.evaluate_script(script(code, years(expiry)), n_paths=paths)
    curve = context.curve("SOFR")  # Actual365, the axis
    t, s = ((jv.Date.parse(years(n)) - jv.Date.parse(REF)) / 365 for n in (expiry, maturity))
    expected = hull_white_bond_put(curve.discount_factor(years(expiry)), curve.discount_factor(years(maturity)), t, s,
                                   strike)
    se = math.sqrt(max(means["y"] - means["x"] ** 2, 0.0) / paths)
    assert abs(means["x"] - expected) <= 3.5 * se, (means["x"], expected, se)


def two_events(first, later="w = 1;", later_date=years(12), **record):
    """`first` at its date, then a later event that keeps the first date's numeraire random."""
    code, date = first
    return {"events": [{"date": date, "code": code}, {"date": later_date, "code": later}], "currency": "USD", **record}


@pytest.mark.parametrize("lam", [0.5, 1.0])
def test_large_mean_reversion_prices_the_long_bond_and_its_options(context, lam):
    models = [{"market_index": "SOFR", "model": lgm(0.01, lam=lam)}]
    curve = context.curve("SOFR")
    # every path's numeraire used to underflow here: the 30Y bond came out 0
    bond = context.evaluate_script(script("x = 0; x pays 1;", years(30), models=models, result_variable="x"))
    assert bond["x"] == pytest.approx(curve.discount_factor(years(30)), rel=1e-12)
    t, s = ((jv.Date.parse(years(n)) - jv.Date.parse(REF)) / 365 for n in (10, 20))
    p_t, p_s = curve.discount_factor(years(10)), curve.discount_factor(years(20))
    strike = round(p_s / p_t, 6)
    put = hull_white_bond_put(p_t, p_s, t, s, strike, alpha=lam)
    call = put + p_s - strike * p_t  # parity
    record = script(f'x = 0; x pays max(Df("{years(20)}") - {strike}, 0);', years(10), models=models,
                    result_variable="x")
    estimates = [context.evaluate_script(record, 1000, seed)["x"] for seed in range(8)]
    mean = sum(estimates) / 8
    se = math.sqrt(sum((e - mean) ** 2 for e in estimates) / 7 / 8)
    assert se > 0 and abs(mean - call) <= 3 * se, (mean, call, se)


def test_controls_keep_their_expectations(context):
    """A factor dated before its event is answered 1 and is worth P(0, t) deflated; a bond of another index
    (here on SOFR's dynamics) is no control. With a result variable both come out at their values."""
    models = [{"market_index": "SOFR", "model": lgm(0.01)}, {"market_index": "ESTR", "model": lgm(0.01)}]
    sofr, estr = context.curve("SOFR"), context.curve("ESTR")
    expired = two_events(('x = 0; x pays 100; y = Df("2026-03-15");', years(5)), models=models, result_variable="x")
    assert context.evaluate_script(expired)["x"] == pytest.approx(100 * sofr.discount_factor(years(5)), rel=1e-12)
    other = two_events((f'x = 0; x pays Df("{years(10)}", "ESTR");', years(3)), models=models, result_variable="x")
    value = estr.discount_factor(years(10)) * sofr.discount_factor(years(3)) / estr.discount_factor(years(3))
    assert context.evaluate_script(other)["x"] == pytest.approx(value, rel=1e-4)


def test_result_is_a_dict_of_the_numeric_variables(context):
    # Each path adds its value over the number of paths: a constant comes back to rounding.
    means = context.evaluate_script(script("a = 2; b = a * 3; c = a > 1;", REF))
    assert type(means) is dict and means["a"] == pytest.approx(2.0, rel=1e-14) and means["b"] == pytest.approx(6.0)
    assert all(type(k) is str and type(v) is float for k, v in means.items())


def test_same_seed_same_estimates_and_another_seed_others(context):
    s = bond_script(years(5), paying=f'Df("{years(10)}")')  # a bond paid on the last date would be exact
    first = context.evaluate_script(s, 500, 7)
    assert context.evaluate_script(s, 500, 7) == first
    assert context.evaluate_script(s, n_paths=500, seed=8) != first


def test_a_dict_gives_what_the_object_gives(context):
    s = bond_script(years(5))
    assert context.evaluate_script(s, 300) == context.evaluate_script(jv.ScriptedProduct.from_dict(s), 300)


@pytest.mark.parametrize("code", ['x = 0; x pays 1 in "EUR";', 'x = Spot("EUR");', 'x = Spot("EUR", "USD");'])
def test_no_fx_is_simulated(context, code):
    with pytest.raises(JorvaneError, match="FX rate for EUR is not simulated"):
        context.evaluate_script(script(code, years(1)), 100)


# Market data the run's model does not simulate: named with its event's date and what would supply it.
@pytest.mark.parametrize("code, words", [
    ('x = RateIndex("EURIBOR6m", "2025-03-17", "2025-09-17");',
     ["Not found error: missing EURIBOR6m forward rate fixing on 2025-03-17 for the script event dated 2025-03-15",
      "no rate model of EURIBOR6m is simulated", "a curve configuration of EURIBOR6m in the context",
      "the script's models or the context's model configurations"]),
    ('x = Df("2026-03-16", "ESTR");',
     ["Not found error: missing ESTR discount factor to 2026-03-16 for the script event dated 2025-03-15",
      "no rate model of ESTR is simulated", "a curve configuration of ESTR in the context"]),
    ('x = Spot("ACME");',
     ["Not found error: missing spot of ACME for the script event dated 2025-03-15",
      "no equity model of ACME is simulated, the source of its spot"]),
])
def test_market_data_the_model_does_not_simulate_is_named(context, code, words):
    with pytest.raises(JorvaneError) as raised:
        context.evaluate_script(script(code, years(1)), 10)
    for part in words:
        assert part in str(raised.value)


def test_base_index_discounts_base_currency_scripts_only(context):
    # USD without discount_index: SOFR, the base index, whose model the pricer configuration gives.
    assert "x" in context.evaluate_script(bond_script(years(2)), 100)
    with pytest.raises(JorvaneError,
                       match="^scripts outside the context base currency require an explicit discount_index$"):
        context.evaluate_script(bond_script(years(2), currency="EUR"), 100)


# An option on a zero bond, whose value moves with sigma: it tells which model was used.
OPTION = script('x = 0; x pays max(Df("2034-03-15") - 0.6, 0);', years(5))


def with_models(*models):
    return {**OPTION, "models": [{"market_index": "SOFR", "model": model} for model in models]}


def option_value(ctx, record):
    return ctx.evaluate_script(record, 400)["x"]


def simulation(model):
    return jv.SimulationConfiguration.from_dict_list({"market_index": "SOFR", "model": model, "horizon": "1Y",
                                                      "n_paths": 2})


def pricer(model, instrument_type="SteppedCouponBond"):
    engine = {"TreeBased": {"time_grid": {"steps_per_year": 4}}} if instrument_type == "SteppedCouponBond" else \
        "HullWhiteClosedForm"
    return jv.PricerConfiguration.from_dict_list(
        {"instrument_type": instrument_type, "pricer": engine, "models": [{"market_index": "SOFR", "model": model}]})


def test_model_precedence_script_then_simulation_then_the_last_pricer_configuration():
    with m.market() as plain:
        by_sigma = {s: option_value(plain, with_models(hw(s))) for s in (0.005, 0.01, 0.02, 0.03)}
    assert len(set(by_sigma.values())) == 4
    with m.market(pricer_configurations=pricer(hw(0.005)) + pricer(hw(0.01), "EuropeanSwaption")) as ctx:
        assert option_value(ctx, OPTION) == by_sigma[0.01]
    with m.market(pricer_configurations=pricer(hw(0.01), "EuropeanSwaption") + pricer(hw(0.005))) as ctx:
        assert option_value(ctx, OPTION) == by_sigma[0.005]
    with m.market(pricer_configurations=pricer(hw(0.01)), simulations=simulation(hw(0.02))) as ctx:
        assert option_value(ctx, OPTION) == by_sigma[0.02]
        assert option_value(ctx, with_models(hw(0.03))) == by_sigma[0.03]
    # An Lgm model with lambda = alpha is the Hull-White model.
    with m.market(pricer_configurations=pricer(lgm(0.01))) as ctx:
        assert option_value(ctx, OPTION) == by_sigma[0.01]


def test_no_model_for_the_discount_index():
    with m.market(pricer_configurations=pricer(hw(0.01), "EuropeanSwaption")) as ctx:
        assert option_value(ctx, OPTION)
    with m.market() as ctx:
        with pytest.raises(JorvaneError, match="^no rate model configured for script discount index 'SOFR'; "
                                               "supply script.models or context model configurations$"):
            ctx.evaluate_script(OPTION)


@pytest.mark.parametrize("models, message", [
    ([("ESTR", BROWNIAN)], "script rate model 'ESTR' must be Lgm or HullWhite"),
    ([({"Equity": "ACME"}, BROWNIAN)], "no bootstrapped curve for script model 'EQ:ACME'"),
    ([("EURIBOR1m", HW)], "no bootstrapped curve for script model 'EURIBOR1m'"),
    ([("SOFR", hw(0.01, alpha=-0.01))], "rate model mean reversion must be finite and non-negative"),
    ([("SOFR", lgm(0.01, lam=-0.01))], "rate model mean reversion must be finite and non-negative"),
    ([("SOFR", lgm(0.01, lam=float("nan")))], "rate model mean reversion must be finite and non-negative"),
    ([("SOFR", lgm(0.01, lam=float("-inf")))], "rate model mean reversion must be finite and non-negative"),
    ([("SOFR", lgm(0.01, lam=-0.5))], "rate model mean reversion must be finite and non-negative"),
    ([("SOFR", lgm(float("nan")))], "Invalid value error: Gaussian short-rate sigma must be finite and non-negative, "
                                    "got NaN"),
])
def test_model_errors(context, models, message):
    record = {**OPTION, "models": [{"market_index": i, "model": model} for i, model in models]}
    with pytest.raises(JorvaneError, match=f"^{message}$"):
        context.evaluate_script(record, 10)


# Models that pass the checks but whose bonds over the script cannot stay finite: refused before any path
# is drawn, naming the model's parameters (a sigma of 1e10 gave 0, every bond having underflowed).
@pytest.mark.parametrize("model, message", [
    (lgm(1e10), "generating script path 0: Invalid value error: LGM model of SOFR (lambda 0.03, sigma up to "
                "10000000000.0): the variance of its zero bond to 2034-03-15 at 2029-03-15 is not finite"),
    (lgm(0.01, lam=1e300), "generating script path 0: Invalid value error: LGM model of SOFR (lambda 1e300, sigma up "
                           "to 0.01): "),
    (lgm(1e300), "Invalid value error: Gaussian short-rate sigma 1e300 is too large: its variance would not be "
                 "finite"),
    (lgm(0.01, lam=float("inf")), "rate model mean reversion must be finite and non-negative"),
])
def test_models_whose_bonds_cannot_stay_finite_are_refused(context, model, message):
    with pytest.raises(JorvaneError) as raised:
        context.evaluate_script(with_models(model), 10)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("lam", [0.0, -0.0])
def test_zero_mean_reversion_passes(context, lam):
    assert context.evaluate_script(with_models(lgm(0.01, lam=lam)), 10)["x"] > 0


@pytest.mark.parametrize("record, message", [
    (script("x = 1;", "2024-03-14"), "Invalid value error: scripted event dates cannot precede the reference date"),
    ({"currency": "USD", "events": [{"date": years(2), "code": "x = 1;"}, {"date": years(1), "code": "y = 1;"}]},
     "Invalid value error: scripted events must be ordered by date"),
    (script("x = 1;", REF, result_variable="z"), "Not found error: result variable 'z' is not defined by the script"),
    # A payment before the reference date is named with its event, not left to the curve.
    (script('pays 1 on "2024-03-15"; pays 2 on "2024-03-14";', years(1)),
     "indexing script event dated 2025-03-15: Invalid value error: a payment dated 2024-03-14 cannot precede the "
     "reference date 2024-03-15"),
])
def test_engine_errors(context, record, message):
    with pytest.raises(JorvaneError, match=f"^{message}$"):
        context.evaluate_script(record, 10)


def test_events_on_one_date_pass(context):
    record = {"currency": "USD", "events": [{"date": years(1), "code": "x = 1;"}, {"date": years(1), "code": "y = x;"}]}
    assert context.evaluate_script(record, 10)["y"] == pytest.approx(1.0)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"n_paths": None}, TypeError, "n_paths"),
    ({"n_paths": 1.5}, TypeError, "n_paths"),
    ({"seed": "1"}, TypeError, "seed"),
    ({"n_paths": -1}, OverflowError, None),
    ({"seed": 2 ** 64}, OverflowError, None),
    ({"n_paths": 0}, ValueError, "^n_paths must be positive$"),
    ({"paths": 1}, TypeError, "paths"),
])
def test_argument_errors(context, kwargs, error, message):
    with pytest.raises(error, match=message):
        context.evaluate_script(script(), **kwargs)


def test_not_initialized_after_the_argument_forms():
    ctx = m.market()
    with pytest.raises(TypeError, match="n_paths"):
        ctx.evaluate_script(script(), n_paths=None)
    with pytest.raises(JorvaneError, match="^PricingContext is not initialized"):
        ctx.evaluate_script(script(), n_paths=0)


def test_a_bad_script_value_is_reported_as_the_record_reader_reports_it(context):
    with pytest.raises(JorvaneError, match="^invalid scripted product: missing field `events`$"):
        context.evaluate_script({"currency": "USD"})
    with pytest.raises(ValueError, match="at least one event"):
        context.evaluate_script({"currency": "USD", "events": []})


@pytest.mark.parametrize("code", [
    "x = " + "(" * 100_000 + "1" + ")" * 100_000 + ";",
    "x = 0; for i in range(0, 1000000000000000000) { x = x + 1; }",
    "x = range(0, 1000000000000000000);",
    "x pays 1 2;",
])
def test_hostile_scripts_raise(context, code):
    with pytest.raises(JorvaneError):
        context.evaluate_script(script(code, years(1)), 10)


def test_curves_on_another_day_counter_are_read_on_the_axis():
    # SOFR, the axis, counts Actual360; ESTR counts Actual365 and is read at its own dates.
    def day_counter(name):
        return "Actual360" if name == "SOFR" else "Actual365"

    coll = jv.MarketIndex.collateral("EUR", "USD")
    quotes = [{"identifier": i, "mid": v} for c in m.CURVES.values() for i, v in c.items()]
    configs = [{"market_index": coll if name == "COLL" else name, "quotes": list(q), "day_counter": day_counter(name)}
               for name, q in m.CURVES.items()]
    ctx = jv.PricingContext(jv.QuoteStore.from_dict({"reference_date": REF, "quotes": quotes}),
                            jv.CurveConfiguration.from_dict_list(configs),
                            fx=jv.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": m.EURUSD}]))
    with ctx:
        record = script(f'x = Df("{years(10)}", "ESTR"); y = Df("{years(10)}");', REF,
                        models=[{"market_index": "SOFR", "model": HW}, {"market_index": "ESTR", "model": HW}])
        means = ctx.evaluate_script(record, 10)
        assert means["x"] == pytest.approx(ctx.curve("ESTR").discount_factor(years(10)), rel=1e-12)
        assert means["y"] == pytest.approx(ctx.curve("SOFR").discount_factor(years(10)), rel=1e-12)


def test_a_script_run_leaves_the_tape_for_the_sensitivities_after_it(context):
    trade = jv.Trade(jv.Swap("S", REF, "2029-03-15", 1e6, 0.04, "USD", "SOFR"), REF)
    before = context.evaluate(trade, ["Sensitivities"]).sensitivities
    context.evaluate_script(OPTION, 100)
    assert context.evaluate(trade, ["Sensitivities"]).sensitivities.equals(before)
    assert (before.iloc[:, -1] != 0.0).any()


def test_models_are_added_in_the_order_of_their_index_texts(context):
    code = f'x = 0; x pays Df("{years(8)}", "ESTR") - Df("{years(8)}", "EURIBOR6m") + Df("{years(8)}");'
    models = [{"market_index": i, "model": hw(s)} for i, s in (("SOFR", 0.01), ("ESTR", 0.02), ("EURIBOR6m", 0.015))]
    results = [context.evaluate_script(script(code, years(3), models=order), 300)
               for order in (models, models[::-1], models[1:] + models[:1])]
    assert results[0] == results[1] == results[2]


# Several faults at once: the first in the road's order is the one reported.
@pytest.mark.parametrize("record, kwargs, message", [
    ({"currency": "USD"}, {"n_paths": 0}, "^n_paths must be positive$"),
    (script(currency="EUR"), {"n_paths": 10}, "^scripts outside the context base currency"),
    ({**OPTION, "discount_index": "TONAR", "models": [{"market_index": "SOFR", "model": BROWNIAN}]}, {},
     "^no rate model configured for script discount index 'TONAR'"),
    ({**OPTION, "models": [{"market_index": "SOFR", "model": hw(0.01, alpha=-1)},
                           {"market_index": "ESTR", "model": BROWNIAN}]}, {}, "^script rate model 'ESTR' must be"),
    ({**OPTION, "models": [{"market_index": "SOFR", "model": BROWNIAN},
                           {"market_index": "TONAR", "model": HW}]}, {}, "^no bootstrapped curve for script model 'TONAR'"),
    ({**script("x = 1;", "2020-01-01"), "models": [{"market_index": "SOFR", "model": BROWNIAN}]}, {},
     "^script rate model 'SOFR' must be"),
])
def test_the_first_fault_in_road_order_is_reported(context, record, kwargs, message):
    with pytest.raises((JorvaneError, ValueError), match=message):
        context.evaluate_script(record, **kwargs)


def test_the_context_is_bound_to_its_thread_and_the_product_is_not(context):
    product = jv.ScriptedProduct.from_dict(bond_script(years(2)))
    error = on_another_thread(lambda: context.evaluate_script(product, 10))
    assert str(error) == "jorvane::context::PricingContext is unsendable, but sent to another thread"
    assert on_another_thread(lambda: (product.to_dict(), repr(product), product.name)) is None


def calibrated(cube_index):
    return {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": cube_index}},
        "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": 0.0275}}}}}}


def test_a_calibrated_model_is_calibrated_to_the_context_cube():
    examples = pathlib.Path(__file__).resolve().parents[2] / "examples"
    sys.path.insert(0, str(examples))
    try:
        import market as ex
    finally:
        sys.path.remove(str(examples))
    store = ex.quotes("rate_options.json")
    cubes = jv.VolatilityCubeConfiguration.from_dict_list(
        {"market_index": "EURIBOR6m", "volatility_type": "Black", "smile_type": "Strike",
         "quotes": ex.ids(store, "Swaption_EUR_EURIBOR6m")})
    with jv.PricingContext(store, ex.eur_curves(), csa_policy=ex.EUR_CSA, volatility_cubes=cubes) as ctx:
        def run(model, code, date="2028-12-14", **record):
            return ctx.evaluate_script(script(code, date, currency="EUR", discount_index="EURIBOR6m",
                                              models=[{"market_index": "EURIBOR6m", "model": model}], **record),
                                       2000)["x"]
        bond = "x = 0; x pays 1;"
        put = 'x = 0; x pays max(0.8 - Df("2033-12-14"), 0);'
        df = ctx.curve("EURIBOR6m").discount_factor("2033-12-14")
        assert run(calibrated("EURIBOR6m"), bond, "2033-12-14", result_variable="x") == pytest.approx(df, rel=1e-12)
        assert run(calibrated("EURIBOR6m"), put) != run(hw(0.01), put)
        with pytest.raises(JorvaneError, match="^Not found error: Volatility cube not found for index ESTR$"):
            run(calibrated("ESTR"), put)
