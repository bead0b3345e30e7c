"""Credit curves and CDS: two hazard-rate curves calibrated to par CDS spreads (Acme and Borealis, 40%
recovery, discounted on SOFR), and CDS valued with their par
spreads and their sensitivities to each spread quote and to the SOFR curve.
"""
import market
import jorvane as jv

N = 10e6
NAMES = ("Acme", "Borealis")


def context(store):
    credit = jv.CreditCurveConfiguration.from_dict_list(
        [{"market_index": {"Credit": name}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4,
          "quotes": market.ids(store, f"Cds_{name}_USD")} for name in NAMES])
    return jv.PricingContext(store, market.usd_curves(), fixings=market.fixings(), credit_curves=credit)


def cds(name, maturity, spread):
    return jv.CreditDefaultSwap(f"CDS-{name}-{maturity[:4]}", market.REFERENCE, maturity, spread, "USD",
                                jv.MarketIndex.credit(name), "SOFR")


def main():
    store = market.quotes("credit.json")
    rows = []
    with context(store) as ctx:
        for name, maturity, spread in [("Acme", "2031-12-14", 0.0102), ("Acme", "2031-12-14", 0.0150),
                                       ("Acme", "2036-12-14", 0.0100), ("Borealis", "2029-12-14", 0.0200)]:
            # LongReceive (the default side) buys protection: it pays the premium and receives the
            # protection leg; the fair rate is the par spread.
            r = ctx.evaluate(jv.Trade(cds(name, maturity, spread), market.REFERENCE, "LongReceive", notional=N),
                             ["Value", "FairRate", "Sensitivities"])
            sens = r.sensitivities
            is_credit = sens["pillar"].str.startswith("Cds")
            rows.append({"protection on": name, "maturity": maturity, "premium bp": spread * 1e4,
                         "par spread bp": r.fair_rate * 1e4, "value": r.price,
                         "CS01": sens[is_credit]["value"].sum() * 1e-4, "IR01": sens[~is_credit]["value"].sum() * 1e-4})
    # "z": a figure that rounds to zero prints 0, not -0.
    market.table("Single-name CDS, protection bought, notional 10m", rows,
                 **{"premium bp": "{:z.0f}", "par spread bp": "{:z.2f}", "value": "{:z,.2f}", "CS01": "{:z,.0f}",
                    "IR01": "{:z,.0f}"})
    return rows


if __name__ == "__main__":
    main()
