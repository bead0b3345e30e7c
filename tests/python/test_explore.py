"""Exploration views of an initialized PricingContext: curves, surfaces, cubes and simulations."""

import datetime
import gc
import inspect
import math
import sys
import threading

import pytest

import jorvane as jv
from threads import on_another_thread

probe_module = pytest.importorskip("_jorvane_conv_test")
tape = probe_module.ContextProbe

REFERENCE = "2024-06-03"
RATES = {"1Y": 0.0505, "2Y": 0.0462, "5Y": 0.0412}
EQUITY = {("1Y", 100): 0.20, ("1Y", 120): 0.22, ("2Y", 100): 0.25, ("2Y", 120): 0.27}
SWAPTION = {("1Y", "5Y", 0.03): 0.30, ("1Y", "10Y", 0.03): 0.34, ("2Y", "5Y", 0.03): 0.32, ("2Y", "10Y", 0.03): 0.36,
            ("1Y", "5Y", 0.04): 0.28, ("1Y", "10Y", 0.04): 0.31, ("2Y", "5Y", 0.04): 0.29, ("2Y", "10Y", 0.04): 0.35}
NOT_INITIALIZED = "PricingContext is not initialized; use it inside a `with` block or call initialize() first"


def equity_id(name, expiry, strike):
    return f"EquityCall_USD_{name}_{expiry}_Absolute_{strike}"


def swaption_id(expiry, tenor, strike):
    return f"Swaption_USD_SOFR_{expiry}_{tenor}_Absolute_{strike}_Black"


def quotes(module, extra=()):
    rows = [(f"OIS_USD_SOFR_{t}", r) for t, r in RATES.items()]
    rows += [(equity_id("AcmeInc", e, k), v) for (e, k), v in EQUITY.items()]
    rows += [(swaption_id(*key), v) for key, v in SWAPTION.items()]
    rows += list(extra)
    return module.QuoteStore.from_dict({"reference_date": REFERENCE,
                                        "quotes": [{"identifier": i, "mid": v} for i, v in rows]})


def surface_config(module, name, volatility_type="Black"):
    return {"market_index": {"Equity": name}, "volatility_type": volatility_type, "smile_type": "Strike",
            "quotes": [equity_id(name, e, k) for e, k in EQUITY]}


def context(module=jv, interpolator="LogLinear", surfaces=None, extra=()):
    curve = {"market_index": "SOFR", "interpolator": interpolator, "quotes": [f"OIS_USD_SOFR_{t}" for t in RATES]}
    cube = {"market_index": "SOFR", "volatility_type": "Black", "smile_type": "Strike",
            "quotes": [swaption_id(*key) for key in SWAPTION]}
    surfaces = surfaces if surfaces is not None else [surface_config(module, "AcmeInc")]
    return module.PricingContext(
        quotes(module, extra), module.CurveConfiguration.from_dict_list(curve),
        volatility_surfaces=module.VolatilitySurfaceConfiguration.from_dict_list(surfaces),
        volatility_cubes=module.VolatilityCubeConfiguration.from_dict_list(cube))


def days(date):
    return (datetime.date(date.year, date.month, date.day) - datetime.date(2024, 6, 3)).days


@pytest.fixture
def ctx():
    with context() as c:
        yield c


# ---- accessors ----

ACCESSORS = [("curve", "curves", "no bootstrapped curve for index '{}'"),
             ("volatility_surface", "volatility_surfaces", "no volatility surface for index '{}'"),
             ("volatility_cube", "volatility_cubes", "no volatility cube for index '{}'"),
             ("simulation", "simulations", "no simulation for index '{}'")]


@pytest.mark.parametrize("one, many", [a[:2] for a in ACCESSORS])
def test_accessors_need_an_initialized_context_before_reading_the_index(one, many):
    c = context()
    for index in ("SOFR", 12):
        with pytest.raises(jv.JorvaneError) as error:
            getattr(c, one)(index)
        assert str(error.value) == NOT_INITIALIZED
    with pytest.raises(jv.JorvaneError, match="^PricingContext is not initialized"):
        getattr(c, many)()
    with c:
        getattr(c, many)()
    with pytest.raises(jv.JorvaneError, match="^PricingContext is not initialized"):
        getattr(c, many)()
    assert str(inspect.signature(getattr(c, one))) == "(index)"
    assert str(inspect.signature(getattr(c, many))) == "()"


@pytest.mark.parametrize("one, message", [(a[0], a[2]) for a in ACCESSORS])
def test_an_index_without_an_object_names_it(ctx, one, message):
    # no fallback: an FX pair is not tried inverted
    for index, text in [("ESTR", "ESTR"), ({"Equity": "Nobody"}, "EQ:Nobody"), (jv.MarketIndex.fx_pair("USD", "EUR"), "FX:USDEUR")]:
        with pytest.raises(jv.JorvaneError) as error:
            getattr(ctx, one)(index)
        assert str(error.value) == message.format(text)
    with pytest.raises(jv.JorvaneError, match="^invalid market index: expected a MarketIndex, string"):
        getattr(ctx, one)(12)
    with pytest.raises(TypeError):
        getattr(ctx, one)()


def test_index_forms_reach_the_same_objects(ctx):
    views = [ctx.curve(jv.MarketIndex.SOFR), ctx.curve("SOFR"), ctx.curve(index=jv.MarketIndex.parse("SOFR"))]
    assert len({id(v) for v in views}) == 3  # a new view per call
    assert {repr(v) for v in views} == {"DiscountCurve(market_index='SOFR')"}
    assert len({tuple(v.nodes()["discount_factor"]) for v in views}) == 1
    assert repr(ctx.volatility_surface({"Equity": "AcmeInc"})) == "VolatilitySurface(market_index='EQ:AcmeInc')"
    assert repr(ctx.volatility_cube("SOFR")) == "VolatilityCube(market_index='SOFR')"
    assert ctx.simulations() == []


def test_lists_sort_by_index_text_bytewise():
    names = ["Zeta", "acme", "AcmeInc", "Acme"]
    extra = [(equity_id(n, e, k), v) for n in names if n != "AcmeInc" for (e, k), v in EQUITY.items()]
    with context(surfaces=[surface_config(jv, n) for n in names], extra=extra) as c:
        texts = [repr(s) for s in c.volatility_surfaces()]
        assert [type(s) for s in c.volatility_surfaces()] == [jv.VolatilitySurface] * 4
        assert [len(c.curves()), len(c.volatility_cubes())] == [1, 1]
    # a prefix first, upper case before lower case
    assert texts == [f"VolatilitySurface(market_index='EQ:{n}')" for n in ("Acme", "AcmeInc", "Zeta", "acme")]
    with jv.PricingContext(quotes(jv), []) as bare:
        assert (bare.curves(), bare.volatility_surfaces(), bare.volatility_cubes()) == ([], [], [])


# ---- the view frame ----

VIEW_CLASSES = [jv.DiscountCurve, jv.VolatilitySurface, jv.VolatilityCube, jv.Simulation]


@pytest.mark.parametrize("cls", VIEW_CLASSES, ids=lambda c: c.__name__)
def test_views_come_only_from_the_accessors(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert cls.__module__ == "jorvane"


def test_views_are_read_only(ctx):
    for view, name in [(ctx.curve("SOFR"), "reference_date"), (ctx.volatility_cube("SOFR"), "smile_type"),
                       (ctx.volatility_surface({"Equity": "AcmeInc"}), "market_index")]:
        with pytest.raises(AttributeError):
            setattr(view, name, None)
        with pytest.raises(AttributeError):
            view.note = "x"


@pytest.mark.parametrize("pick, call, name", [
    (lambda c: c.curve("SOFR"), lambda v: v.nodes(), "DiscountCurve"),
    (lambda c: c.curve("SOFR"), lambda v: v.market_index, "DiscountCurve"),
    (lambda c: c.volatility_surface({"Equity": "AcmeInc"}), lambda v: v.volatility("1Y", 100), "VolatilitySurface"),
    (lambda c: c.volatility_cube("SOFR"), lambda v: v.pillars(), "VolatilityCube"),
])
def test_a_view_used_on_another_thread_is_refused(ctx, pick, call, name):
    view = pick(ctx)
    error = on_another_thread(lambda: call(view))
    assert str(error) == f"jorvane::explore::{name} is unsendable, but sent to another thread"
    call(view)  # still fine on its own thread
    error = on_another_thread(lambda: ctx.curve("SOFR"))
    assert str(error) == "jorvane::context::PricingContext is unsendable, but sent to another thread"


def test_views_outlive_their_block_and_keep_its_objects():
    c = context()
    with c:
        first = c.curve("SOFR")
        surface = c.volatility_surface({"Equity": "AcmeInc"})
        nodes = first.nodes()
        vol = surface.volatility("18M", 110)
    with pytest.raises(jv.JorvaneError, match="^PricingContext is not initialized"):
        c.curve("SOFR")
    assert first.nodes().equals(nodes) and surface.volatility("18M", 110) == vol
    with c:
        second = c.curve("SOFR")
        assert second is not first and second.nodes().equals(nodes)
    del c
    gc.collect()
    assert first.discount_factor("2026-01-15") == second.discount_factor("2026-01-15")
    assert first.nodes().equals(nodes) and surface.volatility("18M", 110) == vol


def test_view_members_record_nothing_on_a_recording_tape():
    with context(probe_module) as c:
        assert tape.recording()
        curve, surface, cube = (c.curve("SOFR"), c.volatility_surface({"Equity": "AcmeInc"}),
                                c.volatility_cube("SOFR"))
        before = tape.length()
        values = [curve.discount_factor("2025-11-20"), curve.forward_rate("2025-01-10", "2027-03-01", "Continuous"),
                  curve.nodes()["discount_factor"].sum(), curve.pillars()["value"].sum(),
                  surface.volatility("18M", 110), cube.volatility("18M", "7Y", 0.035), cube.pillars()["value"].sum()]
        assert tape.length() == before and tape.recording()
    assert values == [curve.discount_factor("2025-11-20"), curve.forward_rate("2025-01-10", "2027-03-01", "Continuous"),
                      curve.nodes()["discount_factor"].sum(), curve.pillars()["value"].sum(),
                      surface.volatility("18M", 110), cube.volatility("18M", "7Y", 0.035),
                      cube.pillars()["value"].sum()]


# ---- DiscountCurve ----

def test_curve_properties_and_text_forms(ctx):
    curve = ctx.curve("SOFR")
    assert curve.reference_date == jv.Date(2024, 6, 3)
    assert curve.day_counter is jv.DayCounter.Actual360
    assert curve.market_index == jv.MarketIndex.SOFR and curve.market_index is not curve.market_index
    assert repr(curve) == "DiscountCurve(market_index='SOFR')"
    assert jv.DiscountCurve.__doc__.startswith("A bootstrapped discount curve, as constructed by the pricing context.\n")
    assert str(inspect.signature(curve.forward_rate)) == "(start, end, compounding=None, frequency=None)"
    assert str(inspect.signature(curve.discount_factor)) == "(date)"


def test_nodes_and_pillars_tables(ctx):
    curve = ctx.curve("SOFR")
    nodes = curve.nodes()
    assert list(nodes.columns) == ["date", "discount_factor"]
    assert nodes["date"].tolist() == sorted(nodes["date"]) and nodes["date"][0] == REFERENCE
    assert isinstance(nodes["date"][1], str) and nodes["discount_factor"][0] == 1.0
    assert len(nodes) == 1 + len(RATES)
    for date, factor in zip(nodes["date"], nodes["discount_factor"]):
        assert curve.discount_factor(date) == factor
    pillars = curve.pillars()
    assert list(pillars.columns) == ["label", "value"]
    assert list(zip(pillars["label"], pillars["value"])) == [(f"OIS_USD_SOFR_{t}", r) for t, r in RATES.items()]
    assert curve.nodes() is not nodes


@pytest.mark.parametrize("interpolator", ["Linear", "LogLinear"])
def test_discount_factors_between_pillars_follow_the_interpolator(interpolator):
    with context(interpolator=interpolator) as c:
        curve = c.curve("SOFR")
        nodes = curve.nodes()
        times = [days(jv.Date.parse(d)) / 360 for d in nodes["date"]]
        factors = list(nodes["discount_factor"])
        for date in ["2024-09-30", "2025-11-20", "2027-02-14", datetime.date(2028, 8, 1), jv.Date(2026, 6, 1)]:
            t = days(date if not isinstance(date, str) else jv.Date.parse(date)) / 360
            i = max(k for k in range(len(times)) if times[k] <= t)
            w = (t - times[i]) / (times[i + 1] - times[i])
            if interpolator == "Linear":
                expected = factors[i] + w * (factors[i + 1] - factors[i])
            else:
                expected = factors[i] * (factors[i + 1] / factors[i]) ** w
            assert curve.discount_factor(date) == pytest.approx(expected, rel=1e-13), date
        assert curve.discount_factor(curve.reference_date) == 1.0


FORWARDS = [
    ((), lambda g, tau: (g - 1) / tau),
    (("Simple", "Annual"), lambda g, tau: (g - 1) / tau),
    ((jv.Compounding.Simple, jv.Frequency.Annual), lambda g, tau: (g - 1) / tau),
    (("continuous",), lambda g, tau: math.log(g) / tau),
    (("Compounded", "Semiannual"), lambda g, tau: 2 * (g ** (1 / (2 * tau)) - 1)),
    ((jv.Compounding.Compounded, "quarterly"), lambda g, tau: 4 * (g ** (1 / (4 * tau)) - 1)),
]


@pytest.mark.parametrize("conventions, implied", FORWARDS)
def test_forward_rates_are_implied_by_the_factor_ratio(ctx, conventions, implied):
    curve = ctx.curve("SOFR")
    for start, end in [("2024-06-03", "2025-06-09"), ("2025-01-10", "2027-03-01"), ("2026-06-09", "2029-06-07")]:
        tau = (days(jv.Date.parse(end)) - days(jv.Date.parse(start))) / 360
        growth = curve.discount_factor(start) / curve.discount_factor(end)
        assert curve.forward_rate(start, end, *conventions) == pytest.approx(implied(growth, tau), rel=1e-12)
    assert curve.forward_rate(start="2025-01-10", end="2027-03-01", frequency=None) == curve.forward_rate(
        "2025-01-10", "2027-03-01", None, "Annual")


@pytest.mark.parametrize("call, message", [
    (lambda c: c.discount_factor("2024-06-02"), "Invalid value error: Date needs to be greater than reference date"),
    (lambda c: c.forward_rate("2024-06-02", "2025-06-02"),
     "Invalid value error: Date needs to be greater than reference date"),
    (lambda c: c.forward_rate("2026-06-02", "2025-06-02"), "Invalid value error: Positive time required"),
    (lambda c: c.discount_factor(None),
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got NoneType"),
    (lambda c: c.forward_rate("bad", "alsobad", "sideways"), "invalid Compounding 'sideways'"),
    (lambda c: c.forward_rate("bad", "alsobad", None, 3.5), "invalid frequency: expected a frequency enum"),
    (lambda c: c.forward_rate("2025-06-02", 7), "invalid date: expected a Date"),
])
def test_curve_failures(ctx, call, message):
    with pytest.raises(jv.JorvaneError) as error:
        call(ctx.curve("SOFR"))
    assert str(error.value).startswith(message)


# ---- VolatilitySurface and VolatilityCube ----

def bilinear(x, y, xs, ys, grid):
    (x0, x1), (y0, y1) = xs, ys
    wx, wy = (x - x0) / (x1 - x0), (y - y0) / (y1 - y0)
    return ((1 - wx) * ((1 - wy) * grid[0][0] + wy * grid[0][1]) + wx * ((1 - wy) * grid[1][0] + wy * grid[1][1]))


def test_surface_volatilities_at_and_between_nodes(ctx):
    surface = ctx.volatility_surface({"Equity": "AcmeInc"})
    grid = [[EQUITY["1Y", 100], EQUITY["1Y", 120]], [EQUITY["2Y", 100], EQUITY["2Y", 120]]]
    for (expiry, strike), vol in EQUITY.items():
        assert surface.volatility(expiry, strike) == pytest.approx(vol, abs=1e-15)
    cases = [("18M", 110, 1.5), (jv.Period.parse("1Y6M"), 105.0, 1.5), ("78W", 115, 1.5), ("450D", 101, 450 / 365)]
    for expiry, key, years in cases:
        expected = bilinear(years, key, (1, 2), (100, 120), grid)
        assert surface.volatility(expiry, key) == pytest.approx(expected, rel=1e-14)
    # a date is the period of its whole days from the reference date
    for date in ["2025-09-04", jv.Date(2025, 9, 4), datetime.date(2025, 9, 4)]:
        assert surface.volatility(date, key=110) == surface.volatility(f"{days(jv.Date(2025, 9, 4))}D", 110)


def test_surface_properties_pillars_and_texts(ctx):
    surface = ctx.volatility_surface({"Equity": "AcmeInc"})
    assert (surface.reference_date, surface.volatility_type, surface.smile_type) == (
        jv.Date(2024, 6, 3), jv.VolatilityType.Black, jv.SmileType.Strike)
    assert surface.market_index == jv.MarketIndex.equity("AcmeInc")
    pillars = surface.pillars()
    assert list(pillars.columns) == ["label", "value"]
    # by expiry, then by strike
    assert list(zip(pillars["label"], pillars["value"])) == [
        (equity_id("AcmeInc", e, k), EQUITY[e, k]) for e, k in [("1Y", 100), ("1Y", 120), ("2Y", 100), ("2Y", 120)]]
    assert str(inspect.signature(surface.volatility)) == "(expiry, key)"
    assert jv.VolatilitySurface.__doc__.startswith("A constructed volatility surface (expiry by smile coordinate).\n")
    with context(surfaces=[surface_config(jv, "AcmeInc", "Normal")]) as c:
        assert c.volatility_surface({"Equity": "AcmeInc"}).volatility_type is jv.VolatilityType.Normal


def test_cube_volatilities_are_trilinear(ctx):
    cube = ctx.volatility_cube("SOFR")
    for (expiry, tenor, strike), vol in SWAPTION.items():
        assert cube.volatility(expiry, tenor, strike) == pytest.approx(vol, abs=1e-15)
    for expiry, years, tenor, tenor_years, strike in [("18M", 1.5, "7Y", 7, 0.035), ("2025-12-01", None, "8Y", 8, 0.031),
                                                       (jv.Period.parse("15M"), 1.25, jv.Period.parse("6Y"), 6, 0.039)]:
        years = years if years is not None else days(jv.Date.parse(expiry)) / 365
        at = [bilinear(tenor_years, strike, (5, 10), (0.03, 0.04),
                       [[SWAPTION[e, "5Y", 0.03], SWAPTION[e, "5Y", 0.04]],
                        [SWAPTION[e, "10Y", 0.03], SWAPTION[e, "10Y", 0.04]]]) for e in ("1Y", "2Y")]
        expected = at[0] + (years - 1) * (at[1] - at[0])
        assert cube.volatility(expiry, tenor, strike) == pytest.approx(expected, rel=1e-13)
    assert cube.volatility(datetime.date(2025, 12, 1), "8Y", 0.031) == cube.volatility("546D", "8Y", 0.031)
    pillars = cube.pillars()
    order = sorted(SWAPTION, key=lambda k: (int(k[0][:-1]), int(k[1][:-1]), k[2]))
    assert list(zip(pillars["label"], pillars["value"])) == [(swaption_id(*k), SWAPTION[k]) for k in order]
    assert (cube.volatility_type, cube.smile_type, cube.reference_date) == (
        jv.VolatilityType.Black, jv.SmileType.Strike, jv.Date(2024, 6, 3))
    assert str(inspect.signature(cube.volatility)) == "(expiry, maturity, key)"


@pytest.mark.parametrize("call, error, message", [
    (lambda s, c: s.volatility("1Y", "ATM"), TypeError, "VolatilitySurface.volatility() argument 'key' must be float"),
    (lambda s, c: c.volatility("1Y", "5Y", None), TypeError, "VolatilityCube.volatility() argument 'key'"),
    (lambda s, c: s.volatility("soon", 100), jv.JorvaneError, "invalid period 'soon': "),
    (lambda s, c: s.volatility(3.5, 100), jv.JorvaneError, "invalid period: expected a Period or string like '5Y', got float"),
    (lambda s, c: c.volatility("soon", "later", 0.03), jv.JorvaneError, "invalid period 'later': "),
    (lambda s, c: c.volatility("soon", "5Y", 0.03), jv.JorvaneError, "invalid period 'soon': "),
    (lambda s, c: c.volatility("1Y", "5Y", 0.05), jv.JorvaneError,
     "Interpolation error: Could not trilinearly interpolate volatility for expiry 1Y, maturity 5Y and key 0.05 on SOFR"),
    (lambda s, c: s.volatility("1Y"), TypeError, ""),
])
def test_volatility_failures(ctx, call, error, message):
    surface, cube = ctx.volatility_surface({"Equity": "AcmeInc"}), ctx.volatility_cube("SOFR")
    with pytest.raises(error) as caught:
        call(surface, cube)
    assert str(caught.value).startswith(message)


# ---- Simulation ----

def test_simulation_class_frame():
    assert jv.Simulation.__doc__.startswith("A constructed Monte Carlo simulation of one index's short rate.\n")
    signatures = {name: str(inspect.signature(getattr(jv.Simulation, name)))
                  for name in ("dates", "paths", "calibration_diagnostics")}
    assert signatures == {name: "(self, /)" for name in signatures}
    assert {"n_paths", "dt", "market_index"} <= set(dir(jv.Simulation))


# The library context does not build simulations on initialization yet: the
# probe runs the library's simulation builder over an initialized context's
# curves and cubes and hands back the module's views of what it built.

def hull_white(source):
    return {"HullWhite": {"alpha": 0.03, "parameter_source": source}}


FIXED = hull_white({"Fixed": {"sigma": 1e-12}})


def calibrated(strike=0.03):
    return hull_white({"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                                      "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": strike}}}})


CALIBRATED = calibrated()
DIAGNOSTICS = ["identifier", "expiry", "t", "big_t", "market_vol", "market_price", "model_price", "calibrated_sigma",
               "forward_rate", "effective_strike", "price_error"]


def simulated(model, **settings):
    base = context(probe_module)
    record = {"market_index": "SOFR", "model": model, "horizon": "3Y", "frequency": "Semiannual", "n_paths": 7}
    record.update(settings)
    return probe_module.PricingContext(
        base.quotes, base.curve_configurations, volatility_cubes=base.volatility_cube_configurations,
        simulations=probe_module.SimulationConfiguration.from_dict_list(record))


def test_simulation_paths_are_the_stored_values_in_date_order():
    with simulated(FIXED) as c:
        [simulation] = tape.simulations(c)
        curve = c.curve("SOFR")
        before = tape.length()
        dates, paths = simulation.dates(), simulation.paths()
        assert tape.length() == before
    assert [str(d) for d in dates] == [f"{y}-{m}-03" for y, m in
                                       [(2024, 12), (2025, "06"), (2025, 12), (2026, "06"), (2026, 12), (2027, "06")]]
    assert all(type(d) is probe_module.Date for d in dates) and simulation.dates() is not dates
    assert list(paths.columns) == [str(d) for d in dates]
    assert len(paths) == simulation.n_paths == 7
    assert simulation.dt == pytest.approx(0.5, abs=0.01)
    assert repr(simulation) == "Simulation(market_index='SOFR', n_paths=7)"
    assert simulation.market_index == probe_module.MarketIndex.SOFR
    # with no volatility every path is the curve's instantaneous forward, on an Actual365 axis
    for d in dates:
        day = datetime.date(d.year, d.month, d.day)
        around = [(day + datetime.timedelta(days=n)).isoformat() for n in (-1, 1)]
        forward = curve.forward_rate(*around, "Continuous") * 365 / 360
        assert paths[str(d)].tolist() == pytest.approx([forward] * 7, rel=1e-9)
    assert simulation.paths().equals(paths)  # read afresh, same numbers after the block


def test_seeded_paths_repeat_and_differ_by_seed():
    model = hull_white({"Fixed": {"sigma": 0.01}})
    frames = []
    for seed in (42, 42, 7):
        with simulated(model, seed=seed, n_paths=50) as c:
            frames.append(tape.simulations(c)[0].paths())
    assert frames[0].equals(frames[1]) and not frames[0].equals(frames[2])
    assert frames[0].std().min() > 1e-3  # paths spread out


# The rows name the quotes the calibration reads: those struck at the basket's strike, whichever of a
# pillar's strikes the cube lists first.
@pytest.mark.parametrize("strike", [0.03, 0.04])
def test_calibration_diagnostics_of_a_calibrated_model(strike):
    with simulated(calibrated(strike)) as c:
        [simulation] = tape.simulations(c)
    table = simulation.calibration_diagnostics()
    assert list(table.columns) == DIAGNOSTICS
    assert table["identifier"].tolist() == [swaption_id(e, "5Y", strike) for e in ("1Y", "2Y")]
    assert table["expiry"].tolist() == ["1Y", "2Y"]
    assert table["market_vol"].tolist() == [SWAPTION["1Y", "5Y", strike], SWAPTION["2Y", "5Y", strike]]
    assert (table["price_error"] == table["model_price"] - table["market_price"]).all()
    assert table["price_error"].abs().max() < 1e-10
    assert (table["market_price"] > 0).all() and (table["calibrated_sigma"] > 0).all()
    assert (table["t"] < table["big_t"]).all() and table["effective_strike"].tolist() == [strike, strike]
    assert simulation.calibration_diagnostics().equals(table)  # the view's own copy, after the block


def test_an_uncalibrated_model_has_no_diagnostics():
    with simulated(FIXED) as c:
        assert tape.simulations(c)[0].calibration_diagnostics() is None


def lgm(source, mean_reversion=0.03):
    return {"Lgm": {"lambda": mean_reversion, "parameter_source": source}}


def lgm_context(model, **settings):
    base = context()
    record = {"market_index": "SOFR", "model": model, "horizon": "3Y", "frequency": "Semiannual", "n_paths": 7}
    record.update(settings)
    return jv.PricingContext(base.quotes, base.curve_configurations, volatility_cubes=base.volatility_cube_configurations,
                             simulations=jv.SimulationConfiguration.from_dict_list(record))


def test_an_lgm_simulation_shows_its_short_rates():
    # without volatility every path is the curve's instantaneous forward
    with lgm_context(lgm({"Fixed": {"sigma": 0.0}})) as c:
        simulation = c.simulation("SOFR")
        curve = c.curve("SOFR")
        dates, paths = simulation.dates(), simulation.paths()
    assert repr(simulation) == "Simulation(market_index='SOFR', n_paths=7)"
    assert list(paths.columns) == [str(d) for d in dates] and len(dates) == 6
    for d in dates:
        day = datetime.date(d.year, d.month, d.day)
        around = [(day + datetime.timedelta(days=n)).isoformat() for n in (-1, 1)]
        forward = curve.forward_rate(*around, "Continuous") * 365 / 360
        assert paths[str(d)].tolist() == pytest.approx([forward] * 7, rel=1e-6)
    # with a 1% volatility the 3Y rates spread by the model's standard deviation
    sigma, reversion, n = 0.01, 0.03, 4000
    with lgm_context(lgm({"Fixed": {"sigma": sigma}}, reversion), n_paths=n) as c:
        last = c.simulation("SOFR").paths().iloc[:, -1]
    t = 3.0
    sd = math.exp(-reversion * t) * sigma * math.sqrt(math.expm1(2 * reversion * t) / (2 * reversion))
    assert last.std() == pytest.approx(sd, rel=3 * math.sqrt(0.5 / n))


def test_a_calibrated_lgm_simulation_initializes():
    with lgm_context(lgm(CALIBRATED["HullWhite"]["parameter_source"]), n_paths=50) as c:
        paths = c.simulation("SOFR").paths()
    assert paths.std().min() > 1e-3


def test_an_lgm_simulation_with_a_bad_sigma_is_refused():
    with pytest.raises(jv.JorvaneError) as error:
        with lgm_context(lgm({"Fixed": {"sigma": -0.01}})):
            pass
    assert "Gaussian short-rate sigma must be finite and non-negative, got -0.01" in str(error.value)


def test_a_simulation_view_is_bound_to_its_thread():
    with simulated(FIXED) as c:
        [simulation] = tape.simulations(c)
    for call in (simulation.paths, lambda: simulation.n_paths, simulation.calibration_diagnostics):
        assert str(on_another_thread(call)) == "jorvane::explore::Simulation is unsendable, but sent to another thread"


def test_a_view_dropped_on_another_thread_is_reported_and_left_alone(ctx, monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reported.append(str(u.exc_value)))
    holder = [ctx.curve("SOFR")]
    gc.collect()
    worker = threading.Thread(target=holder.clear)
    worker.start()
    worker.join()
    assert reported == ["jorvane::explore::DiscountCurve is unsendable, but is being dropped on another thread"]
    assert ctx.curve("SOFR").nodes()["discount_factor"][0] == 1.0
