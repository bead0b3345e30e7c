"""Work that no input may make unbounded, each case in a child interpreter: oversized Fourier grids,
schedules, script market data and script controls refused at once under the memory budget, script memory
linear in its events, Ctrl-C stopping long valuations, record reading and XVA runs, models that would
simulate non-finite paths refused, and a registered pricer or a record that recurses stopped by
RecursionError."""
import json
import math
import os
import pathlib
import re
import signal
import subprocess
import sys
import textwrap
import time

import pytest

HERE = pathlib.Path(__file__).parent

# Shared by every child: the markets of the other tests and a report of what the call under test did.
PRELUDE = f"""
import json, math, resource, sys, time
sys.path.insert(0, {str(HERE)!r})
import jorvane as jv
from usd_eur_market import REF, bond_engine, market
from test_bonds import CALLABLE_30Y, yearly_calls

def callable_bond_context(engine, steps_per_year, **grids):
    return market(pricer_configurations=bond_engine(engine, steps_per_year, **grids))

def callable_trade(anchor=None):
    bond = jv.SteppedCouponBond(**CALLABLE_30Y, call_schedule=yearly_calls(100.0))
    return jv.Trade(bond, REF, pricing_anchor=anchor or {{"OAS": 0.0}})

def swap(maturity, frequency="Daily"):
    return jv.Swap("LONG", REF, maturity, 1e6, 0.04, "USD", "SOFR", fixed_leg_frequency=frequency,
                   floating_leg_frequency=frequency)

# A field of the process's status, in bytes.
def status(key):
    with open("/proc/self/status") as f:
        return int(next(line.split()[1] for line in f if line.startswith(key + ":"))) * 1024

def report(call):
    start = time.monotonic()
    try:
        call()
        outcome = {{"type": None, "message": ""}}
    except BaseException as error:
        outcome = {{"type": type(error).__name__, "message": str(error)}}
    outcome["seconds"] = time.monotonic() - start
    outcome["peak"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(json.dumps(outcome), flush=True)
"""

BUDGET = 2 << 30


def child(code, env=None, **kwargs):
    return subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env={**os.environ, **(env or {})}, **kwargs)


def finished(process, timeout):
    """The child's output; a child still running after `timeout` seconds is killed, not left behind."""
    try:
        return process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise


def outcome_of(process, timeout=120):
    out, err = finished(process, timeout)
    assert process.returncode == 0, err
    return json.loads(out.strip().splitlines()[-1])


FOURIER = "BackwardFourierEvolution"
MOST = (1 << 64) - 1


@pytest.mark.parametrize(
    "code, env, message",
    [
        # Grids whose memory the budget cannot hold, for a value request and a sensitivity request.
        *[(f"""
           with callable_bond_context("{FOURIER}", 48, fourier_grid={{"points": {points}}}) as c:
               report(lambda: c.evaluate(callable_trade(), {requests}))
           """, None, f"Backward Fourier evolution of a value and its sensitivities on {points} grid points")
          for points in (1 << 16, 1 << 20, 1 << 24, 1 << 26, 1 << 28, 1 << 30, 1 << 62)
          for requests in (["Value"], ["Value", "Sensitivities"])],
        (f"""
         with callable_bond_context("{FOURIER}", 100_000, time_grid={{"steps_per_year": 100_000, "max_steps": {MOST}}},
                                    fourier_grid={{"points": 1024}}) as c:
             report(lambda: c.evaluate(callable_trade()))
         """, None, "over 3001918 time steps would take an estimated"),
        # With memory to spare the work bound still holds.
        (f"""
         with callable_bond_context("{FOURIER}", 2000, time_grid={{"steps_per_year": 2000, "max_steps": 100_000}},
                                    fourier_grid={{"points": 1 << 16}}) as c:
             report(lambda: c.evaluate(callable_trade()))
         """, {"JORVANE_MEMORY_BUDGET": str(1 << 50)},
         "transform operations (points x log2 points x steps), over the work bound of 2147483648"),
        # Schedules sized from their span and frequency.
        ("""
         with market() as c:
             report(lambda: c.evaluate(jv.Trade(swap("5024-03-15"), REF)))
         """, None, "A schedule from 2024-03-15 to 5024-03-15 every 1D would take an estimated"),
        ("""
         with market() as c:
             report(lambda: c.evaluate(jv.Trade(swap("9999-12-31"), REF), ["Value"] * 5))
         """, None, "over the memory budget of 2147483648 bytes (JORVANE_MEMORY_BUDGET)"),
        # XVA runs sized whole before anything is laid out: a EUR basis swap to the last year its
        # calendar knows on more paths than its value cube fits in, and a daily swap over as long on
        # weekly dates (one block of paths, which one worker cannot hold).
        *[(f"""
           from test_xva import PRODUCTS, TERMS, config_record, csa, trade, xva_market
           record = {{**config_record(sigma=0.01, n_paths={paths}), "frequency": "{frequency}"}}
           with xva_market() as c:
               sets = [jv.NettingSet("A", [trade({product})], csa())]
               report(lambda: c.run_xva(jv.XvaConfig.from_dict(record), {sets}))
           """, None, "The XVA run's working set (")
          for product, frequency, paths, sets in [
              ('jv.BasisSwap.from_dict({**TERMS["BasisSwap"], "maturity_date": "2199-12-31"})', "Monthly",
               1 << 18, "sets"),
              ('swap("2199-12-31")', "Weekly", 64, "sets"),
          ]],
        # A model no path can simulate is refused before its FX steps are laid out (a lambda of 1e300 would
        # cut each step into the quadrature's most pieces, gigabytes of tape).
        ("""
         from test_xva import all_lambdas, csa, trade, with_models, xva_market, PRODUCTS
         with xva_market() as c:
             sets = [jv.NettingSet("A", [trade(PRODUCTS["Swap"]())], csa())]
             report(lambda: c.run_xva(with_models(all_lambdas(1e300)), sets))
         """, None, "LGM model of COLL:EUR/USD (lambda 1e300, sigma up to 0.01): "),
        # Events of one date each read all of that date's market data: 10^8 responses a path.
        ("""
         script = {"currency": "USD", "events": [{"date": "2030-03-15", "code": "x pays 1;"}] * 10_000}
         with callable_bond_context("TreeBased", 48) as c:
             report(lambda: c.evaluate_script(script, n_paths=2))
         """, None, "The market data of one script path would take an estimated 38400000000 bytes"),
    ],
)
def test_oversized_work_is_refused_at_once_under_the_budget(code, env, message):
    outcome = outcome_of(child(code, env))
    # Work the memory budget cannot hold is refused as its own kind; a work bound and a model no path can
    # simulate are bad input.
    bad_input = any(words in message for words in ("over the work bound of", "LGM model of"))
    assert outcome["type"] == ("JorvaneError" if bad_input else "MemoryBudgetError"), outcome
    assert message in outcome["message"]
    assert outcome["seconds"] < 1.0, outcome
    assert outcome["peak"] < BUDGET, outcome


# A book is sized from its trades before any claim is prepared: each call's CPU time and the growth of the peak
# resident size are measured around run_xva alone, after the book is built. 20,000 30-year quarterly swaps
# hold about 2.6 GB of claims; a few swaps on 2^28 paths a cube far past the budget; and a small book of
# several sets under a small budget, all its sets' claims counted.
BOOK = """
    from test_xva import config_record, csa, xva_market

    def book(sets, trades):
        return [jv.NettingSet(f"S{{s}}", [jv.Trade(jv.Swap(f"T{{s}}-{{k}}", REF, "2054-03-15", 1e6, 0.04, "USD", "SOFR",
                                                           fixed_leg_frequency="Quarterly",
                                                           floating_leg_frequency="Quarterly"), REF)
                                          for k in range(trades)], csa()) for s in range(sets)]

    netting_sets = book({sets}, {trades})
    with xva_market() as c:
        config = jv.XvaConfig.from_dict(config_record(sigma=0.01, n_paths={paths}))
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        cpu = time.process_time()
        try:
            c.run_xva(config, netting_sets)
            outcome = {{"type": None, "message": ""}}
        except BaseException as error:
            outcome = {{"type": type(error).__name__, "message": str(error)}}
        outcome["cpu"] = time.process_time() - cpu
        outcome["growth"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 - before
        print(json.dumps(outcome), flush=True)
    """


@pytest.mark.parametrize("sets, trades, paths, env, words", [
    (1, 20_000, 2048, None, ["The XVA run's working set (", " of the claims of 20000 trades, ",
                             "over the memory budget of 2.15 GB (JORVANE_MEMORY_BUDGET); use fewer trades",
                             "; else raise JORVANE_MEMORY_BUDGET (bytes)"]),
    (1, 3, 1 << 28, None, [" of the claims of 3 trades, ", " of value cube) would take an estimated ",
                           "; use fewer paths (the config's n_paths); else raise JORVANE_MEMORY_BUDGET (bytes)"]),
    (3, 20, 64, {"JORVANE_MEMORY_BUDGET": "1000000"},
     [" of the claims of 60 trades, ", "over the memory budget of 1.0 MB", "; use fewer trades"]),
])
def test_a_book_past_the_budget_is_refused_before_its_claims_are_prepared(sets, trades, paths, env, words):
    outcome = outcome_of(child(BOOK.format(sets=sets, trades=trades, paths=paths), env))
    assert outcome["type"] == "MemoryBudgetError", outcome
    for text in words:
        assert text in outcome["message"], (text, outcome)
    # Preparing the claims of the large book alone takes seconds and gigabytes.
    assert outcome["cpu"] < 0.5, outcome
    assert outcome["growth"] < 64 << 20, outcome


# A set that takes the lanes with a foreign claim among its swaps: run on one worker it grows the peak by some
# amount; under a budget of that amount the same run is refused at the set's working set, before any path, so
# the estimate is not below what the run takes. On 16,384 paths, so that what a first run takes whatever the set
# (the worker's thread and first tape block, code paged in) is not most of the margin.
LANES_WITH_A_FOREIGN_CLAIM = """
    from test_xva_cross_currency import COLL, context, lgm, xva_config
    from usd_eur_market import REF

    csa = jv.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    trades = [jv.Trade(jv.Swap(f"U{{k}}", REF, f"{{2026 + k}}-06-17", 1e6, 0.03, "USD", "SOFR"), REF)
              for k in range(10)]
    trades += [jv.Trade(jv.CrossCurrencySwap(f"X{{k}}", "2024-06-17", f"{{2029 + k}}-06-17", 1e6, 1.1e6, "EUR",
                                             "USD", "ESTR", "SOFR"), REF) for k in range(10)]
    sets = [jv.NettingSet("book", trades, csa)]

    with context(jv) as c:
        config = xva_config(jv, [lgm("SOFR"), lgm("ESTR"), lgm(COLL)], "Quarterly", 16384, 1)
        # The peak so far is the market's: reset it, so that the run's own shows.
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = status("VmRSS")
        try:
            c.run_xva(config, sets)
            outcome = {{"type": None, "message": ""}}
        except BaseException as error:
            outcome = {{"type": type(error).__name__, "message": str(error)}}
        outcome["growth"] = status("VmHWM") - before
        print(json.dumps(outcome), flush=True)
    """


@pytest.mark.skipif(not os.path.exists("/proc/self/clear_refs"), reason="needs Linux's resettable peak")
def test_a_sets_working_set_on_the_lanes_is_not_below_what_it_takes():
    one_worker = {"JORVANE_NUM_THREADS": "1"}
    ran = outcome_of(child(LANES_WITH_A_FOREIGN_CLAIM.format(), one_worker))
    assert ran["type"] is None, ran
    budget = ran["growth"]
    refused = outcome_of(child(LANES_WITH_A_FOREIGN_CLAIM.format(), {**one_worker,
                                                                       "JORVANE_MEMORY_BUDGET": str(budget)}))
    assert refused["type"] == "MemoryBudgetError", (ran, refused)
    assert "for netting set 'book' would take an estimated" in refused["message"], refused


# 200 USD swaps to 2030-2039 on 2,048 paths and quarterly dates: eight blocks of paths, one a worker on eight,
# on the lanes. `{run}` runs them in the context `c` and prints what it found.
SWAPS_ON_EIGHT_BLOCKS = """
    import _jorvane_conv_test as probe
    from test_xva_cross_currency import COLL, context, lgm, xva_config
    from usd_eur_market import REF

    m = probe if {probe} else jv
    csa = m.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    trades = [m.Trade(m.Swap(f"U{{k}}", f"2024-06-{{10 + k % 20}}", f"{{2030 + k % 10}}-06-{{10 + k % 20}}", 1e6,
                             0.03 + 0.0001 * k, "USD", "SOFR"), REF, "LongReceive" if k % 2 else "PayShort")
              for k in range(200)]
    sets = [m.NettingSet("book", trades, csa)]
    with context(m) as c:
        config = xva_config(m, [lgm("SOFR"), lgm("ESTR"), lgm(COLL)], "Quarterly", 2048, 1)
        {run}
    """


def swaps_on_eight_blocks(run, env, probe=False):
    code = SWAPS_ON_EIGHT_BLOCKS.format(probe=probe, run=textwrap.indent(textwrap.dedent(run), " " * 8).strip())
    return outcome_of(child(code, {"JORVANE_NUM_THREADS": "8", **env}))


# A worker's tape and the heap its blocks freed go back when a run ends: one set run twelve times in one process
# on eight workers stays the size it was after the first run, and each run leaves the process well below its peak.
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs Linux's resident size")
def test_a_set_run_again_and_again_stays_the_size_of_its_first_run():
    outcome = swaps_on_eight_blocks("""
        before = status("VmRSS")
        after = []
        for _ in range(12):
            c.run_xva(config, sets)
            after.append(status("VmRSS"))
        print(json.dumps({"before": before, "after": after, "peak": status("VmHWM")}), flush=True)
        """, {})
    before, after, peak = outcome["before"], outcome["after"], outcome["peak"]
    assert after[-1] <= 1.15 * after[0] + (50 << 20), outcome
    assert max(after) - before < (peak - before) / 3, outcome


# A set whose busy workers the budget cannot all hold beside what the run holds once runs on as many as fit, with
# the figures of one worker bit for bit; a budget that cannot hold one worker beside it refuses the set.
def test_a_set_runs_on_the_workers_the_budget_holds_with_one_workers_figures():
    (estimate,) = json.loads(swaps_on_eight_blocks("""
        print(json.dumps(probe.ContextProbe.xva_working_sets(c, config, sets, True)), flush=True)
        """, {}, probe=True))
    assert estimate["busy_workers"] == 8, estimate
    once, each = estimate["shared"], estimate["per_worker"]
    figures = """
        try:
            r = c.run_xva(config, sets)
            outcome = {"type": None, "figures": [*r.xva_values.value, *r.sensitivities.value,
                                                 *r.exposures[0].to_dataframe()["ee"]]}
        except BaseException as error:
            outcome = {"type": type(error).__name__, "message": str(error)}
        print(json.dumps(outcome), flush=True)
        """
    alone = swaps_on_eight_blocks(figures, {"JORVANE_NUM_THREADS": "1"})
    three = swaps_on_eight_blocks(figures, {"JORVANE_MEMORY_BUDGET": str(once + 3 * each + each // 2)})
    assert alone["type"] is None and three["type"] is None, (alone, three)
    assert three["figures"] == alone["figures"]
    refused = swaps_on_eight_blocks(figures, {"JORVANE_MEMORY_BUDGET": str(once + each - 1)})
    assert refused["type"] == "MemoryBudgetError", refused
    for words in [" on each busy worker, of which ", ") for netting set 'book' would take an estimated ",
                  " on one worker, over the memory budget of "]:
        assert words in refused["message"], refused


# A result variable's controls keep an entry per path: sized with the rest of the run before any of it is
# taken. Without the result variable the same run streams (the Ctrl-C case "script" below).
@pytest.mark.parametrize("paths", [1 << 34, 1 << 40])
def test_a_result_variable_s_controls_are_sized_before_the_run(paths):
    code = f"""
        script = {{"currency": "USD", "result_variable": "x",
                   "events": [{{"date": "2030-03-15", "code": 'x = 0; x pays Df("2040-03-15");'}}]}}
        with callable_bond_context("TreeBased", 48) as c:
            report(lambda: c.evaluate_script(script, n_paths={paths}))
        """
    outcome = outcome_of(child(code))
    assert outcome["type"] == "MemoryBudgetError", outcome
    message = outcome["message"]
    assert re.search(rf"would take an estimated \d+ bytes, over the memory budget of {BUDGET} bytes", message), outcome
    for words in ["The script run's working set (", f"bytes of control entries for {paths} paths",
                  "; run with fewer paths or raise JORVANE_MEMORY_BUDGET"]:
        assert words in message, outcome
    assert outcome["seconds"] < 1.0, outcome
    assert outcome["peak"] < 500 << 20, outcome


# Each run goes on for seconds uninterrupted; SIGINT comes a quarter of a second after it starts. The
# simulation's budget is raised so that its paths are made one by one until the interrupt, not refused up front.
LONG_RUNS = {
    "fourier": f"""
        context = callable_bond_context("{FOURIER}", 300, fourier_grid={{"points": 4096}})
        context.__enter__()
        run = lambda: context.evaluate(callable_trade({{"CleanPrice": 99.0}}))
        """,
    "lattice": """
        context = callable_bond_context("TreeBased", 20_000)
        context.__enter__()
        run = lambda: context.evaluate(callable_trade({"CleanPrice": 99.0}))
        """,
    "simulation": """
        import _jorvane_conv_test as probe
        from test_explore import context as explore_context, FIXED
        context = market().__enter__()
        base = explore_context(probe)
        record = {"market_index": "SOFR", "model": FIXED, "horizon": "10Y", "frequency": "Daily",
                  "n_paths": 200_000}
        simulated = probe.PricingContext(base.quotes, base.curve_configurations,
                                         volatility_cubes=base.volatility_cube_configurations,
                                         simulations=probe.SimulationConfiguration.from_dict_list(record))
        run = simulated.initialize
        """,
    # A Hull-White sigma calibrated to two thousand swaption expiries: each expiry's piece is solved in turn.
    "calibration": """
        import _jorvane_conv_test as probe
        from test_explore import CALIBRATED, RATES, swaption_id
        context = market().__enter__()
        rows = [(f"OIS_USD_SOFR_{t}", r) for t, r in RATES.items()]
        swaptions = [swaption_id(f"{30 + 2 * n}D", "5Y", 0.03) for n in range(2000)]
        store = probe.QuoteStore.from_dict({"reference_date": "2024-06-03", "quotes": [
            {"identifier": i, "mid": v} for i, v in rows + [(s, 0.30) for s in swaptions]]})
        curve = {"market_index": "SOFR", "quotes": [f"OIS_USD_SOFR_{t}" for t in RATES]}
        cube = {"market_index": "SOFR", "volatility_type": "Black", "smile_type": "Strike", "quotes": swaptions}
        record = {"market_index": "SOFR", "model": CALIBRATED, "horizon": "3Y", "frequency": "Semiannual",
                  "n_paths": 7}
        calibrated = probe.PricingContext(store, probe.CurveConfiguration.from_dict_list(curve),
                                          volatility_cubes=probe.VolatilityCubeConfiguration.from_dict_list(cube),
                                          simulations=probe.SimulationConfiguration.from_dict_list(record))
        run = calibrated.initialize
        """,
    "script": """
        context = callable_bond_context("TreeBased", 48).__enter__()
        script = {"currency": "USD", "events": [{"date": "2030-03-15", "code": 'x = 0; x pays Df("2040-03-15");'}]}
        run = lambda: context.evaluate_script(script, n_paths=1 << 62)
        """,
    # With its controls: a pilot, then paths whose entries the budget holds.
    "script with a result variable": """
        context = callable_bond_context("TreeBased", 48).__enter__()
        script = {"currency": "USD", "result_variable": "x",
                  "events": [{"date": "2030-03-15", "code": 'x = 0; x pays Df("2040-03-15");'}]}
        run = lambda: context.evaluate_script(script, n_paths=1 << 28)
        """,
    # The records of a script of many events, read (and their code parsed) for seconds.
    "script records": """
        context = market().__enter__()
        script = {"currency": "USD", "events": [{"date": "2030-03-15", "code": "x = 0; x pays 1;"}] * 300_000}
        run = lambda: jv.ScriptedProduct.from_dict(script)
        """,
    "script records from a file": """
        import atexit, os, tempfile
        context = market().__enter__()
        script = {"currency": "USD", "events": [{"date": "2030-03-15", "code": "x = 0; x pays 1;"}] * 1_000_000}
        handle, path = tempfile.mkstemp(suffix=".json")
        atexit.register(os.remove, path)
        with os.fdopen(handle, "w") as file:
            json.dump(script, file)
        run = lambda: jv.ScriptedProduct.from_json(path)
        """,
}


def cpu_seconds(pid):
    """The CPU time a process has taken so far, all its threads."""
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def interrupted(code, env, threads=1):
    """The outcome of a child that prints "ready" before its long run and reports the KeyboardInterrupt that
    SIGINT, sent a quarter of a second later (well into the run), raises, with its CPU time when it stopped.
    The work done after the signal is bounded in CPU time, a quarter of a second for each thread that runs
    (an idle machine takes a tenth of that): on a loaded machine the wall time after the signal grows with
    the load, while the CPU time the run takes to see it does not."""
    process = child(code, env)
    assert process.stdout.readline().strip() == "ready"
    time.sleep(0.25)
    cpu = cpu_seconds(process.pid)
    process.send_signal(signal.SIGINT)
    outcome = outcome_of(process)
    assert outcome["type"] == "KeyboardInterrupt", outcome
    assert outcome["cpu"] - cpu < 0.25 * threads, outcome
    return outcome


@pytest.mark.parametrize("name", sorted(LONG_RUNS))
def test_ctrl_c_stops_a_long_valuation_and_leaves_the_context_usable(name):
    # A shell that starts the run in the background without job control leaves SIGINT ignored, and the
    # interpreter then keeps ignoring it: the child takes the default handler whatever it inherits.
    code = LONG_RUNS[name] + """
        import signal
        signal.signal(signal.SIGINT, signal.default_int_handler)
        print("ready", flush=True)
        start = time.monotonic()
        try:
            run()
            print(json.dumps({"type": None}), flush=True)
        except KeyboardInterrupt:
            cpu = time.process_time()
            ran = time.monotonic() - start
            value = context.evaluate(jv.Trade(swap("2029-03-15", "Annual"), REF)).price
            print(json.dumps({"type": "KeyboardInterrupt", "cpu": cpu, "ran": ran, "value": value}), flush=True)
        """
    outcome = interrupted(code, {"JORVANE_MEMORY_BUDGET": str(1 << 40)} if name == "simulation" else None)
    assert math.isfinite(outcome["value"])


# An XVA run on the worker pool, long enough to be interrupted: one set on many paths, and several sets,
# each valued in turn.
XVA_RUNS = {
    "book": "run = lambda: context.run_xva(config(sigma=0.01, n_paths=1 << 20), sets)",
    "several netting sets": ("book = [jv.NettingSet(f'S{k}', [trade(PRODUCTS['Swap']())], csa()) for k in range(8)]\n"
                             "        run = lambda: context.run_xva(config(sigma=0.01, n_paths=1 << 18), book)"),
}


@pytest.mark.parametrize("threads", ["1", "8"])
@pytest.mark.parametrize("name", sorted(XVA_RUNS))
def test_ctrl_c_stops_an_xva_run_and_leaves_the_pool_idle(name, threads):
    code = """
        import signal
        from test_xva import PRODUCTS, config, csa, trade, xva_market
        signal.signal(signal.SIGINT, signal.default_int_handler)
        context = xva_market().__enter__()
        sets = [jv.NettingSet("A", [trade(PRODUCTS["Swap"]())], csa())]

        def figures():
            r = context.run_xva(config(sigma=0.01, n_paths=260), sets)
            return [r.xva_values.value.tolist(), r.sensitivities.value.tolist()]

        before = figures()
        """ + XVA_RUNS[name] + """
        print("ready", flush=True)
        try:
            run()
            print(json.dumps({"type": None}), flush=True)
        except KeyboardInterrupt:
            # No worker is left busy: the process takes no CPU while it sleeps.
            cpu = time.process_time()
            time.sleep(0.5)
            idle = time.process_time() - cpu
            print(json.dumps({"type": "KeyboardInterrupt", "cpu": cpu, "busy": idle,
                              "same": figures() == before}), flush=True)
        """
    outcome = interrupted(code, {"JORVANE_NUM_THREADS": threads}, int(threads))
    assert outcome["busy"] < 0.05, outcome
    assert outcome["same"], outcome


def test_ctrl_c_stops_an_xva_run_while_it_prepares_claims():
    # 5,000 30-year quarterly swaps fit the budget as sized from their trades; their claims take seconds to
    # prepare, which SIGINT interrupts.
    code = textwrap.dedent(BOOK.split("    netting_sets = ")[0].format()) + textwrap.dedent("""
        import signal
        signal.signal(signal.SIGINT, signal.default_int_handler)
        netting_sets = book(1, 5000)
        context = xva_market().__enter__()
        config = jv.XvaConfig.from_dict(config_record(sigma=0.01, n_paths=2048))
        print("ready", flush=True)
        try:
            context.run_xva(config, netting_sets)
            print(json.dumps({"type": None}), flush=True)
        except KeyboardInterrupt:
            print(json.dumps({"type": "KeyboardInterrupt", "cpu": time.process_time()}), flush=True)
        """)
    interrupted(code, None)


def test_script_memory_grows_linearly_in_its_events():
    code = """
        import datetime
        first = datetime.date(2024, 3, 18)
        events = [{{"date": str(first + datetime.timedelta(days=i)), "code": 'x = Df("2080-01-01"); x pays 1;'}}
                  for i in range({n})]
        with callable_bond_context("TreeBased", 48) as c:
            report(lambda: c.evaluate_script({{"currency": "USD", "events": events}}, n_paths=1))
        """
    peaks = {}
    for n in (10_000, 20_000):
        outcome = outcome_of(child(code.format(n=n)))
        assert outcome["type"] is None, outcome
        peaks[n] = outcome["peak"]
    assert peaks[20_000] <= 2 * peaks[10_000], peaks


def test_a_cds_to_the_last_representable_date_is_valued_once_per_call():
    # About 32,000 quarterly periods: a value at once, and repeating the request in one call neither repeats
    # the work nor grows the memory.
    code = """
        from test_products_options import RATES, REF, context
        far = jv.Trade(jv.CreditDefaultSwap("CDS", REF, "9999-12-31", 0.01, "USD", jv.MarketIndex.credit("Acme"),
                                            "SOFR"), REF)
        with context(RATES) as c:
            once = c.evaluate(far).price
            report(lambda: c.evaluate(far))
            report(lambda: c.evaluate(far, ["Value"] * 50 + ["FairRate", "Sensitivities"]))
            print(json.dumps({"value": once, "again": c.evaluate(far, ["Value"] * 3).price}))
        """
    process = child(code)
    out, err = finished(process, 120)
    assert process.returncode == 0, err
    single, repeated, values = map(json.loads, out.strip().splitlines()[-3:])
    for outcome in (single, repeated):
        assert outcome["type"] is None, outcome
        assert outcome["seconds"] < 1.0, outcome
        assert outcome["peak"] < BUDGET, outcome
    assert repeated["peak"] - single["peak"] < 64 << 20, (single, repeated)
    assert math.isfinite(values["value"]) and values["again"] == values["value"]


@pytest.mark.parametrize(
    "model, message",
    [({"HullWhite": {"alpha": alpha, "parameter_source": {"Fixed": {"sigma": 0.01}}}},
      f"Hull-White alpha must be finite, got {text}") for alpha, text in [("NaN", "NaN"), ("-inf", "-inf")]]
    + [({"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 1e300}}}},
        "Gaussian short-rate sigma 1e300 is too large: its variance would not be finite")],
)
def test_simulations_of_models_that_cannot_stay_finite_are_refused(model, message):
    code = f"""
        import _jorvane_conv_test as probe
        from test_explore import context as explore_context
        model = json.loads({json.dumps(json.dumps(model))})
        alpha = model["HullWhite"]["alpha"]
        model["HullWhite"]["alpha"] = float(alpha) if isinstance(alpha, str) else alpha
        base = explore_context(probe)
        record = {{"market_index": "SOFR", "model": model, "horizon": "3Y", "frequency": "Semiannual",
                   "n_paths": 7}}
        simulated = probe.PricingContext(base.quotes, base.curve_configurations,
                                         volatility_cubes=base.volatility_cube_configurations,
                                         simulations=probe.SimulationConfiguration.from_dict_list(record))
        report(simulated.initialize)
        """
    outcome = outcome_of(child(code))
    assert outcome["type"] == "JorvaneError", outcome
    assert message in outcome["message"]


# Through the context's evaluate, and through a standalone Evaluator whose pricer evaluates again.
RECURSING = {
    "context": """
        context.register_pricer(Deep, Recursing())
        report(lambda: context.evaluate(Deep()))
        """,
    "evaluator": """
        evaluator = jv.Evaluator()
        class Again:
            def evaluate(self, trade, requests, ctx):
                return evaluator.evaluate(trade, ctx, requests)
        evaluator.register(Deep, Again())
        report(lambda: evaluator.evaluate(Deep(), context))
        """,
}


@pytest.mark.parametrize("road", sorted(RECURSING))
@pytest.mark.parametrize("limit", [None, 10_000])
def test_a_recursing_pricer_raises_recursion_error(limit, road):
    code = f"""
        limit = {limit!r}
        if limit is not None:
            sys.setrecursionlimit(limit)

        class Deep:
            pass

        class Recursing:
            def evaluate(self, trade, requests, ctx):
                return ctx.evaluate(trade, requests)

        with market() as context:
""" + textwrap.indent(textwrap.dedent(RECURSING[road]), " " * 12) + """
            value = context.evaluate(jv.Trade(swap("2029-03-15", "Annual"), REF)).price
            print(json.dumps({"value": value}))
        """
    process = child(code)
    out, err = finished(process, 300)
    assert process.returncode == 0, err
    first, second = out.strip().splitlines()[-2:]
    assert json.loads(first)["type"] == "RecursionError", first
    assert math.isfinite(json.loads(second)["value"])


# A record whose dataclass field reads the record again through the road that reads it.
RECORD_ROADS = {
    "evaluate_script": "lambda record: context.evaluate_script(record)",
    "ScriptedProduct": "jv.ScriptedProduct.from_dict",
    "XvaConfig": "jv.XvaConfig.from_dict",
    "CsaTerms": "jv.CsaTerms.from_dict",
}


@pytest.mark.parametrize("road", sorted(RECORD_ROADS))
@pytest.mark.parametrize("limit", [1_000, 10_000])
def test_a_recursing_record_raises_recursion_error(limit, road):
    code = f"""
        import dataclasses
        sys.setrecursionlimit({limit})
        with market() as context:
            again = {RECORD_ROADS[road]}

            @dataclasses.dataclass
            class Record:
                name: str = "x"

                def __getattribute__(self, field):
                    if field == "name":
                        return again(self)
                    return object.__getattribute__(self, field)

            report(lambda: again(Record()))
            value = context.evaluate(jv.Trade(swap("2029-03-15", "Annual"), REF)).price
            print(json.dumps({{"value": value}}))
        """
    process = child(code)
    out, err = finished(process, 300)
    assert process.returncode == 0, err
    first, second = out.strip().splitlines()[-2:]
    assert json.loads(first)["type"] == "RecursionError", first
    assert math.isfinite(json.loads(second)["value"])
