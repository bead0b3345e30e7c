"""Bonds on the SOFR curve: a bullet fixed-rate bond, the same bond amortising in equal redemptions, and
a callable stepped-coupon bond valued on a Hull-White tree, each with a spread over the curve.
"""
import market
import jorvane as jv

N = 1e6
CALLS = [jv.CallScheduleEntry(f"{y}-12-14", 100.0) for y in (2029, 2030, 2031)]


def context():
    # Callable bonds need a model: Hull-White with a fixed 1% normal volatility, on a lattice.
    hull_white = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
    pricers = jv.PricerConfiguration.from_dict_list(
        {"instrument_type": "SteppedCouponBond", "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 48}}},
         "models": [{"market_index": "SOFR", "model": hull_white}]})
    return jv.PricingContext(market.quotes(), market.usd_curves(), fixings=market.fixings(),
                             pricer_configurations=pricers)


def main():
    bullet = jv.FixedRateBond("BULLET", market.REFERENCE, "2032-12-14", N, 0.04, "USD", discount_index="SOFR",
                              day_counter="Thirty360")
    amortising = jv.FixedRateBond("AMORT", market.REFERENCE, "2032-12-14", N, 0.04, "USD", discount_index="SOFR",
                                  day_counter="Thirty360", payment_structure="EqualRedemptions")
    coupons = [jv.Coupon.fixed(r) for r in (0.04, 0.0425, 0.045, 0.0475, 0.05)]
    straight = jv.SteppedCouponBond("STEP", market.REFERENCE, "2032-12-14", N, "USD", coupons, [1.0])
    callable_ = jv.SteppedCouponBond("STEP-CALL", market.REFERENCE, "2032-12-14", N, "USD", coupons, [1.0], CALLS)
    rows = []
    with context() as ctx:
        for name, bond, anchor in [("6Y bullet 4%", bullet, {"ZSpread": 0.005}),
                                   ("6Y amortising 4%", amortising, {"ZSpread": 0.005}),
                                   ("6Y step-up, not callable", straight, {"ZSpread": 0.005}),
                                   ("6Y step-up, callable 2029-31", callable_, {"OAS": 0.005})]:
            # The anchor is the spread over the curve the bond is valued at (here 50 bp).
            r = ctx.evaluate(jv.Trade(bond, market.REFERENCE, pricing_anchor=anchor), ["Value", "Sensitivities"])
            sens = r.sensitivities
            spread = sens[sens["pillar"].str.endswith(("ZSpread", "OAS"))]["value"].sum()
            curve = sens[sens["pillar"].str.startswith("OIS")]["value"].sum()
            rows.append({"bond": name, "value": r.price, "price per 100": 100 * r.price / N,
                         "curve DV01": curve * 1e-4, "spread DV01": spread * 1e-4})
    market.table("USD bonds, face 1m, 50 bp over SOFR", rows, value="{:,.2f}",
                 **{"price per 100": "{:.4f}", "curve DV01": "{:,.1f}", "spread DV01": "{:,.1f}"})
    return rows


if __name__ == "__main__":
    main()
