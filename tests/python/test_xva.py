"""XvaConfig, CsaTerms, NettingSet, run_xva and its results, with exposures checked against
valuation: at zero volatility the expected exposure today is the trade's value today."""

import gc
import json
import math
import os
import pathlib
import subprocess
import sys
import weakref

import pytest

import jorvane as jv
from threads import on_another_thread
from usd_eur_market import REF, market, market_records

START, END = "2024-06-17", "2029-06-17"
COLL = jv.MarketIndex.collateral("EUR", "USD")


def lgm(index, sigma=0.0):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}


def config_record(sigma=0.0, n_paths=4, seed=42):
    return {"model_configs": [lgm(i, sigma) for i in ("SOFR", "ESTR", "EURIBOR6m", "EURIBOR3m",
                                                      {"Collateral": ["EUR", "USD"]})],
            "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1 if sigma else 0.0}],
            "n_paths": n_paths, "seed": seed, "frequency": "Quarterly"}


def config(sigma=0.0, n_paths=4, seed=42):
    return jv.XvaConfig.from_dict(config_record(sigma, n_paths, seed))


def csa(**kw):
    return jv.CsaTerms("SOFR", "USD", 0.01, 0.4, **kw)


def xva_market():
    return market(csa_policy=jv.SingleCurveCSADiscountPolicy("USD", "SOFR"),
                  fixed_income_policy=jv.FixedIncomeDiscountPolicy({"USD": "SOFR"}, prefer_instrument_index=False))


DATES = {"start_date": START, "maturity_date": END}
# The seven classes with claims, by their constructors' keywords, the optional ones mostly left out.
TERMS = {
    "Swap": {"identifier": "S", **DATES, "notional": 1e6, "fixed_rate": 0.045, "currency": "USD",
             "market_index": "SOFR"},
    "BasisSwap": {"identifier": "B", **DATES, "notional": 1e6, "currency": "EUR", "pay_market_index": "EURIBOR3m",
                  "receive_market_index": "EURIBOR6m", "pay_spread": 0.001},
    "CrossCurrencySwap": {"identifier": "X", **DATES, "domestic_notional": 1e6, "foreign_notional": 1.1e6,
                          "domestic_currency": "EUR", "foreign_currency": "USD", "domestic_market_index": "ESTR",
                          "foreign_market_index": "SOFR"},
    "FixFloatCrossCurrencySwap": {"identifier": "F", **DATES, "domestic_notional": 1e6, "foreign_notional": 1.1e6,
                                  "fixed_rate": 0.03, "domestic_currency": "EUR", "foreign_currency": "USD",
                                  "floating_index": "SOFR"},
    "FloatingRateNote": {"identifier": "N", **DATES, "notional": 1e6, "spread": 0.002, "currency": "USD",
                         "forward_index": "SOFR"},
    "FixedRateDeposit": {"identifier": "D", **DATES, "notional": 1e6, "rate": 0.04, "currency": "USD"},
    "FixedRateBond": {"identifier": "FB", **DATES, "notional": 1e6, "rate": 0.04, "currency": "USD"},
}
PRODUCTS = {name: (lambda name=name: getattr(jv, name).from_dict(TERMS[name])) for name in TERMS}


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
                       "funding_spread=0, variation_margin=False)")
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
    assert repr(csa(funding_spread_curve=five_pillar_curve())).endswith(
        "funding_spread_curve=[5 pillars], variation_margin=False)")
    assert repr(jv.CsaTerms("ESTR", "eur", 0, 1 / 3)) == (
        "CsaTerms(collateral_index=ESTR, collateral_currency=EUR, credit_spread=0, recovery=0.3333333333333333, "
        "funding_spread=0, variation_margin=False)")


# Terms that a run treats differently read differently: each differs from the plain terms in one term the
# run reads (the thresholds and the minimum transfer only with variation margin; with an index and a curve
# the curve's spreads add to the index's).
SHOWN_TERMS = [
    ({}, "funding_spread=0, variation_margin=False)"),
    ({"variation_margin": True},
     "funding_spread=0, variation_margin=True, counterparty_threshold=0, own_threshold=0, minimum_transfer_amount=0)"),
    ({"variation_margin": True, "counterparty_threshold": 1e6},
     "variation_margin=True, counterparty_threshold=1000000, own_threshold=0, minimum_transfer_amount=0)"),
    ({"variation_margin": True, "own_threshold": 5e5}, "counterparty_threshold=0, own_threshold=500000, "
                                                        "minimum_transfer_amount=0)"),
    ({"variation_margin": True, "minimum_transfer_amount": 2.5e5}, "minimum_transfer_amount=250000)"),
    ({"credit_index": jv.MarketIndex.credit("Acme")},
     'recovery=0.4, credit_index=Credit("Acme"), funding_spread=0, variation_margin=False)'),
    ({"funding_spread": 0.002}, "funding_spread=0.002, variation_margin=False)"),
    ({"funding_index": "SOFR"}, "recovery=0.4, funding_index=SOFR, variation_margin=False)"),
    ({"funding_index": "SOFR", "funding_spread_curve": five_pillar_curve()},
     "funding_index=SOFR, funding_spread_curve=[5 pillars], variation_margin=False)"),
]


def test_csa_terms_that_run_differently_read_differently():
    texts = [repr(csa(**kw)) for kw, _ in SHOWN_TERMS]
    for text, (kw, end) in zip(texts, SHOWN_TERMS):
        assert text.endswith(end), (kw, text)
    assert len(set(texts)) == len(texts)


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


REQUIRED_CSA = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4}


@pytest.mark.parametrize("given, flag", [(None, False), (0, False), ("", False), ("no", True), (True, True),
                                         ([], False), (2, True)])
def test_variation_margin_from_a_dict_is_the_truth_value_of_what_is_given(given, flag):
    assert jv.CsaTerms.from_dict({**REQUIRED_CSA, "variation_margin": given}).variation_margin is flag


@pytest.mark.parametrize("text", ['"no"', "null", "0"])
def test_variation_margin_in_json_is_a_boolean(text, tmp_path):
    path = tmp_path / "csa.json"
    path.write_text(json.dumps(REQUIRED_CSA)[:-1] + f', "variation_margin": {text}}}')
    with pytest.raises(jv.JorvaneError, match="^invalid csa terms in '.*': invalid type: .*, expected a boolean"):
        jv.CsaTerms.from_json(str(path))
    path.write_text(json.dumps({**REQUIRED_CSA, "variation_margin": True}))
    assert jv.CsaTerms.from_json(str(path)).variation_margin is True


def test_a_failing_truth_value_is_the_read_error():
    class Undecided:
        def __bool__(self):
            raise ValueError("neither")
    with pytest.raises(jv.JorvaneError, match="^invalid csa terms: .*neither"):
        jv.CsaTerms.from_dict({**REQUIRED_CSA, "variation_margin": Undecided()})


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
    ({"model_configs": [], "n_paths": -1, "seed": 1, "frequency": "Annual"},
     "field `n_paths`: invalid value: integer `-1`, expected an integer from 0 to 18446744073709551615"),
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
    takes = ("; a netting set takes trades on Swap, CrossCurrencySwap, BasisSwap, FixFloatCrossCurrencySwap, "
             "FixedRateBond, FloatingRateNote and FixedRateDeposit")
    with pytest.raises(jv.JorvaneError) as raised:
        jv.NettingSet("n", [trade(swap), jv.Trade(fx, REF)], csa())
    assert str(raised.value) == "unsupported instrument type in netting set 'n': trade 'FX' (FxForward)" + takes
    with pytest.raises(jv.JorvaneError) as raised:
        jv.NettingSet("n", [jv.Trade(object(), REF)], csa())
    assert str(raised.value) == "unsupported instrument type in netting set 'n': a trade (object)" + takes
    with pytest.raises(ValueError, match="^bond Trade requires pricing_anchor$"):
        jv.NettingSet("n", [jv.Trade(PRODUCTS["FixedRateBond"](), REF)], csa())
    with pytest.raises(TypeError, match="name"):
        jv.NettingSet(1, [], csa())
    # A name with no UTF-8 form, noted as a product's identifier is.
    with pytest.raises(jv.JorvaneError) as caught:
        jv.NettingSet("client\ud800", [], csa())
    assert str(caught.value) == "invalid name: the text is not valid Unicode (a lone surrogate)"
    assert caught.value.__notes__ == ["while processing 'name'"]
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


def test_claims_leave_the_thread_tape_as_they_found_it():
    # The products built in Dual record their amounts; their claims keep none of it. The probe module's
    # classes share its tape.
    m = pytest.importorskip("_jorvane_conv_test")
    tape = m.ContextProbe
    records = market_records()
    ctx = m.PricingContext(m.QuoteStore.from_dict(records["quotes"]),
                           m.CurveConfiguration.from_dict_list(records["curves"]), fx=m.FxStore.from_dict(records["fx"]),
                           csa_policy=m.SingleCurveCSADiscountPolicy("USD", "SOFR"))
    trades = [m.Trade(getattr(m, name).from_dict(terms), REF, pricing_anchor={"ZSpread": 0.0})
              for name, terms in TERMS.items()]
    with ctx:
        tape.record_node()
        before = tape.length()
        assert before == 1
        sets = [m.NettingSet("a", trades, m.CsaTerms("SOFR", "USD", 0.01, 0.4)) for _ in range(3)]
        assert tape.length() == before
        ctx.run_xva(m.XvaConfig.from_dict(config_record(n_paths=4)), sets[:1])
        assert tape.length() == before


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


# A run sizes its book by a bound on each trade's claims, from its terms alone: never below the claims the trade
# gives, and not far above them. Each kind with its defaults, and the terms that change the count: long and
# fine schedules, legs of two frequencies, amortizing structures, a first coupon date and every date-generation
# rule.
THIRTY_YEARS = {"start_date": START, "maturity_date": "2054-06-17"}
BOUNDED_TERMS = [(name, {}) for name in TERMS] + [
    ("Swap", {**THIRTY_YEARS, "fixed_leg_frequency": "Quarterly", "floating_leg_frequency": "Quarterly"}),
    ("Swap", {"fixed_leg_frequency": "Annual", "floating_leg_frequency": "Weekly"}),
    ("Swap", {"maturity_date": "2024-09-30", "fixed_leg_frequency": "Daily", "floating_leg_frequency": "Monthly"}),
    ("BasisSwap", {**THIRTY_YEARS, "pay_leg_frequency": "Monthly", "receive_leg_frequency": "Semiannual"}),
    ("CrossCurrencySwap", {**THIRTY_YEARS, "domestic_leg_frequency": "Quarterly"}),
    ("FixFloatCrossCurrencySwap", {"domestic_leg_frequency": "Annual", "foreign_leg_frequency": "Monthly"}),
    ("FloatingRateNote", {**THIRTY_YEARS, "payment_structure": "EqualRedemptions"}),
    ("FixedRateBond", {"payment_structure": "EqualPayments", "payment_frequency": "Monthly"}),
    ("FixedRateBond", {"payment_structure": "EqualRedemptions", "first_coupon_date": "2024-08-01"}),
    ("FixedRateBond", {"payment_structure": "Zero"}),
    ("FixedRateDeposit", {"maturity_date": "2024-06-18"}),
] + [
    # Each date-generation rule on a daily schedule: Zero keeps two dates, the ThirdWednesday rules one a month,
    # and on TARGET the days that roll to one business day are one date.
    ("FixedRateBond", {"date_generation_rule": rule, "payment_frequency": "Daily", "calendar": "TARGET",
                       "business_day_convention": "Following"})
    for rule in ["Zero", "Backward", "Forward", "ThirdWednesday", "ThirdWednesdayInclusive", "Twentieth",
                 "TwentiethIMM", "OldCDS", "CDS", "CDS2015"]
] + [
    # Dates step from OldCDS's first twentieth (a month at least after the start) and from a first coupon date:
    # the days before give none.
    ("FixedRateBond", {"maturity_date": "2024-12-20", "date_generation_rule": "OldCDS", "payment_frequency": "Daily"}),
    ("FixedRateBond", {"maturity_date": "2024-12-20", "payment_frequency": "Daily", "first_coupon_date": "2024-11-01"}),
]


@pytest.mark.parametrize("name, changes", BOUNDED_TERMS)
def test_a_trade_s_claims_are_bounded_from_its_terms(name, changes):
    probe = pytest.importorskip("_jorvane_conv_test")
    product = getattr(probe, name).from_dict({**TERMS[name], **changes})
    book = probe.NettingSet("n", [probe.Trade(product, REF, pricing_anchor={"ZSpread": 0.0})],
                            probe.CsaTerms("SOFR", "USD", 0.01, 0.4))
    real = len(json.loads(probe.ContextProbe.claims(book)))
    assert real <= probe.ContextProbe.most_claims(book) <= 1.15 * real + 8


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


# Past 2199, where the calendars of SOFR and of the EURIBOR indices have no Easter and judge no day, a netting set
# takes what `evaluate` values: its coupons are valued on their accrual dates alone, on both roads.
@pytest.mark.parametrize("product, maturity", [
    (jv.Swap("S", "2199-06-17", "2201-06-17", 1e6, 0.045, "USD", "SOFR"), "2201-06-17"),
    (jv.BasisSwap("B", "2322-06-17", "2324-06-17", 1e6, "EUR", "EURIBOR3m", "EURIBOR6m", pay_spread=0.001), "2324-06-17"),
], ids=["USD swap to 2201", "EUR basis swap to 2324"])
def test_a_netting_set_past_the_calendars_years_values_what_evaluate_values(product, maturity):
    annual = jv.XvaConfig.from_dict({**config_record(n_paths=2), "frequency": "Annual"})
    with xva_market() as ctx:
        t = trade(product)
        value = ctx.evaluate(t).price
        frame = ctx.run_xva(annual, [jv.NettingSet("late", [t], csa())]).exposures[0].to_dataframe()
    assert frame["date"].iloc[-1] == maturity
    assert frame["ee"][0] == pytest.approx(value, abs=1e-9 * 1e6)


# A trade whose dates reach a day its calendar cannot judge, beyond the years of the Easter table, is refused on
# both roads, naming the trade, the day, the calendar and the table's years.
EASTER = "its holidays follow Easter, and the Easter table covers 1901 to 2199"
B252 = "Invalid value error: Brazil(Settlement) cannot tell whether 2200-01-01 is a business day: " + EASTER
SOFR_2200 = "Invalid value error: UnitedStates(Sofr) cannot tell whether 2200-01-01 is a business day: " + EASTER
TO_2201 = {"start_date": "2198-06-20", "maturity_date": "2201-06-20"}
RUNNING_TO_2201 = jv.Swap("S", "2020-06-17", "2201-06-17", 1e6, 0.045, "USD", "SOFR", floating_leg_frequency="Once")


@pytest.mark.parametrize("product, message", [
    (jv.FixedRateBond.from_dict({**TERMS["FixedRateBond"], **TO_2201, "calendar": "TARGET",
                                 "business_day_convention": "Following"}),
     "building 'FB': Invalid value error: TARGET cannot tell whether 2200-06-20 is a business day: " + EASTER),
    (jv.FixedRateBond.from_dict({**TERMS["FixedRateBond"], **TO_2201, "day_counter": "Business252"}),
     "building 'FB': counting Business252 days from 2198-06-20 to 2201-06-20: " + B252),
    (jv.Swap.from_dict({**TERMS["Swap"], **TO_2201, "day_counter": "Business252"}),
     "building 'S': counting Business252 days from 2198-06-20 to 2201-06-20: " + B252),
    (jv.FixedRateDeposit.from_dict({**TERMS["FixedRateDeposit"], "start_date": "2199-06-17",
                                    "maturity_date": "2200-06-17", "day_counter": "Business252"}),
     "building 'D': counting Business252 days from 2199-06-17 to 2200-06-17: " + B252),
    (RUNNING_TO_2201, "valuing 'S': " + SOFR_2200),
], ids=["bond on TARGET", "bond on Business252", "swap on Business252", "deposit on Business252",
        "running SOFR coupon to 2201"])
def test_evaluate_refuses_a_trade_past_the_easter_table_naming_it(product, message):
    with xva_market() as ctx:
        with pytest.raises(jv.JorvaneError) as info:
            ctx.evaluate(trade(product))
    assert str(info.value) == message


@pytest.mark.parametrize("product, message", [
    (RUNNING_TO_2201, "preparing the claims of trade 'S' in netting set 'n': " + SOFR_2200),
    (jv.Swap.from_dict({**TERMS["Swap"], **TO_2201, "day_counter": "Business252"}),
     "building 'S': counting Business252 days from 2198-06-20 to 2201-06-20: " + B252),
    (jv.Swap("E", "1901-01-02", "2030-01-02", 1e6, 0.04, "EUR", "EURIBOR6m", floating_leg_frequency="Once"),
     "preparing the claims of trade 'E' in netting set 'n': Invalid value error: TARGET cannot tell whether "
     "1900-12-31 is a business day: " + EASTER),
], ids=["running SOFR coupon to 2201", "swap on Business252", "EURIBOR fixing before 1901"])
def test_run_xva_refuses_a_swap_past_the_easter_table_naming_it(product, message):
    annual = jv.XvaConfig.from_dict({**config_record(n_paths=2), "frequency": "Annual"})
    with xva_market() as ctx:
        with pytest.raises(jv.JorvaneError) as info:
            ctx.run_xva(annual, [jv.NettingSet("n", [trade(product)], csa())])
    assert str(info.value) == message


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
    assert list(a[1].to_dataframe().columns) == ["date", "epe", "ene", "ee", "discounted_epe", "discounted_ene",
                                                 "discounted_ee"]
    profile = a[1]
    assert repr(profile) == f"ExposureProfile(netting_set='clientA', dates={len(profile.to_dataframe())})"
    with pytest.raises(TypeError):
        jv.ExposureProfile()
    with pytest.raises(TypeError):
        jv.XvaResult()


def test_a_long_swap_under_strong_mean_reversion_has_finite_sensitivities():
    # The 30Y swap's numeraire overflowed from 23Y at a mean reversion of 0.3, and every sensitivity came back NaN.
    cfg = jv.XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.3,
                                                     "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                  "n_paths": 8, "seed": 1, "frequency": "Annual"})
    swap = jv.Swap.from_dict({**TERMS["Swap"], "maturity_date": "2054-06-17"})
    with xva_market() as ctx:
        r = ctx.run_xva(cfg, [jv.NettingSet("a", [trade(swap)], csa())])
    values = list(r.sensitivities.value)
    assert values and all(math.isfinite(v) for v in values)
    assert any(v != 0.0 for v in values)
    assert all(math.isfinite(v) for v in r.xva_values.value)


def test_empty_result_tables():
    with xva_market() as ctx:
        r = ctx.run_xva(config(), [])
    assert repr(r) == "XvaResult(xva_values=0, exposures=0)"
    assert list(r.xva_values.columns) == ["netting_set", "measure", "value"] and len(r.xva_values) == 0
    # The engine still reports the market's inputs, each with no effect.
    assert list(r.sensitivities.columns) == ["parameter", "value"] and set(r.sensitivities.value) <= {0.0}


def test_sets_that_need_no_paths_are_valued_at_once_to_zero():
    # A set without trades and one paid out by today: nothing to simulate, on any number of paths.
    paid = jv.FixedRateDeposit.from_dict({**TERMS["FixedRateDeposit"], "start_date": "2023-03-15",
                                          "maturity_date": REF})
    sets = [jv.NettingSet("empty", [], csa()), jv.NettingSet("paid", [trade(paid)], csa())]
    with xva_market() as ctx:
        r = ctx.run_xva(config(sigma=0.01, n_paths=1 << 36), sets)
    assert list(r.xva_values.value) == [0.0] * 4
    profiles = {p.netting_set: p.to_dataframe() for p in r.exposures}
    assert [str(d) for d in profiles["paid"]["date"]] == [REF]
    assert [str(d) for d in profiles["empty"]["date"]] == [REF, "2024-06-15", "2024-09-15", "2024-12-15", "2025-03-15"]
    for frame in profiles.values():
        assert set(frame.drop(columns="date").to_numpy().ravel()) == {0.0}
    assert set(r.sensitivities.value) <= {0.0}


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
    assert "funding_spread_curve=[2 pillars]" in repr(from_dict)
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


def with_models(change, sigma=0.01):
    record = config_record(sigma=sigma, n_paths=16)
    change(record)
    return jv.XvaConfig.from_dict(record)


def all_lambdas(value):
    def change(record):
        for model in record["model_configs"]:
            model["lambda"] = value
    return change


def fx_vol(value):
    def change(record):
        record["fx_configs"][0]["fx_vol"] = value
    return change


# What no run can simulate is refused before any path, naming the input: the checks every road from a
# context to an LGM model applies, and the variance of the bonds over the run for what passes them.
@pytest.mark.parametrize("change, sigma, message", [
    (all_lambdas(math.nan), 0.01, "LGM mean reversion lambda of SOFR must be finite and non-negative, got NaN"),
    (all_lambdas(math.inf), 0.01, "LGM mean reversion lambda of SOFR must be finite and non-negative, got inf"),
    (all_lambdas(-math.inf), 0.01, "LGM mean reversion lambda of SOFR must be finite and non-negative, got -inf"),
    (all_lambdas(-0.5), 0.01, "LGM mean reversion lambda of SOFR must be finite and non-negative, got -0.5"),
    (all_lambdas(1e300), 0.01, "LGM model of COLL:EUR/USD (lambda 1e300, sigma up to 0.01): "),
    (all_lambdas(0.03), math.nan, "Gaussian short-rate sigma must be finite and non-negative, got NaN"),
    (all_lambdas(0.03), -0.01, "Gaussian short-rate sigma must be finite and non-negative, got -0.01"),
    (all_lambdas(0.03), 1e300, "Gaussian short-rate sigma 1e300 is too large: its variance would not be finite"),
    (all_lambdas(0.03), 1e10, "LGM model of COLL:EUR/USD (lambda 0.03, sigma up to 10000000000.0): the variance of "
                              "its zero bond to 2029-06-17 at 2024-03-17 is not finite"),
    (fx_vol(math.nan), 0.01, "FX volatility of EUR must be finite and non-negative, got NaN"),
    (fx_vol(math.inf), 0.01, "FX volatility of EUR must be finite and non-negative, got inf"),
    (fx_vol(-0.1), 0.01, "FX volatility of EUR must be finite and non-negative, got -0.1"),
])
def test_models_no_run_can_simulate_are_refused_naming_the_input(change, sigma, message):
    sets = [jv.NettingSet("A", [trade(PRODUCTS["Swap"]())], csa())]
    with xva_market() as ctx:
        with pytest.raises(jv.JorvaneError) as raised:
            ctx.run_xva(with_models(change, sigma), sets)
    assert message in str(raised.value)


# Amounts that are not finite never reach a run (the classes refuse them); a finite one as large as a
# double allows is valued with finite figures, or refused naming what overflowed, never NaN or a CVA of 0.
@pytest.mark.parametrize("name", sorted(TERMS))
def test_the_largest_position_gives_finite_figures_or_a_named_refusal(name):
    with xva_market() as ctx:
        try:
            sets = [jv.NettingSet("A", [trade(PRODUCTS[name](), notional=1e300)], csa())]
            r = ctx.run_xva(config(sigma=0.01, n_paths=16), sets)
        except jv.JorvaneError as error:
            assert "netting set 'A'" in str(error) and "is not finite" in str(error)
            return
    figures = dict(zip(r.xva_values.measure, r.xva_values.value))
    assert all(math.isfinite(v) for v in [*figures.values(), *r.sensitivities.value])
    assert all(math.isfinite(v) for v in r.exposures[0].to_dataframe()["discounted_ee"])


def test_a_funding_spread_curve_that_cannot_be_read_gives_its_own_error():
    # At the class defaults the curve does not extrapolate, and the run reads it from the evaluation date.
    sets = [jv.NettingSet("A", [trade(PRODUCTS["Swap"]())], csa(funding_spread_curve=five_pillar_curve()))]
    extrapolating = jv.ZeroRateTermStructure(REF, ["2025-03-15", "2034-03-15"], [0.001, 0.0016],
                                             enable_extrapolation=True)
    with xva_market() as ctx:
        with pytest.raises(jv.JorvaneError, match=r"^reading the funding_spread_curve of netting set 'A' at "
                                                  r"2024-03-15: Interpolation error: Zero curve extrapolation is "
                                                  r"disabled$"):
            ctx.run_xva(config(), sets)
        funded = ctx.run_xva(config(sigma=0.01, n_paths=8),
                             [jv.NettingSet("A", [trade(PRODUCTS["Swap"]())], csa(funding_spread_curve=extrapolating))])
    assert all(math.isfinite(v) for v in funded.xva_values.value)


# ---- against the library's own run ----
# bindings/python/testing/xvareference builds the same trades with the library builders, converts them
# and runs the engine; both sides read one case, and every claim and figure must agree exactly.

REFERENCE = pathlib.Path(jv.__file__).with_name("xva_reference")

# Optional terms, each away from its default: all the reference program reads (it leaves the payment
# structures and the bond's schedule settings at their defaults and refuses them in a case).
OTHER_TERMS = {
    "Swap": {"spread": 0.0005, "day_counter": "Thirty360", "compounding": "Compounded", "rate_frequency": "Annual",
             "fixed_leg_frequency": "Annual", "floating_leg_frequency": "Quarterly"},
    "BasisSwap": {"receive_spread": 0.0002, "pay_leg_frequency": "Semiannual", "receive_leg_frequency": "Annual"},
    "CrossCurrencySwap": {"domestic_spread": 0.001, "foreign_spread": -0.0005, "domestic_leg_frequency": "Annual",
                          "foreign_leg_frequency": "Quarterly"},
    "FixFloatCrossCurrencySwap": {"spread": 0.001, "day_counter": "Actual365", "compounding": "Compounded",
                                  "rate_frequency": "Annual", "domestic_leg_frequency": "Annual",
                                  "foreign_leg_frequency": "Quarterly"},
    "FloatingRateNote": {"payment_frequency": "Semiannual"},
    "FixedRateDeposit": {"discount_index": "SOFR", "day_counter": "Actual365", "compounding": "Compounded",
                         "rate_frequency": "Semiannual"},
    "FixedRateBond": {"discount_index": "SOFR", "day_counter": "Thirty360", "compounding": "Compounded",
                      "rate_frequency": "Annual", "payment_frequency": "Annual"},
}
# The trade's own sizes, which replace the product's.
SIZES = {"CrossCurrencySwap": {"domestic_notional": 2e6}, "FixFloatCrossCurrencySwap": {"foreign_notional": 3e6}}


def position(side, **sizes):
    return {"trade_date": REF, "side": side, "pricing_anchor": {"ZSpread": 0.0}, **sizes}


def reference_case():
    """Each class alone on either side with the terms it defaults, then all seven together with every
    other term, the trades' own sizes and variation margin."""
    plain = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4,
             "funding_spread": 0.005}
    margined = {**plain, "variation_margin": True, "counterparty_threshold": 1e5, "own_threshold": 5e4,
                "minimum_transfer_amount": 1e4}
    sets = [{"name": f"{name}.{side}", "csa": plain,
             "trades": [{"product": name, "terms": TERMS[name], "position": position(side)}]}
            for name in TERMS for side in ("LongReceive", "PayShort")]
    sets.append({"name": "all", "csa": margined, "trades": [
        {"product": name, "terms": {**TERMS[name], **OTHER_TERMS[name]},
         "position": position(("LongReceive", "PayShort")[i % 2], **SIZES.get(name, {"notional": 2e6}))}
        for i, name in enumerate(TERMS)]})
    return {**market_records(), "csa_policy": {"collateral_index": "SOFR", "collateral_currency": "USD"},
            "xva_config": config_record(sigma=0.01, n_paths=8), "netting_sets": sets}


def python_netting_sets(case, module=jv):
    return [module.NettingSet(s["name"], [module.Trade(getattr(module, t["product"]).from_dict(t["terms"]),
                                                       **t["position"]) for t in s["trades"]],
                              module.CsaTerms.from_dict(s["csa"]))
            for s in case["netting_sets"]]


def python_figures(case):
    """The case run through the module, its figures in the reference program's form."""
    policy = jv.SingleCurveCSADiscountPolicy(case["csa_policy"]["collateral_currency"],
                                             case["csa_policy"]["collateral_index"])
    ctx = jv.PricingContext(jv.QuoteStore.from_dict(case["quotes"]),
                            jv.CurveConfiguration.from_dict_list(case["curves"]),
                            fx=jv.FxStore.from_dict(case["fx"]), csa_policy=policy)
    with ctx:
        r = ctx.run_xva(jv.XvaConfig.from_dict(case["xva_config"]), python_netting_sets(case))
    exposures = []
    for profile in r.exposures:
        frame = profile.to_dataframe()
        exposures.append({"netting_set": profile.netting_set, "dates": list(frame.date),
                          **{column: [float(v) for v in frame[column]] for column in ("epe", "ene", "ee")}})
    values, sensitivities = r.xva_values, r.sensitivities
    return {"exposures": exposures,
            "xva_values": [[n, m, float(v)] for n, m, v in zip(values.netting_set, values.measure, values.value)],
            "sensitivities": [[p, float(v)] for p, v in zip(sensitivities.parameter, sensitivities.value)]}


PYTHON_RUN = """
import json, sys
sys.path.insert(0, {tests!r})
import test_xva
with open({case!r}) as f:
    print(json.dumps(test_xva.python_figures(json.load(f))))
"""


def in_subprocess(command, threads):
    done = subprocess.run(command, env={**os.environ, "JORVANE_NUM_THREADS": threads}, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def reference_run(tmp_path_factory):
    """The case, its file, and the library's runs of it with one worker and with eight."""
    if not REFERENCE.exists():
        pytest.skip(f"no {REFERENCE.name} beside the module: it is built with the tests "
                    "(JORVANE_BUILD_TESTS and JORVANE_BUILD_PYTHON), not installed")
    case = reference_case()
    path = tmp_path_factory.mktemp("xva") / "case.json"
    path.write_text(json.dumps(case))
    return case, path, {threads: in_subprocess([str(REFERENCE), str(path)], threads) for threads in ("1", "8")}


def test_claims_equal_the_library_conversion(reference_run):
    # The probe module holds its own copies of the classes, which its probe reads.
    probe_module = pytest.importorskip("_jorvane_conv_test")
    case, _, library = reference_run
    claims = library["1"]["claims"]
    for s in python_netting_sets(case, probe_module):
        assert json.loads(probe_module.ContextProbe.claims(s)) == claims[s.name], s.name
    assert {c["trade_id"] for c in claims["all"]} == {t["identifier"] for t in TERMS.values()}


def test_run_equals_the_library_run_bit_for_bit(reference_run):
    case, path, library = reference_run
    assert library["1"] == library["8"]
    library = library["1"]
    by_label = sorted(library["sensitivities"], key=lambda pair: pair[0].encode())
    assert len(library["exposures"]) == len(case["netting_sets"]) and by_label
    for threads in ("1", "8"):
        figures = in_subprocess([sys.executable, "-c", PYTHON_RUN.format(tests=os.path.dirname(__file__),
                                                                          case=str(path))], threads)
        for ours, theirs in zip(figures["exposures"], library["exposures"], strict=True):
            assert ours == theirs, (threads, ours["netting_set"])
        assert figures["xva_values"] == library["xva_values"], threads
        assert figures["sensitivities"] == by_label, threads
