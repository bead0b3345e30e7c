"""A scripted product: a 2Y strip of quarterly SOFR caplets written in the payoff language and valued
by Monte Carlo on a Hull-White model of SOFR, next to the Hull-White closed form of each caplet.

A caplet on the simple rate of [start, end] paid at `end` is worth, at `start`, (1 + K d) puts on the
zero bond to `end` struck at 1 / (1 + K d), where d is the period's accrual: each event pays that.

A Monte Carlo estimate is only as good as its error: the strip is valued on a few seeds, and each
estimate is printed as their mean with its standard error, the spread of the seeds' estimates over the
square root of their number. The closed form should sit within a few standard errors of it.
"""
import datetime
import math

import market
import jorvane as jv

STRIKE = 0.035
N = 10e6
# Eight runs of 2,500 paths cost what one of 20,000 does, and their spread gives the error.
SEEDS = range(1, 9)
PATHS = 2500
HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def periods(count=8, months=3):
    start = datetime.date.fromisoformat(market.REFERENCE)
    dates = [start.replace(year=start.year + (start.month - 1 + months * k) // 12,
                           month=(start.month - 1 + months * k) % 12 + 1) for k in range(1, count + 2)]
    return list(zip(dates, dates[1:]))


def strip(pairs):
    events = []
    for k, (start, end) in enumerate(pairs):
        d = (end - start).days / 360
        code = "strip = 0; " if k == 0 else ""
        code += (f'c{k} = 0; c{k} pays {N * (1 + STRIKE * d)} * max({1 / (1 + STRIKE * d)} - Df("{end.isoformat()}"), 0); '
                 f'strip = strip + c{k};')
        events.append({"date": start.isoformat(), "code": code})
    return jv.ScriptedProduct.from_dict({"name": "SOFR caplet strip", "currency": "USD", "events": events,
                                         "models": [{"market_index": "SOFR", "model": HULL_WHITE}]})


def norm_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2))


def closed_form(curve, start, end, alpha=0.03, sigma=0.01):
    """The Hull-White put on the zero bond to `end`, expiring at `start`, times the caplet's scale."""
    years = 360 if curve.day_counter == jv.DayCounter.Actual360 else 365
    t = (start - datetime.date.fromisoformat(market.REFERENCE)).days / years
    s = (end - datetime.date.fromisoformat(market.REFERENCE)).days / years
    d = (end - start).days / 360
    k = 1 / (1 + STRIKE * d)
    p_t, p_s = curve.discount_factor(start.isoformat()), curve.discount_factor(end.isoformat())
    vol = sigma * math.sqrt((1 - math.exp(-2 * alpha * t)) / (2 * alpha)) * (1 - math.exp(-alpha * (s - t))) / alpha
    h = math.log(p_s / (k * p_t)) / vol + vol / 2
    return N * (1 + STRIKE * d) * (k * p_t * norm_cdf(-h + vol) - p_s * norm_cdf(-h))


def estimates(ctx, product):
    """Each variable's mean over the seeds' estimates and its standard error."""
    runs = [ctx.evaluate_script(product, n_paths=PATHS, seed=seed) for seed in SEEDS]
    out = {}
    for name in runs[0]:
        values = [run[name] for run in runs]
        mean = sum(values) / len(values)
        spread = math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))
        out[name] = (mean, spread / math.sqrt(len(values)))
    return out


def row(start, end, estimate, closed):
    mean, error = estimate
    return {"start": start, "end": end, "script": mean, "std error": error, "closed form": closed,
            "off by (std errors)": (mean - closed) / error}


def main():
    pairs = periods()
    product = strip(pairs)
    with jv.PricingContext(market.quotes(), market.usd_curves()) as ctx:
        values = estimates(ctx, product)
        curve = ctx.curve("SOFR")
        closed = [closed_form(curve, start, end) for start, end in pairs]
    rows = [row(start.isoformat(), end.isoformat(), values[f"c{k}"], closed[k])
            for k, (start, end) in enumerate(pairs)]
    rows.append(row("strip", "", values["strip"], sum(closed)))
    return market.table(f"{product!r}: caplets struck at {STRIKE:.2%} on {N:,.0f}, "
                        f"{len(SEEDS)} seeds of {PATHS:,} paths", rows,
                        **{"script": "{:,.0f}", "std error": "{:,.0f}", "closed form": "{:,.0f}",
                           "off by (std errors)": "{:+.1f}"})


if __name__ == "__main__":
    main()
