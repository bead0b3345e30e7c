"""CPU time of `run_xva` on one worker for netting sets that read the EUR rates or the EUR/USD rate, against the
same sets in USD, on the USD-collateralised EUR/USD market of examples/xva.py as it configures a cross-currency
book: LGM models of SOFR, ESTR and COLL:EUR/USD (lambda 3%, sigma 1%), a EUR/USD FX factor of vol 10%, 2,048
paths, seed 42, quarterly dates. Every set is under a USD CSA on SOFR.

1. 10 EUR/USD float-float cross-currency swaps (ESTR against SOFR, 5Y and 7Y, EUR 10m-14.5m against USD at the
   spot, notionals exchanged) against the same trades as USD SOFR swaps on the same dates and notionals: values
   alone and with every sensitivity.
2. EUR swaps on ESTR (discounted on COLL:EUR/USD) against the same swaps in USD on SOFR: one 10Y, and 40 of 2-10Y.
3. One 5Y cross-currency swap added to 100 USD swaps (2-30Y, 1m each), and to 1,000: CPU and peak resident
   memory of each run in a child process, with every sensitivity. A run the engine refuses prints its message.
   These books start every swap on one day and end it on a whole year, so their claims share payment dates;
   the 1,000 swaps again, each started (and ended) one day after the one before, have dates of their own. With
   the testing module each run also gives its CPU a path and live claim-date (a claim not yet paid on an
   exposure date).

Values alone: the public `run_xva` always computes the sensitivities, so the values-only figures come from the
testing module's `ContextProbe.xva_values` (build/python/_jorvane_conv_test, built with the tests), on the same
market rebuilt from examples/data with that module's classes; each is checked to give the full run's CVA and FVA.
Without that module the values columns print "-".

Each figure is the least process CPU time of --repeat runs (a run over 30 s is timed once); JORVANE_NUM_THREADS is
set to 1 here, so it is one worker's.

Run: PYTHONPATH=build/python .venv/bin/python bench/python/bench_xva_cross_currency.py [--repeat 3] [--quick]
(--quick skips the 100 USD swaps with one cross-currency swap.)
"""

import argparse
import bisect
import datetime
import json
import os
import pathlib
import resource
import subprocess
import sys

# One worker; the pool reads this when it starts. numpy's BLAS threads would
# add their spinning to the process's CPU.
os.environ["JORVANE_NUM_THREADS"] = "1"
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "examples"))

import jorvane as jv  # noqa: E402
import market  # noqa: E402
import xva  # noqa: E402
from benchcommon import cpu_seconds, print_table  # noqa: E402

try:
    import _jorvane_conv_test as probe
except ImportError:
    probe = None

START = "2026-12-16"
SPOT = xva.SPOT
FX_VOL = 0.10
COLL = {"Collateral": ["EUR", "USD"]}  # a record both modules read
ONCE_OVER = 30.0  # seconds of CPU past which a run is timed once


def config_record(sigma=0.01, fx_vol=FX_VOL, **more):
    return {**xva.CONFIG, "model_configs": [xva.lgm("SOFR", sigma), xva.lgm("ESTR", sigma), xva.lgm(COLL, sigma)],
            "fx_configs": [{"foreign_currency": "EUR", "fx_vol": fx_vol}], **more}


def probe_context():
    """examples/xva.py's market built with the testing module's classes, which its values-only road reads."""
    record = json.loads((market.DATA / "quotes.json").read_text())
    record["quotes"] += json.loads((market.DATA / "fx_forward_points.json").read_text())["quotes"]
    store = probe.QuoteStore.from_dict(record)
    points = [i for i in store.identifiers() if i.startswith("FxForward_EURUSD")]
    curves = (probe.CurveConfiguration.from_json(str(market.DATA / "curves_usd.json"))
              + probe.CurveConfiguration.from_json(str(market.DATA / "curves_eur.json"))
              + probe.CurveConfiguration.from_dict_list([{"market_index": COLL, "quotes": points}]))
    fx = probe.FxStore.from_json(str(market.DATA / "fx.json"))
    fx.add("EUR", "USD", SPOT)
    return probe.PricingContext(store, curves, fixings=probe.FixingStore.from_json(str(market.DATA / "fixings.json")),
                                fx=fx)


def maturity(years):
    return f"{2026 + years}-12-16"


def later(date, days):
    return (datetime.date.fromisoformat(date) + datetime.timedelta(days=days)).isoformat()


def xccy_swap(m, ident, years, eur_notional):
    """EUR on ESTR against USD at the spot on SOFR, notionals exchanged, semiannual legs."""
    return m.CrossCurrencySwap(ident, START, maturity(years), eur_notional, SPOT * eur_notional, "EUR", "USD",
                               "ESTR", "SOFR")


def swap(m, ident, years, notional, rate, currency="USD", index="SOFR", days_later=0):
    return m.Swap(ident, later(START, days_later), later(maturity(years), days_later), notional, rate, currency,
                  index)


def side(i):
    return "LongReceive" if i % 2 == 0 else "PayShort"


def one_set(m, instruments):
    csa = m.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    return [m.NettingSet("client", [m.Trade(ins, market.REFERENCE, s) for ins, s in instruments], csa)]


def case1_terms():
    """(years, EUR notional, side) of case 1's ten trades: 5Y and 7Y in turn, sides in pairs."""
    return [(5 if i % 2 == 0 else 7, 10e6 * (1 + 0.05 * i), side(i // 2)) for i in range(10)]


def case1_xccy(m):
    return one_set(m, [(xccy_swap(m, f"XCCY-{i}", y, n), s) for i, (y, n, s) in enumerate(case1_terms())])


def case1_usd(m):
    return one_set(m, [(swap(m, f"USD-{i}", y, SPOT * n, 0.033), s) for i, (y, n, s) in enumerate(case1_terms())])


def rate_swaps(m, n, currency, index, first_years, last_years, notional, own_dates=False):
    """n swaps, maturities spread evenly over first_years..last_years, sides alternating; with `own_dates` the
    i-th starts and ends i days later."""
    span = last_years - first_years
    return [(swap(m, f"{currency}-{i}", first_years + (i * span) // max(n - 1, 1), notional, 0.03 + 0.0001 * (i % 10),
                  currency, index, i if own_dates else 0), side(i)) for i in range(n)]


def usd_book(m, n, with_xccy, own_dates=False):
    trades = rate_swaps(m, n, "USD", "SOFR", 2, 30, 1e6, own_dates)
    if with_xccy:
        trades.append((xccy_swap(m, "XCCY-5Y", 5, 1e6), "LongReceive"))
    return one_set(m, trades)


CASE2 = {"1 x 10Y": (1, 10, 10), "40 x 2-10Y": (40, 2, 10)}
# Case 3's books: USD swaps, with one cross-currency swap or not, on shared or on their own dates, and their
# labels.
CASE3 = {"usd100": (100, False, False, "100 USD swaps"),
         "usd100+xccy": (100, True, False, "100 USD swaps + one 5Y cross-currency swap"),
         "usd1000": (1000, False, False, "1,000 USD swaps"),
         "usd1000+xccy": (1000, True, False, "1,000 USD swaps + one 5Y cross-currency swap"),
         "usd1000 own dates": (1000, False, True, "1,000 USD swaps, each on its own dates")}


def case2_sets(m, label, currency):
    n, first, last = CASE2[label]
    index = "SOFR" if currency == "USD" else "ESTR"
    return one_set(m, rate_swaps(m, n, currency, index, first, last, 10e6))


class Runner:
    """Both roads on the same market and configuration: values alone (the testing module) and every
    sensitivity (run_xva)."""

    def __init__(self, ctx, values_ctx, repeat):
        self.ctx, self.values_ctx, self.repeat = ctx, values_ctx, repeat
        self.config = jv.XvaConfig.from_dict(config_record())
        self.values_config = probe.XvaConfig.from_dict(config_record()) if probe else None

    def full(self, make):
        sets = make(jv)
        return cpu_seconds(lambda: self.ctx.run_xva(self.config, sets), self.repeat, ONCE_OVER)

    def values(self, make, full_result):
        if probe is None:
            return None
        sets = make(probe)
        spent, result = cpu_seconds(lambda: probe.ContextProbe.xva_values(self.values_ctx, self.values_config, sets),
                                    self.repeat, ONCE_OVER)
        ours = result.xva_values["value"].to_numpy()
        theirs = full_result.xva_values["value"].to_numpy()
        if not all(abs(a - b) <= 1e-9 * max(abs(b), 1.0) for a, b in zip(ours, theirs, strict=True)):
            sys.exit(f"the values-only run's figures {list(ours)} differ from run_xva's {list(theirs)}")
        return spent

    def both(self, make):
        """(values s or None, values and sensitivities s)."""
        full_s, result = self.full(make)
        return self.values(make, result), full_s


def ratio(a, b):
    return a / b if a is not None and b is not None else "-"


def rows_of(label, cpu):
    values, full = cpu
    return (label, "-" if values is None else values, full, ratio(full, values))


def against(label, usd, other):
    return (f"  {label}", ratio(other[0], usd[0]), ratio(other[1], usd[1]), "")


def live_claim_dates(book, result):
    """How many (claim, exposure date) pairs of the book's one set have the claim not yet paid on the date, from
    its claims as the testing module writes them; None without that module."""
    if probe is None:
        return None
    paid = sorted(datetime.date.fromisoformat(r["payment_date"])
                  for r in json.loads(probe.ContextProbe.claims(book(probe)[0])))
    dates = [datetime.date.fromisoformat(str(d)[:10]) for d in result.exposures[0].to_dataframe()["date"]]
    return sum(len(paid) - bisect.bisect_right(paid, d) for d in dates)


def child(case, repeat):
    """Runs one of case 3's books, with every sensitivity: its CPU, the process's peak resident MB before and
    after and its live claim-dates, or the engine's refusal."""
    n, with_xccy, own_dates, _ = CASE3[case]

    def book(m):
        return usd_book(m, n, with_xccy, own_dates)

    with xva.context() as ctx:
        sets = book(jv)
        config = jv.XvaConfig.from_dict(config_record())
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        try:
            spent, result = cpu_seconds(lambda: ctx.run_xva(config, sets), repeat, ONCE_OVER)
        except jv.JorvaneError as refused:
            print(json.dumps({"refused": str(refused)}))
            return
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"cpu": spent, "before": before, "after": after, "live": live_claim_dates(book, result)}))


def in_child(case, repeat):
    out = subprocess.run([sys.executable, __file__, "--child", case, "--repeat", str(repeat)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="skip the 100 USD swaps with one cross-currency swap")
    parser.add_argument("--child", choices=list(CASE3), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.child, args.repeat)
        return
    print(f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.2f} at the start; one worker, "
          f"{xva.CONFIG['n_paths']:,} paths, quarterly dates, FX vol {FX_VOL}")
    print("values: the testing module's values-only road" if probe else
          "values: no testing module (_jorvane_conv_test) on the path; values-only columns left out")
    print()
    # The children first: a child's peak resident memory starts at its parent's, carried over the exec.
    results = {case: in_child(case, args.repeat) for case in CASE3 if not (args.quick and case == "usd100+xccy")}
    with xva.context() as ctx, (probe_context() if probe else xva.context()) as values_ctx:
        run = Runner(ctx, values_ctx, args.repeat)
        usd1, xccy1 = run.both(case1_usd), run.both(case1_xccy)
        case2 = {(label, ccy): run.both(lambda m, label=label, ccy=ccy: case2_sets(m, label, ccy))
                 for label in CASE2 for ccy in ("USD", "EUR")}
    columns = ["values s", "values+sens s", "sens/values"]
    print_table("1. 10 EUR/USD cross-currency swaps (5Y, 7Y) against the same trades as USD swaps, CPU", columns,
                [rows_of("10 USD SOFR swaps", usd1), rows_of("10 EUR/USD cross-currency swaps", xccy1),
                 against("cross-currency / USD", usd1, xccy1)])
    rows = []
    for label in CASE2:
        usd, eur = case2[label, "USD"], case2[label, "EUR"]
        rows += [rows_of(f"{label} USD swaps on SOFR", usd), rows_of(f"{label} EUR swaps on ESTR", eur),
                 against("EUR / USD", usd, eur)]
    print_table("2. EUR swaps under the USD CSA against the same swaps in USD, CPU", columns, rows)

    rows, refusals = [], []
    n_paths = xva.CONFIG["n_paths"]
    for case, (*_, label) in CASE3.items():
        r = results.get(case)
        if r is None:
            rows.append((label, "skipped (--quick)", "", "", "", ""))
        elif "refused" in r:
            rows.append((label, "refused", "", "", "", ""))
            refusals.append((label, r["refused"]))
        else:
            live = r["live"]
            per = "-" if live is None else r["cpu"] / (n_paths * live) * 1e9
            rows.append((label, r["cpu"], "-" if live is None else live, per, r["after"], r["after"] - r["before"]))
        for suffix, ratio_label in (("+xccy", "  with / without"), (" own dates", "  own dates / shared")):
            if case.endswith(suffix):
                alone = results.get(case[:-len(suffix)])
                if alone and r and "cpu" in alone and "cpu" in r:
                    rows.append((ratio_label, r["cpu"] / alone["cpu"], "", "", "", ""))
    print_table("3. One cross-currency swap added to a USD book, and a book on its own dates, values and "
                "sensitivities, each in a child process",
                ["CPU s", "live claim-dates", "ns a path and live claim-date", "peak MB", "run growth MB"], rows)
    for label, message in refusals:
        print(f"{label}: refused: {message}\n")
    print(f"load average {os.getloadavg()[0]:.2f} at the end")


if __name__ == "__main__":
    main()
