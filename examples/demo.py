"""Values a small book of USD and EUR swaps on the sample market of examples/data/, and the counterparty
and funding adjustments of one client's USD swaps.

The market is that of 2026-12-14: SOFR and ESTR OIS quotes from 1W to 50Y,
EURIBOR6M swaps, EURIBOR3M/6M basis swaps, two years of fixings and two FX
rates. Each currency is bootstrapped in its own context, under its own
overnight collateral, and every trade is valued with its fair rate and its
sensitivities to every quote.

A swap quote is read as a swap starting on the reference date whose fixed rate
has the index's own rate definition (Actual360 simple for EURIBOR and ESTR), so
the EUR trades at their quotes are booked that way and are worth nothing; one
further trade is booked as the market trades it (spot-starting, 30/360) and
shows its fair rate a few bp away from the quote.

One client, clientA, holds three of the USD swaps without collateral; their CVA
and FVA are simulated with SOFR on an LGM model and printed with every term
they assume. examples/xva.py goes further: margin, a cross-currency set, the
exposure profile and the sensitivities.
"""
import json
import pathlib
import time

import pandas as pd

import jorvane as jv

DATA = pathlib.Path(__file__).parent / "data"
REFERENCE = "2026-12-14"
BP = 1e-4

# Conventions per floating index, as its quotes are read: currency, fixed leg, floating leg,
# fixed-rate day counter (the index's own).
CONVENTIONS = {
    "SOFR": ("USD", "Annual", "Annual", "Actual360"),
    "ESTR": ("EUR", "Annual", "Annual", "Actual360"),
    "EURIBOR6m": ("EUR", "Annual", "Semiannual", "Actual360"),
    "EURIBOR3m": ("EUR", "Annual", "Quarterly", "Actual360"),
}
# The EUR market's own: the fixed leg of a EURIBOR swap accrues on 30/360.
MARKET_DAY_COUNTER = "Thirty360"

# (identifier, index, side, start, maturity, notional, fixed rate); the EUR 5Y, 10Y and 20Y
# trades are at their swap quotes, from the reference date.
BOOK = [
    ("USD-2Y-PAY", "SOFR", "PayShort", "2026-12-16", "2028-12-16", 50e6, 0.0330),
    ("USD-5Y-REC", "SOFR", "LongReceive", "2026-12-16", "2031-12-16", 25e6, 0.0325),
    ("USD-10Y-PAY", "SOFR", "PayShort", "2026-12-16", "2036-12-16", 20e6, 0.0354),
    ("USD-30Y-REC", "SOFR", "LongReceive", "2026-12-16", "2056-12-16", 10e6, 0.0360),
    ("USD-SEASONED-PAY", "SOFR", "PayShort", "2025-06-18", "2032-06-18", 40e6, 0.0395),
    ("USD-SEASONED-REC", "SOFR", "LongReceive", "2024-12-18", "2029-12-18", 30e6, 0.0410),
    ("EUR-5Y-PAY", "EURIBOR6m", "PayShort", REFERENCE, "2031-12-14", 30e6, 0.0261),
    ("EUR-10Y-REC", "EURIBOR6m", "LongReceive", REFERENCE, "2036-12-14", 25e6, 0.0288),
    ("EUR-20Y-PAY", "EURIBOR6m", "PayShort", REFERENCE, "2046-12-14", 10e6, 0.0305),
    ("EUR-SEASONED-REC", "EURIBOR6m", "LongReceive", "2023-03-15", "2033-03-15", 35e6, 0.0310),
    ("EUR-3M-PAY", "EURIBOR3m", "PayShort", "2026-03-18", "2030-03-18", 20e6, 0.0240),
    ("EUR-OIS-REC", "ESTR", "LongReceive", "2026-12-16", "2029-12-16", 60e6, 0.0220),
    # The 5Y quote's rate on a market-convention swap: spot-starting, 30/360.
    ("EUR-5Y-MKT", "EURIBOR6m", "PayShort", "2026-12-16", "2031-12-16", 30e6, 0.0261),
]


# One client's USD swaps, for its counterparty and funding adjustments.
CLIENT_A = ("USD-2Y-PAY", "USD-5Y-REC", "USD-SEASONED-REC")
# 4,096 paths put the CVA and FVA within 1% of their values on 8 times as many paths (seeds 1 to 8) on the
# same semiannual dates: the Monte Carlo error; finer dates move the FVA by 5% (README, "XVA exposures").
XVA_PATHS = 4096


def contexts(quotes, fixings, fx):
    """One context per currency, each discounting on its own overnight curve."""
    usd = jv.PricingContext(quotes, jv.CurveConfiguration.from_json(str(DATA / "curves_usd.json")),
                            fixings=fixings, fx=fx)
    eur = jv.PricingContext(quotes, jv.CurveConfiguration.from_json(str(DATA / "curves_eur.json")),
                            fixings=fixings, fx=fx, csa_policy=jv.SingleCurveCSADiscountPolicy("EUR", "ESTR"))
    return {"USD": usd, "EUR": eur}


def trades():
    out = []
    for ident, index, side, start, maturity, notional, rate in BOOK:
        ccy, fixed, floating, day_counter = CONVENTIONS[index]
        if ident.endswith("-MKT"):
            day_counter = MARKET_DAY_COUNTER
        swap = jv.Swap(ident, start, maturity, notional, rate, ccy, index, day_counter=day_counter,
                       compounding="Simple", rate_frequency="Annual", fixed_leg_frequency=fixed,
                       floating_leg_frequency=floating)
        out.append((ccy, index, jv.Trade(swap, REFERENCE, side)))
    return out


def xva(context, trades):
    """CVA and FVA of one client's trades, with every term they assume."""
    csa = jv.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    model = {"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}
    record = {"model_configs": [model], "n_paths": XVA_PATHS, "seed": 42, "frequency": "Semiannual"}
    client = jv.NettingSet("clientA", trades, csa)
    started = time.perf_counter()
    result = context.run_xva(jv.XvaConfig.from_dict(record), [client])
    elapsed = time.perf_counter() - started
    dates = result.exposures[0].to_dataframe()["date"]
    sigma = model["parameter_source"]["Fixed"]["sigma"]
    print(f"\nXVA of {client.name}: {', '.join(t.instrument.identifier for t in trades)} ({elapsed:.2f} s)")
    margin = "variation margin" if csa.variation_margin else "none (no variation margin)"
    print(f"  collateral: {margin}; claims discounted on {csa.collateral_index}, the CSA's collateral index "
          f"({csa.collateral_currency})")
    print(f"  credit: flat spread {csa.credit_spread / BP:.0f} bp, recovery {csa.recovery:.0%}; "
          f"funding: flat spread {csa.funding_spread / BP:.0f} bp")
    print(f"  model: {model['market_index']} on LGM, lambda {model['lambda']}, sigma {sigma} (fixed); "
          f"{record['n_paths']:,} paths, seed {record['seed']}")
    print(f"  dates: {len(dates)} evaluation dates, {record['frequency'].lower()}, {dates.iloc[0]} to {dates.iloc[-1]}")
    print(result.xva_values[["measure", "value"]].to_string(index=False, float_format=lambda x: f"{x:,.0f}"))
    print("CVA is the loss expected from the client's default; FVA the funding spread paid on the expected\n"
          "exposure, positive a cost and negative a benefit. Both are taken off the trades' value.")
    return result


def main() -> None:
    pd.set_option("display.width", 140)
    pd.set_option("display.max_rows", 200)
    quotes = jv.QuoteStore.from_json(str(DATA / "quotes.json"))
    fixings = jv.FixingStore.from_json(str(DATA / "fixings.json"))
    fx = jv.FxStore.from_json(str(DATA / "fx.json"))
    eurusd = fx.rate("EUR", "USD")
    print(f"market of {quotes.reference_date}: {len(quotes.identifiers())} quotes, EUR/USD {eurusd}, "
          f"USD/JPY {fx.rate('USD', 'JPY')}\n")

    by_currency = contexts(quotes, fixings, fx)
    started = time.perf_counter()
    for context in by_currency.values():
        context.initialize()
    bootstrap = time.perf_counter() - started

    book = trades()
    started = time.perf_counter()
    results = [(ccy, index, trade, by_currency[ccy].evaluate(trade, ["Value", "FairRate", "Sensitivities"]))
               for ccy, index, trade in book]
    risk = time.perf_counter() - started

    rows = []
    for ccy, index, trade, r in results:
        swap = trade.instrument
        rows.append({"trade": swap.identifier, "ccy": ccy, "index": index, "side": str(trade.side),
                     "start": str(swap.start_date), "maturity": str(swap.maturity_date),
                     "notional": swap.notional, "fixed %": swap.fixed_rate * 100,
                     "fair %": r.fair_rate * 100, "value": r.price})
    table = pd.DataFrame(rows)
    print("Trades")
    # Rounded to whole units first, so that a trade at par prints 0, not -0.
    money, percent = (lambda x: f"{round(x):,}"), "{:.4f}".format
    print(table.to_string(index=False, formatters={"notional": money, "fixed %": percent, "fair %": percent,
                                                    "value": money}))

    totals = table.groupby("ccy", sort=False)["value"].sum()
    total_usd = totals.get("USD", 0.0) + totals.get("EUR", 0.0) * eurusd
    print("\nBook value")
    print(pd.DataFrame({"ccy": totals.index, "value": totals.values}).to_string(
        index=False, float_format=lambda x: f"{x:,.0f}"))
    print(f"total in USD at EUR/USD {eurusd}: {total_usd:,.0f}")

    # Bucketed DV01: the book's sensitivity to each quote, per basis point, in the quote's currency.
    frames = [r.sensitivities.assign(ccy=ccy) for ccy, _, _, r in results]
    sens = pd.concat(frames)
    order = {q: i for i, q in enumerate(q for c in by_currency.values()
                                        for conf in c.curve_configurations for q in conf.to_dict()["quotes"])}
    dv01 = (sens.groupby(["ccy", "pillar"], as_index=False)["value"].sum()
            .assign(dv01=lambda d: d["value"] * BP)
            .query("abs(dv01) >= 0.5")
            .assign(at=lambda d: d["pillar"].map(order))
            .sort_values("at")[["ccy", "pillar", "dv01"]])
    print("\nBucketed DV01 per 1 bp, by quote")
    print(dv01.to_string(index=False, float_format=lambda x: f"{x:,.0f}"))
    print("\ntotal DV01 per currency")
    print(dv01.groupby("ccy", sort=False)["dv01"].sum().to_frame().T.to_string(
        index=False, float_format=lambda x: f"{x:,.0f}"))

    # The same bucket again by bumping the quote and valuing afresh.
    pillar = "OIS_USD_SOFR_10Y"
    shifted = []
    for shift in (BP, -BP):
        record = json.loads((DATA / "quotes.json").read_text())
        for q in record["quotes"]:
            if q["identifier"] == pillar:
                q.update({level: q[level] + shift for level in ("bid", "mid", "ask")})
        with jv.PricingContext(jv.QuoteStore.from_dict(record), by_currency["USD"].curve_configurations,
                               fixings=fixings, fx=fx) as bumped:
            shifted.append(sum(bumped.evaluate(trade).price for ccy, _, trade in book if ccy == "USD"))
    print(f"\ncheck, {pillar} by bump and re-evaluation: {(shifted[0] - shifted[1]) / 2:,.2f} "
          f"(from the sensitivities: {dv01.set_index('pillar').loc[pillar, 'dv01']:,.2f})")

    print(f"\nbootstrap of {sum(len(c.curve_configurations) for c in by_currency.values())} curves: "
          f"{bootstrap * 1e3:.1f} ms; value, fair rate and sensitivities of {len(book)} trades: {risk * 1e3:.1f} ms")

    xva(by_currency["USD"], [trade for _, _, trade in book if trade.instrument.identifier in CLIENT_A])
    return table


if __name__ == "__main__":
    main()
