"""Time the main road of a rates desk from Python: a 26-quote SOFR context initialization (bootstrap with all pillar
sensitivities), and 1,000 SOFR swaps on the sample market of examples/data/ (30% seasoned, 40% spot, 30% forward
starting, 1M to 30Y, mixed frequencies and sides), values alone and value with sensitivities; and the peak memory.

Run: PYTHONPATH=build/python python bench/python/bench_book.py [--repeat 5] [--seconds 0.2] [--swaps 1000]
"""

import argparse
import datetime
import math
import pathlib
import random
import resource
import sys

import jorvane as jv
from benchcommon import print_table, timeit_us

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
SOFR26 = [("1W", 0.02), ("2W", 0.04), ("1M", 0.08), ("2M", 0.17), ("3M", 0.25), ("4M", 0.33), ("6M", 0.5),
          ("9M", 0.75), ("1Y", 1.0), ("18M", 1.5), ("2Y", 2.0), ("3Y", 3.0), ("4Y", 4.0), ("5Y", 5.0), ("6Y", 6.0),
          ("7Y", 7.0), ("8Y", 8.0), ("9Y", 9.0), ("10Y", 10.0), ("12Y", 12.0), ("15Y", 15.0), ("20Y", 20.0),
          ("25Y", 25.0), ("30Y", 30.0), ("40Y", 40.0), ("50Y", 50.0)]
FREQUENCIES = ["Annual", "Semiannual", "Quarterly"]
SIDES = ["PayShort", "LongReceive"]
TENORS_MONTHS = [1, 3, 6, 9, 12, 18, 24, 36, 60, 84, 120, 180, 240, 300, 360]


def sofr26_context():
    """A fresh context over the 26 SOFR quotes of bench/bench_bootstrap.cpp."""
    quotes = [{"identifier": f"OIS_USD_SOFR_{t}", "mid": 0.053 - 0.014 * (1.0 - math.exp(-years / 3.0))}
              for t, years in SOFR26]
    store = jv.QuoteStore.from_dict({"reference_date": "2024-03-15", "quotes": quotes})
    curves = jv.CurveConfiguration.from_dict_list(
        [{"market_index": "SOFR", "day_counter": "Actual365", "quotes": [q["identifier"] for q in quotes]}])
    return lambda: jv.PricingContext(store, curves).initialize()


def sample_context():
    """The initialized context of the sample market, and its reference date."""
    quotes = jv.QuoteStore.from_json(str(DATA / "quotes.json"))
    fixings = jv.FixingStore.from_json(str(DATA / "fixings.json"))
    context = jv.PricingContext(quotes, jv.CurveConfiguration.from_json(str(DATA / "curves_usd.json")),
                                fixings=fixings)
    context.initialize()
    return context, datetime.date.fromisoformat(str(quotes.reference_date))


def add_months(day, n):
    month = day.month - 1 + n
    year = day.year + month // 12
    month = month % 12 + 1
    out = datetime.date(year, month, min(day.day, 28))
    return out + datetime.timedelta(days=max(0, 7 - out.weekday()) if out.weekday() >= 5 else 0)


def swap_candidate(rng, i, reference):
    """The Swap arguments, keywords and side of the i-th swap of the book's mix: 30% started before the reference
    date, 40% spot, 30% starting later; weekday starts."""
    tenor = rng.choice(TENORS_MONTHS)
    kind = i % 10
    if kind < 3:
        # The fixings of the sample market go back two years.
        tenor = max(tenor, 3)
        start = add_months(reference, -rng.randint(1, min(tenor - 1, 23)))
    elif kind < 7:
        start = reference + datetime.timedelta(days=2)
    else:
        start = add_months(reference, rng.choice([1, 3, 6, 12, 24, 60]))
    maturity = add_months(start, tenor)
    args = (f"SW{i}", start, maturity, rng.choice([1e6, 5e6, 2.5e7]), 0.025 + 0.02 * rng.random(), "USD", "SOFR")
    keywords = dict(day_counter="Actual360", compounding="Simple", rate_frequency="Annual",
                    fixed_leg_frequency=rng.choice(FREQUENCIES), floating_leg_frequency=rng.choice(FREQUENCIES))
    return args, keywords, rng.choice(SIDES)


def book(context, reference, count, seed=7, kept=None):
    """`count` swaps of the mix that value on `context`, each valued once; their candidates go to `kept` too."""
    rng = random.Random(seed)
    trades = []
    while len(trades) < count:
        args, keywords, side = swap_candidate(rng, len(trades), reference)
        trade = jv.Trade(jv.Swap(*args, **keywords), reference, side)
        try:
            context.evaluate(trade)
        except jv.JorvaneError:
            continue  # a started period whose fixing date the sample fixings do not hold
        trades.append(trade)
        if kept is not None:
            kept.append((args, keywords, side))
    return trades


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.2)
    parser.add_argument("--swaps", type=int, default=1000)
    args = parser.parse_args()

    context, reference = sample_context()
    trades = book(context, reference, args.swaps)

    def run(requests):
        return lambda: [context.evaluate(t, requests) for t in trades]

    rows = [
        ("SOFR 26-quote context initialization", timeit_us(sofr26_context(), args.repeat, args.seconds) / 1e3),
        (f"{args.swaps} swaps, Value", timeit_us(run(["Value"]), args.repeat, args.seconds) / 1e3),
        (f"{args.swaps} swaps, Value + Sensitivities",
         timeit_us(run(["Value", "Sensitivities"]), args.repeat, args.seconds) / 1e3),
    ]
    print_table("main road (best of runs)", ["ms"], rows)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"peak resident memory: {peak:.1f} MiB")


if __name__ == "__main__":
    sys.exit(main())
