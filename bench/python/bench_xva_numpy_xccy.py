"""A vectorised numpy reference for the XVA engine's cross-currency exposures, timed against `run_xva`.

The set of bench_xva_cross_currency.py's first case: 10 EUR/USD float-float cross-currency swaps (ESTR against
SOFR, 5Y and 7Y) under a USD CSA on examples/xva.py's market, LGM models of SOFR, ESTR and COLL:EUR/USD (lambda
3%, sigma 1%), EUR/USD FX vol 10%, 2,048 paths, quarterly dates. The script draws the two-currency model of
tests/python/cross_currency_reference.py from its exact Gaussian law on the exposure dates alone (SOFR's factor,
COLL:EUR/USD's, which ESTR rides, and the spot drifting on SOFR against COLL:EUR/USD), values every live claim on
every path and date from closed-form LGM bonds over whole arrays of paths, a EUR payment times the path's spot,
and forms the profiles EE, EPE, ENE and their discounted forms. The claims are the engine's own (the testing
module's `ContextProbe.claims`), turned into arrays once before the timing; the curves are rebuilt from their
nodes as the engine rebuilds them.

It times those values against the engine's values alone (the testing module's `ContextProbe.xva_values`: the
public `run_xva` always computes the sensitivities) and `run_xva` with every sensitivity, each as the least CPU
time of --repeat runs on one thread (the engine on one worker, numpy's BLAS held to one thread).

At sigma and FX vol 1e-12 the paths carry no spread, so both must give the same profile whatever their draws:
the script checks the engine's exposure dates against its own and its EE and discounted EE against the engine's,
and exits non-zero when any differs by more than 1e-10 of the largest notional.

Needs build/python/_jorvane_conv_test (built with the tests).

Run: PYTHONPATH=build/python .venv/bin/python bench/python/bench_xva_numpy_xccy.py [--repeat 5]
"""

import argparse
import os
import pathlib
import sys

# One thread for numpy's BLAS; the variables are read when numpy loads.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_name] = "1"

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "tests" / "python"))

import json  # noqa: E402

import numpy as np  # noqa: E402

import bench_xva_cross_currency as cases  # noqa: E402  (sets JORVANE_NUM_THREADS=1)
import cross_currency_reference as reference  # noqa: E402
from bench_xva_reference import FLAT, MONTHS, curve_of, day, exposure_dates, flat_errors, report_flat  # noqa: E402
from benchcommon import cpu_seconds, print_table  # noqa: E402

jv, probe, xva = cases.jv, cases.probe, cases.xva
LAMBDA, SIGMA = 0.03, 0.01
SEED = 42
# The currency each payment is discounted on under the USD CSA, the factor each curve moves on (0 SOFR's, 1
# COLL:EUR/USD's) and the day counter each index quotes its forward in.
DISCOUNT = {"USD": "SOFR", "EUR": "COLL"}
FACTOR = {"SOFR": 0, "COLL": 1, "ESTR": 1}
DAY_COUNTERS = {"SOFR": "Actual360", "ESTR": "Actual360"}
FOREIGN = "EUR"


class Claims:
    """The claims as terms of the form c P_d(0, T) R / P_d(0, t) exp(-(q - H(t)^2) zeta(t) / 2) exp(-(h - H(t)) x)
    on their factor's state x, P_d the payment's discount curve: a fixed amount one term, a floating coupon two,
    its projection bonds' ratio R = P_i(0, s) / P_i(0, e) carried by the first (cross_currency_reference._terms
    in arrays)."""

    def __init__(self, records, reference_date, curves, factor):
        group, pay, coefficient, log_p0, h, q, discount = [], [], [], [], [], [], []
        names = list(curves)
        self.notionals = []

        def add(where, paid, c, logs, exponent, quadratic, curve):
            group.append(where), pay.append(paid), coefficient.append(c), log_p0.append(logs)
            h.append(exponent), q.append(quadratic), discount.append(names.index(curve))

        for r in records:
            if r.get("fixing") is not None:
                raise ValueError("the script values coupons not yet fixed")
            paid = day(r["payment_date"])
            size = (-1.0 if r["side"] == "PayShort" else 1.0) * r["notional"]
            self.notionals.append(r["notional"] * (1.0 if r["payment_currency"] == "USD" else cases.SPOT))
            curve = DISCOUNT[r["payment_currency"]]
            where = FACTOR[curve]
            convert = r["payment_currency"] == FOREIGN
            t_pay = (paid - reference_date).days / 365.0
            h_pay = float(factor.H(t_pay))
            log_pay = float(np.log(curves[curve](t_pay)))
            strategy = r["strategy"]
            if "FixedAmount" in strategy:
                add((where, convert), paid, size * strategy["FixedAmount"]["amount"], log_pay, h_pay, h_pay ** 2, curve)
                continue
            coupon = strategy["FloatingCoupon"]
            index = r["index"]
            if FACTOR[index] != where:
                raise ValueError("the script projects on the factor it discounts on")
            start, end = day(r["accrual_start"]), day(r["accrual_end"])
            t_s, t_e = ((d - reference_date).days / 365.0 for d in (start, end))
            h_s, h_e = float(factor.H(t_s)), float(factor.H(t_e))
            accrual = reference.year_fraction(coupon["day_counter"], start, end)
            per_rate = size * accrual / reference.year_fraction(DAY_COUNTERS[index], start, end)
            ratio = float(np.log(curves[index](t_s) / curves[index](t_e)))
            add((where, convert), paid, per_rate, log_pay + ratio, h_s - h_e + h_pay, h_pay ** 2 + h_s ** 2 - h_e ** 2,
                curve)
            add((where, convert), paid, size * coupon["spread"] * accrual - per_rate, log_pay, h_pay, h_pay ** 2, curve)
        self.groups = sorted(set(group))
        self.group = np.array([self.groups.index(g) for g in group])
        self.pay = np.array(pay, dtype="datetime64[D]")
        self.coefficient, self.log_p0 = np.array(coefficient), np.array(log_p0)
        self.h, self.q, self.discount = np.array(h), np.array(q), np.array(discount)
        self.curves = [curves[name] for name in names]
        self.horizon = max(pay)


def profiles(claims, model, factor, dates, times, p_base, n_paths, seed):
    """EE, EPE, ENE in each date's money and discounted (E[V / N] N(0)) on `dates` over `n_paths` paths."""
    paths = model.sample(times, n_paths, np.random.default_rng(seed))
    states = (paths.x_domestic, paths.x_foreign)
    h_t, zeta_t = factor.H(times), factor.zeta(times)
    log_p_t = np.log([[c(t) for t in times] for c in claims.curves])
    dates64 = np.array(dates, dtype="datetime64[D]")
    values = np.zeros_like(paths.fx)
    for k in range(len(times)):
        live = claims.pay > dates64[k]
        for g, (where, convert) in enumerate(claims.groups):
            terms = live & (claims.group == g)
            if not terms.any():
                continue
            c = claims.coefficient[terms] * np.exp(claims.log_p0[terms] - log_p_t[claims.discount[terms], k]
                                                   - 0.5 * (claims.q[terms] - h_t[k] ** 2) * zeta_t[k])
            # Terms of one exponent share one exp per path.
            exponents, which = np.unique(claims.h[terms] - h_t[k], return_inverse=True)
            value = np.exp(-np.outer(states[where][k], exponents)) @ np.bincount(which, weights=c)
            values[k] += value * paths.fx[k] if convert else value
    deflated = values / paths.numeraire * paths.numeraire[0]
    discounted = {"ee": deflated.mean(axis=1), "epe": np.maximum(deflated, 0.0).mean(axis=1),
                  "ene": np.minimum(deflated, 0.0).mean(axis=1)}
    return {key: v / p_base for key, v in discounted.items()}, discounted


def model_of(ctx, reference_date, sigma, fx_vol):
    coll = probe.MarketIndex.collateral("EUR", "USD")
    curves = {"SOFR": curve_of(ctx, reference_date), "COLL": curve_of(ctx, reference_date, coll),
              "ESTR": curve_of(ctx, reference_date, "ESTR")}
    factor = reference.Factor(LAMBDA, sigma)
    model = reference.TwoCurrencyModel(factor, factor, fx_vol, ctx.fx.rate("EUR", "USD"), curves["SOFR"],
                                       curves["COLL"])
    return curves, factor, model


def engine_config(module, sigma, fx_vol):
    return module.XvaConfig.from_dict(cases.config_record(sigma, fx_vol))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    if probe is None:
        sys.exit("needs the testing module _jorvane_conv_test (build/python, built with the tests)")
    reference_date = day(cases.market.REFERENCE)
    n_paths = cases.xva.CONFIG["n_paths"]
    with cases.probe_context() as ctx:
        sets = cases.case1_xccy(probe)
        records = json.loads(probe.ContextProbe.claims(sets[0]))
        # The claims' arrays depend on the model only through H, which sigma does not move.
        curves, factor, model = model_of(ctx, reference_date, SIGMA, cases.FX_VOL)
        claims = Claims(records, reference_date, curves, factor)
        dates = exposure_dates(reference_date, claims.horizon, MONTHS["Quarterly"])
        times = np.array([(d - reference_date).days / 365.0 for d in dates])
        p_base = curves["SOFR"](times)

        flat = probe.ContextProbe.xva_values(ctx, engine_config(probe, FLAT, FLAT), sets).exposures[0].to_dataframe()
        _, flat_factor, flat_model = model_of(ctx, reference_date, FLAT, FLAT)
        plain, discounted = profiles(claims, flat_model, flat_factor, dates, times, p_base, n_paths, SEED)
        ee_error, discounted_error = flat_errors(flat, dates, plain, discounted, max(claims.notionals))

        script_s, _ = cpu_seconds(lambda: profiles(claims, model, factor, dates, times, p_base, n_paths, SEED),
                                  args.repeat)
        config = engine_config(probe, SIGMA, cases.FX_VOL)
        values_s, _ = cpu_seconds(lambda: probe.ContextProbe.xva_values(ctx, config, sets), args.repeat,
                                  cases.ONCE_OVER)
    with xva.context() as ctx:
        config, public_sets = engine_config(jv, SIGMA, cases.FX_VOL), cases.case1_xccy(jv)
        full_s, _ = cpu_seconds(lambda: ctx.run_xva(config, public_sets), args.repeat, cases.ONCE_OVER)
    live = sum(int(np.count_nonzero(claims.pay > np.datetime64(d))) for d in dates)
    per = lambda s: s / (n_paths * live) * 1e9  # noqa: E731
    print_table(f"XVA cross-currency reference: 10 EUR/USD swaps, {len(records)} claims, {n_paths:,} paths, "
                f"{len(dates)} dates, {live} live claim-dates, one thread, CPU",
                ["s", "ns per path and live claim-date", "/ script"],
                [("numpy script, values", script_s, per(script_s), 1.0),
                 ("engine, values alone (ContextProbe.xva_values)", values_s, per(values_s), values_s / script_s),
                 ("run_xva, values and sensitivities", full_s, per(full_s), full_s / script_s)])
    report_flat(f"sigma and FX vol {FLAT:g}", ee_error, discounted_error)


if __name__ == "__main__":
    main()
