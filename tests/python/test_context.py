"""PricingContext: construction, settings, initialization and the tape discipline of its `with` blocks."""

import datetime
import gc
import inspect
import json
import math
import pathlib
import warnings
import weakref

import pytest

import jorvane as jv
from threads import on_another_thread

# The test-only module holds the module's classes beside the probe; the
# tape is per shared object, so the tape's tests use its classes.
probe_module = pytest.importorskip("_jorvane_conv_test")
tape = probe_module.ContextProbe

REFERENCE = "2024-06-03"
RATES = {"1Y": 0.0505, "2Y": 0.0462, "5Y": 0.0412}
QUOTES = {"reference_date": REFERENCE,
          "quotes": [{"identifier": f"OIS_USD_SOFR_{t}", "mid": r, "bid": r - 1e-4, "ask": r + 1e-4}
                     for t, r in RATES.items()]}
CURVE = {"market_index": "SOFR", "quotes": [f"OIS_USD_SOFR_{t}" for t in RATES]}
NOT_INITIALIZED = "PricingContext is not initialized; use it inside a `with` block or call initialize() first"


def context(module=jv, **kwargs):
    return module.PricingContext(module.QuoteStore.from_dict(QUOTES), module.CurveConfiguration.from_dict_list(CURVE),
                                 **kwargs)


def taped():
    return context(probe_module)


@pytest.fixture(autouse=True)
def empty_tape():
    tape.record_node()  # nothing while not recording
    yield
    assert not tape.recording()


def test_signature_and_doc():
    assert str(inspect.signature(jv.PricingContext)) == (
        "(quotes, curves, fixings=None, fx=None, volatility_surfaces=None, volatility_cubes=None, "
        "pricer_configurations=None, simulations=None, csa_policy=None, fixed_income_policy=None, "
        "scenarios=None, quote_level=None, credit_curves=None)")
    assert jv.PricingContext.__doc__.startswith("Market data context for pricing: bootstraps curves,")


def test_built_from_files_and_initialized(tmp_path):
    (tmp_path / "quotes.json").write_text(json.dumps(QUOTES))
    (tmp_path / "curve_specs.json").write_text(json.dumps({"curves": [CURVE]}))
    ctx = jv.PricingContext(jv.QuoteStore.from_json(str(tmp_path / "quotes.json")),
                            jv.CurveConfiguration.from_json(str(tmp_path / "curve_specs.json")))
    assert ctx.reference_date == jv.Date(2024, 6, 3) == ctx.evaluation_date
    ctx.initialize()
    ctx.initialize()  # already initialized: nothing
    assert not tape.recording()
    ctx.__exit__()


def test_default_settings():
    ctx = context()
    assert ctx.quote_level is jv.Level.Mid
    assert ctx.base_currency is jv.Currency.USD
    assert ctx.base_index == jv.MarketIndex.parse("SOFR")
    assert repr(ctx.csa_policy) == "SingleCurveCSADiscountPolicy(collateral_currency=USD, collateral_index=SOFR)"
    assert [c.to_dict() for c in ctx.curve_configurations] == [
        c.to_dict() for c in jv.CurveConfiguration.from_dict_list(CURVE)]
    for name in ("credit_curve_configurations", "volatility_surface_configurations",
                 "volatility_cube_configurations", "simulation_configurations", "pricer_configurations"):
        assert getattr(ctx, name) == []
    with pytest.raises(jv.JorvaneError):
        ctx.fixings.fixing("SOFR", REFERENCE)
    with pytest.raises(jv.JorvaneError):
        ctx.fx.rate("EUR", "USD")
    assert len(ctx.quotes) == 3
    assert ctx.curve_configurations[0] is not ctx.curve_configurations[0]


def test_given_settings_are_copied_and_read_back():
    fixings = jv.FixingStore()
    fixings.add("SOFR", "2024-05-31", 0.0531)
    fx = jv.FxStore()
    fx.add("EUR", "USD", 1.08)
    pricers = jv.PricerConfiguration.from_dict_list(
        {"instrument_type": "Swap", "pricer": "DiscountedCashflow"})
    ctx = context(fixings=fixings, fx=fx, csa_policy=jv.SingleCurveCSADiscountPolicy("EUR", "ESTR"),
                  fixed_income_policy=jv.FixedIncomeDiscountPolicy({"USD": "SOFR"}), quote_level="bid",
                  pricer_configurations=tuple(pricers))
    fixings.add("SOFR", "2024-05-30", 0.0530)
    assert ctx.quote_level is jv.Level.Bid
    assert ctx.base_currency is jv.Currency.EUR
    assert ctx.base_index == jv.MarketIndex.parse("ESTR")
    assert ctx.fixings.fixing("SOFR", "2024-05-31") == 0.0531
    with pytest.raises(jv.JorvaneError):
        ctx.fixings.fixing("SOFR", "2024-05-30")
    fx.add("GBP", "USD", 1.27)
    assert ctx.fx.rate("EUR", "USD") == pytest.approx(1.08)
    with pytest.raises(jv.JorvaneError):
        ctx.fx.rate("GBP", "USD")
    assert [p.to_dict() for p in ctx.pricer_configurations] == [p.to_dict() for p in pricers]


HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


@pytest.mark.parametrize(
    "argument, prop, cls, records",
    [
        ("credit_curves", "credit_curve_configurations", jv.CreditCurveConfiguration,
         [{"market_index": {"Credit": n}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4}
          for n in ("B", "A")]),
        ("volatility_surfaces", "volatility_surface_configurations", jv.VolatilitySurfaceConfiguration,
         [{"market_index": "SOFR", "quotes": []}, {"market_index": "ESTR", "quotes": []}]),
        ("volatility_cubes", "volatility_cube_configurations", jv.VolatilityCubeConfiguration,
         [{"market_index": "SOFR", "quotes": []}]),
        ("simulations", "simulation_configurations", jv.SimulationConfiguration,
         [{"market_index": "SOFR", "model": HULL_WHITE, "horizon": "5Y"},
          {"market_index": "ESTR", "model": HULL_WHITE, "horizon": "2Y"}]),
        ("pricer_configurations", "pricer_configurations", jv.PricerConfiguration,
         [{"instrument_type": "Swap", "pricer": "DiscountedCashflow"}]),
    ],
)
def test_configuration_lists_read_back_in_order(argument, prop, cls, records):
    given = cls.from_dict_list(records)
    ctx = context(**{argument: given})
    read = getattr(ctx, prop)
    assert [type(c) for c in read] == [cls] * len(records)
    assert [c.to_dict() for c in read] == [c.to_dict() for c in given]
    assert read[0] is not given[0]


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((), {}, TypeError, "missing 2 required positional arguments: 'quotes' and 'curves'"),
        ((QUOTES, []), {}, TypeError, "argument 'quotes' must be QuoteStore, not dict"),
        (None, {"curves": "SOFR"}, TypeError, "argument 'curves' must be a sequence, not str"),
        (None, {"curves": [CURVE]}, TypeError, "argument 'curves' must hold CurveConfiguration objects, not dict"),
        (None, {"fixings": {}}, TypeError, "argument 'fixings' must be FixingStore, not dict"),
        (None, {"scenarios": [jv.FixingStore()]}, TypeError, "argument 'scenarios' must hold Scenario objects"),
        (None, {"csa_policy": "SOFR"}, TypeError, "argument 'csa_policy' must be SingleCurveCSADiscountPolicy"),
        (None, {"quote_level": "Last"}, jv.JorvaneError, "invalid Level 'Last'"),
        (None, {"quote_level": 1}, jv.JorvaneError,
         "^invalid quote level: expected a quote level enum or string, got int$"),
        (None, {"fixings": 1, "quote_level": 1}, TypeError, "argument 'fixings'"),
        (None, {"unknown": 1}, TypeError, "unexpected keyword argument 'unknown'"),
    ],
)
def test_construction_refusals(args, kwargs, error, message):
    if args is None:
        args = (jv.QuoteStore.from_dict(QUOTES), kwargs.pop("curves", []))
    with pytest.raises(error, match=message):
        jv.PricingContext(*args, **kwargs)


def test_with_block_records_and_leaving_rewinds():
    ctx = taped()
    assert not tape.recording()
    with ctx as entered:
        assert entered is ctx
        assert tape.recording()
        tape.record_node()
        assert tape.length() == 1
    assert not tape.recording() and tape.length() == 0
    assert ctx.__exit__(None, None, None) is False  # any state
    with ctx:  # entered again: initialized again
        assert tape.recording()


def test_initialize_alone_leaves_the_tape_and_entering_again_empties_it():
    ctx = taped()
    ctx.initialize()
    assert not tape.recording()
    with ctx:
        tape.record_node()
        ctx.__enter__()  # already initialized: recording starts anew
        assert tape.recording() and tape.length() == 0
    assert not tape.recording()


def test_contexts_on_one_thread_share_one_tape():
    outer, inner = taped(), taped()
    with outer:
        tape.record_node()
        with inner:
            assert tape.length() == 0  # entering empties the shared tape
            tape.record_node()
        assert not tape.recording() and tape.length() == 0
        tape.record_node()
        assert tape.length() == 0
    assert not tape.recording()


def test_an_exception_in_the_block_leaves_the_tape_rewound():
    ctx = taped()
    with pytest.raises(KeyError):
        with ctx:
            tape.record_node()
            raise KeyError("inside")
    assert not tape.recording() and tape.length() == 0


def test_initialization_failures_carry_the_librarys_message():
    pm = probe_module
    ctx = pm.PricingContext(pm.QuoteStore.from_dict(QUOTES), pm.CurveConfiguration.from_dict_list(
        {"market_index": "SOFR", "quotes": ["OIS_USD_SOFR_1Y", "OIS_USD_SOFR_3Y"]}))
    for attempt in (ctx.initialize, ctx.__enter__, ctx.__enter__):
        with pytest.raises(pm.JorvaneError, match="^bootstrapping discount curves: ") as raised:
            attempt()
        assert "OIS_USD_SOFR_3Y" in str(raised.value)
        assert not tape.recording()  # a failed entry starts no recording


@pytest.mark.parametrize(
    "pricers, message",
    [
        ([{"instrument_type": "Swap", "pricer": "DiscountedCashflow"}] * 2, "Swap"),
        ([{"instrument_type": "EuropeanSwaption", "pricer": "DiscountedCashflow"}],
         "Pricer DiscountedCashflow is incompatible with instrument type EuropeanSwaption"),
    ],
)
def test_pricer_configurations_are_checked_by_initialization(pricers, message):
    ctx = context(pricer_configurations=jv.PricerConfiguration.from_dict_list(pricers))
    with pytest.raises(jv.JorvaneError, match=message):
        ctx.initialize()
    with pytest.raises(jv.JorvaneError, match=message):
        ctx.initialize()  # still not initialized

def test_scenario_shifted_quotes_outlive_the_block():
    ctx = context(scenarios=[jv.Scenario("OIS_USD_SOFR_1Y", 0.01)])
    assert ctx.quotes.value("OIS_USD_SOFR_1Y") == pytest.approx(0.0505)
    with ctx:
        assert ctx.quotes.value("OIS_USD_SOFR_1Y") == pytest.approx(0.0605)
    assert ctx.quotes.value("OIS_USD_SOFR_1Y") == pytest.approx(0.0605)
    assert ctx.reference_date == jv.Date(2024, 6, 3)


def test_subclass_attributes_and_thread_binding():
    class Desk(jv.PricingContext):
        pass

    ctx = Desk(jv.QuoteStore.from_dict(QUOTES), jv.CurveConfiguration.from_dict_list(CURVE))
    ctx.book = "rates"
    assert type(ctx) is Desk and ctx.book == "rates"
    error = on_another_thread(lambda: ctx.quote_level)
    assert str(error) == "jorvane::context::PricingContext is unsendable, but sent to another thread"
    error = on_another_thread(ctx.initialize)
    assert str(error) == "jorvane::context::PricingContext is unsendable, but sent to another thread"


def test_a_pricer_that_keeps_its_context_is_collected():
    class Keeper(jv.Pricer):
        pass

    class Desk(jv.PricingContext):
        pass

    ctx = Desk(jv.QuoteStore.from_dict(QUOTES), jv.CurveConfiguration.from_dict_list(CURVE))
    pricer = Keeper()
    pricer.set_discount_policy(ctx)  # pricer -> context through the native part
    ctx.pricer = pricer               # context -> pricer
    watched = [weakref.ref(ctx), weakref.ref(pricer)]
    del ctx, pricer
    gc.collect()
    assert [w() for w in watched] == [None, None]


# ---- FX forward points: price units, checked by initialization ----

EXAMPLE_DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
EUR_CASH = jv.MarketIndex.collateral("EUR", "USD")


EXAMPLE_SPOT = 1.1725


def example_points_market(points, outright=False, eur_curves=()):
    """The example market's SOFR curve and EUR cash under USD collateral from its forward points
    (examples/data/fx_forward_points.json), each point replaced by `points(identifier, mid)`; with
    `outright`, quoted as outright prices (spot plus points) and replaced by `points(identifier, price)`.
    `eur_curves` names the example's EUR curves (examples/data/curves_eur.json) to build over it."""
    record = json.loads((EXAMPLE_DATA / "quotes.json").read_text())
    forwards = json.loads((EXAMPLE_DATA / "fx_forward_points.json").read_text())["quotes"]
    if outright:
        forwards = [{"identifier": q["identifier"].replace("AnchorForwardPoints", "AnchorOutrightPrice"),
                     "mid": EXAMPLE_SPOT + q["mid"]} for q in forwards]
    record["quotes"] += [{"identifier": q["identifier"], "mid": points(q["identifier"], q["mid"])} for q in forwards]
    eur = [c for c in json.loads((EXAMPLE_DATA / "curves_eur.json").read_text())["curves"]
           if c["market_index"] in eur_curves]
    curves = jv.CurveConfiguration.from_json(str(EXAMPLE_DATA / "curves_usd.json")) + jv.CurveConfiguration.from_dict_list(
        [{"market_index": {"Collateral": ["EUR", "USD"]}, "quotes": [q["identifier"] for q in forwards]}] + eur)
    fx = jv.FxStore.from_json(str(EXAMPLE_DATA / "fx.json"))
    return jv.PricingContext(jv.QuoteStore.from_dict(record), curves, fx=fx), record["reference_date"], forwards


def test_forward_points_in_pips_warn_once_and_the_context_builds_on_them():
    # The example's points, in price units, build without a word.
    sane, reference, forwards = example_points_market(lambda _, mid: mid)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with sane:
            assert 0.8 < sane.curve(EUR_CASH).discount_factor("2029-12-14") < 1.0
    ctx, _, _ = example_points_market(lambda _, mid: mid * 1e4)
    spot, start = EXAMPLE_SPOT, datetime.date.fromisoformat(reference)
    with pytest.warns(UserWarning) as caught:
        ctx.__enter__()
    try:
        assert len(caught) == 1
        text = str(caught[0].message)
        assert text.startswith("FX forward points imply rate differences beyond 100% a year")
        assert "points are in price units (0.0043 for 43 pips)" in text
        for quote in forwards:
            # |ln(F / S)| / T, T in years of the curve's Actual360 to the delivery date.
            months = {"3M": 3, "6M": 6, "1Y": 12, "2Y": 24, "3Y": 36, "5Y": 60}[quote["identifier"].split("_")[2]]
            delivery = start.replace(year=start.year + (start.month + months - 1) // 12,
                                     month=(start.month + months - 1) % 12 + 1)
            points = quote["mid"] * 1e4
            per_year = abs(math.log((spot + points) / spot)) / ((delivery - start).days / 360)
            assert f"'{quote['identifier']}' (points {points:g}: {100 * per_year:.0f}% a year)" in text
        # Built as given: EUR cash worth hundreds of today's euros in three years.
        assert ctx.curve(EUR_CASH).discount_factor("2029-12-14") > 100
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            ctx.initialize()  # already initialized: no second warning
    finally:
        ctx.__exit__()


def test_a_warning_raised_as_an_error_leaves_the_context_not_initialized():
    ctx, _, _ = example_points_market(lambda _, mid: mid * 1e4)
    with warnings.catch_warnings():
        warnings.simplefilter("error", UserWarning)
        with pytest.raises(UserWarning, match="0.0043 for 43 pips"):
            with ctx:
                pytest.fail("the block runs")
    with pytest.raises(jv.JorvaneError, match="is not initialized"):
        ctx.curve(EUR_CASH)


def test_an_outright_that_is_not_positive_is_refused_naming_its_numbers():
    ctx, _, _ = example_points_market(lambda i, mid: -1.2 if i == "FxForward_EURUSD_1Y_AnchorForwardPoints" else mid)
    for attempt in (ctx.initialize, ctx.__enter__):
        with pytest.raises(jv.JorvaneError) as raised:
            attempt()
        assert str(raised.value) == (
            "bootstrapping discount curves: Invalid value error: Curve COLL:EUR/USD: FX forward "
            "'FxForward_EURUSD_1Y_AnchorForwardPoints' has spot 1.1725 plus points -1.2 = outright -0.0275, which is "
            "not positive; points are in price units (0.0043 for 43 pips)")
    with pytest.raises(jv.JorvaneError, match="is not initialized"):
        ctx.curve(EUR_CASH)


OUTRIGHT_UNIT = ("outright prices are the forward rate itself, units of the quote currency per unit of the base "
                 "(1.0985 for EURUSD)")
ONE_YEAR_OUTRIGHT = "FxForward_EURUSD_1Y_AnchorOutrightPrice"


@pytest.mark.parametrize("price, refused, per_year", [
    (0.0, "0", None),
    (-1.1, "-1.1", None),
    # |ln(4.9 / 1.1725)| / (365 / 360): the curve's Actual360 years to 2027-12-14.
    (4.9, None, abs(math.log(4.9 / EXAMPLE_SPOT)) / (365 / 360)),
    (None, None, None),  # the example's own outright
], ids=["zero", "negative", "far above the spot", "sane"])
def test_outright_prices_get_the_checks_of_forward_points(price, refused, per_year):
    ctx, _, _ = example_points_market(lambda i, mid: price if price is not None and i == ONE_YEAR_OUTRIGHT else mid,
                                      outright=True)
    if refused is not None:
        with pytest.raises(jv.JorvaneError) as raised:
            ctx.initialize()
        assert str(raised.value) == (
            f"bootstrapping discount curves: Invalid value error: Curve COLL:EUR/USD: FX forward '{ONE_YEAR_OUTRIGHT}' "
            f"has outright {refused}, which is not positive; {OUTRIGHT_UNIT}")
        with pytest.raises(jv.JorvaneError, match="is not initialized"):
            ctx.curve(EUR_CASH)
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ctx.initialize()
    texts = [str(w.message) for w in caught if issubclass(w.category, UserWarning)]
    if per_year is None:
        assert texts == []
        assert 0.9 < ctx.curve(EUR_CASH).discount_factor("2027-12-14") < 1.0
        return
    assert texts == [
        "FX outright prices imply rate differences beyond 100% a year (|ln(F/S)| / T, F the outright price and S the "
        f"spot): '{ONE_YEAR_OUTRIGHT}' (outright 4.9 over spot 1.1725: {100 * per_year:.0f}% a year); {OUTRIGHT_UNIT}; "
        "the curves are built on them as given"]
    # Built as given: the outright is S DF_EUR / DF_USD at the delivery date.
    sofr = ctx.curve("SOFR").discount_factor("2027-12-14")
    assert ctx.curve(EUR_CASH).discount_factor("2027-12-14") == pytest.approx(4.9 / EXAMPLE_SPOT * sofr, rel=1e-9)


def test_a_curve_left_unsolvable_by_wild_points_names_the_fx_quotes_it_stands_on():
    # 6M points far off in pips solve EUR cash, and EURIBOR6m, discounted on it, no longer solves.
    ctx, _, forwards = example_points_market(
        lambda i, mid: 165.0 if i == "FxForward_EURUSD_6M_AnchorForwardPoints" else mid, eur_curves=["EURIBOR6m"])
    with pytest.raises(jv.JorvaneError) as raised:
        ctx.initialize()
    named = ", ".join(f"'{q['identifier']}' (points {165 if '_6M_' in q['identifier'] else q['mid']:g})"
                      for q in forwards)
    assert str(raised.value) == (
        "bootstrapping discount curves: solving curve EURIBOR6m: Solver error: Singular Jacobian; it stands on FX "
        f"forward quotes {named}; points are in price units (0.0043 for 43 pips)")
