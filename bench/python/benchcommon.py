"""Timing helpers of the Python benchmarks: the best of several timed runs of a call, and a compact table."""

import math
import time


def timeit_us(fn, repeat=5, min_run_s=0.05):
    """Microseconds per call of `fn`: the best of `repeat` runs, each of as many calls as fill `min_run_s`
    (doubling from one call), so that slow calls run once a run and fast ones are not clock-bound."""
    number = 1
    while True:
        start = time.perf_counter()
        for _ in range(number):
            fn()
        elapsed = time.perf_counter() - start
        if elapsed >= min_run_s:
            break
        number *= 2
    best = elapsed
    for _ in range(repeat - 1):
        start = time.perf_counter()
        for _ in range(number):
            fn()
        best = min(best, time.perf_counter() - start)
    return best / number * 1e6


def cpu_seconds(fn, repeat, once_over=math.inf):
    """The least process CPU time (every thread's) of `repeat` calls of `fn`, and the last call's result. A call
    that takes more than `once_over` seconds is not repeated: on one worker a run's CPU time varies little."""
    best, out = None, None
    for _ in range(repeat):
        start = time.process_time()
        out = fn()
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
        if spent > once_over:
            break
    return best, out


def print_table(title, columns, rows):
    """Prints `rows` (a label, then one value per column) under `title`, numbers in shortest useful form."""

    def cell(value):
        if isinstance(value, float):
            return f"{value:.4g}" if abs(value) < 1e4 else f"{value:.0f}"
        return str(value)

    header = ["", *columns]
    body = [[str(label), *(cell(v) for v in values)] for label, *values in rows]
    widths = [max(len(line[i]) for line in [header, *body]) for i in range(len(header))]
    print(f"== {title}")
    for line in [header, *body]:
        print("  ".join(text.ljust(w) if i == 0 else text.rjust(w) for i, (text, w) in enumerate(zip(line, widths))))
    print()
