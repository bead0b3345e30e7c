"""Time `PricingContext.run_xva` from Python on a book of 20 SOFR swaps under one CSA (claims, engine,
result), and `NettingSet` construction for 1,000 trades. The market, book and configuration are the
ones bench/bench_pyxva.cpp runs through the library directly; both print the CVA, which must agree.

Run: PYTHONPATH=build/python python bench/python/bench_xva.py [--repeat 5]
"""

import argparse
import datetime
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import jorvane as jv  # noqa: E402
from benchcommon import print_table, timeit_us  # noqa: E402

REF = datetime.date(2025, 1, 15)
SWAPS = {"1Y": 0.0372, "2Y": 0.0355, "3Y": 0.0349, "5Y": 0.0350, "7Y": 0.0356, "10Y": 0.0366}


def context():
    quotes = [{"identifier": f"Swap_USD_SOFR_{t}_Annual_Annual", "mid": r} for t, r in SWAPS.items()]
    return jv.PricingContext(jv.QuoteStore.from_dict({"reference_date": REF.isoformat(), "quotes": quotes}),
                             jv.CurveConfiguration.from_dict_list(
                                 {"market_index": "SOFR", "quotes": [q["identifier"] for q in quotes],
                                  "day_counter": "Actual365"}))


def book(n=20):
    start = REF + datetime.timedelta(days=2)
    return [jv.Trade(jv.Swap(f"S{i}", start, REF.replace(year=REF.year + 1 + i % 10), 1e6, 0.033 + 0.0002 * (i % 20),
                             "USD", "SOFR"),
                     REF, "LongReceive" if i % 2 == 0 else "PayShort") for i in range(n)]


CONFIG = jv.XvaConfig.from_dict({
    "model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
    "n_paths": 256, "seed": 42, "frequency": "Semiannual"})
CSA = jv.CsaTerms("SOFR", "USD", 0.01, 0.4, 0.005)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    trades, many = book(), book(1000)
    with context() as ctx:
        sets = [jv.NettingSet("clientA", trades, CSA)]
        cva = ctx.run_xva(CONFIG, sets).xva_values.value[0]
        rows = [("run_xva, 20 swaps (ms)", timeit_us(lambda: ctx.run_xva(CONFIG, sets), args.repeat) / 1e3),
                ("NettingSet of 1,000 swaps (ms)", timeit_us(lambda: jv.NettingSet("n", many, CSA), args.repeat) / 1e3)]
    print_table("Python XVA", ["time"], rows)
    print(f"CVA {cva!r}")


if __name__ == "__main__":
    main()
