"""Curves and swaps: bootstraps the EUR curves from the shipped quotes, reads discount factors and
forward rates off them, and values an at-market swap, a forward-starting swap and a basis swap.

A swap quote is read as a swap that starts on the reference date and fixes on the index's own rate
definition (Actual360, simple, for EURIBOR), so a swap booked that way at the quote is worth nothing.
"""
import market
import jorvane as jv

N = 10e6


def six_months_on(date):
    year, month, day = map(int, date.split("-"))
    return f"{year + (month + 5) // 12}-{(month + 5) % 12 + 1:02d}-{day:02d}"


def main():
    store = market.quotes()
    with jv.PricingContext(store, market.eur_curves(), fixings=market.fixings(), fx=market.fx(),
                           csa_policy=market.EUR_CSA) as context:
        estr, euribor = context.curve("ESTR"), context.curve("EURIBOR6m")
        market.table("EUR curves", [{"tenor": t, "ESTR df": estr.discount_factor(date),
                                     "EURIBOR6m df": euribor.discount_factor(date),
                                     "6M fwd %": 100 * euribor.forward_rate(date, six_months_on(date))}
                                    for t, date in [("1Y", "2027-12-14"), ("5Y", "2031-12-14"), ("10Y", "2036-12-14"),
                                                    ("30Y", "2056-12-14")]],
                     **{"ESTR df": "{:.6f}", "EURIBOR6m df": "{:.6f}", "6M fwd %": "{:.4f}"})

        quote = store.value("Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual")
        swaps = {
            # As the quote is read: from the reference date, Actual360 simple.
            "5Y at the quote": jv.Swap("AT-QUOTE", market.REFERENCE, "2031-12-14", N, quote, "EUR", "EURIBOR6m",
                                       fixed_leg_frequency="Annual", floating_leg_frequency="Semiannual"),
            # Spot-starting, fixed leg on 30/360 as traded: a few bp from the quote.
            "5Y spot, 30/360": jv.Swap("SPOT", "2026-12-16", "2031-12-16", N, quote, "EUR", "EURIBOR6m",
                                       day_counter="Thirty360", fixed_leg_frequency="Annual",
                                       floating_leg_frequency="Semiannual"),
            "2Y into 5Y": jv.Swap("FWD", "2028-12-14", "2033-12-14", N, 0.028, "EUR", "EURIBOR6m",
                                  fixed_leg_frequency="Annual", floating_leg_frequency="Semiannual"),
            "3M vs 6M basis": jv.BasisSwap("BASIS", market.REFERENCE, "2031-12-14", N, "EUR", "EURIBOR3m",
                                           "EURIBOR6m", 0.0010, None, "Quarterly", "Semiannual"),
        }
        rows = []
        for name, swap in swaps.items():
            # A basis swap has no fixed leg, hence no fair rate.
            requests = ["Value", "Sensitivities"] + ([] if isinstance(swap, jv.BasisSwap) else ["FairRate"])
            r = context.evaluate(jv.Trade(swap, market.REFERENCE, "PayShort"), requests)
            dv01 = r.sensitivities["value"].sum() * 1e-4
            fair = 100 * r.fair_rate if r.fair_rate is not None else float("nan")
            rows.append({"trade": name, "value": r.price, "fair %": fair, "quote DV01": dv01})
        market.table("EUR swaps, paying the fixed rate (the basis swap pays 3M + spread)", rows,
                     value="{:,.2f}", **{"fair %": "{:.5f}", "quote DV01": "{:,.0f}"})
        return rows


if __name__ == "__main__":
    main()
