"""Basis swaps, cross-currency swaps, floating-rate notes and deposits from Python:
signatures, argument errors in conversion order, dict and JSON forms."""

import functools
import math

import pytest

import jorvane as jv
import test_bonds
import test_products_options
import test_swap
from product_frame import (check_binding_errors, check_date_forms, check_dict_and_file_errors, check_frame,
                           check_json_file, check_refused, check_signature, signature_text)

D = dict(start_date="2027-01-04", maturity_date="2032-01-04")

# class, required fields, optional defaults (name, default), repr of the required fields
PRODUCTS = {
    "BasisSwap": (
        dict(identifier="BS", **D, notional=1_000_000, currency="USD", pay_market_index="SOFR",
             receive_market_index="TermSOFR3m"),
        [("pay_spread", None), ("receive_spread", None), ("pay_leg_frequency", None),
         ("receive_leg_frequency", None)],
        "BasisSwap(identifier='BS', start_date='2027-01-04', maturity_date='2032-01-04', notional=1000000)",
        "A float-vs-float single-currency basis swap.",
    ),
    "CrossCurrencySwap": (
        dict(identifier="XC", **D, domestic_notional=1e6, foreign_notional=9e5, domestic_currency="USD",
             foreign_currency="EUR", domestic_market_index="SOFR", foreign_market_index="ESTR"),
        [("domestic_spread", 0.0), ("foreign_spread", 0.0), ("domestic_leg_frequency", None),
         ("foreign_leg_frequency", None)],
        "CrossCurrencySwap(identifier='XC', start_date='2027-01-04', maturity_date='2032-01-04')",
        "A float-vs-float cross-currency swap.",
    ),
    "FixFloatCrossCurrencySwap": (
        dict(identifier="FX", **D, domestic_notional=1e6, foreign_notional=9e5, fixed_rate=0.03,
             domestic_currency="USD", foreign_currency="EUR", floating_index="ESTR"),
        [("spread", None), ("day_counter", None), ("compounding", None), ("rate_frequency", None),
         ("domestic_leg_frequency", None), ("foreign_leg_frequency", None)],
        "FixFloatCrossCurrencySwap(identifier='FX', start_date='2027-01-04', maturity_date='2032-01-04')",
        "A fixed-vs-float cross-currency swap.",
    ),
    "FloatingRateNote": (
        dict(identifier="FRN", **D, notional=2.5e6, spread=0.001, currency="USD", forward_index="SOFR"),
        [("payment_frequency", None), ("payment_structure", None)],
        "FloatingRateNote(identifier='FRN', start_date='2027-01-04', maturity_date='2032-01-04', notional=2500000)",
        "A floating-rate note.",
    ),
    "FixedRateDeposit": (
        dict(identifier="DEP", **D, notional=1e6, rate=0.0425, currency="USD"),
        [("discount_index", None), ("day_counter", None), ("compounding", None), ("rate_frequency", None)],
        "FixedRateDeposit(identifier='DEP', start_date='2027-01-04', maturity_date='2032-01-04', notional=1000000, "
        "rate=0.0425)",
        "A fixed-rate deposit.",
    ),
}
NAMES = list(PRODUCTS)


def make(name, **changes):
    fields = {**PRODUCTS[name][0], **changes}
    return getattr(jv, name)(**fields)


@pytest.mark.parametrize("name", NAMES)
def test_signature_repr_and_frame(name):
    required, optional, text, summary = PRODUCTS[name]
    cls = getattr(jv, name)
    check_signature(cls, signature_text(required, optional), summary)
    check_frame(cls, required, text, name)


@pytest.mark.parametrize("name", NAMES)
def test_date_forms_and_json_file(name, tmp_path):
    required, _, text, _ = PRODUCTS[name]
    check_date_forms(getattr(jv, name), required, text)
    check_json_file(getattr(jv, name), required, text, tmp_path)


@pytest.mark.parametrize("name", NAMES)
def test_dict_and_file_errors(name, tmp_path):
    check_dict_and_file_errors(getattr(jv, name), PRODUCTS[name][0], tmp_path)


@pytest.mark.parametrize("name", NAMES)
def test_binding_errors(name):
    check_binding_errors(getattr(jv, name), PRODUCTS[name][0])


# (product, changes, exception, message start, note)
HOSTILE = [
    ("BasisSwap", dict(identifier=7), TypeError, None, "identifier"),
    ("BasisSwap", dict(notional="1e6"), TypeError, None, "notional"),
    ("BasisSwap", dict(pay_spread="x"), TypeError, None, "pay_spread"),
    ("BasisSwap", dict(receive_spread=[]), TypeError, None, "receive_spread"),
    # Primitives are read before any conversion.
    ("BasisSwap", dict(start_date=None, receive_spread="x"), TypeError, None, "receive_spread"),
    ("BasisSwap", dict(start_date=None), jv.JorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got NoneType", None),
    ("BasisSwap", dict(maturity_date="2032-02-30", currency="XXX"), jv.JorvaneError, None, None),
    ("BasisSwap", dict(currency="XXX", pay_market_index="NOPE"), jv.JorvaneError, "invalid Currency 'XXX'", None),
    ("BasisSwap", dict(pay_market_index="NOPE", receive_market_index=3), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("BasisSwap", dict(receive_market_index=3, pay_leg_frequency="Never"), jv.JorvaneError,
     "invalid market index: expected a MarketIndex", None),
    ("BasisSwap", dict(pay_leg_frequency="Never", receive_leg_frequency=1.5), jv.JorvaneError,
     "invalid Frequency 'Never'", None),
    ("BasisSwap", dict(receive_leg_frequency=1.5), jv.JorvaneError,
     "invalid frequency: expected a frequency enum or string, got float", None),
    ("CrossCurrencySwap", dict(domestic_spread=None), TypeError, None, "domestic_spread"),
    ("CrossCurrencySwap", dict(foreign_spread=None), TypeError, None, "foreign_spread"),
    ("CrossCurrencySwap", dict(foreign_notional=None), TypeError, None, "foreign_notional"),
    ("CrossCurrencySwap", dict(foreign_currency=None, domestic_market_index="NOPE"), jv.JorvaneError,
     "invalid currency: expected a currency enum or string, got NoneType", None),
    ("CrossCurrencySwap", dict(foreign_market_index="NOPE", domestic_leg_frequency="x"), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("CrossCurrencySwap", dict(foreign_leg_frequency="x"), jv.JorvaneError, "invalid Frequency 'x'", None),
    ("FixFloatCrossCurrencySwap", dict(fixed_rate="3%"), TypeError, None, "fixed_rate"),
    ("FixFloatCrossCurrencySwap", dict(spread="1bp"), TypeError, None, "spread"),
    ("FixFloatCrossCurrencySwap", dict(floating_index="NOPE", day_counter="x"), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("FixFloatCrossCurrencySwap", dict(day_counter="x", compounding="y"), jv.JorvaneError,
     "invalid DayCounter 'x'", None),
    ("FixFloatCrossCurrencySwap", dict(compounding="y", rate_frequency="z"), jv.JorvaneError,
     "invalid Compounding 'y'", None),
    ("FixFloatCrossCurrencySwap", dict(rate_frequency="z", foreign_leg_frequency="w"), jv.JorvaneError,
     "invalid Frequency 'z'", None),
    ("FixFloatCrossCurrencySwap", dict(foreign_leg_frequency="w"), jv.JorvaneError, "invalid Frequency 'w'", None),
    ("FloatingRateNote", dict(spread=None), TypeError, None, "spread"),
    # The note converts its index before its currency.
    ("FloatingRateNote", dict(forward_index="NOPE", currency="XXX"), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("FloatingRateNote", dict(currency="XXX", payment_frequency="x"), jv.JorvaneError, "invalid Currency 'XXX'", None),
    ("FloatingRateNote", dict(payment_structure="Balloon"), jv.JorvaneError, "invalid PaymentStructure 'Balloon'",
     None),
    ("FloatingRateNote", dict(payment_structure=2), jv.JorvaneError,
     "invalid payment structure: expected a payment structure enum or string, got int", None),
    ("FixedRateDeposit", dict(rate=None), TypeError, None, "rate"),
    # The deposit converts its currency before its index.
    ("FixedRateDeposit", dict(currency="XXX", discount_index="NOPE"), jv.JorvaneError, "invalid Currency 'XXX'",
     None),
    ("FixedRateDeposit", dict(discount_index="NOPE", day_counter="x"), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("FixedRateDeposit", dict(rate_frequency=object()), jv.JorvaneError,
     "invalid frequency: expected a frequency enum or string, got object", None),
]


@pytest.mark.parametrize("name, changes, exc, message, note", HOSTILE)
def test_hostile_arguments(name, changes, exc, message, note):
    check_refused(functools.partial(make, name), changes, exc, message, note)


# Every amount a product class carries (notionals, rates, spreads), with the maker of that class's tests.
AMOUNTS = [
    *[(functools.partial(make, name), field) for name, fields in [
        ("BasisSwap", ["notional", "pay_spread", "receive_spread"]),
        ("CrossCurrencySwap", ["domestic_notional", "foreign_notional", "domestic_spread", "foreign_spread"]),
        ("FixFloatCrossCurrencySwap", ["domestic_notional", "foreign_notional", "fixed_rate", "spread"]),
        ("FloatingRateNote", ["notional", "spread"]),
        ("FixedRateDeposit", ["notional", "rate"])] for field in fields],
    *[(test_swap.make, field) for field in ("notional", "fixed_rate", "spread")],
    *[(test_bonds.bond, field) for field in ("notional", "rate")],
    (test_bonds.stepped, "notional"),
    (functools.partial(test_products_options.make, "CapFloor"), "notional"),
    (functools.partial(test_products_options.make, "CreditDefaultSwap"), "spread"),
]


@pytest.mark.parametrize("maker, field", AMOUNTS, ids=lambda v: v if isinstance(v, str) else None)
def test_amounts_that_are_not_finite_are_refused_at_construction(maker, field):
    # Refused with the forms, before a later argument is converted.
    for amount in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError) as caught:
            maker(**{field: amount, "start_date": None})
        assert str(caught.value) == f"{field} must be finite"
    assert maker(**{field: 1e300}).identifier


@pytest.mark.parametrize(
    "name, changes",
    [
        ("BasisSwap", dict(pay_spread=0.001, receive_spread=-0.0005, pay_leg_frequency=jv.Frequency.Monthly,
                           receive_leg_frequency="quarterly")),
        ("CrossCurrencySwap", dict(domestic_spread=1, foreign_spread=0.002, domestic_leg_frequency="Quarterly",
                                   domestic_currency=jv.Currency.USD)),
        ("FixFloatCrossCurrencySwap", dict(spread=0.001, day_counter="actual365", compounding=jv.Compounding.Simple,
                                           rate_frequency="Annual", domestic_leg_frequency="Annual",
                                           foreign_leg_frequency="Quarterly")),
        ("FloatingRateNote", dict(payment_frequency="Monthly", payment_structure=jv.PaymentStructure.EqualRedemptions,
                                  forward_index=jv.MarketIndex.parse("TermSOFR3m"))),
        ("FixedRateDeposit", dict(discount_index="SOFR", day_counter=jv.DayCounter.Thirty360, compounding="Compounded",
                                  rate_frequency="Quarterly")),
        # Maturity before the start and a negative notional are the builder's to judge.
        ("FixedRateDeposit", dict(start_date="2033-01-04", notional=-5)),
    ],
)
def test_every_accepted_form_constructs(name, changes):
    product = make(name, **changes)
    assert product.identifier == PRODUCTS[name][0]["identifier"]


def test_cross_currency_getters():
    x = make("CrossCurrencySwap")
    assert x.start_date == jv.Date(2027, 1, 4) and x.maturity_date == jv.Date(2032, 1, 4)
    assert x.domestic_currency is jv.Currency.USD and x.domestic_currency is x.domestic_currency
    assert x.foreign_currency is jv.Currency.EUR
    assert str(x.domestic_market_index) == "SOFR" and str(x.foreign_market_index) == "ESTR"
    assert x.foreign_market_index is not x.foreign_market_index
    for name in ("BasisSwap", "FixFloatCrossCurrencySwap", "FloatingRateNote", "FixedRateDeposit"):
        assert not hasattr(make(name), "start_date")


# ---- valuation ----

from usd_eur_market import CURVES, EURUSD, REF, market  # noqa: E402

N = 1_000_000


@pytest.fixture(scope="module")
def ctx():
    with market() as context:
        yield context


def value(ctx, product, side="LongReceive", **position):
    return ctx.evaluate(jv.Trade(product, REF, side, **position)).price


def xccy(spread, **terms):
    return jv.CrossCurrencySwap("XC", REF, "2029-03-15", EURUSD * N, N, "USD", "EUR", "SOFR", "ESTR", spread, 0.0,
                                "Quarterly", "Quarterly", **terms)


def fix_float(rate):
    return jv.FixFloatCrossCurrencySwap("FF", REF, "2027-03-15", EURUSD * N, N, rate, "USD", "EUR", "ESTR",
                                        day_counter="Actual360", domestic_leg_frequency="Semiannual",
                                        foreign_leg_frequency="Quarterly")


def basis(pay_spread, maturity="2026-03-15"):
    return jv.BasisSwap("BS", REF, maturity, N, "EUR", "EURIBOR3m", "EURIBOR6m", pay_spread=pay_spread,
                        pay_leg_frequency="Quarterly", receive_leg_frequency="Semiannual")


def deposit(rate):
    return jv.FixedRateDeposit("DEP", REF, "2024-09-15", N, rate, "EUR", discount_index="EURIBOR6m")


# Each quoted instrument, rebuilt as a product at its quote, on the curves bootstrapped from it.
AT_QUOTE = [
    ("float-float 5Y", lambda: xccy(CURVES["ESTR"]["FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y"])),
    ("fix-float 3Y", lambda: fix_float(CURVES["ESTR"]["FixFloatCrossCurrencySwap_USD_ESTR_EUR_3Y"])),
    ("basis 2Y", lambda: basis(CURVES["EURIBOR3m"]["BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual"])),
    ("deposit 6M", lambda: deposit(CURVES["EURIBOR6m"]["FixedRateDeposit_EUR_EURIBOR6m_6M"])),
]


@pytest.mark.parametrize("side", ["LongReceive", "PayShort"])
@pytest.mark.parametrize("label, product", AT_QUOTE, ids=[a for a, _ in AT_QUOTE])
def test_quoted_instruments_value_to_zero(ctx, label, product, side):
    assert abs(value(ctx, product(), side)) < 1e-8 * N


def test_off_quote_values_have_the_sign_and_size_of_the_spread_gap(ctx):
    quote = CURVES["EURIBOR3m"]["BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual"]
    # Paying one more basis point on the 3m leg for two years costs about 1bp x 2 x N.
    receiver = value(ctx, basis(quote + 1e-4))
    payer = value(ctx, basis(quote + 1e-4), "PayShort")
    assert receiver == pytest.approx(-2e-4 * N, rel=0.1)
    # A PayShort position turns both legs around.
    assert payer == pytest.approx(-receiver, rel=1e-12)
    # The value is linear in the spread: the fair spread from two values is the quote.
    v0, v1 = value(ctx, basis(0.0)), value(ctx, basis(1e-3))
    assert -v0 / (v1 - v0) * 1e-3 == pytest.approx(quote, abs=1e-12)
    # The same for the cross-currency basis.
    w0, w1 = value(ctx, xccy(0.0)), value(ctx, xccy(1e-3))
    assert -w0 / (w1 - w0) * 1e-3 == pytest.approx(
        CURVES["ESTR"]["FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y"], abs=1e-12)


def test_deposit_par_rate_from_its_discount_factor(ctx):
    # A zero-rate deposit is -N + N * DF(T); the par rate is (1/DF - 1) / tau, Actual360.
    df = 1.0 + value(ctx, deposit(0.0)) / N
    par = (1.0 / df - 1.0) / (184 / 360)
    assert par == pytest.approx(CURVES["EURIBOR6m"]["FixedRateDeposit_EUR_EURIBOR6m_6M"], abs=1e-12)
    assert abs(value(ctx, deposit(par))) < 1e-8 * N


@pytest.mark.parametrize("frequency", ["Quarterly", "Annual"])
def test_zero_spread_note_on_its_own_index_curve_is_at_par(ctx, frequency):
    # Without a fixed-income policy a USD note is discounted on the CSA index, SOFR, its own index:
    # the disbursement at the start meets the coupons and the redemption.
    note = jv.FloatingRateNote("FRN", REF, "2029-03-15", N, 0.0, "USD", "SOFR", payment_frequency=frequency)
    at_par = value(ctx, note)
    assert abs(at_par) < 1e-8 * N
    spread = jv.FloatingRateNote("FRN", REF, "2029-03-15", N, 0.01, "USD", "SOFR", payment_frequency=frequency)
    # One per cent more for five years is worth about five per cent of the notional.
    assert value(ctx, spread) == pytest.approx(0.05 * N, rel=0.15)
    with pytest.raises(jv.JorvaneError, match="No risk-free index configured for currency EUR"):
        value(ctx, jv.FloatingRateNote("FRN", REF, "2029-03-15", N, 0.0, "EUR", "EURIBOR6m"))


@pytest.mark.parametrize("index, frequency", [("EURIBOR6m", "Semiannual"), ("EURIBOR3m", "Quarterly")])
def test_note_on_its_own_index_through_a_fixed_income_policy(index, frequency):
    policy = jv.FixedIncomeDiscountPolicy({"EUR": index}, prefer_instrument_index=False)
    with jv.PricingContext(*market_inputs(), fixed_income_policy=policy) as context:
        note = jv.FloatingRateNote("FRN", REF, "2029-03-15", N, 0.0, "EUR", index, payment_frequency=frequency)
        assert abs(value(context, note)) < 1e-8 * N


def market_inputs():
    base = market()
    return base.quotes, base.curve_configurations, None, base.fx


@pytest.mark.parametrize(
    "make, position, scale",
    [
        (lambda: basis(0.0), dict(notional=3 * N), 3.0),
        (lambda: deposit(0.0), dict(notional=N / 2), 0.5),
        (lambda: xccy(0.0), dict(notional=5 * N), 1.0),  # the cross-currency swaps read their own two notionals
        (lambda: xccy(0.0), dict(domestic_notional=2 * EURUSD * N, foreign_notional=2 * N), 2.0),
        (lambda: fix_float(0.03), dict(domestic_notional=4 * EURUSD * N, foreign_notional=4 * N), 4.0),
    ],
)
def test_trade_notionals_size_the_valuation(ctx, make, position, scale):
    product = make()
    assert value(ctx, product, **position) == pytest.approx(scale * value(ctx, product), rel=1e-12)


def test_cross_currency_swap_takes_each_trade_notional_on_its_own(ctx):
    base = value(ctx, xccy(0.003))
    domestic_only = value(ctx, xccy(0.003), domestic_notional=2 * EURUSD * N)
    foreign_only = value(ctx, xccy(0.003), foreign_notional=2 * N)
    both = value(ctx, xccy(0.003), domestic_notional=2 * EURUSD * N, foreign_notional=2 * N)
    # Each leg is linear in its own notional.
    assert domestic_only + foreign_only - base == pytest.approx(both, rel=1e-9)
    assert domestic_only != pytest.approx(base, rel=1e-6)


def test_builder_refusals_surface_at_valuation(ctx):
    backwards = jv.BasisSwap("BS", "2026-03-15", REF, N, "EUR", "EURIBOR3m", "EURIBOR6m")
    with pytest.raises(jv.JorvaneError):
        value(ctx, backwards)


def test_subclass_matches_its_base_row(ctx):
    sub = type("MyXccy", (jv.CrossCurrencySwap,), {})
    product = sub("XC", REF, "2029-03-15", EURUSD * N, N, "USD", "EUR", "SOFR", "ESTR", 0.0014, 0.0, "Quarterly",
                  "Quarterly")
    assert abs(value(ctx, product)) < 1e-8 * N
