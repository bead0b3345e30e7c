"""FxForward, FxOption, EquityForward and EquityOption: construction, dict and file
forms, and their native valuation against closed forms and finite differences."""

import datetime
import itertools
import math

import pytest

import jorvane as jv
from fx_equity_market import ACME, EUR_CASH, EURUSD, PAIR, QUOTES, REF, SPOT, context
from product_frame import (check_binding_errors, check_date_forms, check_dict_and_file_errors, check_frame,
                           check_json_file, check_signature)

CLASSES = {
    jv.FxForward: dict(
        fields=dict(identifier="FXF", delivery_date="2025-03-17", base_currency="EUR", quote_currency="USD",
                    forward_price=1.1),
        signature="(identifier, delivery_date, base_currency, quote_currency, forward_price=None, "
                  "forward_points=None, day_counter=None, fixing_date=None, settlement_currency=None)",
        doc="A deliverable or non-deliverable FX forward.", native="FxForwardPy",
        repr="FxForward(identifier='FXF', delivery_date='2025-03-17')"),
    jv.FxOption: dict(
        fields=dict(identifier="FXO", expiry_date="2025-01-15", strike=1.1, option_type="Call", base_currency="EUR",
                    quote_currency="USD"),
        signature="(identifier, expiry_date, strike, option_type, base_currency, quote_currency)",
        doc="A European FX option.", native="FxOptionPy",
        repr="FxOption(identifier='FXO', expiry_date='2025-01-15', strike=1.1)"),
    jv.EquityForward: dict(
        fields=dict(identifier="EQF", market_index={"Other": "ACME"}, delivery_date="2025-09-15", strike=100.0,
                    currency="USD"),
        signature="(identifier, market_index, delivery_date, strike, currency, day_counter=None)",
        doc="Equity forward contract; its position size belongs to `Trade`.", native="EquityForward",
        repr="Instrument(identifier='EQF')"),
    jv.EquityOption: dict(
        fields=dict(identifier="EQO", market_index={"Other": "ACME"}, expiry_date="2025-01-15", strike=105,
                    option_type="Put"),
        signature="(identifier, market_index, expiry_date, strike, option_type, *, currency=None)",
        doc="A European equity option.", native="EquityOption",
        repr="EquityOption(identifier='EQO', expiry_date='2025-01-15')"),
}
PRODUCTS = list(CLASSES)


def fields(cls, **changes):
    return {**CLASSES[cls]["fields"], **changes}


def make(cls, **changes):
    return cls(**fields(cls, **changes))


def value(ctx, product, requests=("Value",), **trade):
    return ctx.evaluate(jv.Trade(product, REF, **trade), list(requests))


# ---- the class frame ----

@pytest.mark.parametrize("cls", PRODUCTS, ids=lambda c: c.__name__)
def test_signature_and_frame(cls):
    spec = CLASSES[cls]
    check_signature(cls, spec["signature"], spec["doc"])
    product = check_frame(cls, spec["fields"], spec["repr"], spec["native"])
    with context() as ctx:  # touched from another thread, it still serves on its own
        assert value(ctx, product).identifier == product.identifier


@pytest.mark.parametrize("cls", PRODUCTS, ids=lambda c: c.__name__)
def test_binding_errors(cls):
    check_binding_errors(cls, fields(cls))


@pytest.mark.parametrize("strike, text", [(1.1, "strike=1.1"), (2.0, "strike=2"), (1e-7, "strike=0.0000001"),
                                          (-1.0, "strike=-1")])
def test_fx_option_repr_shows_plain_strikes(strike, text):
    assert repr(make(jv.FxOption, strike=strike)).endswith(f"{text})")


def test_equity_forward_getters():
    forward = make(jv.EquityForward, strike=97.25)
    assert forward.strike == 97.25 and forward.delivery_date == jv.Date(2025, 9, 15)
    assert forward.delivery_date is not forward.delivery_date


# Other spellings of the same terms, each giving a product equal to the plain one by value and text.
EQUAL_FORMS = [
    (jv.FxForward, dict(delivery_date=datetime.date(2025, 3, 17), base_currency="eur", quote_currency=jv.Currency.USD,
                        forward_points=None, day_counter=None, fixing_date=None, settlement_currency=None)),
    (jv.FxForward, dict(delivery_date=jv.Date(2025, 3, 17), forward_price=1.1)),
    (jv.FxOption, dict(option_type="call", expiry_date=datetime.date(2025, 1, 15), strike=1.1)),
    (jv.FxOption, dict(option_type=jv.OptionType.Call, base_currency=jv.Currency.EUR)),
    (jv.EquityForward, dict(strike=100, market_index=ACME, day_counter="Actual360")),
    (jv.EquityForward, dict(market_index=jv.MarketIndex.other("ACME"), day_counter=jv.DayCounter.Actual360)),
    (jv.EquityOption, dict(strike=105.0, option_type="put", currency=None)),
    (jv.EquityOption, dict(strike={"Absolute": 105}, currency="USD", option_type=jv.OptionType.Put)),
]


@pytest.mark.parametrize("cls, changes", EQUAL_FORMS, ids=lambda v: getattr(v, "__name__", None))
def test_equal_terms_in_every_form_value_the_same(cls, changes):
    plain, other = make(cls), make(cls, **changes)
    assert repr(other) == repr(plain)
    with context() as ctx:
        assert value(ctx, other).price == value(ctx, plain).price


# (class, parameter, bad value, exception, message, note); within a class the rows
# stand in the order the constructor reads its arguments.
HOSTILE = [
    (jv.FxForward, "identifier", 7, TypeError, "argument 'identifier' must be str, not int", "identifier"),
    (jv.FxForward, "forward_price", "1.1", TypeError, "argument 'forward_price' must be float, not str",
     "forward_price"),
    (jv.FxForward, "forward_points", [], TypeError, "argument 'forward_points' must be float, not list",
     "forward_points"),
    (jv.FxForward, "delivery_date", None, jv.JorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got NoneType", None),
    (jv.FxForward, "base_currency", "EURO", jv.JorvaneError, "invalid Currency 'EURO' (expected one of: ", None),
    (jv.FxForward, "quote_currency", 840, jv.JorvaneError,
     "invalid currency: expected a currency enum or string, got int", None),
    (jv.FxForward, "day_counter", "Thirty", jv.JorvaneError, "invalid DayCounter 'Thirty' (expected one of: ", None),
    (jv.FxForward, "fixing_date", "2025-02-30", jv.JorvaneError, "", None),
    (jv.FxForward, "settlement_currency", 1.5, jv.JorvaneError,
     "invalid currency: expected a currency enum or string, got float", None),
    (jv.FxOption, "identifier", b"FXO", TypeError, "argument 'identifier' must be str, not bytes", "identifier"),
    (jv.FxOption, "strike", None, TypeError, "argument 'strike' must be float, not NoneType", "strike"),
    (jv.FxOption, "expiry_date", 20250115, jv.JorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int", None),
    (jv.FxOption, "option_type", "Straddle", jv.JorvaneError, "invalid OptionType 'Straddle' (expected one of: ", None),
    (jv.FxOption, "base_currency", None, jv.JorvaneError,
     "invalid currency: expected a currency enum or string, got NoneType", None),
    (jv.FxOption, "quote_currency", "usd dollar", jv.JorvaneError, "invalid Currency 'usd dollar'", None),
    (jv.EquityForward, "identifier", None, TypeError, "argument 'identifier' must be str, not None", "identifier"),
    (jv.EquityForward, "strike", "100", TypeError, "argument 'strike' must be float, not str", "strike"),
    (jv.EquityForward, "market_index", 5, jv.JorvaneError,
     "invalid market index: expected a MarketIndex, string, or native tagged dict, got int", None),
    (jv.EquityForward, "delivery_date", "15/09/2025", jv.JorvaneError, "", None),
    (jv.EquityForward, "currency", jv.DayCounter.Actual360, jv.JorvaneError, "invalid currency: expected a currency",
     None),
    (jv.EquityForward, "day_counter", 365, jv.JorvaneError,
     "invalid day counter: expected a day counter enum or string, got int", None),
    (jv.EquityOption, "identifier", 1.5, TypeError, "argument 'identifier' must be str, not float", "identifier"),
    (jv.EquityOption, "market_index", {"Equity": 5}, jv.JorvaneError,
     "invalid market index: 'int' object is not an instance of 'str'", None),
    (jv.EquityOption, "expiry_date", None, jv.JorvaneError, "invalid date: expected a Date", None),
    (jv.EquityOption, "strike", [105], jv.JorvaneError,
     "invalid strike: expected a float, 'ATM', or native tagged dict, got list", None),
    (jv.EquityOption, "option_type", 0, jv.JorvaneError,
     "invalid option type: expected a option type enum or string, got int", None),
    (jv.EquityOption, "currency", "Euro", jv.JorvaneError, "invalid Currency 'Euro' (expected one of: ", None),
]


def leading(cls, error, message):
    """What the error text begins with: binding errors name the constructor first."""
    return f"{cls.__name__}.__new__() {message}" if error is TypeError else message


@pytest.mark.parametrize("cls, name, bad, error, message, note", HOSTILE,
                         ids=[f"{row[0].__name__}-{row[1]}" for row in HOSTILE])
def test_hostile_arguments(cls, name, bad, error, message, note):
    with pytest.raises(error) as caught:
        make(cls, **{name: bad})
    assert type(caught.value) is error and str(caught.value).startswith(leading(cls, error, message))
    assert getattr(caught.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


HOSTILE_PAIRS = [pytest.param(cls, first, later, id=f"{cls.__name__}-{first[1]}-before-{later[1]}")
                 for cls, rows in itertools.groupby(HOSTILE, key=lambda row: row[0])
                 for first, later in itertools.combinations(list(rows), 2)]


@pytest.mark.parametrize("cls, first, later", HOSTILE_PAIRS)
def test_the_first_failure_in_reading_order_is_reported(cls, first, later):
    with pytest.raises(first[3]) as caught:
        make(cls, **{first[1]: first[2], later[1]: later[2]})
    assert type(caught.value) is first[3] and str(caught.value).startswith(leading(cls, first[3], first[4]))


@pytest.mark.parametrize("strike", [float("nan"), float("inf"), -float("inf")])
def test_equity_forward_refuses_a_strike_that_is_not_finite_before_any_conversion(strike):
    for bad in ({}, {"market_index": 5, "delivery_date": None, "currency": None, "day_counter": 3}):
        with pytest.raises(ValueError) as caught:
            make(jv.EquityForward, strike=strike, **bad)
        assert str(caught.value) == "strike must be finite"
    with pytest.raises(TypeError):  # the identifier is read first
        make(jv.EquityForward, strike=strike, identifier=3)


# Strikes and prices that are not finite, refused where they enter rather than by a valuation that names a
# volatility key: a float with the forms, before a later argument is converted; a Strike's level or offset when
# it is converted. The case, the value, then an argument that fails later in the reading order.
NOT_FINITE = [
    (jv.FxOption, "strike", math.nan, dict(option_type=None)),
    (jv.FxOption, "strike", -math.inf, dict(base_currency="XXX")),
    (jv.FxForward, "forward_price", math.inf, dict(delivery_date=None)),
    (jv.FxForward, "forward_price", math.nan, dict(day_counter="x")),
    (jv.EquityOption, "strike", math.inf, dict(option_type=None)),
    (jv.EquityOption, "strike", {"Absolute": math.nan}, dict(option_type=None)),
    (jv.EquityOption, "strike", {"Relative": -math.inf}, {}),
]


@pytest.mark.parametrize("cls, field, value, later", NOT_FINITE, ids=lambda v: getattr(v, "__name__", None))
def test_strikes_and_prices_that_are_not_finite_are_refused_naming_the_field(cls, field, value, later):
    with pytest.raises(ValueError) as caught:
        make(cls, **{field: value, **later})
    assert type(caught.value) is ValueError and str(caught.value) == f"{field} must be finite"
    with pytest.raises(ValueError, match=f"^{field} must be finite$"):
        cls.from_dict(fields(cls, **{field: value}))


# Terms no constructor judges; the library decides when a trade is valued.
ACCEPTED = [
    (jv.FxForward, dict(forward_price=None)),
    (jv.FxForward, dict(forward_points=0.002, forward_price=1.1)),
    (jv.FxForward, dict(fixing_date="2025-04-01", settlement_currency="USD")),
    (jv.FxForward, dict(base_currency="USD", quote_currency="USD")),
    (jv.FxOption, dict(strike=-1)),
    (jv.FxOption, dict(base_currency="EUR", quote_currency="EUR")),
    (jv.EquityForward, dict(strike=0.0)),
    (jv.EquityForward, dict(strike=-5.0, market_index={"Equity": "NOBODY"})),
    (jv.EquityOption, dict(strike="ATM")),
    (jv.EquityOption, dict(strike={"Relative": -200}, market_index="SOFR")),
]


@pytest.mark.parametrize("cls, changes", ACCEPTED, ids=lambda v: getattr(v, "__name__", None))
def test_product_rules_wait_for_valuation(cls, changes):
    assert make(cls, **changes).identifier


STRIKE_FORMS = [
    (100, {"Absolute": 100.0}), (-2.5, {"Absolute": -2.5}), (True, {"Absolute": 1.0}),
    ("ATM", "Atm"), ("atm", "Atm"), ("aTm", "Atm"), ({"Atm": None}, "Atm"),
    ({"Absolute": 95}, {"Absolute": 95.0}), ({"Relative": -5}, {"Relative": -5.0}),
]
STRIKE_REFUSALS = [
    ([1], "invalid strike: expected a float, 'ATM', or native tagged dict, got list"),
    ("OTM", "invalid strike: expected a float, 'ATM', or native tagged dict, got str"),
    ("ATM ", "invalid strike: expected a float, 'ATM', or native tagged dict, got str"),
    (None, "invalid strike: expected a float, 'ATM', or native tagged dict, got NoneType"),
    (jv.Date(2025, 1, 1), "invalid strike: expected a float, 'ATM', or native tagged dict, got Date"),
    ({"Absolute": "x"}, "invalid strike: "),
    ({"Strike": 1.0}, "invalid strike: unknown variant `Strike`"),
]


@pytest.mark.parametrize("given, record", STRIKE_FORMS, ids=repr)
def test_strike_forms(given, record):
    probe = pytest.importorskip("_jorvane_conv_test").Probe
    assert probe.extract("strike", given) == record


@pytest.mark.parametrize("given, message", STRIKE_REFUSALS, ids=repr)
def test_strike_refusals(given, message):
    with pytest.raises(jv.JorvaneError) as caught:
        make(jv.EquityOption, strike=given)
    assert str(caught.value).startswith(message)
    with pytest.raises(OverflowError):  # an int no double holds keeps the interpreter's error
        make(jv.EquityOption, strike=10 ** 400)


def test_a_nan_strike_is_kept():
    probe = pytest.importorskip("_jorvane_conv_test").Probe
    assert math.isnan(probe.extract("strike", float("nan"))["Absolute"])


# ---- dict and file forms ----

@pytest.mark.parametrize("cls", PRODUCTS, ids=lambda c: c.__name__)
def test_date_forms_and_json_file(cls, tmp_path):
    check_date_forms(cls, fields(cls), CLASSES[cls]["repr"])
    check_json_file(cls, fields(cls), CLASSES[cls]["repr"], tmp_path)


@pytest.mark.parametrize("cls", PRODUCTS, ids=lambda c: c.__name__)
def test_dict_and_file_errors(cls, tmp_path):
    # The position size is the trade's: no product takes a notional.
    check_dict_and_file_errors(cls, fields(cls), tmp_path, unknown="notional")


def test_dict_forms_carry_the_optional_terms():
    with context() as ctx:
        forward = jv.FxForward.from_dict(fields(jv.FxForward, forward_price=None, forward_points=0.01,
                                                fixing_date="2025-03-13"))
        with pytest.raises(jv.JorvaneError, match="settlement_currency"):
            value(ctx, forward)
        eur = jv.EquityOption.from_dict(fields(jv.EquityOption, currency="EUR"))
        usd = jv.EquityOption.from_dict(fields(jv.EquityOption))
        assert value(ctx, eur).price != value(ctx, usd).price
        assert value(ctx, usd).price == value(ctx, make(jv.EquityOption, currency="USD")).price


# ---- closed forms read off the context's own curves and smiles ----

def black(forward, strike, sigma, t, kind):
    """Undiscounted Black price."""
    n = lambda x: 0.5 * math.erfc(-x / math.sqrt(2.0))  # noqa: E731
    d1 = (math.log(forward / strike) + 0.5 * sigma * sigma * t) / (sigma * math.sqrt(t))
    d2 = d1 - sigma * math.sqrt(t)
    if kind == "Call":
        return forward * n(d1) - strike * n(d2)
    return strike * n(-d2) - forward * n(-d1)


def act360(date):
    return (datetime.date.fromisoformat(date) - datetime.date.fromisoformat(REF)).days / 360.0


SIDES = {"LongReceive": 1.0, "PayShort": -1.0}


@pytest.mark.parametrize("expiry, strike, kind, side, notional", [
    ("2024-09-16", 1.10, "Call", "LongReceive", None),
    ("2025-01-15", 1.12, "Put", "LongReceive", 2_500_000),
    ("2025-03-17", 1.05, "Call", "PayShort", 1_000_000),
    ("2025-11-20", 1.14, "Put", "PayShort", None),
])
def test_fx_option_is_garman_kohlhagen(expiry, strike, kind, side, notional):
    with context() as ctx:
        result = value(ctx, jv.FxOption("FXO", expiry, strike, kind, "EUR", "USD"), side=side, notional=notional)
        domestic = ctx.curve("SOFR").discount_factor(expiry)
        foreign = ctx.curve(EUR_CASH).discount_factor(expiry)
        sigma = ctx.volatility_surface(PAIR).volatility(expiry, strike)
    forward = EURUSD * foreign / domestic
    expected = SIDES[side] * (notional or 1.0) * domestic * black(forward, strike, sigma, act360(expiry), kind)
    assert result.price == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("currency, discount", [(None, "SOFR"), ("USD", "SOFR"), ("EUR", EUR_CASH)])
@pytest.mark.parametrize("expiry, strike, kind", [
    ("2024-09-16", 95.0, "Call"), ("2025-01-15", 105, "Put"), ("2025-09-15", 108.5, "Call")])
def test_equity_option_is_black_scholes_discounted_in_its_own_currency(currency, discount, expiry, strike, kind):
    option = jv.EquityOption("EQO", ACME, expiry, strike, kind, currency=currency)
    with context() as ctx:
        result = value(ctx, option, notional=10.0)
        growth = ctx.curve(ACME).discount_factor(expiry)
        discount_factor = ctx.curve(discount).discount_factor(expiry)
        sigma = ctx.volatility_surface(ACME).volatility(expiry, strike)
    expected = 10.0 * discount_factor * black(SPOT / growth, strike, sigma, act360(expiry), kind)
    assert result.price == pytest.approx(expected, rel=1e-12)


def test_equity_option_strike_forms():
    expiry = "2025-01-15"
    with context() as ctx:
        forward = SPOT / ctx.curve(ACME).discount_factor(expiry)
        discount = ctx.curve("SOFR").discount_factor(expiry)

        def pair(strike):
            call = value(ctx, make(jv.EquityOption, strike=strike, option_type="Call")).price
            put = value(ctx, make(jv.EquityOption, strike=strike, option_type="Put")).price
            return call - put

        # Put-call parity: call - put = (F - K) P at the strike each form stands for.
        assert pair("atm") == pytest.approx(0.0, abs=1e-12)
        assert pair({"Atm": None}) == pytest.approx(0.0, abs=1e-12)
        assert pair(100) == pytest.approx((forward - 100.0) * discount, rel=1e-12)
        assert pair({"Relative": 5}) == pytest.approx(-5.0 * discount, rel=1e-10)


def test_forwards_at_their_fair_levels_are_worth_nothing():
    with context() as ctx:
        fx = value(ctx, make(jv.FxForward), ["Value", "FairRate"])
        fx_fair = value(ctx, make(jv.FxForward, forward_price=fx.fair_rate), notional=1e6)
        eq = value(ctx, make(jv.EquityForward), ["Value", "FairRate"])
        eq_fair = value(ctx, make(jv.EquityForward, strike=eq.fair_rate), notional=1e6)
        fx_parity = EURUSD * ctx.curve(EUR_CASH).discount_factor("2025-03-17") / ctx.curve("SOFR").discount_factor(
            "2025-03-17")
        usd = ctx.curve("SOFR").discount_factor("2025-03-17")
        eq_parity = SPOT / ctx.curve(ACME).discount_factor("2025-09-15")
        usd_eq = ctx.curve("SOFR").discount_factor("2025-09-15")
    assert fx.fair_rate == pytest.approx(fx_parity, rel=1e-14)
    assert fx.price == pytest.approx((fx_parity - 1.1) * usd, rel=1e-12)
    assert eq.fair_rate == pytest.approx(eq_parity, rel=1e-14)
    assert eq.price == pytest.approx((eq_parity - 100.0) * usd_eq, rel=1e-12)
    assert abs(fx_fair.price) < 1e-9 and abs(eq_fair.price) < 1e-7


@pytest.mark.parametrize("cls", PRODUCTS, ids=lambda c: c.__name__)
def test_position_size_and_side_come_from_the_trade(cls):
    product = make(cls)
    with context() as ctx:
        unit = value(ctx, product).price
        sized = value(ctx, product, notional=5.0).price
        short = value(ctx, product, side="PayShort", notional=5.0).price
        later = ctx.evaluate(jv.Trade(product, "2024-01-02"), ["Value"]).price
    assert unit != 0.0 and sized == pytest.approx(5 * unit, rel=1e-14) and short == pytest.approx(-sized, rel=1e-14)
    assert later == unit  # the trade date moves neither the spot nor the clock


# ---- valuation failures ----

NDF = dict(fixing_date="2025-03-13", settlement_currency="USD")
VALUATION_FAILURES = [
    (jv.FxForward, dict(fixing_date="2025-03-13"),
     "FxForward 'FXF' has a fixing_date but no settlement_currency; a non-deliverable forward needs both"),
    (jv.FxForward, dict(settlement_currency="USD"),
     "FxForward 'FXF' has a settlement_currency but no fixing_date; a non-deliverable forward needs both"),
    (jv.FxForward, dict(forward_price=None, fixing_date="2025-04-01"), "has a fixing_date but no settlement_currency"),
    (jv.FxForward, dict(forward_price=None), "Value not set error: Either forward price or forward points"),
    (jv.FxForward, dict(fixing_date="2025-03-18", settlement_currency="EUR"),
     "Invalid value error: NDF fixing date cannot be after delivery date"),
    (jv.FxForward, dict(forward_price=None, forward_points=0.01), "has no contracted rate to value"),
    (jv.FxOption, dict(quote_currency="EUR"), "FxPair: base and quote must differ, got EUR/EUR"),
    (jv.FxOption, dict(base_currency="USD", quote_currency="JPY"), "Discount curve not found for index COLL:JPY/USD"),
    (jv.EquityForward, dict(delivery_date="2024-03-14"), "Equity forward delivery precedes the evaluation date"),
    (jv.EquityForward, dict(market_index={"Equity": "ACME"}), "EQ:ACME"),
    (jv.EquityOption, dict(expiry_date=REF), "Could not bilinearly interpolate volatility for expiry 0D"),
]


@pytest.mark.parametrize("cls, changes, message", VALUATION_FAILURES, ids=lambda v: getattr(v, "__name__", None))
def test_valuation_failures_leave_the_context_usable(cls, changes, message):
    product = make(cls, **changes)
    with context() as ctx:
        with pytest.raises(jv.JorvaneError) as caught:
            value(ctx, product)
        assert message in str(caught.value)
        assert value(ctx, make(cls)).price is not None


def test_a_non_deliverable_forward_with_both_terms_values_as_delivered():
    with context() as ctx:
        assert value(ctx, make(jv.FxForward, **NDF)).price == value(ctx, make(jv.FxForward)).price
        # A fixing on the delivery date is allowed.
        assert value(ctx, make(jv.FxForward, fixing_date="2025-03-17", settlement_currency="USD")).price is not None


def test_forward_points_alone_give_a_fair_rate():
    with context() as ctx:
        fair = value(ctx, make(jv.FxForward, forward_price=None, forward_points=0.01), ["FairRate"]).fair_rate
        assert fair == value(ctx, make(jv.FxForward), ["FairRate"]).fair_rate


# ---- sensitivities against re-valuation ----

SENSITIVITY_CASES = [
    make(jv.FxForward, delivery_date="2025-06-20", forward_price=1.095),
    make(jv.FxOption, expiry_date="2025-01-15", strike=1.12, option_type="Put"),
    make(jv.EquityForward, delivery_date="2025-09-15", strike=103.0),
    make(jv.EquityOption, expiry_date="2025-01-15", strike=104.0, option_type="Call", currency="EUR"),
    make(jv.EquityOption, expiry_date="2024-12-02", strike=96.5, option_type="Put"),
]


def bumped_value(product, pillar, h):
    if pillar == "EUR/USD":
        ctx = context(fx=EURUSD + h)
    elif pillar == str(ACME):
        ctx = context(spot=SPOT + h)
    else:
        ctx = context(pillar, h)
    with ctx:
        return value(ctx, product, side="PayShort", notional=1e4).price


@pytest.mark.parametrize("product", SENSITIVITY_CASES, ids=repr)
def test_sensitivities_are_central_differences_of_revaluation(product):
    with context() as ctx:
        table = value(ctx, product, ["Value", "Sensitivities"], side="PayShort", notional=1e4).sensitivities
    pillars = dict(zip(table["pillar"], table["value"]))
    # Every input of the market is reported, the FX rate and the spot where the product reads them.
    assert set(pillars) <= set(QUOTES) | {"EUR/USD", str(ACME)}
    assert any(v != 0.0 for v in pillars.values())
    for pillar, reported in pillars.items():
        h = 1e-3 if pillar == str(ACME) else 1e-6
        central = (bumped_value(product, pillar, h) - bumped_value(product, pillar, -h)) / (2 * h)
        assert reported == pytest.approx(central, rel=1e-5, abs=1e-5), pillar


def test_equity_option_reads_spot_and_smile_but_fx_forward_neither():
    with context() as ctx:
        option = set(value(ctx, SENSITIVITY_CASES[3], ["Sensitivities"]).sensitivities["pillar"])
        forward = set(value(ctx, SENSITIVITY_CASES[0], ["Sensitivities"]).sensitivities["pillar"])
    assert str(ACME) in option and "EUR/USD" in option and any(p.startswith("CapletFloorlet") for p in option)
    assert "EUR/USD" in forward and not any(p.startswith(("CapletFloorlet", "FxCall", "FixedRateBond"))
                                              for p in forward)


# ---- dispatch ----

@pytest.mark.parametrize("cls", PRODUCTS, ids=lambda c: c.__name__)
def test_a_subclass_is_valued_by_its_base_row(cls):
    class Booked(cls):
        pass

    booked = Booked(**fields(cls))
    booked.desk = "flow"
    with context() as ctx:
        mine = value(ctx, booked, ["Value", "Sensitivities"])
        base = value(ctx, make(cls), ["Value", "Sensitivities"])
    assert mine.price == base.price and mine.identifier == base.identifier
    assert mine.sensitivities.equals(base.sensitivities)


def test_rows_are_told_apart_by_class_not_by_terms():
    # An equity forward and an equity option on the same terms reach different pricers.
    with context() as ctx:
        forward = value(ctx, jv.EquityForward("E", ACME, "2025-01-15", 100.0, "USD"), ["Value", "FairRate"])
        option = value(ctx, jv.EquityOption("E", ACME, "2025-01-15", 100.0, "Call"), ["Value", "FairRate"])
    assert forward.fair_rate is not None and option.fair_rate is None
    assert option.price > max(forward.price, 0.0)
