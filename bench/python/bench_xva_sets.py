"""CPU time of `run_xva` on the market of examples/xva.py, per netting set and per road:

- a set of 20 USD SOFR swaps (2-10Y, 10m each, alternating sides; 2,048 paths, quarterly dates) under the
  configuration a USD-only book needs (one SOFR model) and under examples/xva.py's (SOFR, ESTR, COLL:EUR/USD and
  a EUR FX factor): the set reads the base factor alone, so both take the lane road;
- ten such sets (each a different slice of maturities) in one run against the ten run one at a time, and the
  peak resident memory of a ten-set run on 65,536 paths, measured in a child process.

CPU is the process's (every worker's) time: run it with JORVANE_NUM_THREADS=1 to compare one worker's work.

Run: PYTHONPATH=build/python python bench/python/bench_xva_sets.py [--repeat 3]
"""

import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys

# numpy's BLAS threads would add their spinning to the process's CPU.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "examples"))

import jorvane as jv  # noqa: E402
import market  # noqa: E402
import xva  # noqa: E402
from benchcommon import cpu_seconds, print_table  # noqa: E402

USD_ONLY = {**xva.CONFIG, "model_configs": [xva.lgm("SOFR")], "fx_configs": []}
CSA = jv.CsaTerms("SOFR", "USD", 0.01, 0.4, 0.005)


def swaps(n=20, first=0):
    """n USD swaps from 2026-12-16, 2 to 10 years, 10m each, sides alternating."""
    return [jv.Trade(jv.Swap(f"S{first + i}", "2026-12-16", f"{2028 + (first + i) % 9}-12-16", 10e6,
                             0.033 + 0.0002 * i, "USD", "SOFR"),
                     market.REFERENCE, "LongReceive" if i % 2 == 0 else "PayShort") for i in range(n)]


def peak_child():
    """Peak resident MB of a child that runs the ten sets once on 65,536 paths (the USD-only configuration, on
    the lanes whatever the version), over its peak before the run."""
    with xva.context() as ctx:
        sets = [jv.NettingSet(f"client{k}", swaps(20, 20 * k), CSA) for k in range(10)]
        config = jv.XvaConfig.from_dict({**USD_ONLY, "n_paths": 1 << 16})
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        ctx.run_xva(config, sets)
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"before": before / 1024, "after": after / 1024}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peak", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peak:
        peak_child()
        return
    with xva.context() as ctx:
        usd = [jv.NettingSet("usd", swaps(), CSA)]
        usd_only, alone = cpu_seconds(lambda: ctx.run_xva(jv.XvaConfig.from_dict(USD_ONLY), usd), args.repeat)
        example = jv.XvaConfig.from_dict(xva.CONFIG)
        mixed, beside = cpu_seconds(lambda: ctx.run_xva(example, usd), args.repeat)
        sets = [jv.NettingSet(f"client{k}", swaps(20, 20 * k), CSA) for k in range(10)]
        together, _ = cpu_seconds(lambda: ctx.run_xva(example, sets), args.repeat)
        apart = sum(cpu_seconds(lambda s=s: ctx.run_xva(example, [s]), args.repeat)[0] for s in sets)
    peak = json.loads(subprocess.run([sys.executable, __file__, "--peak"], check=True, capture_output=True,
                                     text=True).stdout)
    rows = [("20 USD swaps, USD-only configuration (s)", usd_only),
            ("20 USD swaps, examples/xva.py configuration (s)", mixed),
            ("10 sets of 20 swaps in one run (s)", together),
            ("the 10 sets in 10 runs (s)", apart),
            ("10-set run, 65,536 paths: peak resident growth (MB)", peak["after"] - peak["before"])]
    print_table("XVA netting sets, CPU", ["value"], rows)
    cva = [r.xva_values.set_index("measure").loc["CVA", "value"] for r in (alone, beside)]
    print(f"CVA of the 20 swaps: {cva[0]!r} (USD-only), {cva[1]!r} (examples/xva.py)")


if __name__ == "__main__":
    main()
