"""PricingContext.evaluate per trade of FxForward, FxOption, EquityForward and
EquityOption, value alone and value with sensitivities, over the market of the
FX and equity product tests; the library call on the same trades is timed by
bench/bench_pyproducts_fxequity.cpp.

Run with the module on the path: PYTHONPATH=build/python python bench/python/bench_pyproducts_fxequity.py
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))

import jorvane as jv  # noqa: E402
from benchcommon import timeit_us  # noqa: E402
from fx_equity_market import ACME, REF, context  # noqa: E402

TRADES = {
    "FxForward": (jv.FxForward("FXF", "2025-06-20", "EUR", "USD", forward_price=1.095), 1e6),
    "FxOption": (jv.FxOption("FXO", "2025-01-15", 1.12, "Put", "EUR", "USD"), 1e6),
    "EquityForward": (jv.EquityForward("EQF", ACME, "2025-09-15", 103.0, "USD"), 1e4),
    "EquityOption": (jv.EquityOption("EQO", ACME, "2025-01-15", 104.0, "Call", currency="EUR"), 1e4),
}
REQUESTS = {"value": ["Value"], "value+sensitivities": ["Value", "Sensitivities"]}


def main():
    print(f"{'trade':<16}{'requests':<22}{'us/evaluate':>12}")
    with context() as ctx:
        for name, (product, notional) in TRADES.items():
            trade = jv.Trade(product, REF, notional=notional)
            for label, requests in REQUESTS.items():
                # Five runs of about 60 ms each.
                micros = timeit_us(lambda: ctx.evaluate(trade, requests), 5, 0.06)
                print(f"{name:<16}{label:<22}{micros:>12.2f}")


if __name__ == "__main__":
    main()
