"""Contexts for the rate option, futures and credit default swap tests: a curve for each index that
deposits or swaps quote, the TermSOFR3m caplet smile and the Acme credit curve where they are quoted, and
the swaption's Hull-White pricer configuration."""

import jorvane as jv

ALPHA, SIGMA = 0.03, 0.01
HULL_WHITE = {"HullWhite": {"alpha": ALPHA, "parameter_source": {"Fixed": {"sigma": SIGMA}}}}


def swaption_configuration(pricer="HullWhiteClosedForm"):
    return jv.PricerConfiguration.from_dict_list(
        {"instrument_type": "EuropeanSwaption", "pricer": pricer, "models": [{"market_index": "SOFR",
                                                                              "model": HULL_WHITE}]})


def market(reference, quotes, pricers="HullWhiteClosedForm", **kwargs):
    """A context on `reference` (a date) over the quotes: the curves, caplet surfaces and credit curves they
    quote; not yet entered."""
    store = jv.QuoteStore.from_dict({"reference_date": str(reference),
                                     "quotes": [{"identifier": i, "mid": v} for i, v in quotes.items()]})
    by_index = {}
    for identifier in quotes:
        kind, _, index = identifier.split("_")[:3]
        if kind in ("FixedRateDeposit", "Swap"):
            by_index.setdefault(index, []).append(identifier)
    curves = jv.CurveConfiguration.from_dict_list(
        [{"market_index": i, "quotes": q, "day_counter": "Actual365"} for i, q in by_index.items()])
    vols = [i for i in quotes if i.startswith("CapletFloorlet")]
    surfaces = jv.VolatilitySurfaceConfiguration.from_dict_list(
        [{"market_index": "TermSOFR3m", "volatility_type": "Black", "smile_type": "Strike", "quotes": vols}]
        if vols else [])
    spreads = [i for i in quotes if i.startswith("Cds")]
    credit = jv.CreditCurveConfiguration.from_dict_list(
        [{"market_index": {"Credit": "Acme"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4,
          "quotes": spreads}] if spreads else [])
    configurations = swaption_configuration(pricers) if pricers else None
    return jv.PricingContext(store, curves, volatility_surfaces=surfaces, credit_curves=credit,
                             pricer_configurations=configurations, **kwargs)
