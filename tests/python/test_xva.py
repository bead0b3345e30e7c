"""XvaConfig, CsaTerms, NettingSet, run_xva and its results, with exposures checked against
valuation: at zero volatility the expected exposure today is the trade's value today."""

import gc
import json
import math
import os
import subprocess
import sys
import weakref

import pytest

import jorvane as jv
from threads import on_another_thread
from usd_eur_market import REF, market

START, END = "2024-06-17", "2029-06-17"
COLL = jv.MarketIndex.collateral("EUR", "USD")


def lgm(index, sigma=0.0):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}


def config(sigma=0.0, n_paths=4, seed=42):
    return jv.XvaConfig.from_dict(
        {"model_configs": [lgm(i, sigma) for i in ("SOFR", "ESTR", "EURIBOR6m", "EURIBOR3m", COLL)],
         "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1 if sigma else 0.0}],
         "n_paths": n_paths, "seed": seed, "frequency": "Quarterly"})


def csa(**kw):
    return jv.CsaTerms("SOFR", "USD", 0.01, 0.4, **kw)


def xva_market():
    return market(csa_policy=jv.SingleCurveCSADiscountPolicy("USD", "SOFR"),
                  fixed_income_policy=jv.FixedIncomeDiscountPolicy({"USD": "SOFR"}, prefer_instrument_index=False))


PRODUCTS = {
    "Swap": lambda: jv.Swap("S", START, END, 1e6, 0.045, "USD", "SOFR"),
    "BasisSwap": lambda: jv.BasisSwap("B", START, END, 1e6, "EUR", "EURIBOR3m", "EURIBOR6m", pay_spread=0.001),
    "CrossCurrencySwap": lambda: jv.CrossCurrencySwap("X", START, END, 1e6, 1.1e6, "EUR", "USD", "ESTR", "SOFR"),
    "FixFloatCrossCurrencySwap": lambda: jv.FixFloatCrossCurrencySwap("F", START, END, 1e6, 1.1e6, 0.03, "EUR", "USD",
                                                                      "SOFR"),
    "FloatingRateNote": lambda: jv.FloatingRateNote("N", START, END, 1e6, 0.002, "USD", "SOFR"),
    "FixedRateDeposit": lambda: jv.FixedRateDeposit("D", START, END, 1e6, 0.04, "USD"),
    "FixedRateBond": lambda: jv.FixedRateBond("FB", START, END, 1e6, 0.04, "USD"),
}


def trade(product, side="LongReceive", **kw):
    return jv.Trade(product, REF, side, pricing_anchor={"ZSpread": 0.0}, **kw)


# ---- CsaTerms ----

def test_csa_terms_defaults_and_text_form():
    t = csa()
    assert (t.variation_margin, t.counterparty_threshold, t.own_threshold, t.minimum_transfer_amount) == (
        False, 0.0, 0.0, 0.0)
    assert t.funding_spread == 0.0 and t.funding_spread_curve is None
    assert t.funding_index is None and t.credit_index is None
    assert t.collateral_currency is jv.Currency.USD and t.collateral_index == jv.MarketIndex.SOFR
    assert repr(t) == ("CsaTerms(collateral_index=SOFR, collateral_currency=USD, credit_spread=0.01, recovery=0.4, "
                       "funding_spread=0)")
    assert str(inspect_signature(jv.CsaTerms)) == (
        "(collateral_index, collateral_currency, credit_spread, recovery, funding_spread=0.0, credit_index=None, "
        "funding_spread_curve=None, funding_index=None, *, variation_margin=False, counterparty_threshold=0.0, "
        "own_threshold=0.0, minimum_transfer_amount=0.0)")


def inspect_signature(obj):
    import inspect
    return inspect.signature(obj)


def five_pillar_curve():
    return jv.ZeroRateTermStructure(REF, ["2025-03-15", "2026-03-15", "2027-03-15", "2029-03-15", "2034-03-15"],
                                    [0.001, 0.0012, 0.0013, 0.0015, 0.0016])


def test_csa_terms_funding_part_of_the_text_form():
    assert repr(csa(funding_spread_curve=five_pillar_curve())).endswith("funding_spread_curve=[5 pillars])")
    both = csa(funding_spread_curve=five_pillar_curve(), funding_index="SOFR")
    assert repr(both).endswith("funding_index=SOFR)")
    assert repr(jv.CsaTerms("ESTR", "eur", 0, 1 / 3)) == (
        "CsaTerms(collateral_index=ESTR, collateral_currency=EUR, credit_spread=0, recovery=0.3333333333333333, "
        "funding_spread=0)")


def test_funding_spread_curve_is_a_new_copy_each_time():
    t = csa(funding_spread_curve=five_pillar_curve())
    a, b = t.funding_spread_curve, t.funding_spread_curve
    assert a is not b and isinstance(a, jv.ZeroRateTermStructure)
    assert a.rates == b.rates == [0.001, 0.0012, 0.0013, 0.0015, 0.0016]


@pytest.mark.parametrize("kw, message", [
    ({"own_threshold": -1.0}, "CSA own_threshold must be finite and non-negative"),
    ({"counterparty_threshold": math.nan}, "CSA counterparty_threshold must be finite and non-negative"),
    ({"minimum_transfer_amount": math.inf}, "CSA minimum_transfer_amount must be finite and non-negative"),
    ({"own_threshold": -1.0, "counterparty_threshold": -1.0},
     "CSA counterparty_threshold must be finite and non-negative"),
    ({"credit_spread": -0.01}, "CSA credit_spread must be finite and non-negative"),
    ({"recovery": 1.0}, "CSA recovery must be in [0, 1), got 1"),
    ({"recovery": -0.1}, "CSA recovery must be in [0, 1), got -0.1"),
    ({"funding_spread": math.inf}, "CSA funding_spread must be finite"),
])
def test_csa_terms_refuse_what_the_library_refuses(kw, message, tmp_path):
    args = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4, **kw}
    with pytest.raises(jv.JorvaneError) as raised:
        jv.CsaTerms(**args)
    assert str(raised.value) == "Invalid value error: " + message
    with pytest.raises(jv.JorvaneError) as raised:
        jv.CsaTerms.from_dict(args)
    assert str(raised.value) == "Invalid value error: " + message
    if all(math.isfinite(v) for v in kw.values()):
        path = tmp_path / "csa.json"
        path.write_text(json.dumps(args))
        with pytest.raises(jv.JorvaneError) as raised:
            jv.CsaTerms.from_json(str(path))
        assert str(raised.value) == "Invalid value error: " + message


def test_negative_zero_transfer_amount_passes():
    assert csa(minimum_transfer_amount=-0.0).minimum_transfer_amount == 0.0


@pytest.mark.parametrize("call, names", [
    (lambda: csa(variation_margin=1), "variation_margin"),
    (lambda: csa(funding_spread=None), "funding_spread"),
    (lambda: csa(own_threshold=None), "own_threshold"),
    (lambda: jv.CsaTerms("SOFR", "USD", "0.01", 0.4), "credit_spread"),
    (lambda: jv.CsaTerms("SOFR", "USD", 0.01), "recovery"),
    (lambda: jv.CsaTerms("SOFR", "USD", 0.01, 0.4, 0.0, None, None, None, True), "takes from 5 to 9 positional arguments but 10 were given"),
    (lambda: csa(haircut=0.1), "haircut"),
])
def test_csa_terms_argument_errors(call, names):
    with pytest.raises(TypeError, match=names):
        call()


def test_csa_terms_conversion_order():
    # Numbers first, then the curve, then the indices and the currency.
    with pytest.raises(TypeError, match="recovery"):
        jv.CsaTerms("NOPE?", "XXX", 0.01, None)
    with pytest.raises(jv.JorvaneError, match="zero-rate curve"):
        jv.CsaTerms("SOFR", "XXX", 0.01, 0.4, funding_spread_curve=[1])
    with pytest.raises(jv.JorvaneError) as index_first:
        jv.CsaTerms({"Nope": 1}, "XXX", 0.01, 0.4)
    assert "XXX" not in str(index_first.value)


def test_csa_terms_dict_and_json_forms(tmp_path):
    d = {"collateral_index": "ESTR", "collateral_currency": jv.Currency.EUR, "credit_spread": 0.02, "recovery": 0.3,
         "variation_margin": True, "own_threshold": 5.0, "credit_index": {"Credit": "Acme"}, "unknown": 1}
    t = jv.CsaTerms.from_dict(d)
    assert (t.variation_margin, t.own_threshold, t.credit_index) == (True, 5.0, jv.MarketIndex.credit("Acme"))
    path = tmp_path / "csa.json"
    path.write_text(json.dumps({**d, "collateral_currency": "EUR"}))
    assert repr(jv.CsaTerms.from_json(str(path))) == repr(t)
    with pytest.raises(jv.JorvaneError, match="^invalid csa terms: "):
        jv.CsaTerms.from_dict({"collateral_index": "SOFR"})
    with pytest.raises(TypeError, match="path"):
        jv.CsaTerms.from_json(path)
    with pytest.raises(jv.JorvaneError, match="^cannot read csa terms file '"):
        jv.CsaTerms.from_json(str(tmp_path / "missing.json"))
    (tmp_path / "bad.json").write_text("{")
    with pytest.raises(jv.JorvaneError, match="^invalid csa terms in '"):
        jv.CsaTerms.from_json(str(tmp_path / "bad.json"))


def test_xva_classes_are_sealed():
    for cls in (jv.XvaConfig, jv.CsaTerms, jv.NettingSet, jv.XvaResult, jv.ExposureProfile):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        csa().recovery = 0.5


# ---- XvaConfig ----

def test_xva_config_reads_dicts_and_files(tmp_path):
    c = config()
    assert repr(c) == "XvaConfig(n_paths=4, seed=42, models=5)"
    with pytest.raises(TypeError):
        jv.XvaConfig()
    d = {"model_configs": [lgm("SOFR")], "n_paths": 1000, "seed": 42, "frequency": "Quarterly"}
    path = tmp_path / "xva.json"
    path.write_text(json.dumps(d))
    assert repr(jv.XvaConfig.from_json(str(path))) == "XvaConfig(n_paths=1000, seed=42, models=1)"
    assert repr(jv.XvaConfig.from_dict({**d, "seed": 2**64 - 1})).endswith(f"seed={2**64 - 1}, models=1)")
    with pytest.raises(TypeError, match="path"):
        jv.XvaConfig.from_json(path)


@pytest.mark.parametrize("d, fragment", [
    ({"seed": 1, "frequency": "Annual"}, "model_configs"),
    ({"model_configs": [], "n_paths": 1, "seed": 1, "frequency": "Annual", "extra": 1}, "extra"),
    ({"model_configs": [], "seed": 1, "frequency": "Annual"}, "n_paths"),
    ({"model_configs": [], "n_paths": -1, "seed": 1, "frequency": "Annual"}, "negative"),
])
def test_xva_config_refusals(d, fragment):
    with pytest.raises(jv.JorvaneError, match="^invalid xva config: ") as raised:
        jv.XvaConfig.from_dict(d)
    assert fragment in str(raised.value)


# ---- NettingSet ----

def test_netting_set_basics():
    empty = jv.NettingSet("n", [], csa())
    assert (len(empty), empty.name, repr(empty)) == (0, "n", "NettingSet(name='n', trades=0)")
    s = jv.NettingSet(name="clientA", trades=(trade(PRODUCTS[k]()) for k in PRODUCTS), csa=csa())
    assert len(s) == 7 and repr(s) == "NettingSet(name='clientA', trades=7)"


def test_netting_set_refusals():
    swap = PRODUCTS["Swap"]()
    with pytest.raises(TypeError, match="^NettingSet requires Trade objects, not bare instruments$"):
        jv.NettingSet("n", [swap], csa())
    fx = jv.FxForward("FX", "2025-03-17", "EUR", "USD", forward_price=1.1)
    with pytest.raises(jv.JorvaneError, match="^unsupported instrument type in netting set$"):
        jv.NettingSet("n", [trade(swap), jv.Trade(fx, REF)], csa())
    with pytest.raises(jv.JorvaneError, match="^unsupported instrument type in netting set$"):
        jv.NettingSet("n", [jv.Trade(object(), REF)], csa())
    with pytest.raises(ValueError, match="^bond Trade requires pricing_anchor$"):
        jv.NettingSet("n", [jv.Trade(PRODUCTS["FixedRateBond"](), REF)], csa())
    with pytest.raises(TypeError, match="name"):
        jv.NettingSet(1, [], csa())
    with pytest.raises(TypeError, match="csa"):
        jv.NettingSet("n", [], {"collateral_index": "SOFR"})
    with pytest.raises(TypeError):
        jv.NettingSet("n", 5, csa())
    with pytest.raises(TypeError):
        jv.NettingSet("n", [])
    looped = []
    looped.append(looped)
    with pytest.raises(TypeError, match="not bare instruments"):
        jv.NettingSet("n", looped, csa())

    def broken():
        yield trade(swap)
        raise KeyError("from the iterator")
    with pytest.raises(KeyError, match="from the iterator"):
        jv.NettingSet("n", broken(), csa())
    with pytest.raises(jv.JorvaneError, match="before"):
        jv.NettingSet("n", [trade(jv.Swap("S", END, START, 1e6, 0.04, "USD", "SOFR"))], csa())


def test_netting_set_trades_are_bound_to_their_thread():
    s = jv.NettingSet("n", [trade(PRODUCTS["Swap"]())], csa())

    def run_in_own_context():
        # The context is released here, on its own thread; the error leaves without the frame holding it.
        ctx = xva_market()
        message = None
        try:
            with ctx:
                ctx.run_xva(config(), [s])
        except BaseException as error:  # noqa: BLE001 - its text is handed back
            message = str(error)
        del ctx
        raise RuntimeError(message)
    error = on_another_thread(run_in_own_context)
    assert str(error) == "jorvane::extension::Trade is unsendable, but sent to another thread"
    t = trade(PRODUCTS["Swap"]())
    error = on_another_thread(lambda: jv.NettingSet("n", [t], csa()))
    assert error is not None and "is unsendable, but sent to another thread" in str(error)


def test_a_cycle_through_a_netting_set_is_collected():
    class Marker:
        pass

    class HeldSwap(jv.Swap):
        pass

    swap = HeldSwap("S", START, END, 1e6, 0.045, "USD", "SOFR")
    swap.marker = Marker()
    watched = weakref.ref(swap.marker)
    swap.netting_set = jv.NettingSet("n", [trade(swap)], csa())
    del swap
    gc.collect()
    assert watched() is None


# ---- run_xva ----

def test_run_xva_argument_and_state_errors():
    s = jv.NettingSet("n", [], csa())
    ctx = xva_market()
    with pytest.raises(TypeError, match="config"):
        ctx.run_xva({"n_paths": 1}, [s])
    with pytest.raises(TypeError, match="netting_sets"):
        ctx.run_xva(config(), "n")
    with pytest.raises(TypeError, match=r"^PricingContext.run_xva\(\) argument 'netting_sets' must hold NettingSet "
                                        r"objects, not jorvane.CsaTerms at index 1$"):
        ctx.run_xva(config(), [s, csa()])
    with pytest.raises(jv.JorvaneError, match=r"^PricingContext is not initialized; use it inside a `with` block"):
        ctx.run_xva(config(), [s])
    with ctx:
        with pytest.raises(jv.JorvaneError, match="^duplicate netting set name 'n'$"):
            ctx.run_xva(config(), [s, s])
        # The duplicate is found before the second set's claims are built.
        bad = jv.NettingSet("n", [trade(PRODUCTS["Swap"]())], csa())
        with pytest.raises(jv.JorvaneError, match="^duplicate netting set name 'n'$"):
            ctx.run_xva(config(), [s, bad])
        r = ctx.run_xva(config(), [s, jv.NettingSet("N", [], csa())])
        assert repr(r) == "XvaResult(xva_values=4, exposures=2)"
        assert [p.netting_set for p in r.exposures] == ["N", "n"]
        with pytest.raises(jv.JorvaneError, match="not configured in the XVA engine"):
            ctx.run_xva(jv.XvaConfig.from_dict({"model_configs": [lgm("SOFR")], "n_paths": 2, "seed": 1,
                                                "frequency": "Quarterly"}),
                        [jv.NettingSet("e", [trade(PRODUCTS["BasisSwap"]())], csa())])


@pytest.mark.parametrize("name", list(PRODUCTS))
@pytest.mark.parametrize("side", ["LongReceive", "PayShort"])
def test_expected_exposure_today_is_the_value_today_at_zero_volatility(name, side):
    with xva_market() as ctx:
        t = trade(PRODUCTS[name](), side)
        profile = ctx.run_xva(config(), [jv.NettingSet("a", [t], csa())]).exposures[0]
        frame = profile.to_dataframe()
        value = ctx.evaluate(t).price
        if name == "FixedRateBond":
            # The bond pricer leaves the forward start's disbursement out; the claims hold it.
            paid = 1e6 * ctx.curve("SOFR").discount_factor(START)
            value += -paid if side == "LongReceive" else paid
    assert frame["date"][0] == REF
    assert frame["ee"][0] == pytest.approx(value, abs=1e-8 * 1e6)
    assert frame["epe"][0] == pytest.approx(max(value, 0.0), abs=1e-8 * 1e6)
    assert frame["ene"][0] == pytest.approx(min(value, 0.0), abs=1e-8 * 1e6)


def test_trade_notional_and_subclasses_reach_the_claims():
    class MySwap(jv.Swap):
        pass

    with xva_market() as ctx:
        base = ctx.run_xva(config(), [jv.NettingSet("a", [trade(PRODUCTS["Swap"]())], csa())])
        sub = MySwap("S", START, END, 1e6, 0.045, "USD", "SOFR")
        doubled = ctx.run_xva(config(), [jv.NettingSet("a", [trade(sub, notional=2e6)], csa())])
    ee = base.exposures[0].to_dataframe()["ee"]
    assert list(doubled.exposures[0].to_dataframe()["ee"]) == pytest.approx(list(2 * ee), rel=1e-12)


def test_result_tables():
    with xva_market() as ctx:
        r = ctx.run_xva(config(sigma=0.01, n_paths=64), [jv.NettingSet("clientA", [trade(PRODUCTS["Swap"]())], csa()),
                                                       jv.NettingSet("B", [], csa())])
    values = r.xva_values
    assert list(values.columns) == ["netting_set", "measure", "value"]
    assert set(zip(values.netting_set, values.measure)) >= {("clientA", "CVA"), ("clientA", "FVA")}
    sens = r.sensitivities
    assert list(sens.columns) == ["parameter", "value"] and len(sens) > 0
    labels = list(sens.parameter)
    assert labels == sorted(labels, key=lambda s: s.encode())
    assert any(label.startswith("clientA.CVA.") for label in labels)
    a, b = r.exposures, r.exposures
    assert a[1] is not b[1] and repr(a[1]) == repr(b[1])
    assert list(a[1].to_dataframe().columns) == ["date", "epe", "ene", "ee"]
    profile = a[1]
    assert repr(profile) == f"ExposureProfile(netting_set='clientA', dates={len(profile.to_dataframe())})"
    with pytest.raises(TypeError):
        jv.ExposureProfile()
    with pytest.raises(TypeError):
        jv.XvaResult()


def test_empty_result_tables():
    with xva_market() as ctx:
        r = ctx.run_xva(config(), [])
    assert repr(r) == "XvaResult(xva_values=0, exposures=0)"
    assert list(r.xva_values.columns) == ["netting_set", "measure", "value"] and len(r.xva_values) == 0
    # The engine still reports the market's inputs, each with no effect.
    assert list(r.sensitivities.columns) == ["parameter", "value"] and set(r.sensitivities.value) <= {0.0}


RUN = """
import sys, json
sys.path.insert(0, {tests!r})
import test_xva as t
with t.xva_market() as ctx:
    r = ctx.run_xva(t.config(sigma=0.01, n_paths=64), [t.jv.NettingSet("a", [t.trade(t.PRODUCTS[k]()) for k in t.PRODUCTS], t.csa())])
print(json.dumps([list(r.xva_values.value), list(r.sensitivities.value), list(r.exposures[0].to_dataframe().ee)]))
"""


def test_runs_agree_bit_for_bit_across_thread_counts():
    outputs = []
    for threads in ("1", "8"):
        env = {**os.environ, "JORVANE_NUM_THREADS": threads}
        done = subprocess.run([sys.executable, "-c", RUN.format(tests=os.path.dirname(__file__))], env=env,
                              capture_output=True, text=True, check=True)
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] and json.loads(outputs[0])[0]


def _looped():
    looped = []
    looped.append(looped)
    return looped


@pytest.mark.parametrize("call, message", [
    (lambda: jv.XvaConfig.from_dict({"model_configs": _looped(), "n_paths": 1, "seed": 1, "frequency": "Annual"}),
     "invalid xva config: recursion limit exceeded"),
    (lambda: jv.CsaTerms.from_dict({"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0,
                                    "recovery": 0, "ignored": _looped()}), "invalid csa terms: recursion limit exceeded"),
    (lambda: csa(funding_spread_curve={"dates": _looped()}), "invalid zero-rate curve: recursion limit exceeded"),
    (lambda: jv.CsaTerms(_looped(), "USD", 0, 0), "invalid market index: "),
])
def test_self_referencing_input_is_refused(call, message):
    with pytest.raises(jv.JorvaneError) as raised:
        call()
    assert str(raised.value).startswith(message)


def test_curves_in_csa_terms_come_back_as_dated_copies():
    dated = jv.ZeroRateTermStructure(REF, ["2025-03-15", "2026-03-15"], [0.01, 0.02])
    from_dict = jv.CsaTerms.from_dict({"collateral_index": jv.MarketIndex.SOFR, "collateral_currency": jv.Currency.USD,
                                       "credit_spread": 0, "recovery": 0, "funding_spread_curve": dated})
    assert repr(from_dict).endswith("funding_spread_curve=[2 pillars])")
    tenor = jv.TenorBasedZeroRateTermStructure(REF, ["1Y", "2Y"], [0.01, 0.02])
    back = csa(funding_spread_curve=tenor).funding_spread_curve
    assert type(back) is jv.ZeroRateTermStructure
    assert back.dates == [jv.Date.parse("2025-03-15"), jv.Date.parse("2026-03-15")] and back.rates == [0.01, 0.02]


def test_the_terms_reach_the_figures():
    # CVA grows with the credit spread; FVA is zero without a funding spread and not without.
    t = trade(PRODUCTS["Swap"]())
    with xva_market() as ctx:
        def figures(terms):
            v = ctx.run_xva(config(sigma=0.01, n_paths=32), [jv.NettingSet("a", [t], terms)]).xva_values
            return dict(zip(v.measure, v.value))
        low, high = figures(csa()), figures(jv.CsaTerms("SOFR", "USD", 0.02, 0.4))
        funded = figures(csa(funding_spread=0.005))
    assert high["CVA"] > low["CVA"] > 0
    assert low["FVA"] == 0.0 and funded["FVA"] != 0.0 and funded["CVA"] == low["CVA"]
