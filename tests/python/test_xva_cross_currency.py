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


def lgm(index):
    return {"market_index": index, "lambda": LAMBDA, "parameter_source": {"Fixed": {"sigma": SIGMA}}}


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

