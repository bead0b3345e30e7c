"""Messages that name the mistake: the input's text, its dates or the argument to change, around the
library's own texts, which stay for callers that match them."""

import json
import pathlib
import sys

import pytest

import jorvane as jv

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import market  # noqa: E402

REF = market.REFERENCE


def swap(start, maturity="2031-12-14", currency="USD", index="SOFR"):
    return jv.Swap("S", start, maturity, 1e6, 0.03, currency, index)


def in_usd(call, **settings):
    with jv.PricingContext(market.quotes(), market.usd_curves(), **settings) as context:
        return call(context)


def in_eur_without_policy(call):
    with jv.PricingContext(market.quotes(), market.eur_curves(), fixings=market.fixings()) as context:
        return call(context)


CASES = [
    ("a date out of range, in a product", lambda: swap("2026-13-01"),
     ["Date parsing error: input is out of range", "'2026-13-01'", "start_date"]),
    ("a date out of range, in a trade", lambda: jv.Trade(swap(REF), "2026-02-30"),
     ["Date parsing error: input is out of range", "'2026-02-30'", "trade_date"]),
    ("a date with stray characters", lambda: jv.Date.parse("2026/12/14"),
     ["Date parsing error: input contains invalid characters", "'2026/12/14'", " s"]),
    ("a discount factor before the curve", lambda: in_usd(lambda c: c.curve("SOFR").discount_factor("2026-12-01")),
     ["Date needs to be greater than reference date", "2026-12-01", "2026-12-14"]),
    ("a reversed forward", lambda: in_usd(lambda c: c.curve("SOFR").forward_rate("2028-12-14", "2027-12-14")),
     ["Positive time required", "2028-12-14", "2027-12-14"]),
    ("a EUR currency on a SOFR swap", lambda: in_usd(lambda c: c.evaluate(jv.Trade(swap(REF, currency="EUR"), REF))),
     ["currency EUR does not match its index SOFR", "a USD index"]),
    ("a EUR book without a CSA policy", lambda: in_eur_without_policy(lambda c: None),
     ["COLL:EUR/USD", "usual fix is a CSA discount policy", "csa_policy=SingleCurveCSADiscountPolicy(\"EUR\""]),
    ("a seasoned trade without fixings", lambda: in_usd(lambda c: c.evaluate(jv.Trade(swap("2026-06-16"), REF))),
     ["Index SOFR not found in fixings data.", "SOFR on 2026-06-16", "fixings="]),
    ("an XVA model of a curve the context did not bootstrap", lambda: xva_run(jv.Trade(swap("2026-12-16"), REF),
                                                                               model_configs=[lgm("SOFR"), lgm("ESTR")]),
     ["LgmModelConfig for ESTR", "the pricing context did not bootstrap", "a curve configuration of ESTR"]),
]


def quotes_file(tmp_path, identifier):
    """The sample quotes with the first identifier replaced, written to a file."""
    record = json.loads((market.DATA / "quotes.json").read_text())
    record["quotes"][0]["identifier"] = identifier
    path = tmp_path / "quotes.json"
    path.write_text(json.dumps(record))
    return str(path)


def in_percent(prefix):
    """The sample quotes with those whose identifiers start with `prefix` given in percent."""
    record = json.loads((market.DATA / "quotes.json").read_text())
    for quote in record["quotes"]:
        if quote["identifier"].startswith(prefix):
            quote.update({level: round(quote[level] * 100, 8) for level in ("bid", "mid", "ask") if level in quote})
    return jv.QuoteStore.from_dict(record)


def entered(context):
    """Enters the context (which builds its curves) and leaves it."""
    with context:
        pass


def script(code):
    return jv.ScriptedProduct.from_dict({"currency": "USD", "events": [{"date": "2027-12-14", "code": code}]})


def lgm(index):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}


def xva_config(**changes):
    return jv.XvaConfig.from_dict({
        "model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
        "n_paths": 8, "seed": 1, "frequency": "Quarterly", **changes})


def xva_run(trade, **changes):
    csa = jv.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4)
    return in_usd(lambda c: c.run_xva(xva_config(**changes), [jv.NettingSet("clientA", [trade], csa)]))


TEN_YEARS = "OIS_USD_SOFR_10y"
# The input each names, then what is allowed.
INPUTS = [
    ("a lower-case tenor in a quote file", lambda tmp: jv.QuoteStore.from_json(quotes_file(tmp, TEN_YEARS)),
     ["quotes.json'", f"quote {TEN_YEARS}", "period '10y'", "Invalid time unit (y)", "D, W, M or Y"]),
    ("a reference date out of range",
     lambda tmp: jv.QuoteStore.from_dict({"reference_date": "2026-13-01", "quotes": []}),
     ["field `reference_date`", "'2026-13-01'", "input is out of range", "format %Y-%m-%d"]),
    ("a number with an exponent in a script", lambda tmp: script("x = 0;\nx pays 1e-4;"),
     ["'1e-4'", "line 2, column 8", "without an exponent (write 0.0001)"]),
    ("a function the language lacks", lambda tmp: script("x = 0;\nx pays maximum(1, 0);"),
     ["Unknown function 'maximum'", "line 2, column 8", "min, max"]),
    ("a negative path count", lambda tmp: xva_config(n_paths=-1),
     ["field `n_paths`", "integer `-1`", "from 0 to 18446744073709551615"]),
    ("a cap in a netting set",
     lambda tmp: jv.NettingSet("clientA", [jv.Trade(jv.CapFloor("CAP", REF, "2029-12-14", 0.03, 1e6, "USD", "SOFR",
                                                                 "Cap"), REF)], jv.CsaTerms("SOFR", "USD", 0.01, 0.4)),
     ["netting set 'clientA'", "trade 'CAP' (CapFloor)", "Swap, CrossCurrencySwap", "FixedRateDeposit"]),
    ("a maturity before the start", lambda tmp: in_usd(lambda c: c.evaluate(jv.Trade(swap("2031-12-14", REF), REF))),
     ["building 'S'", "Effective date must be before termination date, got 2031-12-14 and 2026-12-14"]),
    ("a maturity before the start, in a netting set",
     lambda tmp: jv.NettingSet("clientA", [jv.Trade(swap("2031-12-14", REF), REF)],
                               jv.CsaTerms("SOFR", "USD", 0.01, 0.4)),
     ["building 'S'", "got 2031-12-14 and 2026-12-14"]),
    ("rate quotes in percent",
     lambda tmp: entered(jv.PricingContext(in_percent("OIS_USD_SOFR"), market.usd_curves())),
     ["solving curve SOFR", "Vector Newton step failed to improve residual", "quotes are decimals (e.g. 0.0354 for "
      "3.54%)", "above 1: 'OIS_USD_SOFR_1W' (3.62), 'OIS_USD_SOFR_2W' (3.62)", "'OIS_USD_SOFR_50Y'"]),
    # Once would leave the evaluation date and the last payment alone on the grid: a CVA of 0.
    ("an XVA grid of one period", lambda tmp: xva_run(jv.Trade(swap("2026-12-16"), REF), frequency="Once"),
     ["got frequency Once", "a frequency with a tenor (Annual", "Daily)"]),
]


@pytest.mark.parametrize("call, parts", [c[1:] for c in INPUTS], ids=[c[0] for c in INPUTS])
def test_a_message_names_its_input_and_what_is_allowed(tmp_path, call, parts):
    with pytest.raises(jv.JorvaneError) as error:
        call(tmp_path)
    for part in parts:
        assert part in str(error.value)


@pytest.mark.parametrize("call, parts", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_message_names_the_input_the_dates_or_the_argument(call, parts):
    with pytest.raises(jv.JorvaneError) as error:
        call()
    for part in parts:
        assert part in str(error.value)


LONE = "client\udc80"


class OwnInstrument(jv.Instrument):
    pass


# A text with a lone surrogate has no UTF-8 form: wherever a text enters (an argument, a name, an identifier, a
# record's string or key, a dict key read by hand), one message naming what the text was given as.
SURROGATES = [
    ("a netting set's name", lambda: jv.NettingSet(LONE, [], jv.CsaTerms("SOFR", "USD", 0.01, 0.4)), "name"),
    ("a product's identifier", lambda: jv.Swap(LONE, REF, "2031-12-14", 1e6, 0.03, "USD", "SOFR"), "identifier"),
    ("a product's identifier in a dict", lambda: jv.Swap.from_dict(
        {"identifier": LONE, "start_date": REF, "maturity_date": "2031-12-14", "notional": 1e6, "fixed_rate": 0.03,
         "currency": "USD", "market_index": "SOFR"}), "identifier"),
    ("an extension instrument's identifier", lambda: OwnInstrument(LONE), "identifier"),
    ("a scripted product's name", lambda: jv.ScriptedProduct.from_dict(
        {"name": LONE, "currency": "USD", "events": [{"date": "2027-12-14", "code": "x = 1;"}]}), "scripted product"),
    ("a script's code", lambda: script("x = 1; # " + LONE), "scripted product"),
    ("a record's key", lambda: jv.XvaConfig.from_dict({LONE: 1}), "xva config"),
    ("a quote identifier", lambda: jv.QuoteStore.from_dict({"reference_date": REF, "quotes": [{"identifier": LONE}]}),
     "quotes"),
    ("a file path", lambda: jv.QuoteStore.from_json(LONE), "path"),
    ("an equity index name", lambda: jv.MarketIndex.equity(LONE), "name"),
    ("a calendar name", lambda: jv.Calendar(LONE), "name"),
    ("an enumeration's text", lambda: jv.Currency.parse(LONE), "s"),
    ("a date format", lambda: jv.Date.parse(REF, LONE), "fmt"),
    ("a results identifier", lambda: jv.EvaluationResults(REF, LONE), "identifier"),
    ("a sensitivity's pillar", lambda: jv.EvaluationResults(REF, "X", sensitivities={LONE: 1.0}), "pillar"),
    ("a coupon dict's kind", lambda: jv.Coupon.from_dict({LONE: {"rate": 0.05}}), "coupon kind"),
    ("a bond calendar dict's key", lambda: jv.FixedRateBond("B", REF, "2031-12-14", 1e6, 0.04, "USD",
                                                            calendar={LONE: "TARGET"}), "calendar"),
    ("a currency", lambda: jv.SingleCurveCSADiscountPolicy(LONE, "SOFR"), "currency"),
]


@pytest.mark.parametrize("call, what", [c[1:] for c in SURROGATES], ids=[c[0] for c in SURROGATES])
def test_a_lone_surrogate_is_refused_naming_what_the_text_was_given_as(call, what):
    with pytest.raises(jv.JorvaneError) as error:
        call()
    assert str(error.value) == f"invalid {what}: the text is not valid Unicode (a lone surrogate)"


def test_a_eur_trade_in_a_usd_context_is_pointed_at_the_policy():
    forward = jv.FxForward("F", "2027-12-14", "EUR", "USD", forward_price=1.19)
    with pytest.raises(jv.JorvaneError, match=r"Discount curve not found for index COLL:EUR/USD \(EUR cash flows "
                                              r"under USD collateral: give the context a CSA discount policy"):
        in_usd(lambda c: c.evaluate(jv.Trade(forward, REF)), fx=market.fx())
