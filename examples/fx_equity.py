"""FX and equity forwards and options under USD collateral.

EUR cash under USD collateral is the curve of the collateral index COLL:EUR/USD, calibrated to EUR/USD
outright forwards; the EUR/USD smile is a surface of FxCall vols by expiry and strike. The equity ACME
grows on a curve calibrated to zero-coupon yields, has its spot as a fixing on the reference date, and
its smile is quoted in the caplet form, whose index field takes any index.
"""
import market
import jorvane as jv

ACME = jv.MarketIndex.other("ACME")
SPOT = 100.0


def context(store):
    curves = market.usd_curves(
        {"market_index": jv.MarketIndex.collateral("EUR", "USD"), "quotes": market.ids(store, "FxForward_EURUSD")},
        {"market_index": ACME, "quotes": market.ids(store, "FixedRateBond_USD_ACME")})
    smiles = jv.VolatilitySurfaceConfiguration.from_dict_list(
        [{"market_index": jv.MarketIndex.fx_pair("EUR", "USD"), "volatility_type": "Black", "smile_type": "Strike",
          "quotes": market.ids(store, "FxCall_EURUSD")},
         {"market_index": ACME, "volatility_type": "Black", "smile_type": "Strike",
          "quotes": market.ids(store, "CapletFloorlet_USD_ACME")}])
    fixings = market.fixings()
    fixings.add(ACME, market.REFERENCE, SPOT)
    return jv.PricingContext(store, curves, fixings=fixings, fx=market.fx(), volatility_surfaces=smiles)


def main():
    store = market.quotes("fx_equity.json")
    trades = [
        ("EUR/USD 1Y forward at 1.19", jv.FxForward("FXF", "2027-12-14", "EUR", "USD", forward_price=1.19), 1e6),
        ("EUR/USD 1Y call 1.20", jv.FxOption("FXC", "2027-12-14", 1.20, "Call", "EUR", "USD"), 1e6),
        ("EUR/USD 6M put 1.15", jv.FxOption("FXP", "2027-06-14", 1.15, "Put", "EUR", "USD"), 1e6),
        ("ACME 1Y forward at 100", jv.EquityForward("EQF", ACME, "2027-12-14", 100.0, "USD"), 1000),
        ("ACME 1Y call 110", jv.EquityOption("EQC", ACME, "2027-12-14", 110.0, "Call", currency="USD"), 1000),
    ]
    rows = []
    with context(store) as ctx:
        for name, product, size in trades:
            # The notional counts EUR for the FX trades and shares for the equity ones; values are in USD.
            r = ctx.evaluate(jv.Trade(product, market.REFERENCE, notional=size), ["Value", "FairRate"])
            rows.append({"trade": name, "notional": size, "value USD": r.price, "fair forward": r.fair_rate})
    market.table("FX and equity, long", rows, notional="{:,.0f}", **{"value USD": "{:,.2f}", "fair forward": "{:.5f}"})
    return rows


if __name__ == "__main__":
    main()
