"""The evaluate road of PricingContext: Python pricers first, then the native valuation of a Swap."""

import datetime
import inspect

import pytest

import jorvane as jv

REF = "2026-12-14"
RATES = {"1Y": 0.0372, "2Y": 0.0355, "3Y": 0.0349, "5Y": 0.0350, "7Y": 0.0356, "10Y": 0.0366}
IDS = {t: f"Swap_USD_SOFR_{t}_Annual_Annual" for t in RATES}
ANNUAL = dict(day_counter="Actual360", compounding="Simple", rate_frequency="Annual", fixed_leg_frequency="Annual",
              floating_leg_frequency="Annual")
NOT_INITIALIZED = "PricingContext is not initialized; use it inside a `with` block or call initialize() first"

probe_module = pytest.importorskip("_jorvane_conv_test")


def store(bumped=None, shift=0.0):
    return {"reference_date": REF, "quotes": [
        {"identifier": IDS[t], "mid": r + (shift if t == bumped else 0.0)} for t, r in RATES.items()]}


# Daily SOFR prints over the last two years, for the coupons that have started.
FIXINGS = {"values": {"SOFR": {
    str(datetime.date(2024, 12, 1) + datetime.timedelta(days=d)): 0.043 - 0.00001 * d
    for d in range((datetime.date(2026, 12, 14) - datetime.date(2024, 12, 1)).days + 1)}}}


def context(quotes=None, module=jv):
    return module.PricingContext(module.QuoteStore.from_dict(quotes or store()), module.CurveConfiguration.from_dict_list(
        {"market_index": "SOFR", "quotes": list(IDS.values())}), fixings=module.FixingStore.from_dict(FIXINGS))


def swap(maturity="2031-12-14", rate=0.035, start=REF, module=jv, **terms):
    return module.Swap("IRS", start, maturity, 1_000_000, rate, "USD", "SOFR", **{**ANNUAL, **terms})


SEASONED = dict(start="2025-03-17", maturity="2033-03-17", rate=0.041)


def test_signature():
    assert str(inspect.signature(jv.PricingContext.evaluate)) == "(self, /, trade, requests=None)"
    assert "Evaluates a trade." in jv.PricingContext.evaluate.__doc__


@pytest.mark.parametrize("tenor", ["2Y", "5Y", "10Y"])
@pytest.mark.parametrize("side", ["LongReceive", "PayShort"])
def test_par_swap_at_a_quoted_tenor_is_worth_nothing(tenor, side):
    years = int(tenor[:-1])
    with context() as ctx:
        result = ctx.evaluate(jv.Trade(swap(f"{2026 + years}-12-14", RATES[tenor]), REF, side),
                              ["Value", "FairRate"])
    assert abs(result.price) < 1e-10 * 1_000_000
    assert result.fair_rate == pytest.approx(RATES[tenor], abs=1e-12)


def test_value_fair_rate_and_cashflows_of_a_seasoned_swap():
    payer = jv.Trade(swap(**SEASONED), REF, "PayShort")
    receiver = jv.Trade(swap(**SEASONED), REF, "LongReceive")
    with context() as ctx:
        pay = ctx.evaluate(payer, ["Value", "FairRate", "Cashflows"])
        rec = ctx.evaluate(receiver, ["Value", "FairRate"])
        at_fair = ctx.evaluate(jv.Trade(swap(**{**SEASONED, "rate": pay.fair_rate}), REF, "PayShort"))
    assert pay.price < 0 and pay.price == pytest.approx(-rec.price, rel=1e-12)
    assert pay.fair_rate == pytest.approx(rec.fair_rate, rel=1e-14)
    assert abs(at_fair.price) < 1e-6
    # Paying 4.1% against a fair rate below it loses about the rate gap times the annuity.
    annuity_guess = 6.3 * 1_000_000
    assert pay.price == pytest.approx((pay.fair_rate - 0.041) * annuity_guess, rel=0.1)
    table = pay.cashflows
    assert set(table["leg_index"]) == {0, 1}
    assert (table["payment_date"] > REF).all()  # coupons already paid are not listed


def test_sensitivities_match_bumped_quote_stores():
    trade = jv.Trade(swap(**SEASONED), REF, "PayShort")
    with context() as ctx:
        sens = ctx.evaluate(trade, ["Sensitivities"]).sensitivities
    by_pillar = dict(zip(sens["pillar"], sens["value"]))
    h = 1e-5
    for tenor, identifier in IDS.items():
        values = []
        for sign in (1, -1):
            with context(store(tenor, sign * h)) as bumped:
                values.append(bumped.evaluate(trade).price)
        central = (values[0] - values[1]) / (2 * h)
        assert by_pillar[identifier] == pytest.approx(central, rel=1e-6, abs=1e-3), tenor
    assert by_pillar[IDS["7Y"]] > 1e6 and by_pillar[IDS["10Y"]] == 0.0  # matures before the 7Y pillar


def test_trade_notional_sizes_both_legs_and_the_swap_keeps_its_own():
    product = swap(**SEASONED)
    with context() as ctx:
        own = ctx.evaluate(jv.Trade(product, REF, "PayShort"), ["Value", "Cashflows"])
        sized = ctx.evaluate(jv.Trade(product, REF, "PayShort", notional=5_000_000), ["Value", "Cashflows"])
    assert sized.price == pytest.approx(5 * own.price, rel=1e-12)
    assert list(sized.cashflows["amount"]) == pytest.approx([5 * a for a in own.cashflows["amount"]], rel=1e-12)
    assert product.notional == 1_000_000


def test_requests_forms():
    trade = jv.Trade(swap(**SEASONED), REF, "PayShort")
    with context() as ctx:
        only_value = ctx.evaluate(trade)
        names = ctx.evaluate(trade, ["Value", "Sensitivities"])
        members = ctx.evaluate(trade, (jv.Request.Value, jv.Request.Sensitivities))
        nothing = ctx.evaluate(trade, [])
        for bad, error, message in [("Value", TypeError, "'requests'"), (3, TypeError, "'requests'"),
                                    ([42], jv.JorvaneError, "expected a Request enum or string, got int")]:
            with pytest.raises(error, match=message):
                ctx.evaluate(trade, bad)
    assert only_value.price is not None and only_value.sensitivities is None and only_value.fair_rate is None
    assert names.price == members.price and names.sensitivities.equals(members.sensitivities)
    assert (nothing.price, nothing.sensitivities, nothing.cashflows) == (None, None, None)


class Fixed:
    def __init__(self):
        self.calls = []

    def evaluate(self, trade, requests, context):
        self.calls.append((trade, requests, context))
        return jv.EvaluationResults(REF, "python", price=42.0)


def test_a_registered_pricer_wins_over_native_dispatch():
    class Desk(jv.Trade):
        pass

    product = swap(**SEASONED)
    plain, desk = jv.Trade(product, REF, "PayShort"), Desk(product, REF, "PayShort")
    pricer = Fixed()
    ctx = context()
    ctx.register_pricer(Desk, pricer)
    with ctx:
        assert ctx.evaluate(desk, ["FairRate"]).price == 42.0
        assert pricer.calls[-1] == (desk, [jv.Request.FairRate], ctx)
        assert ctx.evaluate(plain).identifier == "IRS"           # the subclass's pricer leaves Trade native
        ctx.register_pricer(jv.Trade, pricer)
        assert ctx.evaluate(plain).identifier == "python"       # a pricer for Trade takes every position
        assert ctx.pricer_for(plain) is pricer
        ctx.unregister_pricer(jv.Trade)
        with pytest.raises(TypeError, match="not a bare instrument"):
            ctx.evaluate(product)
        ctx.register_pricer(jv.Swap, pricer)                    # keyed on the object passed
        assert ctx.evaluate(product).price == 42.0
    assert ctx.pricer_for(desk) is pricer                       # registrations outlive the block


def test_a_pricer_may_call_back_into_its_context():
    class Reentrant:
        def evaluate(self, trade, requests, context):
            context.register_pricer(int, Fixed())
            return context.evaluate(trade.instrument_trade, requests)

    class Wrapper:
        instrument_trade = jv.Trade(swap(**SEASONED), REF, "PayShort")

    with context() as ctx:
        ctx.register_pricer(Wrapper, Reentrant())
        assert ctx.evaluate(Wrapper()).identifier == "IRS"
        assert ctx.pricer_for(3) is not None


def test_failures():
    class Gadget:
        pass

    ctx = context()
    ctx.register_pricer(Gadget, Fixed())
    with pytest.raises(jv.JorvaneError, match="^PricingContext is not initialized"):
        ctx.evaluate(Gadget())
    with ctx:
        with pytest.raises(jv.JorvaneError) as caught:
            ctx.evaluate(jv.Trade(object(), REF))
        assert str(caught.value) == ("no native pricer for instrument type 'object'; "
                                     "call context.register_pricer(TradeType, pricer)")
        with pytest.raises(jv.JorvaneError):  # the library builder refuses a maturity before the start
            ctx.evaluate(jv.Trade(swap(maturity="2020-01-01"), REF))
        assert ctx.evaluate(jv.Trade(swap(), REF)).price is not None  # still usable


def test_a_product_subclass_is_valued_as_its_base():
    class Tagged(jv.Swap):
        pass

    product = Tagged("IRS", SEASONED["start"], SEASONED["maturity"], 1e6, 0.041, "USD", "SOFR", **ANNUAL)
    product.book = "rates"
    with context() as ctx:
        assert ctx.evaluate(jv.Trade(product, REF, "PayShort")).price == ctx.evaluate(
            jv.Trade(swap(**SEASONED), REF, "PayShort")).price


def test_native_road_leaves_the_tape_stopped():
    tape = probe_module.ContextProbe
    with context(module=probe_module) as ctx:
        assert tape.recording()
        ctx.evaluate(probe_module.Trade(swap(module=probe_module, **SEASONED), REF), ["Value", "Sensitivities"])
        assert not tape.recording()
