"""A vectorised numpy reference for the XVA engine's exposures, timed against `PricingContext.run_xva`.

The demo market of 2026-12-14 (examples/data) and one netting set of four SOFR swaps: 10Y annual, 5Y
semiannual, 20Y semiannual fixed against quarterly floating and a 1Yx7Y forward start quarterly; LGM with
lambda 3% and sigma 1%, 256 paths, quarterly exposure dates. The script draws the LGM state on the exposure
dates alone and reprices every live coupon of every swap on every path and date from closed-form LGM bonds,
over whole arrays of paths. It times those values (the profiles EE, EPE, ENE and their discounted forms),
then `run_xva` on the same set on one worker (values and every sensitivity, the only road from Python).
Both are timed alike, as the best of `--repeat` timed runs (benchcommon.timeit_us), so that neither is
judged on one run that a busy machine slowed.

At sigma 1e-12 the paths carry no spread, so both must give the same profile whatever their draws: the
script checks the engine's exposure dates against its own and its EE and discounted EE against the
engine's, and exits non-zero when any differs by more than 1e-10 of the largest notional.

Run: PYTHONPATH=build/python python bench/python/bench_xva_reference.py [--repeat 5]
"""

import argparse
import datetime
import os
import pathlib
import sys

# One worker for run_xva; the pool reads this when it starts.
os.environ["JORVANE_NUM_THREADS"] = "1"

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / "examples"))

import numpy as np  # noqa: E402

import jorvane as jv  # noqa: E402
import market  # noqa: E402
from benchcommon import print_table, timeit_us  # noqa: E402

LAMBDA = 0.03
SIGMA = 0.01
FLAT = 1e-12  # a sigma at which every path is the curve's forward
PATHS = 256
SEED = 42
TOLERANCE = 1e-10  # of the largest notional
FREQUENCY = "Quarterly"
CSA = jv.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
MONTHS = {"Annual": 12, "Semiannual": 6, "Quarterly": 3}

# (identifier, start, maturity, notional, fixed rate, side, fixed leg, floating leg)
SWAPS = [
    ("SOFR-10Y", "2026-12-16", "2036-12-16", 10e6, 0.0350, "PayShort", "Annual", "Annual"),
    ("SOFR-5Y", "2026-12-16", "2031-12-16", 25e6, 0.0340, "LongReceive", "Semiannual", "Semiannual"),
    ("SOFR-20Y", "2026-12-16", "2046-12-16", 10e6, 0.0365, "PayShort", "Semiannual", "Quarterly"),
    ("SOFR-1Yx7Y", "2027-12-16", "2034-12-16", 20e6, 0.0355, "LongReceive", "Quarterly", "Quarterly"),
]


def day(text):
    return datetime.date.fromisoformat(text)


def add_months(d, months):
    """`d` moved by whole months, the day kept or clamped to the month's end (no calendar, unadjusted)."""
    y, m = divmod(d.month - 1 + months, 12)
    y, m = d.year + y, m + 1
    last = (datetime.date(y + m // 12, m % 12 + 1, 1) - datetime.timedelta(days=1)).day
    return datetime.date(y, m, min(d.day, last))


def forward_schedule(start, end, months):
    dates, k = [start], 1
    while (d := add_months(start, k * months)) < end:
        dates.append(d)
        k += 1
    return dates + [end]


def exposure_dates(reference, horizon, months):
    """Backward from the horizon, the reference date first: the engine's grid of exposure dates."""
    dates, k = [], 0
    while (d := add_months(horizon, -k * months)) > reference:
        dates.append(d)
        k += 1
    return [reference] + dates[::-1]


class Claims:
    """Every coupon of the swaps as arrays: payment, accrual start and end as times (Actual365 from the
    reference date, the engine's axis), the amount per unit of a fixed coupon, the accruals of a floating
    one (Actual360 for the coupon and the SOFR rate alike) and the signed notional. The notional
    exchanges of the two legs cancel and are left out."""

    def __init__(self, reference):
        pay, start, end, fixed, amount, tau, signed, self.notionals = [], [], [], [], [], [], [], []
        for _, s, e, notional, rate, side, fixed_freq, float_freq in SWAPS:
            sign = 1.0 if side == "LongReceive" else -1.0
            self.notionals.append(notional)
            for freq, is_fixed in ((fixed_freq, True), (float_freq, False)):
                dates = forward_schedule(day(s), day(e), MONTHS[freq])
                for a, b in zip(dates[:-1], dates[1:]):
                    accrual = (b - a).days / 360.0
                    pay.append(b), start.append(a), end.append(b), fixed.append(is_fixed)
                    amount.append(rate * accrual if is_fixed else 0.0)
                    tau.append(accrual)
                    signed.append((sign if is_fixed else -sign) * notional)
        self.pay_dates = np.array(pay, dtype="datetime64[D]")
        years = lambda ds: np.array([(d - reference).days / 365.0 for d in ds])  # noqa: E731
        self.pay, self.start, self.end = years(pay), years(start), years(end)
        self.fixed = np.array(fixed)
        self.amount, self.tau, self.signed = np.array(amount), np.array(tau), np.array(signed)
        self.horizon = max(pay)


def curve_of(ctx, reference, index="SOFR"):
    """P(0, t) of the index's curve as the engine rebuilds it from the curve's nodes: log-linear in the
    discount factor over Actual365 times, extrapolated flat in the last forward."""
    nodes = ctx.curve(index).nodes()
    times = np.array([(day(d) - reference).days / 365.0 for d in nodes["date"]])
    logs = np.log(np.asarray(nodes["discount_factor"], dtype=float))

    def p0(t):
        t = np.asarray(t, dtype=float)
        i = np.clip(np.searchsorted(times, t, side="right") - 1, 0, len(times) - 2)
        w = (t - times[i]) / (times[i + 1] - times[i])
        return np.where(t == 0.0, 1.0, np.exp(logs[i] + w * (logs[i + 1] - logs[i])))

    return p0


def profiles(claims, p0, reference, dates, sigma, paths, seed):
    """EE, EPE, ENE and their discounted forms (E[V / N] N(0)) on `dates` over `paths` LGM paths."""
    t = np.array([(d - reference).days / 365.0 for d in dates])
    horizon = t.max()
    # H shifted to vanish at the last exposure time, as the engine's numeraire is.
    h = lambda s: -np.exp(-LAMBDA * s) * (-np.expm1(-LAMBDA * (horizon - s))) / LAMBDA  # noqa: E731
    zeta = sigma * sigma * np.expm1(2.0 * LAMBDA * t) / (2.0 * LAMBDA)
    # The state on the exposure dates alone, in antithetic pairs: exact increments of variance zeta.
    z = np.random.default_rng(seed).standard_normal((paths // 2, len(t)))
    steps = np.sqrt(np.diff(zeta, prepend=0.0)) * np.concatenate([z, -z])
    x = np.cumsum(steps, axis=1)

    bonds = np.unique(np.concatenate([claims.pay, claims.start, claims.end]))
    p0_bonds, h_bonds, p0_t, h_t = p0(bonds), h(bonds), p0(t), h(t)
    pay, start, end = (np.searchsorted(bonds, u) for u in (claims.pay, claims.start, claims.end))
    dates64 = np.array(dates, dtype="datetime64[D]")
    values = np.empty((paths, len(t)))
    for k in range(len(t)):
        live = claims.pay_dates > dates64[k]
        # P(t, T | x) for every bond time of the date's claims at once.
        log_p = (np.log(p0_bonds / p0_t[k]) - (h_bonds - h_t[k]) * x[:, k, None]
                 - 0.5 * (h_bonds * h_bonds - h_t[k] * h_t[k]) * zeta[k])
        p = np.exp(log_p)
        fix = live & claims.fixed
        flt = live & ~claims.fixed
        forward = (p[:, start[flt]] / p[:, end[flt]] - 1.0) / claims.tau[flt]
        values[:, k] = (p[:, pay[fix]] @ (claims.amount[fix] * claims.signed[fix])
                        + (forward * claims.tau[flt] * p[:, pay[flt]]) @ claims.signed[flt])
    numeraire = np.exp(h_t * x + 0.5 * h_t * h_t * zeta) / p0_t
    deflated = values / numeraire * numeraire[:, :1]

    def means(v):
        return {"ee": v.mean(axis=0), "epe": np.maximum(v, 0.0).mean(axis=0), "ene": np.minimum(v, 0.0).mean(axis=0)}

    return means(values), means(deflated)


def engine_config(sigma):
    return jv.XvaConfig.from_dict({
        "model_configs": [{"market_index": "SOFR", "lambda": LAMBDA, "parameter_source": {"Fixed": {"sigma": sigma}}}],
        "n_paths": PATHS, "seed": SEED, "frequency": FREQUENCY})


def netting_set():
    trades = [jv.Trade(jv.Swap(ident, s, e, notional, rate, "USD", "SOFR", day_counter="Actual360",
                               compounding="Simple", fixed_leg_frequency=fixed, floating_leg_frequency=floating),
                       market.REFERENCE, side)
              for ident, s, e, notional, rate, side, fixed, floating in SWAPS]
    return jv.NettingSet("clientA", trades, CSA)


def flat_errors(profile, dates, plain, discounted, scale):
    """The largest differences of the script's EE and discounted EE on `dates` from the engine's exposure
    frame `profile`, per unit of `scale`; exits non-zero when the engine's dates are not the script's."""
    engine_dates = [day(str(d)[:10]) for d in profile["date"]]
    if engine_dates != dates:
        sys.exit(f"the engine's {len(engine_dates)} exposure dates differ from the script's {len(dates)}")
    return (np.max(np.abs(plain["ee"] - profile["ee"].to_numpy())) / scale,
            np.max(np.abs(discounted["ee"] - profile["discounted_ee"].to_numpy())) / scale)


def check(claims, p0, reference, dates, ctx, sets):
    """The largest differences of the EE and discounted EE at sigma FLAT, per unit of the largest notional."""
    profile = ctx.run_xva(engine_config(FLAT), sets).exposures[0].to_dataframe()
    plain, discounted = profiles(claims, p0, reference, dates, FLAT, PATHS, SEED)
    return flat_errors(profile, dates, plain, discounted, max(claims.notionals))


def report_flat(what, ee_error, discounted_error):
    """Prints the largest differences of the flat profiles and exits non-zero when either is over tolerance."""
    print(f"{what}: max |EE - engine EE| = {ee_error:.3g}, max |discounted EE - engine's| = "
          f"{discounted_error:.3g} of the largest notional (tolerance {TOLERANCE:g})")
    if not (ee_error <= TOLERANCE and discounted_error <= TOLERANCE):
        sys.exit("the reference's EE profile does not match the engine's")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    reference = day(market.REFERENCE)
    claims = Claims(reference)
    dates = exposure_dates(reference, claims.horizon, MONTHS[FREQUENCY])
    with jv.PricingContext(market.quotes(), market.usd_curves(), fixings=market.fixings(), fx=market.fx()) as ctx:
        p0 = curve_of(ctx, reference)
        sets = [netting_set()]
        ee_error, discounted_error = check(claims, p0, reference, dates, ctx, sets)
        script_s = timeit_us(lambda: profiles(claims, p0, reference, dates, SIGMA, PATHS, SEED), args.repeat) / 1e6
        config = engine_config(SIGMA)
        engine_s = timeit_us(lambda: ctx.run_xva(config, sets), args.repeat) / 1e6
    t = np.array([(d - reference).days / 365.0 for d in dates])
    live = sum(int(np.count_nonzero(claims.pay_dates > np.datetime64(d))) for d in dates)
    per = lambda s: s / (PATHS * live) * 1e9  # noqa: E731
    print_table(f"XVA reference: 4 SOFR swaps, {len(claims.pay)} coupons, {PATHS} paths, {len(t)} dates, "
                f"{live} live coupon-dates, one thread",
                ["s", "ns per path and live coupon-date"],
                [("numpy script, values", script_s, per(script_s)),
                 ("run_xva, values and sensitivities", engine_s, per(engine_s)),
                 ("run_xva / script", engine_s / script_s, "")])
    report_flat(f"sigma {FLAT:g}", ee_error, discounted_error)


if __name__ == "__main__":
    main()
