"""Swaptions, caps and caplets, rate futures and credit default swaps from Python:
signatures, argument errors in conversion order, dict and JSON forms, and their
native valuation against textbook values, a second method and bumped quotes."""

import datetime
import functools
import math

import pytest

import jorvane as jv
from product_frame import (check_binding_errors, check_date_forms, check_dict_and_file_errors, check_frame,
                           check_json_file, check_refused, check_signature, signature_text)
from rate_options_market import ALPHA, SIGMA, market, swaption_configuration

# class, required fields, optional defaults (name, default), repr of the required fields
# (None: the Instrument's), docstring, native type name
PRODUCTS = {
    "EuropeanSwaption": (
        dict(identifier="SW", expiry_date="2027-01-04", maturity_date="2032-01-04", strike=0.035, notional=1e6,
             currency="USD", market_index="SOFR"),
        [("swaption_type", None), ("day_counter", None), ("compounding", None), ("rate_frequency", None),
         ("fixed_leg_frequency", None), ("floating_leg_frequency", None), ("calendar", None)],
        None,
        "European option to enter a payer or receiver fixed/floating swap at expiry.",
        "EuropeanSwaption",
    ),
    "CapFloor": (
        dict(identifier="CAP", start_date="2027-01-04", maturity_date="2032-01-04", strike=0.03, notional=1e6,
             currency="USD", market_index="TermSOFR3m", cap_floor_type="Cap"),
        [("frequency", None)],
        "CapFloor(identifier='CAP', start_date='2027-01-04', maturity_date='2032-01-04', strike=0.03, notional=1000000)",
        "An interest-rate cap or floor.",
        "CapFloorPy",
    ),
    "CapletFloorlet": (
        dict(identifier="CPL", fixing_date="2027-01-04", start_accrual_date="2027-01-06",
             end_accrual_date="2027-04-06", payment_date="2027-04-08", strike=0.04, currency="USD",
             market_index="TermSOFR3m", payoff_type="Caplet"),
        [],
        "CapletFloorlet(identifier='CPL', fixing_date='2027-01-04')",
        "A single caplet or floorlet.",
        "CapletFloorletPy",
    ),
    "RateFutures": (
        dict(identifier="FUT", start_date="2027-01-04", end_date="2027-04-05", futures_price=95.5,
             market_index="SOFR"),
        [("contract_size", None)],
        "RateFutures(identifier='FUT', start_date='2027-01-04', end_date='2027-04-05', futures_price=95.5)",
        "An exchange-traded interest-rate futures position.",
        "RateFuturesPy",
    ),
    "CreditDefaultSwap": (
        dict(identifier="CDS", start_date="2027-01-04", maturity_date="2032-01-04", spread=0.01, currency="USD",
             credit_index={"Credit": "Acme"}, discount_index="SOFR"),
        [("recovery", 0.4), ("premium_frequency", None), ("day_counter", None)],
        "CreditDefaultSwap(identifier='CDS', start_date='2027-01-04', maturity_date='2032-01-04', spread=0.01)",
        "A single-name credit default swap.",
        "CreditDefaultSwapPy",
    ),
}
NAMES = list(PRODUCTS)


def make(name, **changes):
    return getattr(jv, name)(**{**PRODUCTS[name][0], **changes})


def text_of(name):
    text = PRODUCTS[name][2]
    return text if text is not None else f"Instrument(identifier='{PRODUCTS[name][0]['identifier']}')"


@pytest.mark.parametrize("name", NAMES)
def test_signature_repr_and_frame(name):
    required, optional, _, summary, native = PRODUCTS[name]
    cls = getattr(jv, name)
    check_signature(cls, signature_text(required, optional), summary)
    check_frame(cls, required, text_of(name), native)


@pytest.mark.parametrize("name", NAMES)
def test_date_forms_and_json_file(name, tmp_path):
    check_date_forms(getattr(jv, name), PRODUCTS[name][0], text_of(name))
    check_json_file(getattr(jv, name), PRODUCTS[name][0], text_of(name), tmp_path)


@pytest.mark.parametrize("name", NAMES)
def test_dict_and_file_errors(name, tmp_path):
    check_dict_and_file_errors(getattr(jv, name), PRODUCTS[name][0], tmp_path)


@pytest.mark.parametrize("name", NAMES)
def test_binding_errors(name):
    check_binding_errors(getattr(jv, name), PRODUCTS[name][0])


DATE_MESSAGE = "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got "
SWAPTION_RULE = "swaption requires finite strike, non-negative finite notional, and maturity after expiry"

# (product, changes, exception, message start, note); two bad arguments show which one is read first.
HOSTILE = [
    ("EuropeanSwaption", dict(identifier=7, strike="x"), TypeError, None, "identifier"),
    ("EuropeanSwaption", dict(strike="x", notional="y"), TypeError, None, "strike"),
    ("EuropeanSwaption", dict(notional=None, expiry_date=None), TypeError, None, "notional"),
    ("EuropeanSwaption", dict(expiry_date=None, strike=math.nan), jv.JorvaneError, DATE_MESSAGE + "NoneType", None),
    ("EuropeanSwaption", dict(maturity_date=3, strike=math.nan), jv.JorvaneError, DATE_MESSAGE + "int", None),
    # The product rule comes after the dates and before every other conversion.
    ("EuropeanSwaption", dict(strike=math.nan, currency="XXX"), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(strike=math.inf), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(strike=-math.inf), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(notional=-1.0), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(notional=math.nan), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(notional=math.inf), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(maturity_date="2027-01-04"), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(maturity_date="2026-01-04"), ValueError, SWAPTION_RULE, None),
    ("EuropeanSwaption", dict(currency="XXX", market_index="NOPE"), jv.JorvaneError, "invalid Currency 'XXX'", None),
    ("EuropeanSwaption", dict(market_index="NOPE", swaption_type="x"), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("EuropeanSwaption", dict(swaption_type="Straddle", day_counter="x"), jv.JorvaneError,
     "invalid SwaptionType 'Straddle'", None),
    ("EuropeanSwaption", dict(swaption_type=1), jv.JorvaneError,
     "invalid swaption type: expected a swaption type enum or string, got int", None),
    ("EuropeanSwaption", dict(day_counter="x", compounding="y"), jv.JorvaneError, "invalid DayCounter 'x'", None),
    ("EuropeanSwaption", dict(compounding="y", rate_frequency="z"), jv.JorvaneError, "invalid Compounding 'y'",
     None),
    ("EuropeanSwaption", dict(rate_frequency="z", fixed_leg_frequency="w"), jv.JorvaneError,
     "invalid Frequency 'z'", None),
    ("EuropeanSwaption", dict(fixed_leg_frequency="w", floating_leg_frequency="v"), jv.JorvaneError,
     "invalid Frequency 'w'", None),
    ("EuropeanSwaption", dict(floating_leg_frequency="v", calendar=3), jv.JorvaneError, "invalid Frequency 'v'",
     None),
    ("EuropeanSwaption", dict(calendar=3), TypeError, "'int' object is not an instance of 'str'", None),
    ("EuropeanSwaption", dict(calendar="Atlantis"), jv.JorvaneError, None, None),
    ("CapFloor", dict(identifier=b"CAP"), TypeError, None, "identifier"),
    ("CapFloor", dict(strike=None, notional="x"), TypeError, None, "strike"),
    ("CapFloor", dict(notional="x", start_date=None), TypeError, None, "notional"),
    # Strikes and prices that are not finite are refused where they enter: the cap's with the forms.
    ("CapFloor", dict(strike=math.nan, start_date=None), ValueError, "strike must be finite", None),
    ("CapFloor", dict(strike=-math.inf), ValueError, "strike must be finite", None),
    ("CapFloor", dict(start_date=None, maturity_date=None), jv.JorvaneError, DATE_MESSAGE + "NoneType", None),
    ("CapFloor", dict(maturity_date=[], market_index="NOPE"), jv.JorvaneError, DATE_MESSAGE + "list", None),
    # The cap converts its index before its currency.
    ("CapFloor", dict(market_index="NOPE", currency="XXX"), jv.JorvaneError, "invalid market index 'NOPE'", None),
    ("CapFloor", dict(currency="XXX", cap_floor_type="Collar"), jv.JorvaneError, "invalid Currency 'XXX'", None),
    ("CapFloor", dict(cap_floor_type="Collar", frequency="x"), jv.JorvaneError, "invalid CapFloorType 'Collar'",
     None),
    ("CapFloor", dict(cap_floor_type=None), jv.JorvaneError,
     "invalid cap/floor type: expected a cap/floor type enum or string, got NoneType", None),
    ("CapFloor", dict(frequency=4), jv.JorvaneError,
     "invalid frequency: expected a frequency enum or string, got int", None),
    ("CapletFloorlet", dict(identifier=None, market_index="NOPE"), TypeError, None, "identifier"),
    # The caplet converts index, currency, its four dates, the payoff type, then the strike.
    ("CapletFloorlet", dict(market_index="NOPE", currency="XXX"), jv.JorvaneError, "invalid market index 'NOPE'",
     None),
    ("CapletFloorlet", dict(currency="XXX", fixing_date=None), jv.JorvaneError, "invalid Currency 'XXX'", None),
    ("CapletFloorlet", dict(fixing_date=None, start_accrual_date=1), jv.JorvaneError, DATE_MESSAGE + "NoneType",
     None),
    ("CapletFloorlet", dict(start_accrual_date=1, end_accrual_date=None), jv.JorvaneError, DATE_MESSAGE + "int",
     None),
    ("CapletFloorlet", dict(end_accrual_date=1.5, payment_date=None), jv.JorvaneError, DATE_MESSAGE + "float", None),
    ("CapletFloorlet", dict(payment_date=None, payoff_type="Cap"), jv.JorvaneError, DATE_MESSAGE + "NoneType", None),
    ("CapletFloorlet", dict(payoff_type="Cap", strike="x"), jv.JorvaneError, "invalid CapletFloorletType 'Cap'",
     None),
    ("CapletFloorlet", dict(strike="ATM "), jv.JorvaneError,
     "invalid strike: expected a float, 'ATM', or native tagged dict, got str", None),
    ("CapletFloorlet", dict(strike=None), jv.JorvaneError,
     "invalid strike: expected a float, 'ATM', or native tagged dict, got NoneType", None),
    ("CapletFloorlet", dict(strike=[0.01]), jv.JorvaneError,
     "invalid strike: expected a float, 'ATM', or native tagged dict, got list", None),
    ("CapletFloorlet", dict(strike={"Sideways": 0.01}), jv.JorvaneError, "invalid strike: ", None),
    ("CapletFloorlet", dict(strike={"Relative": "x"}), jv.JorvaneError, "invalid strike: ", None),
    ("CapletFloorlet", dict(strike=math.inf), ValueError, "strike must be finite", None),
    ("CapletFloorlet", dict(strike={"Absolute": math.nan}), ValueError, "strike must be finite", None),
    ("CapletFloorlet", dict(strike={"Relative": -math.inf}), ValueError, "strike must be finite", None),
    ("RateFutures", dict(identifier=1.0), TypeError, None, "identifier"),
    ("RateFutures", dict(futures_price="95", contract_size="x"), TypeError, None, "futures_price"),
    ("RateFutures", dict(futures_price=math.nan, market_index="NOPE"), ValueError, "futures_price must be finite",
     None),
    ("RateFutures", dict(futures_price=math.inf), ValueError, "futures_price must be finite", None),
    ("RateFutures", dict(contract_size="x", market_index="NOPE"), TypeError, None, "contract_size"),
    # The futures convert their index before their dates.
    ("RateFutures", dict(market_index="NOPE", start_date=None), jv.JorvaneError, "invalid market index 'NOPE'",
     None),
    ("RateFutures", dict(start_date=None, end_date=3), jv.JorvaneError, DATE_MESSAGE + "NoneType", None),
    ("RateFutures", dict(end_date=3), jv.JorvaneError, DATE_MESSAGE + "int", None),
    ("CreditDefaultSwap", dict(identifier=5, spread="x"), TypeError, None, "identifier"),
    ("CreditDefaultSwap", dict(spread="x", recovery="y"), TypeError, None, "spread"),
    ("CreditDefaultSwap", dict(recovery=None), TypeError, None, "recovery"),
    ("CreditDefaultSwap", dict(recovery="y", credit_index="NOPE"), TypeError, None, "recovery"),
    # The credit index first, then the discount index, the currency and the dates.
    ("CreditDefaultSwap", dict(credit_index="Acme", discount_index="NOPE"), jv.JorvaneError,
     "invalid market index 'Acme'", None),
    ("CreditDefaultSwap", dict(discount_index="NOPE", currency="XXX"), jv.JorvaneError,
     "invalid market index 'NOPE'", None),
    ("CreditDefaultSwap", dict(currency="XXX", start_date=None), jv.JorvaneError, "invalid Currency 'XXX'", None),
    ("CreditDefaultSwap", dict(start_date=None, maturity_date=None), jv.JorvaneError, DATE_MESSAGE + "NoneType",
     None),
    ("CreditDefaultSwap", dict(maturity_date=object(), premium_frequency="x"), jv.JorvaneError,
     DATE_MESSAGE + "object", None),
    ("CreditDefaultSwap", dict(premium_frequency="x", day_counter="y"), jv.JorvaneError, "invalid Frequency 'x'",
     None),
    ("CreditDefaultSwap", dict(day_counter="y"), jv.JorvaneError, "invalid DayCounter 'y'", None),
]


@pytest.mark.parametrize("name, changes, exc, message, note", HOSTILE)
def test_hostile_arguments(name, changes, exc, message, note):
    assert type(check_refused(functools.partial(make, name), changes, exc, message, note)) is exc


@pytest.mark.parametrize(
    "name, changes",
    [
        ("EuropeanSwaption", dict(strike=-0.01, notional=0.0, swaption_type="receiver", day_counter="Thirty360",
                                  compounding=jv.Compounding.Simple, rate_frequency="Semiannual",
                                  fixed_leg_frequency=jv.Frequency.Semiannual, floating_leg_frequency="Monthly",
                                  calendar="TARGET")),
        ("EuropeanSwaption", dict(notional=-0.0, maturity_date="2027-01-05", calendar=jv.Calendar("TARGET"))),
        ("CapFloor", dict(cap_floor_type="floor", frequency="Semiannual", market_index=jv.MarketIndex.parse("SOFR"))),
        # No rule at construction but finite amounts: dates in any order, negative strikes and amounts.
        ("CapFloor", dict(start_date="2033-01-01", strike=-0.01, notional=-1.0, cap_floor_type=jv.CapFloorType.Cap)),
        ("CapletFloorlet", dict(payoff_type="floorlet", strike="ATM", payment_date="2026-01-01")),
        ("CapletFloorlet", dict(strike={"Relative": 0.01}, payoff_type=jv.CapletFloorletType.Caplet)),
        ("CapletFloorlet", dict(strike={"Absolute": 0.02})),
        ("CapletFloorlet", dict(strike="aTm")),
        ("CapletFloorlet", dict(strike=True)),
        ("RateFutures", dict(contract_size=1e6, market_index={"Equity": "ACME"}, end_date="2026-01-01")),
        ("RateFutures", dict(contract_size=None, futures_price=100)),
        ("CreditDefaultSwap", dict(recovery=1.5, spread=-0.01, maturity_date="2020-01-01",
                                   premium_frequency="Monthly", day_counter="Actual365")),
        ("CreditDefaultSwap", dict(credit_index=jv.MarketIndex.other("Acme"), discount_index={"Credit": "X"})),
    ],
)
def test_every_accepted_form_constructs(name, changes):
    assert make(name, **changes).identifier == PRODUCTS[name][0]["identifier"]


def test_swaption_defaults_and_getters():
    given = make("EuropeanSwaption")
    assert given.swaption_type is jv.SwaptionType.Payer
    assert given.strike == 0.035 and given.notional == 1e6
    assert given.expiry_date == jv.Date(2027, 1, 4) and given.maturity_date == jv.Date(2032, 1, 4)
    assert given.expiry_date is not given.expiry_date
    assert make("EuropeanSwaption", swaption_type="receiver").swaption_type is jv.SwaptionType.Receiver
    assert make("EuropeanSwaption", swaption_type=None).swaption_type is jv.SwaptionType.Payer
    assert math.copysign(1.0, make("EuropeanSwaption", notional=-0.0).notional) == -1.0
    for hidden in ("currency", "market_index", "calendar", "day_counter", "to_dict"):
        assert not hasattr(given, hidden)
    for name in NAMES[1:]:
        assert not hasattr(make(name), "notional") and not hasattr(make(name), "to_dict")


# ---- valuation ----

REF = datetime.date(2026, 12, 14)


def day(n):
    return REF + datetime.timedelta(days=n)


def months(n):
    return datetime.date(REF.year + (REF.month - 1 + n) // 12, (REF.month - 1 + n) % 12 + 1, REF.day)


def simple(df, days):
    """The Actual360 simple rate of a deposit from the reference date with this discount factor."""
    return (1.0 / df - 1.0) / (days / 360.0)


def deposits(index, tenors_and_dfs):
    return {f"FixedRateDeposit_USD_{index}_{t}": simple(df, days) for t, days, df in tenors_and_dfs}


# Hull's caplet: F 7%, K 8%, sigma 20%, T 1 and tau 0.25 on Actual360, zero rate 6.9394% to 1.25Y.
HULL_DF = math.exp(-0.069394 * 1.25)
FLAT_VOLS = {f"CapletFloorlet_USD_TermSOFR3m_3M_{e}_Absolute_{k}_Straddle_Black": 0.20
             for e in ("6M", "2Y") for k in ("0.07", "0.09")}
HULL = {**deposits("TermSOFR3m", [("360D", 360, HULL_DF * 1.0175), ("450D", 450, HULL_DF)]),
        **deposits("SOFR", [("450D", 450, HULL_DF)]), **FLAT_VOLS}

# Quarterly pillars to two years, and a surface with a smile.
CAP_DAYS = [(f"{m}M", (months(m) - REF).days) for m in (3, 6, 9, 12, 15, 18, 21, 24)]
SMILE = {f"CapletFloorlet_USD_TermSOFR3m_3M_{e}_Absolute_{k}_Straddle_Black": v
         for (e, k), v in {("1M", "0.03"): 0.31, ("1M", "0.05"): 0.27, ("3Y", "0.03"): 0.26,
                           ("3Y", "0.05"): 0.24}.items()}
CAPS = {**deposits("TermSOFR3m", [(t, n, math.exp(-(0.036 + 0.001 * i) * n / 365)) for i, (t, n) in
                                  enumerate(CAP_DAYS)]),
        **deposits("SOFR", [(t, n, math.exp(-(0.033 + 0.0008 * i) * n / 365)) for i, (t, n) in enumerate(CAP_DAYS)]),
        **SMILE}

# Futures over 61 to 152 days at a 5% forward (Actual360, SOFR's own accrual).
FUTURES_DF = math.exp(-0.03 * 61 / 365)
FUTURES = deposits("SOFR", [("61D", 61, FUTURES_DF), ("152D", 152, FUTURES_DF / (1 + 0.05 * 91 / 360)),
                            ("1Y", 365, 0.96)])

SWAPS = {f"Swap_USD_SOFR_{t}_Annual_Annual": r
         for t, r in {"1Y": 0.0372, "2Y": 0.0355, "3Y": 0.0349, "5Y": 0.0350, "7Y": 0.0356, "10Y": 0.0366}.items()}
SPREADS = {"Cds_Acme_USD_1Y": 0.006, "Cds_Acme_USD_3Y": 0.009, "Cds_Acme_USD_5Y": 0.012, "Cds_Acme_USD_10Y": 0.016}
RATES = {**SWAPS, **SPREADS}

# Every context of these tests stands on REF.
context = functools.partial(market, REF)


@pytest.fixture(scope="module")
def markets():
    opened = {name: context(quotes) for name, quotes in
              [("hull", HULL), ("caps", CAPS), ("futures", FUTURES), ("rates", RATES)]}
    for ctx in opened.values():
        ctx.__enter__()
    yield opened
    for ctx in opened.values():
        ctx.__exit__(None, None, None)


def price(ctx, product, side="LongReceive", requests=None, **position):
    result = ctx.evaluate(jv.Trade(product, REF, side, **position), requests)
    return result.price if requests is None else result


def caplet(fixing, end, strike, payoff="Caplet", index="TermSOFR3m", cls=jv.CapletFloorlet):
    return cls("CPL", fixing, fixing, end, end, strike, "USD", index, payoff)


def black(forward, strike, sigma, t, call=True):
    d1 = (math.log(forward / strike) + 0.5 * sigma * sigma * t) / (sigma * math.sqrt(t))
    d2 = d1 - sigma * math.sqrt(t)
    n = lambda x: 0.5 * (1.0 + math.erf(x / math.sqrt(2.0)))  # noqa: E731
    return forward * n(d1) - strike * n(d2) if call else strike * n(-d2) - forward * n(-d1)


def test_hulls_caplet(markets):
    ctx = markets["hull"]
    product = caplet(day(360), day(450), 0.08)
    assert price(ctx, product, notional=10_000) == pytest.approx(5.16162, abs=5e-6)
    # The same by the Black formula on the context's own curves.
    forward = (ctx.curve("TermSOFR3m").discount_factor(day(360)) /
               ctx.curve("TermSOFR3m").discount_factor(day(450)) - 1) / 0.25
    assert forward == pytest.approx(0.07, abs=1e-13)
    by_formula = 10_000 * 0.25 * ctx.curve("SOFR").discount_factor(day(450)) * black(forward, 0.08, 0.2, 1.0)
    assert price(ctx, product, notional=10_000) == pytest.approx(by_formula, rel=1e-12)
    # Without a notional the position is one unit; a short one is the negative.
    assert price(ctx, product) == pytest.approx(by_formula / 10_000, rel=1e-12)
    assert price(ctx, product, "PayShort", notional=10_000) == -price(ctx, product, notional=10_000)
    # Caplet less floorlet is the forward-rate agreement.
    floorlet = price(ctx, caplet(day(360), day(450), 0.08, "floorlet"), notional=10_000)
    assert price(ctx, product, notional=10_000) - floorlet == pytest.approx(
        10_000 * 0.25 * HULL_DF * (0.07 - 0.08), rel=1e-10)


def test_caplet_strike_rules_read_at_the_forward(markets):
    ctx = markets["caps"]
    fixing, end = months(9), months(12)
    curve = ctx.curve("TermSOFR3m")
    forward = (curve.discount_factor(fixing) / curve.discount_factor(end) - 1) / ((end - fixing).days / 360)
    for rule, level in [("ATM", forward), ("atm", forward), ({"Relative": 0.004}, forward + 0.004),
                        ({"Relative": -0.003}, forward - 0.003), ({"Absolute": 0.04}, 0.04)]:
        assert price(ctx, caplet(fixing, end, rule), notional=1e6) == pytest.approx(
            price(ctx, caplet(fixing, end, level), notional=1e6), rel=1e-12), rule


def cap_schedule(start, maturity, step):
    """Backward from the maturity by whole months; no calendar adjusts them."""
    dates, k = [maturity], 1
    while True:
        m = maturity.month - 1 - k * step
        d = datetime.date(maturity.year + m // 12, m % 12 + 1, maturity.day)
        if d <= start:
            return [start] + dates[::-1]
        dates.append(d)
        k += 1


@pytest.mark.parametrize("frequency, step", [(None, 3), ("Semiannual", 6), ("Annual", 12)])
@pytest.mark.parametrize("strike", [0.03, 0.04, 0.05])
def test_cap_less_floor_is_the_swap_of_its_periods(markets, frequency, step, strike):
    ctx = markets["caps"]
    start, maturity = months(3), months(24)
    extra = {} if frequency is None else {"frequency": frequency}
    cap = jv.CapFloor("CAP", start, maturity, strike, 2e6, "USD", "TermSOFR3m", "Cap", **extra)
    floor = jv.CapFloor("CAP", start, maturity, strike, 2e6, "USD", "TermSOFR3m", "Floor", **extra)
    forecast, discount = ctx.curve("TermSOFR3m"), ctx.curve("SOFR")
    dates = cap_schedule(start, maturity, step)
    swap = 0.0
    for s, e in zip(dates, dates[1:]):
        tau = (e - s).days / 360
        f = (forecast.discount_factor(s) / forecast.discount_factor(e) - 1) / tau
        swap += 2e6 * tau * discount.discount_factor(e) * (f - strike)
    assert price(ctx, cap) > 0 and price(ctx, floor) > 0
    assert price(ctx, cap) - price(ctx, floor) == pytest.approx(swap, rel=1e-10, abs=1e-8)


def test_cap_notional_comes_from_the_trade_and_the_builder_judges_dates(markets):
    ctx = markets["caps"]
    cap = jv.CapFloor("CAP", months(3), months(24), 0.04, 1e6, "USD", "TermSOFR3m", "Cap")
    assert price(ctx, cap, notional=3e6) == pytest.approx(3 * price(ctx, cap), rel=1e-12)
    assert price(ctx, cap, "PayShort") == -price(ctx, cap)
    # A caplet of the same terms as one period of the strip.
    single = jv.CapFloor("CAP", months(9), months(12), 0.04, 1e6, "USD", "TermSOFR3m", "Cap")
    assert price(ctx, single) == pytest.approx(price(ctx, caplet(months(9), months(12), 0.04), notional=1e6),
                                               rel=1e-12)
    for maturity in (months(3), months(2)):
        backwards = jv.CapFloor("CAP", months(3), maturity, 0.04, 1e6, "USD", "TermSOFR3m", "Cap")
        with pytest.raises(jv.JorvaneError):
            price(ctx, backwards)


def test_futures_price_their_forward(markets):
    ctx = markets["futures"]
    futures = jv.RateFutures("FUT", day(61), day(152), 95.5, "SOFR")
    assert price(ctx, futures) == pytest.approx(95.0, abs=1e-10)
    # The pricer reports the model price: quoted price, size, contracts and side do not enter it.
    for product, position in [(jv.RateFutures("FUT", day(61), day(152), 90.0, "SOFR", contract_size=1e6), {}),
                              (futures, dict(num_contracts=3.0, notional=5e6)),
                              (futures, dict(side="PayShort"))]:
        assert price(ctx, product, **position) == pytest.approx(95.0, abs=1e-10)
    with pytest.raises(jv.JorvaneError, match="Index is not rate index"):
        price(ctx, jv.RateFutures("FUT", day(61), day(152), 95.5, {"Equity": "ACME"}))


def test_futures_are_valued_without_a_discount_policy():
    # The CSA index has no curve here: anything discounted on it would fail.
    policy = jv.SingleCurveCSADiscountPolicy("EUR", "ESTR")
    with context(FUTURES, csa_policy=policy) as ctx:
        assert price(ctx, jv.RateFutures("FUT", day(61), day(152), 95.5, "SOFR")) == pytest.approx(95.0, abs=1e-10)
        with pytest.raises(jv.JorvaneError, match="not found"):
            price(ctx, jv.Swap("IRS", day(61), day(152), 1e6, 0.05, "USD", "SOFR"))


def cds(spread, maturity="5Y", cls=jv.CreditDefaultSwap, **terms):
    years = int(maturity[:-1])
    return cls("CDS", REF, REF.replace(year=REF.year + years), spread, "USD",
                                terms.pop("credit_index", jv.MarketIndex.credit("Acme")), "SOFR", **terms)


@pytest.mark.parametrize("side", ["LongReceive", "PayShort"])
@pytest.mark.parametrize("tenor", ["1Y", "3Y", "5Y", "10Y"])
def test_a_quoted_cds_at_its_par_spread_is_worth_nothing(markets, tenor, side):
    quote = SPREADS[f"Cds_Acme_USD_{tenor}"]
    result = price(markets["rates"], cds(quote, tenor), side, ["Value", "FairRate"], notional=1e7)
    assert abs(result.price) < 1e-12 * 1e7
    assert result.fair_rate == pytest.approx(quote, abs=1e-10)


def test_cds_position_and_terms(markets):
    ctx = markets["rates"]
    wide = cds(0.02, "7Y")
    # Paying 2% against a par spread near 1.3% for seven years costs the buyer about the gap times the annuity.
    fair = price(ctx, wide, requests=["FairRate"]).fair_rate
    assert price(ctx, wide) == pytest.approx(-(0.02 - fair) * 6.0, rel=0.15)
    assert price(ctx, wide, notional=5e6) == pytest.approx(5e6 * price(ctx, wide), rel=1e-12)
    assert price(ctx, wide, "PayShort") == pytest.approx(-price(ctx, wide), rel=1e-12)
    assert abs(price(ctx, cds(fair, "7Y"), notional=1e6)) < 1e-6
    # The defaults are a quarterly Actual360 premium leg and 40% recovery.
    explicit = cds(0.02, "7Y", recovery=0.4, premium_frequency="Quarterly", day_counter="Actual360")
    assert price(ctx, explicit) == price(ctx, wide)
    assert price(ctx, cds(0.02, "7Y", premium_frequency="Annual")) != pytest.approx(price(ctx, wide), rel=1e-6)
    assert price(ctx, cds(0.02, "7Y", recovery=0.0)) > price(ctx, wide)  # less recovered, more protection
    # An index of another kind names the reference entity by its text.
    for given in ({"Credit": "Acme"}, jv.MarketIndex.other("Acme")):
        assert price(ctx, cds(0.02, "7Y", credit_index=given)) == price(ctx, wide)
    with pytest.raises(jv.JorvaneError, match="EQ:Acme"):
        price(ctx, cds(0.02, "7Y", credit_index=jv.MarketIndex.equity("Acme")))


@pytest.mark.parametrize("spread, tenor", [(SPREADS["Cds_Acme_USD_5Y"], "5Y"), (0.02, "7Y")])
def test_cds_sensitivities_are_bump_and_rebuild_of_every_curve(spread, tenor):
    # Each quote moved either way with the SOFR curve and the Acme strip both rebuilt; at its quoted spread the
    # 5Y swap reprices to zero on every rebuilt pair, so its swap-quote sensitivities all but vanish.
    def value(quotes):
        with context(quotes) as ctx:
            return price(ctx, cds(spread, tenor), notional=1e7)

    with context(RATES) as ctx:
        reported = dict(price(ctx, cds(spread, tenor), requests=["Value", "Sensitivities"],
                              notional=1e7).raw_sensitivities)
    h = 1e-5
    central = {q: (value({**RATES, q: v + h}) - value({**RATES, q: v - h})) / (2 * h) for q, v in RATES.items()}
    largest = max(abs(x) for x in central.values())
    for q, fd in central.items():
        assert reported.get(q, 0.0) == pytest.approx(fd, abs=1e-6 * largest), q
    assert set(reported) <= set(RATES)
    if tenor == "5Y":
        assert max(abs(reported.get(q, 0.0)) for q in SWAPS) < 1e-5 * largest


@pytest.mark.parametrize(
    "terms, message",
    [(dict(recovery=1.0), "CDS recovery must be in [0, 1), got 1"),
     (dict(recovery=1.5), "CDS recovery must be in [0, 1), got 1.5"),
     (dict(recovery=-0.1), "CDS recovery must be in [0, 1), got -0.1"),
     (dict(recovery=math.nan), "CDS recovery must be in [0, 1), got"),
     (dict(maturity_date=REF), "CDS maturity date must be after start date"),
     (dict(maturity_date=day(-1)), "CDS maturity date must be after start date")],
)
def test_cds_rules_are_the_library_s_at_valuation(markets, terms, message):
    fields = dict(identifier="CDS", start_date=REF, maturity_date="2031-12-14", spread=0.01, currency="USD",
                  credit_index=jv.MarketIndex.credit("Acme"), discount_index="SOFR")
    product = jv.CreditDefaultSwap(**{**fields, **terms})
    with pytest.raises(jv.JorvaneError) as info:
        price(markets["rates"], product)
    assert message in str(info.value)


EXPIRY, MATURITY = datetime.date(2028, 12, 14), datetime.date(2033, 12, 14)


def swaption(strike=0.035, kind=None, cls=jv.EuropeanSwaption, **terms):
    return cls("SW", EXPIRY, MATURITY, strike, 1e6, "USD", "SOFR", kind, **terms)


def integrated_swaption(curve, strike, payer):
    """The Hull-White value by integrating the exercise value over the Gaussian factor at expiry:
    x has variance V under the expiry-forward measure and P(T, t) = P(t) / P(T) exp(-B x - B^2 V / 2)."""
    def years(d):
        return (d - REF).days / 365

    big_t = years(EXPIRY)
    variance = SIGMA ** 2 * (1 - math.exp(-2 * ALPHA * big_t)) / (2 * ALPHA)
    p_expiry = curve.discount_factor(EXPIRY)
    pays = [EXPIRY.replace(year=EXPIRY.year + k) for k in range(1, 6)]
    # Annual Actual360 coupons at the strike, the notional back with the last.
    terms = [(years(d), curve.discount_factor(d), strike * (d - s).days / 360 + (d == pays[-1]))
             for s, d in zip([EXPIRY] + pays, pays)]

    def exercise(x):
        v = 1.0
        for t, p, c in terms:
            b = (1 - math.exp(-ALPHA * (t - big_t))) / ALPHA
            v -= c * p / p_expiry * math.exp(-b * x - 0.5 * b * b * variance)
        return v if payer else -v

    sd = math.sqrt(variance)
    lo, hi = -12 * sd, 12 * sd
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if (exercise(mid) > 0) == payer:
            hi = mid
        else:
            lo = mid
    a, b = (0.5 * (lo + hi), 12 * sd) if payer else (-12 * sd, 0.5 * (lo + hi))
    n = 4000
    h = (b - a) / n
    total = 0.0
    for i in range(n + 1):
        x = a + i * h
        w = 1 if i in (0, n) else (4 if i % 2 else 2)
        total += w * max(exercise(x), 0.0) * math.exp(-0.5 * x * x / variance)
    return p_expiry * total * h / 3 / math.sqrt(2 * math.pi * variance)


@pytest.mark.parametrize("strike", [0.025, 0.035, 0.045])
@pytest.mark.parametrize("kind", ["Payer", "Receiver"])
def test_swaption_against_the_integrated_model_value(markets, strike, kind):
    ctx = markets["rates"]
    expected = 1e6 * integrated_swaption(ctx.curve("SOFR"), strike, kind == "Payer")
    assert price(ctx, swaption(strike, kind)) == pytest.approx(expected, rel=1e-7)


def test_swaption_parity_and_position(markets):
    ctx = markets["rates"]
    payer, receiver = price(ctx, swaption()), price(ctx, swaption(kind="Receiver"))
    forward = jv.Swap("FWD", EXPIRY, MATURITY, 1e6, 0.035, "USD", "SOFR", day_counter="Actual360",
                      compounding="Simple", rate_frequency="Annual", fixed_leg_frequency="Annual",
                      floating_leg_frequency="Quarterly")
    assert payer - receiver == pytest.approx(price(ctx, forward, "PayShort"), rel=1e-9)
    assert price(ctx, swaption(), notional=5e6) == pytest.approx(5 * payer, rel=1e-12)
    assert price(ctx, swaption(), "PayShort") == -payer


def test_swaption_needs_its_hull_white_configuration():
    for pricers, message in [(None, "EuropeanSwaption requires a pricer configuration"),
                             ("BlackClosedForm", "Invalid value error: EuropeanSwaption requires HullWhiteClosedForm")]:
        with context(SWAPS, pricers) as ctx:  # the Black configuration passes initialization
            for product in (swaption(), swaption(floating_leg_frequency="OtherFrequency")):
                with pytest.raises(jv.JorvaneError) as info:
                    price(ctx, product)
                assert str(info.value) == message  # found before the trade is built
    with context(SWAPS) as ctx:
        with pytest.raises(jv.JorvaneError, match="Invalid frequency"):
            price(ctx, swaption(floating_leg_frequency="OtherFrequency"))
        assert price(ctx, swaption()) > 0  # still usable


# (market, product of a class, position, quotes bumped): each sensitivity against a central
# difference of re-bootstrapped quotes; the classes are handed in so that a subclass can stand in.
# A CDS reports its discount pillars with the survival curve held still, so only its spread
# quotes are re-stripped here.
SENSITIVE = [
    ("hull", lambda c: caplet(day(360), day(450), 0.08, cls=c(jv.CapletFloorlet)), dict(notional=10_000), ""),
    ("caps", lambda c: caplet(months(9), months(12), 0.04, "Floorlet", cls=c(jv.CapletFloorlet)),
     dict(notional=1e6), ""),
    ("caps", lambda c: c(jv.CapFloor)("CAP", months(3), months(24), 0.04, 1e6, "USD", "TermSOFR3m", "Cap"), {}, ""),
    ("futures", lambda c: c(jv.RateFutures)("FUT", day(61), day(152), 95.5, "SOFR"), {}, ""),
    ("rates", lambda c: cds(0.011, "7Y", cls=c(jv.CreditDefaultSwap)), dict(notional=1e6), "Cds"),
    ("rates", lambda c: swaption(0.03, "Receiver", cls=c(jv.EuropeanSwaption)), dict(side="PayShort"), ""),
]
QUOTES = {"hull": HULL, "caps": CAPS, "futures": FUTURES, "rates": RATES}
SENSITIVE_IDS = [f"{m}-{type(p(lambda c: c)).__name__}" for m, p, _, _ in SENSITIVE]


def check_central_differences(ctx, market, trade, bumped_prefix):
    table = ctx.evaluate(trade, ["Sensitivities"]).sensitivities
    reported = dict(zip(table["pillar"], table["value"]))
    assert set(reported) <= set(QUOTES[market])
    scale = max(abs(v) for v in reported.values())
    assert scale > 0
    for identifier, level in QUOTES[market].items():
        if not identifier.startswith(bumped_prefix):
            continue
        h = 1e-5 * max(1.0, abs(level))
        values = []
        for sign in (1, -1):
            with context({**QUOTES[market], identifier: level + sign * h}) as bumped:
                values.append(bumped.evaluate(trade).price)
        central = (values[0] - values[1]) / (2 * h)
        assert reported.get(identifier, 0.0) == pytest.approx(central, rel=1e-5, abs=1e-6 * scale), identifier


@pytest.mark.parametrize("market, product, position, bumped", SENSITIVE, ids=SENSITIVE_IDS)
def test_sensitivities_are_central_differences(markets, market, product, position, bumped):
    check_central_differences(markets[market], market, jv.Trade(product(lambda c: c), REF, **position), bumped)


def test_a_moving_strike_is_held_at_its_level_for_the_sensitivities(markets):
    # The pricer resolves an Atm or Relative strike to a plain level before it
    # values, so the exposures are those of the absolute strike at that level.
    ctx = markets["caps"]
    fixing, end = months(9), months(12)
    curve = ctx.curve("TermSOFR3m")
    forward = (curve.discount_factor(fixing) / curve.discount_factor(end) - 1) / ((end - fixing).days / 360)
    for rule, level in [("ATM", forward), ({"Relative": 0.004}, forward + 0.004)]:
        by_rule, by_level = (ctx.evaluate(jv.Trade(caplet(fixing, end, k, "Floorlet"), REF, notional=1e6),
                                          ["Value", "Sensitivities"]).sensitivities for k in (rule, level))
        assert list(by_rule["pillar"]) == list(by_level["pillar"])
        assert list(by_rule["value"]) == pytest.approx(list(by_level["value"]), rel=1e-6, abs=1e-6), rule


@pytest.mark.parametrize("market, product, position, bumped", SENSITIVE, ids=SENSITIVE_IDS)
def test_a_subclass_is_valued_by_its_base_row(markets, market, product, position, bumped):
    booked = product(lambda c: type("Booked", (c,), {}))
    booked.book = "options"
    assert price(markets[market], booked, **position) == price(markets[market], product(lambda c: c), **position)


def test_a_seasoned_cap_is_its_fixed_period_plus_a_cap_of_the_rest():
    # Started five months ago: the first period is paid, the second fixed (paid on 2027-01-20), the rest to fix.
    start, fixed_on, paid_on, maturity = (datetime.date(2026, 7, 20), datetime.date(2026, 10, 20),
                                          datetime.date(2027, 1, 20), datetime.date(2028, 7, 20))
    fixings = jv.FixingStore()
    fixings.add("TermSOFR3m", fixed_on, 0.047)
    for kind, strike, intrinsic in [("Cap", 0.04, 0.007), ("Cap", 0.05, 0.0), ("Floor", 0.05, 0.003)]:
        seasoned = jv.CapFloor("CAP", start, maturity, strike, 1e6, "USD", "TermSOFR3m", kind)
        rest = jv.CapFloor("CAP", paid_on, maturity, strike, 1e6, "USD", "TermSOFR3m", kind)
        with context(CAPS, fixings=fixings) as ctx:
            fixed = 1e6 * (paid_on - fixed_on).days / 360 * ctx.curve("SOFR").discount_factor(paid_on) * intrinsic
            value = ctx.evaluate(jv.Trade(seasoned, start, "LongReceive"), ["Value", "Sensitivities"])
            assert value.price == pytest.approx(fixed + price(ctx, rest), rel=1e-12, abs=1e-9), (kind, strike)
            assert set(value.sensitivities["pillar"]) <= set(CAPS)
    with context(CAPS) as ctx, pytest.raises(jv.JorvaneError) as missing:
        ctx.evaluate(jv.Trade(jv.CapFloor("CAP", start, maturity, 0.04, 1e6, "USD", "TermSOFR3m", "Cap"), start))
    assert str(missing.value) == ("Not found error: Fixing for index TermSOFR3m on date 2026-10-20 not found for the "
                                  "caplet from 2026-10-20 to 2027-01-20.")
