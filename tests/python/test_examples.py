"""Every script in examples/ runs as a user runs it, prints its table, and its numbers keep the
properties it shows: trades at their quotes at par, option values with the signs of their payoffs."""

import contextlib
import importlib
import io
import math
import os
import pathlib
import re
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
SCRIPTS = sorted(p.stem for p in EXAMPLES.glob("*.py") if p.stem != "market")
# The scripts that simulate run once, in this process, for every test that reads them.
RUN_ONCE = {"demo", "scripting", "xva"}


@pytest.fixture(scope="module")
def examples():
    sys.path.insert(0, str(EXAMPLES))
    try:
        yield lambda name: importlib.import_module(name)
    finally:
        sys.path.remove(str(EXAMPLES))


@pytest.fixture(scope="module")
def ran(examples):
    """(printed text, returned value) of a script's main(), run once."""
    done = {}

    def run(name):
        if name not in done:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                returned = examples(name).main()
            done[name] = (out.getvalue(), returned)
        return done[name]
    return run


def check_printed(text):
    assert len(text.splitlines()) >= 3 and "nan" not in text.lower()


@pytest.mark.parametrize("script", sorted(set(SCRIPTS) - RUN_ONCE))
def test_every_example_runs_as_a_script_and_prints_a_table(script):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, str(EXAMPLES / f"{script}.py")], capture_output=True, text=True, env=env,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    check_printed(done.stdout)


@pytest.mark.parametrize("script", sorted(RUN_ONCE))
def test_every_simulating_example_runs_and_prints_a_table(ran, script):
    check_printed(ran(script)[0])


def by(rows, key):
    return {row[key]: row for row in rows}


def test_demo_trades_at_their_quotes_are_at_par_and_the_market_convention_one_is_not(ran):
    table = ran("demo")[1]
    rows = table.set_index("trade")
    for trade, quote in [("EUR-5Y-PAY", 0.0261), ("EUR-10Y-REC", 0.0288), ("EUR-20Y-PAY", 0.0305)]:
        assert abs(rows.loc[trade, "value"]) < 1e-8 * rows.loc[trade, "notional"]
        assert rows.loc[trade, "fair %"] == pytest.approx(100 * quote, abs=1e-10)
    # Spot-starting on 30/360 at the 5Y quote's rate: its fair rate sits a few bp off the quote.
    assert 2.0 < rows.loc["EUR-5Y-MKT", "fair %"] * 100 - 261 < 6.0


def test_swaps_at_the_quote_are_at_par_and_others_are_not(examples, capsys):
    rows = by(examples("swaps").main(), "trade")
    assert abs(rows["5Y at the quote"]["value"]) < 1e-8 * 10e6
    assert rows["5Y at the quote"]["fair %"] == pytest.approx(2.61, abs=1e-10)
    assert rows["5Y spot, 30/360"]["fair %"] > 2.62
    assert rows["5Y at the quote"]["quote DV01"] > 0  # a payer gains as rates rise


def test_rate_options_are_worth_more_than_nothing_with_the_signs_of_their_payoffs(examples, capsys):
    rows = by(examples("rate_options").main(), "product")
    assert all(r["value"] > 0 and r["vega per vol pt"] > 0 for r in rows.values())
    for name, sign in [("5Y cap 3%", 1), ("5Y floor 2%", -1), ("2Y caplet 2.5%", 1), ("1Y x 5Y payer 2.75%", 1),
                       ("2Y x 10Y receiver 3%", -1)]:
        assert sign * rows[name]["rate DV01"] > 0, name


def test_a_call_right_lowers_a_bond_s_price_and_amortising_shortens_it(examples, capsys):
    rows = by(examples("bonds").main(), "bond")
    straight, callable_ = rows["6Y step-up, not callable"], rows["6Y step-up, callable 2029-31"]
    assert callable_["value"] < straight["value"]
    assert abs(callable_["curve DV01"]) < abs(straight["curve DV01"])
    assert abs(rows["6Y amortising 4%"]["curve DV01"]) < abs(rows["6Y bullet 4%"]["curve DV01"])


def test_fx_and_equity_forwards_are_worth_their_discounted_gap_to_the_fair_forward(examples, capsys):
    rows = by(examples("fx_equity").main(), "trade")
    fx, eq = rows["EUR/USD 1Y forward at 1.19"], rows["ACME 1Y forward at 100"]
    # Long the forward: worth (fair - contract) a unit, discounted over about a year at SOFR.
    for row, strike in [(fx, 1.19), (eq, 100.0)]:
        undiscounted = (row["fair forward"] - strike) * row["notional"]
        assert 0.95 < row["value USD"] / undiscounted < 1.0
    assert all(rows[n]["value USD"] > 0 for n in ("EUR/USD 1Y call 1.20", "EUR/USD 6M put 1.15", "ACME 1Y call 110"))


def test_cds_at_the_par_spread_is_at_par_and_a_buyer_gains_as_spreads_widen(examples, capsys):
    rows = examples("credit").main()
    # The CDS at par has an IR01 of a fraction of a unit below zero: printed 0, not -0.
    assert not re.search(r"(?<![\d.,])-0(\.0+)?(?![\d.,])", capsys.readouterr().out)
    at_par = rows[0]
    assert at_par["par spread bp"] == pytest.approx(102.0, abs=1e-8)
    assert abs(at_par["value"]) < 1e-8 * 10e6
    for row in rows:
        assert row["CS01"] > 0
        assert (row["value"] > 0) == (row["par spread bp"] > row["premium bp"] + 1e-9) or abs(row["value"]) < 1e-2


def test_every_python_block_of_the_guide_runs_in_order(capsys):
    guide = (EXAMPLES.parent / "docs" / "guide.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", guide, re.S)
    assert blocks
    namespace = {}
    cwd = os.getcwd()
    os.chdir(EXAMPLES.parent)
    try:
        for n, block in enumerate(blocks):
            exec(compile(block, f"docs/guide.md block {n}", "exec"), namespace)
    finally:
        os.chdir(cwd)


def test_the_readme_shows_the_demo_s_output_as_it_begins(ran):
    readme = (EXAMPLES.parent / "README.md").read_text()
    block = readme.split("The output begins:\n\n", 1)[1].split("    ...\n", 1)[0]
    shown = [line[4:] for line in block.splitlines()]
    assert len(shown) > 10 and ran("demo")[0].splitlines()[:len(shown)] == shown


def test_the_demo_says_what_its_xva_assumes(ran):
    text = ran("demo")[0].split("\nXVA of ", 1)[1]
    for term in ["clientA: USD-2Y-PAY, USD-5Y-REC, USD-SEASONED-REC", "collateral: none (no variation margin)",
                 "discounted on SOFR", "flat spread 100 bp, recovery 40%", "funding: flat spread 50 bp",
                 "SOFR on LGM, lambda 0.03, sigma 0.01", "4,096 paths, seed 42", "semiannual, 2026-12-14 to",
                 "positive a cost and negative a benefit"]:
        assert term in text, term
    figures = dict(re.findall(r"^ *(CVA|FVA) +(-?[\d,]+)$", text, re.M))
    assert set(figures) == {"CVA", "FVA"} and int(figures["CVA"].replace(",", "")) > 0


# The figures move with the engine's fixes; the relations between them do not.
def test_the_xva_example_prices_margin_credit_and_the_cross_currency_set(ran):
    text, out = ran("xva")
    values = out["values"]
    assert all(math.isfinite(v) for v in values.to_numpy().ravel())
    assert (values["CVA"] > 0).all()
    # Margin above a threshold caps the exposure the client's default can cost.
    assert values.loc["clientB", "CVA"] < values.loc["clientA", "CVA"]
    # On the evaluation date every path's value is the trades' value.
    profile = out["profile"]
    assert {"date", "epe", "ene", "ee"} <= set(profile.columns)
    assert profile["ee"].iloc[0] == pytest.approx(out["set values"]["clientA"], rel=1e-9)
    assert profile["epe"].iloc[0] == pytest.approx(profile["ee"].iloc[0], rel=1e-9)
    # The credit-spread sensitivity is a bump of the credit spread, on the same paths.
    by_bump, by_tape = out["bump"]
    assert by_tape > 0 and by_bump == pytest.approx(by_tape, rel=1e-2)
    labels = set(out["sensitivities"]["parameter"])
    assert {"clientA.CVA.credit_spread", "clientC.FVA.funding_spread", "OIS_USD_SOFR_5Y"} <= labels
    # The FX store's EUR/USD reaches the run under its own label alone, and clientC's swap moves with it as
    # much as moving the rate, rebuilding the curves on it and running again says.
    fx_by_bump, fx_by_tape = out["fx bump"]
    assert "EUR/USD" in labels and not any(label.endswith(".spot") for label in labels)
    assert abs(fx_by_tape) > 1.0 and fx_by_bump == pytest.approx(fx_by_tape, rel=1e-6)
    assert re.search(r"^check, EUR/USD per pip: [\d.]+ by moving the store's rate", text, re.M)
    assert "VM, thresholds 250,000/250,000, MTA 50,000" in text


def test_the_scripted_caplets_sit_within_their_errors_of_their_closed_forms(ran):
    text, table = ran("scripting")
    assert "std error" in text
    assert (table["std error"] > 0).all() and (table["std error"] < 0.05 * table["closed form"]).all(), table
    assert ((table["script"] - table["closed form"]).abs() < 4 * table["std error"]).all(), table


def test_every_example_in_a_class_docstring_runs():
    import doctest

    import jorvane as jv

    failed = {}
    for name in dir(jv):
        cls = getattr(jv, name)
        if name.startswith("_") or not isinstance(cls, type) or not cls.__doc__:
            continue
        test = doctest.DocTestParser().get_doctest(cls.__doc__, {}, name, None, 0)
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        runner.run(test, out=lambda text: None)
        if runner.failures:
            failed[name] = runner.failures
    assert not failed
