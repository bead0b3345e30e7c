"""A bootstrapped USD-collateralised market for valuation tests: SOFR from OIS quotes,
EUR cash from FX forwards, ESTR from cross-currency swaps against SOFR, EURIBOR6m
from a deposit and swaps and EURIBOR3m over it by basis swaps."""

import jorvane as jv

REF = "2024-03-15"
CURVES = {
    "SOFR": {"OIS_USD_SOFR_1M": 0.0532, "OIS_USD_SOFR_6M": 0.0530, "OIS_USD_SOFR_1Y": 0.0505,
             "OIS_USD_SOFR_2Y": 0.0462, "OIS_USD_SOFR_5Y": 0.0412, "OIS_USD_SOFR_10Y": 0.0398, "OIS_USD_SOFR_30Y": 0.0381},
    "COLL": {"FxForward_EURUSD_1M_AnchorOutrightPrice": 1.0915, "FxForward_EURUSD_6M_AnchorOutrightPrice": 1.0985,
             "FxForward_EURUSD_1Y_AnchorOutrightPrice": 1.1060, "FxForward_EURUSD_2Y_AnchorOutrightPrice": 1.1180,
             "FxForward_EURUSD_5Y_AnchorOutrightPrice": 1.1420, "FxForward_EURUSD_10Y_AnchorOutrightPrice": 1.1690},
    "ESTR": {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_1Y": 0.0010, "FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_2Y": 0.0012,
             "FixFloatCrossCurrencySwap_USD_ESTR_EUR_3Y": 0.0420, "FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y": 0.0014,
             "FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_10Y": 0.0015},
    "EURIBOR6m": {"FixedRateDeposit_EUR_EURIBOR6m_6M": 0.0392, "Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual": 0.0375,
                  "Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual": 0.0330, "Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual": 0.0290,
                  "Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual": 0.0282},
    "EURIBOR3m": {"FixedRateDeposit_EUR_EURIBOR3m_3M": 0.0389,
                  "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual": -0.0011,
                  "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual": -0.0012,
                  "BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual": -0.0013},
}
EURUSD = 1.09


# The quotes and the FX spot, by the labels sensitivities carry.
RISK_FACTORS = [i for c in CURVES.values() for i in c] + ["EUR/USD"]


def market_records(shifts=None, curves=CURVES):
    """The quote store, curve configurations and FX rates of `market` as plain records, which JSON holds
    as they are."""
    shifts = shifts or {}
    quotes = [{"identifier": i, "mid": v + shifts.get(i, 0.0)} for c in curves.values() for i, v in c.items()]
    configs = [{"market_index": {"Collateral": ["EUR", "USD"]} if name == "COLL" else name, "quotes": list(q),
                "day_counter": "Actual365"} for name, q in curves.items()]
    spot = EURUSD + shifts.get("EUR/USD", 0.0)
    return {"quotes": {"reference_date": REF, "quotes": quotes}, "curves": configs,
            "fx": [{"base": "EUR", "quote": "USD", "rate": spot}]}


def market(shifts=None, curves=CURVES, module=jv, **settings):
    """A context over the quotes above (or `curves`, a table of the same form), each risk factor moved by
    its entry in `shifts`, not yet entered; `settings` are the context's other keyword arguments. `module`
    is the one whose classes build it (a testing module holds its own copies)."""
    records = market_records(shifts, curves)
    return module.PricingContext(module.QuoteStore.from_dict(records["quotes"]),
                                 module.CurveConfiguration.from_dict_list(records["curves"]),
                                 fx=module.FxStore.from_dict(records["fx"]), **settings)


HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def bond_engine(engine, steps_per_year=48, index="SOFR", **grids):
    """The pricer configurations of a stepped-coupon bond valued by `engine` ("TreeBased" or
    "BackwardFourierEvolution") on a Hull-White model of `index`; `grids` adds the Fourier grid."""
    return jv.PricerConfiguration.from_dict_list(
        {"instrument_type": "SteppedCouponBond",
         "pricer": {engine: {"time_grid": {"steps_per_year": steps_per_year}, **grids}},
         "models": [{"market_index": index, "model": HULL_WHITE}]})
