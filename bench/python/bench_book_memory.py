"""The resident memory that the book of bench_book.py takes when kept in a Python list: 10,000 SOFR swaps by default,
just created, then after one valuation of each (values alone), then after one more with sensitivities.

A child process first picks the swaps that value on the sample market, so that the measured process builds only the
book it keeps; the free heap is handed back before the first reading, so that the book cannot grow into memory that is
resident already. Linux with glibc only (reads /proc/self/statm, calls malloc_trim).

Run: PYTHONPATH=build/python python bench/python/bench_book_memory.py [--swaps 10000]
"""

import argparse
import ctypes
import datetime
import gc
import json
import os
import subprocess
import sys

import jorvane as jv
from bench_book import book, sample_context
from benchcommon import print_table


def resident_mb():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6


def candidates(count):
    """The book's swaps that value, as (Swap arguments, keywords, side), from a child process."""
    out = subprocess.run([sys.executable, __file__, "--swaps", str(count), "--candidates"], check=True,
                         capture_output=True, text=True).stdout
    swaps = []
    for args, keywords, side in json.loads(out):
        args[1], args[2] = datetime.date.fromisoformat(args[1]), datetime.date.fromisoformat(args[2])
        swaps.append((tuple(args), keywords, side))
    return swaps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--swaps", type=int, default=10000)
    parser.add_argument("--candidates", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.candidates:
        context, reference = sample_context()
        kept = []
        book(context, reference, args.swaps, kept=kept)
        json.dump(kept, sys.stdout, default=datetime.date.isoformat)
        return 0

    swaps = candidates(args.swaps)
    context, reference = sample_context()
    gc.collect()
    ctypes.CDLL(None).malloc_trim(0)
    start = resident_mb()
    trades = [jv.Trade(jv.Swap(*a, **k), reference, side) for a, k, side in swaps]
    gc.collect()
    created = resident_mb()
    for trade in trades:
        context.evaluate(trade, ["Value"])
    gc.collect()
    valued = resident_mb()
    for trade in trades:
        context.evaluate(trade, ["Value", "Sensitivities"])
    gc.collect()
    risked = resident_mb()

    n = len(trades)
    rows = [
        ("created", created - start, (created - start) / n * 1e3),
        ("after one value of each", valued - start, (valued - start) / n * 1e3),
        ("after one value + sensitivities of each", risked - start, (risked - start) / n * 1e3),
    ]
    print_table(f"resident memory of {n} kept swaps, growth from the initialized context", ["MB", "KB/swap"], rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
