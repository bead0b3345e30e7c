"""Time `PricingContext.evaluate` per trade from Python for the swaption, cap, caplet, rate futures
and credit default swap classes: value alone, and value with every sensitivity. The market and the
trades are the ones bench/bench_pyproducts_rates.cpp times through the library directly.

Run: PYTHONPATH=build/python python bench/python/bench_pyproducts_rates.py [--repeat 5] [--seconds 0.2]
"""

import argparse
import datetime
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))

import jorvane as jv  # noqa: E402
import rate_options_market  # noqa: E402
from benchcommon import timeit_us  # noqa: E402

REF = datetime.date(2025, 1, 15)
SWAPS = {"1Y": 0.0372, "2Y": 0.0355, "3Y": 0.0349, "5Y": 0.0350, "7Y": 0.0356, "10Y": 0.0366}
TERM = {f"{m}M": 0.036 + 0.0004 * i for i, m in enumerate((3, 6, 9, 12, 15, 18, 21, 24))}
VOLS = {("1M", "0.03"): 0.31, ("1M", "0.05"): 0.27, ("3Y", "0.03"): 0.26, ("3Y", "0.05"): 0.24}
SPREADS = {"1Y": 0.006, "3Y": 0.009, "5Y": 0.012, "10Y": 0.016}


def day(n):
    return REF + datetime.timedelta(days=n)


def months(n):
    return datetime.date(REF.year + (REF.month - 1 + n) // 12, (REF.month - 1 + n) % 12 + 1, REF.day)


def market():
    sofr = {f"Swap_USD_SOFR_{t}_Annual_Annual": r for t, r in SWAPS.items()}
    term = {f"FixedRateDeposit_USD_TermSOFR3m_{t}": r for t, r in TERM.items()}
    vols = {f"CapletFloorlet_USD_TermSOFR3m_3M_{e}_Absolute_{k}_Straddle_Black": v for (e, k), v in VOLS.items()}
    cds = {f"Cds_Acme_USD_{t}": s for t, s in SPREADS.items()}
    return rate_options_market.market(REF, {**sofr, **term, **vols, **cds})


def trades():
    return {
        "EuropeanSwaption 2Yx5Y": jv.Trade(jv.EuropeanSwaption("SW", months(24), months(84), 0.035, 1e6, "USD",
                                                               "SOFR"), REF),
        "CapFloor 3M-2Y quarterly": jv.Trade(jv.CapFloor("CAP", months(3), months(24), 0.04, 1e6, "USD",
                                                         "TermSOFR3m", "Cap"), REF),
        "CapletFloorlet 9Mx3M": jv.Trade(jv.CapletFloorlet("CPL", months(9), months(9), months(12), months(12), 0.04,
                                                           "USD", "TermSOFR3m", "Caplet"), REF, notional=1e6),
        "RateFutures 61D-152D": jv.Trade(jv.RateFutures("FUT", day(61), day(152), 95.5, "SOFR"), REF),
        "CreditDefaultSwap 5Y": jv.Trade(jv.CreditDefaultSwap("CDS", REF, months(60), 0.012, "USD",
                                                              jv.MarketIndex.credit("Acme"), "SOFR"),
                                         REF, notional=1e6),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.2)
    args = parser.parse_args()
    with market() as ctx:
        print(f"{'trade':28s} {'value us':>10s} {'value+sens us':>14s}")
        for name, trade in trades().items():
            value = timeit_us(lambda: ctx.evaluate(trade), args.repeat, args.seconds)
            both = timeit_us(lambda: ctx.evaluate(trade, ["Value", "Sensitivities"]), args.repeat, args.seconds)
            print(f"{name:28s} {value:10.1f} {both:14.1f}")


if __name__ == "__main__":
    main()
