"""Caps, caplets and swaptions on EURIBOR6m: the caplet smile is a volatility surface of Black
straddle vols by expiry and strike; swaptions are valued on a Hull-White model whose volatility is
calibrated to the swaption volatility cube (expiry, swap tenor and strike).
"""
import market
import jorvane as jv

N = 10e6


def context(store):
    surfaces = jv.VolatilitySurfaceConfiguration.from_dict_list(
        {"market_index": "EURIBOR6m", "volatility_type": "Black", "smile_type": "Strike",
         "quotes": market.ids(store, "CapletFloorlet_EUR_EURIBOR6m")})
    cubes = jv.VolatilityCubeConfiguration.from_dict_list(
        {"market_index": "EURIBOR6m", "volatility_type": "Black", "smile_type": "Strike",
         "quotes": market.ids(store, "Swaption_EUR_EURIBOR6m")})
    # Mean reversion fixed at 3%; sigma calibrated to the cube's 5Y-tenor swaptions struck at 2.75%.
    hull_white = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "EURIBOR6m"}},
        "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": 0.0275}}}}}}
    pricers = jv.PricerConfiguration.from_dict_list(
        {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
         "models": [{"market_index": "EURIBOR6m", "model": hull_white}]})
    return jv.PricingContext(store, market.eur_curves(), fixings=market.fixings(), csa_policy=market.EUR_CSA,
                             volatility_surfaces=surfaces, volatility_cubes=cubes, pricer_configurations=pricers)


def main():
    store = market.quotes("rate_options.json")
    products = [
        ("5Y cap 3%", jv.CapFloor("CAP-5Y", market.REFERENCE, "2031-12-14", 0.03, N, "EUR", "EURIBOR6m", "Cap",
                                  frequency="Semiannual")),
        ("5Y floor 2%", jv.CapFloor("FLOOR-5Y", market.REFERENCE, "2031-12-14", 0.02, N, "EUR", "EURIBOR6m",
                                    "Floor", frequency="Semiannual")),
        ("2Y caplet 2.5%", jv.CapletFloorlet("CPL-2Y", "2028-12-14", "2028-12-14", "2029-06-14", "2029-06-14",
                                             0.025, "EUR", "EURIBOR6m", "Caplet")),
        ("1Y x 5Y payer 2.75%", jv.EuropeanSwaption("SWPN-1Y5Y", "2027-12-14", "2032-12-14", 0.0275, N, "EUR",
                                                    "EURIBOR6m", floating_leg_frequency="Semiannual")),
        ("2Y x 10Y receiver 3%", jv.EuropeanSwaption("SWPN-2Y10Y", "2028-12-14", "2038-12-14", 0.03, N, "EUR",
                                                     "EURIBOR6m", "Receiver",
                                                     floating_leg_frequency="Semiannual")),
    ]
    rows = []
    with context(store) as ctx:
        for name, product in products:
            # The trade's notional sizes every product alike (a caplet has no notional of its own).
            r = ctx.evaluate(jv.Trade(product, market.REFERENCE, notional=N), ["Value", "Sensitivities"])
            # Sensitivities are per unit of each quote: vol quotes give vega, rate quotes the DV01.
            sens = r.sensitivities
            is_vol = sens["pillar"].str.startswith(("CapletFloorlet", "Swaption"))
            rows.append({"product": name, "value": r.price, "rate DV01": sens[~is_vol]["value"].sum() * 1e-4,
                         "vega per vol pt": sens[is_vol]["value"].sum() * 0.01})
    market.table("EUR rate options, long, notional 10m", rows, value="{:,.2f}",
                 **{"rate DV01": "{:,.0f}", "vega per vol pt": "{:,.0f}"})
    return rows


if __name__ == "__main__":
    main()
