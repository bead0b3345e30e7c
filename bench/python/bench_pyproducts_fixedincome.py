"""`evaluate` from Python of the basis and cross-currency swaps, the floating-rate note, the deposit and the
fixed-rate bond (value; value with sensitivities), and a 30Y stepped-coupon callable on each bond engine.
bench/bench_pyproducts_fixedincome.cpp times the library call on the same market and trades: the difference
is the binding's work. The price column checks that both programs value the same trade."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))

import jorvane as jv  # noqa: E402
from benchcommon import print_table, timeit_us  # noqa: E402
from usd_eur_market import EURUSD, REF, bond_engine, market  # noqa: E402

N = 1_000_000
# The quotes of the C++ benchmark, on the test market's date, FX spot and curve layout.
CURVES = {
    "SOFR": {"OIS_USD_SOFR_1M": 0.053, "OIS_USD_SOFR_6M": 0.052, "OIS_USD_SOFR_1Y": 0.050, "OIS_USD_SOFR_2Y": 0.046,
             "OIS_USD_SOFR_5Y": 0.041, "OIS_USD_SOFR_10Y": 0.0395, "OIS_USD_SOFR_20Y": 0.0385,
             "OIS_USD_SOFR_30Y": 0.038},
    "COLL": {"FxForward_EURUSD_6M_AnchorOutrightPrice": 1.0985, "FxForward_EURUSD_1Y_AnchorOutrightPrice": 1.106,
             "FxForward_EURUSD_2Y_AnchorOutrightPrice": 1.118, "FxForward_EURUSD_5Y_AnchorOutrightPrice": 1.142,
             "FxForward_EURUSD_10Y_AnchorOutrightPrice": 1.169},
    "ESTR": {f"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_{t}": s
             for t, s in {"1Y": 0.0010, "2Y": 0.0012, "5Y": 0.0014, "10Y": 0.0015}.items()},
    "EURIBOR6m": {"FixedRateDeposit_EUR_EURIBOR6m_6M": 0.0392, "Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual": 0.0375,
                  "Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual": 0.033, "Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual": 0.029,
                  "Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual": 0.0282},
    "EURIBOR3m": {"FixedRateDeposit_EUR_EURIBOR3m_3M": 0.0389,
                  "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual": -0.0011,
                  "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual": -0.0012,
                  "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual": -0.0013},
}


def context(engine):
    return market(curves=CURVES, pricer_configurations=bond_engine(engine))


TRADES = {
    "BasisSwap": jv.Trade(jv.BasisSwap("BS", REF, "2026-03-15", N, "EUR", "EURIBOR3m", "EURIBOR6m", -0.0005, None,
                                       "Quarterly", "Semiannual"), REF),
    "CrossCurrencySwap": jv.Trade(jv.CrossCurrencySwap("XC", REF, "2029-03-15", EURUSD * N, N, "USD", "EUR", "SOFR",
                                                       "ESTR", 0.0014, 0.0, "Quarterly", "Quarterly"), REF),
    "FixFloatCrossCurrencySwap": jv.Trade(jv.FixFloatCrossCurrencySwap(
        "FF", REF, "2027-03-15", EURUSD * N, N, 0.042, "USD", "EUR", "ESTR", 0.0, "Actual360", "Simple", "Annual",
        "Semiannual", "Quarterly"), REF),
    "FloatingRateNote": jv.Trade(jv.FloatingRateNote("FRN", REF, "2029-03-15", N, 0.002, "USD", "SOFR", "Quarterly",
                                                     "Bullet"), REF),
    "FixedRateDeposit": jv.Trade(jv.FixedRateDeposit("DEP", REF, "2024-09-15", N, 0.04, "EUR", "EURIBOR6m",
                                                     "Actual360", "Simple", "Annual"), REF),
    "FixedRateBond": jv.Trade(jv.FixedRateBond("B", REF, "2029-03-15", N, 0.045, "USD", None, "Thirty360", "Compounded",
                                               "Annual", "Annual", "Bullet"), REF, pricing_anchor={"ZSpread": 0.002}),
}
CALLABLE_30Y = jv.Trade(jv.SteppedCouponBond(
    "SCB30", REF, "2054-03-15", N, "USD", [jv.Coupon.fixed(0.05)], [1.0],
    [jv.CallScheduleEntry(f"{year}-03-15", 100.0) for year in range(2029, 2054)], payment_frequency="Annual",
    coupon_day_counter="Thirty360"), REF, pricing_anchor={"OAS": 0.0})
VALUE, SENSITIVITIES = ["Value"], ["Value", "Sensitivities"]


def timed(ctx, trade, repeat, scale=1.0):
    price = ctx.evaluate(trade, VALUE).price
    return (timeit_us(lambda: ctx.evaluate(trade, VALUE), repeat) / scale,
            timeit_us(lambda: ctx.evaluate(trade, SENSITIVITIES), repeat) / scale, price)


def main():
    with context("TreeBased") as ctx:
        rows = [(name, *timed(ctx, trade, 5)) for name, trade in TRADES.items()]
    print_table("PricingContext.evaluate per class", ["value us", "with sensitivities us", "price"], rows)
    rows = []
    for engine in ("TreeBased", "BackwardFourierEvolution"):
        with context(engine) as ctx:
            rows.append((engine, *timed(ctx, CALLABLE_30Y, 3, scale=1e3)))
    print_table("30Y stepped-coupon callable, yearly calls after five years",
                ["value ms", "with sensitivities ms", "price"], rows)


if __name__ == "__main__":
    main()
