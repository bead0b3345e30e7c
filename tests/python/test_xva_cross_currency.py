"""Cross-currency XVA on the USD-collateralised EUR/USD market under a USD CSA, held against the
two-currency model of cross_currency_reference.py simulated from its law on the run's own dates: a
float-float and a fix-float cross-currency swap and a EUR swap, with the EUR curves on their own
currency's factor and again driven by EUR cash under USD collateral; the order of the model
configurations; and the FX quotes' sensitivities against bumping the quote, rebuilding and running again.

The library's figures are means over seeds (scrambled Sobol points are independent across seeds, not
across paths), so their standard errors come from the seeds; the reference's from its paths."""

import datetime
import functools
import json

import numpy as np
import pytest

import jorvane as jv
import cross_currency_reference as reference
from usd_eur_market import CURVES, EURUSD, REF, market

COLL = {"Collateral": ["EUR", "USD"]}
LAMBDA, SIGMA, FX_VOL = 0.03, 0.01, 0.10
CREDIT, RECOVERY, FUNDING = 0.01, 0.4, 0.005
START, END = "2024-06-17", "2029-06-17"
# EUR 1m against USD 1.1m, each leg on its currency's overnight rate or fixed, notionals exchanged.
TRADES = {
    "float-float": lambda m: m.CrossCurrencySwap("X", START, END, 1e6, 1.1e6, "EUR", "USD", "ESTR", "SOFR"),
    "fix-float": lambda m: m.FixFloatCrossCurrencySwap("F", START, END, 1e6, 1.1e6, 0.03, "EUR", "USD", "SOFR"),
    "EUR swap": lambda m: m.Swap("S", START, END, 1e6, 0.03, "EUR", "EURIBOR6m"),
}


def lgm(index, lam=LAMBDA, sigma=SIGMA):
    return {"market_index": index, "lambda": lam, "parameter_source": {"Fixed": {"sigma": sigma}}}


def driven(index):
    return {"market_index": index, "driver": COLL}


# As examples/xva.py configures a cross-currency run: every curve a claim reads is simulated.
MODELS = {
    "own factor": [lgm("SOFR"), lgm("ESTR"), lgm("EURIBOR6m"), lgm("EURIBOR3m"), lgm(COLL)],
    "driven": [lgm("SOFR"), driven("ESTR"), driven("EURIBOR6m"), driven("EURIBOR3m"), lgm(COLL)],
}
# Paths a seed on each grid: the most where a date costs least, and where a grid-bound step of the FX
# spot would be furthest off.
GRIDS = {"Annual": 512, "Quarterly": 256, "Monthly": 256}
SEEDS = range(1, 17)
REFERENCE_PATHS = 40_000
# Each index's day counter, in which its forward is quoted.
DAY_COUNTERS = {"SOFR": "Actual360", "ESTR": "Actual360", "EURIBOR6m": "Actual360", "EURIBOR3m": "Actual360"}


def xva_config(module, models, frequency, n_paths, seed):
    return module.XvaConfig.from_dict({"model_configs": models,
                                       "fx_configs": [{"foreign_currency": "EUR", "fx_vol": FX_VOL}],
                                       "n_paths": n_paths, "seed": seed, "frequency": frequency})


def context(module, shifts=None, curves=CURVES):
    return market(shifts, curves, module, csa_policy=module.SingleCurveCSADiscountPolicy("USD", "SOFR"))


def netting_sets(module):
    csa = module.CsaTerms("SOFR", "USD", credit_spread=CREDIT, recovery=RECOVERY, funding_spread=FUNDING)
    return [module.NettingSet(name, [module.Trade(make(module), REF, "LongReceive")], csa)
            for name, make in TRADES.items()]


def day(text):
    return datetime.date.fromisoformat(str(text))


# ---- CVA, FVA and discounted EPE against the reference ----

def library_figures(results):
    """Per netting set: (mean, standard error) over the runs of CVA, FVA and the discounted EPE by date."""
    out = {}
    for name in TRADES:
        cva, fva, epe = [], [], []
        for r in results:
            values = r.xva_values.set_index(["netting_set", "measure"])["value"]
            cva.append(values[(name, "CVA")])
            fva.append(values[(name, "FVA")])
            epe.append(next(p for p in r.exposures if p.netting_set == name).to_dataframe()["discounted_epe"])
        out[name] = {key: (np.mean(v, axis=0), np.std(v, axis=0, ddof=1) / np.sqrt(len(v)))
                     for key, v in (("CVA", cva), ("FVA", fva), ("discounted_epe", np.array(epe)))}
    return out


def reference_figures(ctx, module, grids):
    """Per grid (its dates) and netting set, the reference's CVA, FVA and discounted EPE with their
    standard errors, all grids from the same paths on the union of their dates."""
    coll = module.MarketIndex.collateral("EUR", "USD")
    indices = {"SOFR": "SOFR", "COLL": coll, "ESTR": "ESTR", "EURIBOR6m": "EURIBOR6m", "EURIBOR3m": "EURIBOR3m"}
    curves = {name: functools.lru_cache(maxsize=None)(
        lambda d, c=ctx.curve(index): c.discount_factor(d.isoformat())) for name, index in indices.items()}
    market = reference.Market(
        reference=day(REF), curves=curves,
        factor_of={"SOFR": "domestic", "COLL": "foreign", "ESTR": "foreign", "EURIBOR6m": "foreign",
                   "EURIBOR3m": "foreign"},
        discount_of={"USD": "SOFR", "EUR": "COLL"}, foreign_currency="EUR", day_counters=DAY_COUNTERS)
    model = reference.TwoCurrencyModel(reference.Factor(LAMBDA, SIGMA), reference.Factor(LAMBDA, SIGMA), FX_VOL,
                                       ctx.fx.rate("EUR", "USD"), market.curve("SOFR"), market.curve("COLL"))
    dates = sorted({d for grid in grids.values() for d in grid})
    paths = model.sample([market.time(d) for d in dates], REFERENCE_PATHS, np.random.default_rng(20240315))
    sets = netting_sets(module)
    claims = [json.loads(module.ContextProbe.claims(s)) for s in sets]
    values = reference.claim_values(model, paths, market, claims, dates)
    return {(frequency, s.name): reference.figures(v / paths.numeraire, dates, grid, CREDIT, RECOVERY, FUNDING)
            for s, v in zip(sets, values) for frequency, grid in grids.items()}


@pytest.fixture(scope="module")
def held():
    """Per (models, grid): the library's figures over the seeds and the reference's on the same dates."""
    probe = pytest.importorskip("_jorvane_conv_test")
    with context(probe) as ctx:
        runs = {(kind, grid): [probe.ContextProbe.xva_values(ctx, xva_config(probe, models, grid, paths, seed),
                                                             netting_sets(probe)) for seed in SEEDS]
                for kind, models in MODELS.items() for grid, paths in GRIDS.items()}
        dates = {key: [[day(d) for d in p.to_dataframe()["date"]] for r in results for p in r.exposures]
                 for key, results in runs.items()}
        grids = {grid: dates["own factor", grid][0] for grid in GRIDS}
        assert all(d == grids[grid] for (_, grid), each in dates.items() for d in each)
        theirs = reference_figures(ctx, probe, grids)
    return {key: (library_figures(results), theirs) for key, results in runs.items()}


def z_score(ours, theirs):
    (a, se_a), (b, se_b) = ours, theirs
    return (a - b) / np.sqrt(se_a ** 2 + se_b ** 2)


CASES = [(kind, grid) for kind in MODELS for grid in GRIDS]


@pytest.mark.parametrize("kind, grid", CASES)
def test_cva_and_fva_agree_with_the_two_currency_reference(held, kind, grid):
    ours, theirs = held[kind, grid]
    scores = {(name, measure): z_score(ours[name][measure], theirs[grid, name][measure])
              for name in TRADES for measure in ("CVA", "FVA")}
    assert all(abs(z) < 3 for z in scores.values()), {k: round(float(z), 2) for k, z in scores.items()}


@pytest.mark.parametrize("kind, grid", CASES)
def test_discounted_epe_agrees_with_the_reference_on_every_date(held, kind, grid):
    ours, theirs = held[kind, grid]
    for name in TRADES:
        (a, se_a), (b, se_b) = ours[name]["discounted_epe"], theirs[grid, name]["discounted_epe"]
        assert len(a) == len(b)
        se = np.sqrt(se_a ** 2 + se_b ** 2)
        # Today's exposure, and none once all is paid, are known: they agree to rounding.
        known = se < 1e-6
        assert np.abs(a - b)[known] == pytest.approx(0.0, abs=1e-8 * 1e6), name
        z = (a - b)[~known] / se[~known]
        assert np.all(np.abs(z) < 3), (name, np.round(z, 2))


# ---- the order of the model configurations ----

ORDERS = [[0, 1, 2, 3, 4], [4, 3, 2, 1, 0], [0, 2, 4, 1, 3]]


@pytest.mark.parametrize("kind", list(MODELS))
def test_the_order_of_model_configs_changes_no_figure(kind):
    with context(jv) as ctx:
        results = [ctx.run_xva(xva_config(jv, [MODELS[kind][i] for i in order], "Quarterly", 64, 3),
                               netting_sets(jv)) for order in ORDERS]
    first = results[0]
    for other in results[1:]:
        assert other.xva_values.equals(first.xva_values)
        assert other.sensitivities.equals(first.sensitivities)
        for ours, theirs in zip(other.exposures, first.exposures, strict=True):
            assert ours.to_dataframe().equals(theirs.to_dataframe())


# ---- FX quotes' sensitivities against bump, rebuild and rerun ----

# COLL:EUR/USD from forward points (outright minus spot), which move with the spot.
POINTS = {**CURVES, "COLL": {i.replace("AnchorOutrightPrice", "AnchorForwardPoints"): v - EURUSD
                             for i, v in CURVES["COLL"].items()}}
BUMP = 1e-4


@pytest.mark.parametrize("curves", [CURVES, POINTS], ids=["outright forwards", "forward points"])
def test_fx_quote_sensitivities_are_bump_rebuild_and_rerun(curves):
    probe = pytest.importorskip("_jorvane_conv_test")

    def figures(shifts=None):
        with context(probe, shifts, curves) as ctx:
            r = probe.ContextProbe.xva_values(ctx, xva_config(probe, MODELS["own factor"], "Quarterly", 32, 5),
                                              netting_sets(probe))
        return r.xva_values["value"].sum()

    with context(jv, curves=curves) as ctx:
        sensitivities = ctx.run_xva(xva_config(jv, MODELS["own factor"], "Quarterly", 32, 5),
                                    netting_sets(jv)).sensitivities
    by_label = dict(zip(sensitivities["parameter"], sensitivities["value"]))
    # One label per input: each quote, the FX volatility, and each set's terms.
    quotes = [i for c in curves.values() for i in c] + ["EUR/USD"]
    terms = [f"{name}.{term}" for name in TRADES for term in ("CVA.credit_spread", "CVA.recovery",
                                                               "FVA.funding_spread")]
    assert sorted(sensitivities["parameter"]) == sorted(quotes + ["FX.EUR.vol"] + terms)
    fx = [label for label in quotes if label.startswith("FxForward_") or label == "EUR/USD"]
    assert len(fx) == 7
    bumped = {label: (figures({label: BUMP}) - figures({label: -BUMP})) / (2 * BUMP) for label in fx}
    largest = max(abs(by_label[label]) for label in fx)
    errors = {label: by_label[label] - bumped[label] for label in fx}
    assert all(abs(e) <= 1e-6 * largest for e in errors.values()), (largest, errors)
    # The rate moves the figures, so the agreement above is not 0 = 0.
    assert abs(by_label["EUR/USD"]) > 1e-3 * largest



# ---- one model per rate factor ----

def bare(index):
    return {"market_index": index}


# A EUR market alone: ESTR from its own OIS quotes, EURIBOR6m over it.
EUR_CURVES = {"ESTR": {"OIS_EUR_ESTR_1Y": 0.0365, "OIS_EUR_ESTR_2Y": 0.0320, "OIS_EUR_ESTR_5Y": 0.0275,
                       "OIS_EUR_ESTR_10Y": 0.0268, "OIS_EUR_ESTR_30Y": 0.0255},
              "EURIBOR6m": CURVES["EURIBOR6m"]}
RIDERS = ["ESTR", "EURIBOR6m", "EURIBOR3m"]


def all_figures(result):
    return (result.xva_values, result.sensitivities.sort_values("parameter", ignore_index=True),
            [p.to_dataframe() for p in result.exposures])


def assert_same_figures(ours, theirs):
    """The values, the sensitivities and every exposure profile of two `all_figures`, equal to the bit."""
    for a, b in zip(ours[:2], theirs[:2], strict=True):
        assert a.equals(b)
    for a, b in zip(ours[2], theirs[2], strict=True):
        assert a.equals(b)


@pytest.mark.parametrize("riders", [
    pytest.param([lgm(i) for i in RIDERS], id="the carrier's parameters"),
    pytest.param([bare(i) for i in RIDERS], id="no model of their own"),
])
def test_curves_that_ride_a_factor_give_the_figures_of_a_driver(riders):
    """ESTR and the EURIBORs have no factor of their own: they move on COLL:EUR/USD's, which carries the
    EUR rates, with its dynamics, as with a `driver`."""
    with context(jv) as ctx:
        def run(models):
            return all_figures(ctx.run_xva(xva_config(jv, models, "Quarterly", 64, 3), netting_sets(jv)))

        ours = run([lgm("SOFR"), lgm(COLL), *riders])
        driven_ = run(MODELS["driven"])
    assert_same_figures(ours, driven_)


RIDING_CASES = {
    # A EUR swap on ESTR under the USD CSA: ESTR rides COLL:EUR/USD's factor.
    "cross-currency": dict(csa=("USD", "SOFR"), curves=CURVES, base="SOFR",
                           carrier=(COLL, 0.01, 0.007), rider=("ESTR", 0.03, 0.01),
                           carrier_text="COLL:EUR/USD", ccy="EUR",
                           trade=lambda m: m.Swap("S", START, "2034-06-17", 1e6, 0.03, "EUR", "ESTR")),
    # EUR alone: EURIBOR6m rides ESTR's, the base factor.
    "EUR only": dict(csa=("EUR", "ESTR"), curves=EUR_CURVES, base="ESTR",
                     carrier=("ESTR", 0.01, 0.007), rider=("EURIBOR6m", 0.03, 0.01),
                     carrier_text="ESTR", ccy="EUR",
                     trade=lambda m: m.Swap("S", START, "2034-06-17", 1e6, 0.03, "EUR", "EURIBOR6m")),
}


@pytest.mark.parametrize("case", list(RIDING_CASES))
def test_a_riding_curve_with_a_model_of_its_own_is_refused(case):
    c = RIDING_CASES[case]
    ccy, index = c["csa"]
    models = [lgm(*c["carrier"]), lgm(*c["rider"])]
    if c["base"] != c["carrier"][0]:
        models.append(lgm(c["base"]))
    fx = [{"foreign_currency": "EUR", "fx_vol": FX_VOL}] if ccy == "USD" else []
    config = jv.XvaConfig.from_dict({"model_configs": models, "fx_configs": fx, "n_paths": 16, "seed": 1,
                                     "frequency": "Quarterly"})
    csa = jv.CsaTerms(index, ccy, credit_spread=CREDIT, recovery=RECOVERY, funding_spread=FUNDING)
    sets = [jv.NettingSet("S", [jv.Trade(c["trade"](jv), REF, "PayShort")], csa)]
    with market(None, c["curves"], jv, csa_policy=jv.SingleCurveCSADiscountPolicy(ccy, index)) as ctx:
        with pytest.raises(jv.JorvaneError) as refused:
            ctx.run_xva(config, sets)
    message = str(refused.value)
    rider = c["rider"][0]
    for text in (f"LgmModelConfig for {rider} (lambda 0.03, sigma 0.01)",
                 f"differs from {c['carrier_text']} (lambda 0.01, sigma 0.007)",
                 f"which carries the {c['ccy']} rate factor", "same lambda and sigma", "`market_index` alone",
                 f"a `driver` of its own currency ({c['ccy']})"):
        assert text in message, message


@pytest.mark.parametrize("driver", [pytest.param(COLL, id="the carrier"), pytest.param("ESTR", id="a rider")])
def test_a_driver_of_the_curves_own_currency_moves_it_on_its_currencys_factor(driver):
    with context(jv) as ctx:
        def run(models):
            return all_figures(ctx.run_xva(xva_config(jv, models, "Quarterly", 64, 3), netting_sets(jv)))

        ours = run([lgm("SOFR"), lgm(COLL), bare("ESTR"), {"market_index": "EURIBOR6m", "driver": driver},
                    bare("EURIBOR3m")])
        driven_ = run(MODELS["driven"])
    assert_same_figures(ours, driven_)


def test_a_driver_of_another_currency_is_refused_before_any_path():
    """EURIBOR6m on SOFR's factor would move with the USD rates, and its forwards would miss the
    martingale."""
    config = xva_config(jv, [lgm("SOFR"), lgm(COLL), bare("ESTR"), {"market_index": "EURIBOR6m", "driver": "SOFR"}],
                        "Quarterly", 16, 1)
    with context(jv) as ctx:
        with pytest.raises(jv.JorvaneError) as refused:
            ctx.run_xva(config, netting_sets(jv))
    message = str(refused.value)
    for text in ("LgmModelConfig for EURIBOR6m, a EUR curve, names SOFR, a USD curve, as its `driver`",
                 "a `driver` of its own currency (EUR)",
                 "the lambda and sigma of COLL:EUR/USD, which carries the EUR rate factor",
                 "no model of its own (`market_index` alone)"):
        assert text in message, message


def test_a_bare_model_config_without_a_factor_to_ride_must_set_its_parameters():
    # The base index carries its own factor: it has nothing to ride.
    config = jv.XvaConfig.from_dict({"model_configs": [bare("SOFR"), lgm(COLL)], "n_paths": 16, "seed": 1,
                                     "frequency": "Quarterly"})
    with context(jv) as ctx:
        with pytest.raises(jv.JorvaneError, match="LgmModelConfig for SOFR must set `parameter_source`"):
            ctx.run_xva(config, netting_sets(jv))


# ---- one FX record per currency ----

def test_a_later_fx_record_for_a_currency_replaces_the_earlier_one():
    def config(fx):
        return jv.XvaConfig.from_dict({"model_configs": MODELS["own factor"], "fx_configs": fx, "n_paths": 64,
                                       "seed": 3, "frequency": "Quarterly"})

    first = {"foreign_currency": "EUR", "fx_vol": 0.3, "rho": 0.4}
    last = {"foreign_currency": "EUR", "fx_vol": FX_VOL}
    with context(jv) as ctx:
        alone = all_figures(ctx.run_xva(config([last]), netting_sets(jv)))
        replaced = all_figures(ctx.run_xva(config([first, last]), netting_sets(jv)))
        twice = all_figures(ctx.run_xva(config([last, last]), netting_sets(jv)))
    for ours in (replaced, twice):
        assert_same_figures(ours, alone)
