"""A small USD-collateralised market for the FX and equity products: SOFR from OIS
quotes, EUR cash from EUR/USD outright forwards, an EUR/USD smile, and an equity
underlying ACME with a spot fixing, a growth curve and a smile.

Quote identifiers cannot name an Equity index for a curve (their index field reads
as an Other index), so the underlying is the Other index ACME; its growth curve is
calibrated to zero-coupon bond yields and its smile uses the caplet identifier form,
the one option form whose index field takes any index."""

import jorvane as jv

REF = "2024-03-15"
EURUSD = 1.09
SPOT = 100.0
ACME = jv.MarketIndex.other("ACME")
EUR_CASH = jv.MarketIndex.collateral("EUR", "USD")
PAIR = jv.MarketIndex.fx_pair("EUR", "USD")

SOFR = {f"OIS_USD_SOFR_{t}": r for t, r in {"6M": 0.0530, "1Y": 0.0505, "2Y": 0.0462, "5Y": 0.0412}.items()}
COLL = {f"FxForward_EURUSD_{t}_AnchorOutrightPrice": p
        for t, p in {"6M": 1.0985, "1Y": 1.1060, "2Y": 1.1180, "5Y": 1.1420}.items()}
GROWTH = {f"FixedRateBond_USD_ACME_{t}_Annual_0_AnchorYield": y for t, y in {"1Y": 0.035, "2Y": 0.037, "5Y": 0.04}.items()}
FX_VOLS = {f"FxCall_EURUSD_{e}_Absolute_{k}": v for (e, k), v in {
    ("6M", 1.05): 0.085, ("6M", 1.15): 0.080, ("1Y", 1.05): 0.090, ("1Y", 1.15): 0.087,
    ("2Y", 1.05): 0.095, ("2Y", 1.15): 0.092}.items()}
EQ_VOLS = {f"CapletFloorlet_USD_ACME_3M_{e}_Absolute_{k}_Straddle_Black": v for (e, k), v in {
    ("6M", 90): 0.26, ("6M", 110): 0.22, ("1Y", 90): 0.25, ("1Y", 110): 0.21, ("2Y", 90): 0.24, ("2Y", 110): 0.20}.items()}
QUOTES = {**SOFR, **COLL, **GROWTH, **FX_VOLS, **EQ_VOLS}


def context(bumped=None, h=0.0, fx=EURUSD, spot=SPOT):
    """A context over the market above, one quote optionally moved by h; not yet entered."""
    quotes = [{"identifier": i, "mid": v + (h if i == bumped else 0.0)} for i, v in QUOTES.items()]
    curves = [{"market_index": "SOFR", "quotes": list(SOFR), "day_counter": "Actual365"},
              {"market_index": EUR_CASH, "quotes": list(COLL), "day_counter": "Actual365"},
              {"market_index": ACME, "quotes": list(GROWTH), "day_counter": "Actual365"}]
    smiles = [{"market_index": index, "volatility_type": "Black", "smile_type": "Strike", "quotes": list(vols)}
              for index, vols in ((PAIR, FX_VOLS), (ACME, EQ_VOLS))]
    fixings = jv.FixingStore()
    fixings.add(ACME, REF, spot)
    return jv.PricingContext(jv.QuoteStore.from_dict({"reference_date": REF, "quotes": quotes}),
                             jv.CurveConfiguration.from_dict_list(curves), fixings=fixings,
                             fx=jv.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": fx}]),
                             volatility_surfaces=jv.VolatilitySurfaceConfiguration.from_dict_list(smiles))
