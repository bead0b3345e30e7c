"""Time `PricingContext.evaluate_script` of a 40-period caplet strip (the script BM_CapletStrip of
bench/bench_scriptengine.cpp runs through the library directly) at 1,000 and 100,000 paths, on a fixed
Hull-White model and on one calibrated to the swaption cube of examples/data/. The calibration's own
time is the difference of the two at one path (the calibrated schedule also makes each path dearer, so
the difference at many paths is more than the calibration), and its share is that over the calibrated
call's time.

Run: PYTHONPATH=build/python python bench/python/bench_scripting.py [--repeat 3] [--seconds 0.2]
"""

import argparse
import datetime
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "examples"))

import jorvane as jv  # noqa: E402
import market  # noqa: E402
from benchcommon import print_table, timeit_us  # noqa: E402

REF = datetime.date.fromisoformat(market.REFERENCE)


def caplet_strip(models):
    """Quarterly caplets on the zero bond of each period, paid at its start."""
    events = []
    for k in range(1, 41):
        end = (REF + datetime.timedelta(days=91 * (k + 1))).isoformat()
        code = ("x = 0; " if k == 1 else "") + f'x pays 1.0075 * max(0.992556 - Df("{end}"), 0);'
        events.append({"date": (REF + datetime.timedelta(days=91 * k)).isoformat(), "code": code})
    return jv.ScriptedProduct.from_dict({"currency": "EUR", "discount_index": "EURIBOR6m", "result_variable": "x",
                                         "events": events,
                                         "models": [{"market_index": "EURIBOR6m", "model": models}]})


FIXED = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
CALIBRATED = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
    "source": {"Cube": {"market_index": "EURIBOR6m"}},
    "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": 0.0275}}}}}}


def context():
    store = market.quotes("rate_options.json")
    cubes = jv.VolatilityCubeConfiguration.from_dict_list(
        {"market_index": "EURIBOR6m", "volatility_type": "Black", "smile_type": "Strike",
         "quotes": market.ids(store, "Swaption_EUR_EURIBOR6m")})
    return jv.PricingContext(store, market.eur_curves(), csa_policy=market.EUR_CSA, volatility_cubes=cubes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=0.2)
    args = parser.parse_args()
    rows = []
    with context() as ctx:
        fixed, calibrated = caplet_strip(FIXED), caplet_strip(CALIBRATED)
        times = {}
        for paths in (1, 1000, 100000):
            times[paths] = [timeit_us(lambda: ctx.evaluate_script(product, paths), args.repeat, args.seconds) / 1e3
                            for product in (fixed, calibrated)]
        calibration = times[1][1] - times[1][0]
        for paths, (t_fixed, t_cal) in times.items():
            rows.append((f"{paths} paths", t_fixed, t_cal, calibration, calibration / t_cal))
    print_table("evaluate_script, 40-period caplet strip (ms per call)",
                ["fixed sigma", "calibrated", "calibration", "calibration share"], rows)


if __name__ == "__main__":
    main()
