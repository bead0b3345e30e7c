"""The enumeration classes: members, parse, text forms, int, hash, equality
and the extra members of Side, DayCounter and Currency."""

import datetime
import inspect
import os
import struct
import subprocess
import sys

import pytest

import jorvane as jv
from jorvane import JorvaneError
from siphash import siphash13

# Class, docstring, members in position order, parse description.
CLASSES = [
    ("Level", "Market quote level used for construction and calibration.", "Mid Bid Ask",
     "Parses a quote level from its name (case-insensitive)."),
    ("Currency", "ISO currency.",
     "USD EUR JPY ZAR CLP CLF CHF BRL COP MXN AUD CAD CNY GBP NZD NOK SEK PEN CNH INR TWD HKD KRW DKK IDR",
     'Parses a currency from its alphabetic code (e.g. `"USD"`).'),
    ("Side", "Direction of a trade's cashflows.", "LongReceive PayShort",
     'Parses a side; accepts `"LongReceive"`/`"Long"`/`"Receive"` and\n`"PayShort"`/`"Pay"`/`"Short"`.'),
    ("Compounding", "Interest compounding convention.",
     "Simple Compounded Continuous SimpleThenCompounded CompoundedThenSimple",
     "Parses a compounding convention from its name."),
    ("Frequency", "Payment / coupon frequency.",
     "NoFrequency Once Annual Semiannual EveryFourthMonth Quarterly Bimonthly Monthly EveryFourthWeek "
     "Biweekly Weekly Daily OtherFrequency", "Parses a frequency from its name."),
    ("DayCounter", "Day count convention.", "Actual360 Actual365 Thirty360 Thirty360US ActualActual Business252",
     "Parses a day counter from its name."),
    ("TimeUnit", "Calendar time unit.", "Days Weeks Months Years", "Parses a time unit from its name."),
    ("BusinessDayConvention", "Business day adjustment convention.",
     "Following ModifiedFollowing HalfMonthModifiedFollowing Preceding ModifiedPreceding Unadjusted Nearest",
     "Parses a convention from its name."),
    ("DateGenerationRule", "Schedule date-generation rule.",
     "Backward Forward Zero ThirdWednesday ThirdWednesdayInclusive Twentieth TwentiethIMM OldCDS CDS CDS2015",
     "Parses a rule from its name."),
    ("Request", "Evaluation request.",
     "Value YieldToMaturity ModifiedDuration Sensitivities ZSpread OAS Cashflows FairRate",
     "Parses a request from its name."),
    ("VolatilityType", "Quotation convention of a volatility.", "Black Normal",
     "Parses a volatility type from its name."),
    ("SmileType", "Smile axis of a volatility surface or cube.", "Strike Delta LogMoneyness",
     "Parses a smile type from its name."),
    ("ScenarioType", "How a scenario shock is applied to a quote value.", "Absolute Relative",
     "Parses a scenario type from its name."),
    ("OptionType", "European option payoff direction (equity and FX options).", "Call Put",
     "Parses an option type from its name."),
    ("CapFloorType", "Cap or floor direction.", "Cap Floor", "Parses a cap/floor type from its name."),
    ("CapletFloorletType", "Caplet or floorlet payoff direction.", "Caplet Floorlet",
     "Parses a caplet/floorlet type from its name."),
    ("PaymentStructure", "Amortization structure of a leg.", "Bullet EqualPayments EqualRedemptions Zero Other",
     "Parses a payment structure from its name."),
    ("SwaptionType", "Payer or receiver European swaption.", "Payer Receiver",
     "Parses a swaption type from its name."),
]
IDS = [c[0] for c in CLASSES]


class Level:
    """A pure-Python twin, for the interpreter's own argument errors."""

    @staticmethod
    def parse(s):
        pass


@pytest.mark.parametrize("name, doc, members, parse_doc", CLASSES, ids=IDS)
def test_class_members_and_text_forms(name, doc, members, parse_doc):
    cls = getattr(jv, name)
    assert cls.__doc__.split("\n\n")[0] == doc
    assert cls.__module__ == "jorvane"
    names = members.split()
    assert [k for k in vars(cls) if k in names] == names  # set in member order
    for position, member_name in enumerate(names):
        m = getattr(cls, member_name)
        assert type(m) is cls
        assert str(m) == member_name
        assert repr(m) == f"{name}.{member_name}"
        assert int(m) == position
        assert hash(m) == siphash13(struct.pack("<Q", position))
        # One object per member: attribute, parse in any case, parse on a member.
        assert getattr(cls, member_name) is m
        assert cls.parse(member_name.lower()) is m
        assert cls.parse(member_name.upper()) is m
        assert m.parse(member_name) is m
        assert m == getattr(cls, member_name) and not (m != m)
    assert inspect.signature(cls.parse) == inspect.signature(lambda s: None)
    assert cls.parse.__text_signature__ == "(s)"
    assert cls.parse.__doc__.split("\n\n")[0] == parse_doc


@pytest.mark.parametrize("name", IDS)
def test_unknown_names_fail_with_the_class_message(name):
    cls = getattr(jv, name)
    first = str(getattr(cls, next(k for k in vars(cls) if isinstance(getattr(cls, k), cls))))
    for text in [" " + first, first + " ", first[:-1], "", "x" * 300, first + "\0", "ÿ" + first]:
        with pytest.raises(JorvaneError) as e:
            cls.parse(text)
        if name == "Side":
            assert str(e.value) == f"invalid Side '{text}' (expected 'LongReceive' or 'PayShort')"
        else:
            members = ", ".join(c[2] for c in CLASSES if c[0] == name)
            assert str(e.value) == f"invalid {name} '{text}' (expected one of: {members.replace(' ', ', ')})"


def test_parse_and_class_argument_errors():
    with pytest.raises(TypeError, match=r"^Frequency.parse\(\) argument 's' must be str, not int$"):
        jv.Frequency.parse(5)
    with pytest.raises(TypeError, match="argument 's' must be str, not bytes"):
        jv.Level.parse(s=b"Mid")
    assert jv.Level.parse(s="bid") is jv.Level.Bid

    for args, kwargs in [((), {}), (("a", "b"), {}), (("a",), {"s": "b"}), ((), {"t": "x"})]:
        with pytest.raises(TypeError) as mine:
            jv.Level.parse(*args, **kwargs)
        with pytest.raises(TypeError) as theirs:
            Level.parse(*args, **kwargs)
        assert str(mine.value) == str(theirs.value)
    for cls in (jv.Frequency, jv.Currency, jv.SwaptionType):
        with pytest.raises(TypeError, match="cannot create"):
            cls()


@pytest.mark.parametrize(
    "text, member",
    [("short", "PayShort"), ("PAY", "PayShort"), ("PayShort", "PayShort"), ("Long", "LongReceive"),
     ("RECEIVE", "LongReceive"), ("longreceive", "LongReceive")],
)
def test_side_spellings(text, member):
    assert jv.Side.parse(text) is getattr(jv.Side, member)


@pytest.mark.parametrize("text", ["sell", "long receive", "long_receive", "pay ", "buy"])
def test_side_refusals(text):
    with pytest.raises(JorvaneError, match=r"^invalid Side '.*' \(expected 'LongReceive' or 'PayShort'\)$"):
        jv.Side.parse(text)


@pytest.mark.parametrize(
    "text, member",
    [("npv", "Value"), ("ytm", "YieldToMaturity"), ("z_spread", "ZSpread"), ("zspread", "ZSpread"),
     ("fair_rate", "FairRate"), ("modified_duration", "ModifiedDuration"), ("MODIFIEDDURATION", "ModifiedDuration"),
     ("oas", "OAS"), ("SENSITIVITIES", "Sensitivities")],
)
def test_request_aliases(text, member):
    assert jv.Request.parse(text) is getattr(jv.Request, member)


@pytest.mark.parametrize("text", ["NPV", "Ytm", "Z_SPREAD", "fair rate", "value "])
def test_request_aliases_are_lower_case_only(text):
    with pytest.raises(JorvaneError) as e:
        jv.Request.parse(text)
    assert str(e.value).endswith("(expected one of: Value, YieldToMaturity, ModifiedDuration, Sensitivities, "
                                 "ZSpread, OAS, Cashflows, FairRate)")


def test_members_compare_by_class_and_position_only():
    assert jv.Frequency.Daily != 11 and not (jv.Frequency.Daily == 11)
    assert jv.Frequency.Daily != "Daily"
    assert jv.Frequency.Once != jv.Compounding.Compounded  # both position 1
    assert hash(jv.Level.Bid) == hash(jv.Side.PayShort)
    with pytest.raises(TypeError):
        sorted([jv.Frequency.Daily, jv.Frequency.Once])
    with pytest.raises(TypeError):
        jv.Level.Bid < jv.Level.Ask  # noqa: B015
    with pytest.raises(TypeError):
        [1, 2][jv.Level.Bid]  # no index conversion
    with pytest.raises(TypeError):
        jv.Level.Bid + 1
    table = {jv.Level.Bid: 1, jv.Side.PayShort: 2}
    assert table[jv.Level.parse("BID")] == 1 and len({jv.Level.Mid, jv.Level.parse("mid")}) == 1


def test_members_are_immutable():
    with pytest.raises((AttributeError, TypeError)):
        jv.Level.Bid.position = 3
    with pytest.raises((AttributeError, TypeError)):
        jv.Level.Mid = jv.Level.Bid
    with pytest.raises(AttributeError):
        jv.Currency.USD.code = "EUR"


def test_hash_is_the_same_in_every_process():
    code = "import jorvane; print(hash(jorvane.Frequency.Daily), hash(jorvane.Currency.IDR))"
    outs = {
        subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env={**os.environ, "PYTHONHASHSEED": seed, "PYTHONPATH": ":".join(sys.path)}).stdout
        for seed in ("1", "2", "random")
    }
    assert outs == {f"{hash(jv.Frequency.Daily)} {hash(jv.Currency.IDR)}\n"}


def test_hash_agrees_with_the_interpreters_siphash13_under_a_zero_key():
    if sys.hash_info.algorithm != "siphash13":
        pytest.skip("the interpreter hashes bytes with another algorithm")
    code = "import struct; print(*(hash(struct.pack('<Q', p)) for p in range(25)))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={**os.environ, "PYTHONHASHSEED": "0"}).stdout.split()
    assert [int(h) for h in out] == [hash(getattr(jv.Currency, c)) for c in CLASSES[1][2].split()]


def test_side_sign():
    assert jv.Side.LongReceive.sign() == 1.0 and type(jv.Side.LongReceive.sign()) is float
    assert jv.Side.PayShort.sign() == -1.0
    assert jv.Side.sign.__doc__ == "Cashflow sign: +1 for `LongReceive`, -1 for `PayShort`."
    assert str(inspect.signature(jv.Side.sign)) == "(self, /)"


CURRENCIES = [
    # member, code, name, symbol, precision, numeric code
    ("USD", "US Dollar", "$", 2, 840),
    ("EUR", "Euro", "€", 2, 978),
    ("JPY", None, None, 0, 392),
    ("CLP", None, None, 0, 152),
    ("CLF", None, None, 4, 990),
    ("KRW", None, None, 0, 410),
    ("GBP", None, None, 2, 826),
]


@pytest.mark.parametrize("code, name, symbol, precision, numeric", CURRENCIES)
def test_currency_properties(code, name, symbol, precision, numeric):
    c = getattr(jv.Currency, code)
    assert c.code == code and type(c.code) is str
    assert c.precision == precision and c.numeric_code == numeric
    if name is not None:
        assert c.name == name and c.symbol == symbol
    assert jv.Currency.parse(code.lower()) is c


def test_currency_property_docs_and_refusals():
    docs = {"code": "Alphabetic ISO 4217 code.", "name": 'Display name (e.g. `"US Dollar"`).',
            "symbol": 'Currency symbol (e.g. `"$"`).', "precision": "Decimal precision.",
            "numeric_code": "Numeric ISO 4217 code."}
    for prop, doc in docs.items():
        assert jv.Currency.__dict__[prop].__doc__ == doc
    assert repr(jv.Currency.CNH) == "Currency.CNH" and str(jv.Currency.CNH) == "CNH"
    for text in ["US Dollar", "usd ", "US"]:
        with pytest.raises(JorvaneError, match="^invalid Currency"):
            jv.Currency.parse(text)


def test_day_counter_methods():
    a365, a360 = jv.DayCounter.Actual365, jv.DayCounter.Actual360
    assert a365.year_fraction("2024-01-01", "2025-01-01") == 366 / 365
    assert a360.day_count("2024-03-01", "2024-02-01") == -29
    start, end = datetime.date(2023, 5, 17), datetime.date(2031, 2, 3)
    days = (end - start).days
    assert a360.day_count(start, jv.Date(2031, 2, 3)) == days
    assert a360.year_fraction(start=start, end=end) == days / 360
    assert jv.DayCounter.Thirty360.day_count("2024-01-31", "2024-03-31") == 60
    assert type(a360.day_count(start, end)) is int and type(a360.year_fraction(start, end)) is float
    assert a365.day_count.__doc__.startswith("Number of days between two dates under this convention.\n")
    assert a365.year_fraction.__doc__.startswith("Year fraction between two dates under this convention.\n")
    assert str(inspect.signature(a365.day_count)) == "(start, end)"


def test_day_counter_conversion_errors_start_first():
    with pytest.raises(JorvaneError, match=r"^invalid date: expected .*, got int$"):
        jv.DayCounter.Actual360.day_count(1, 2.0)
    with pytest.raises(JorvaneError, match=r"got float$"):
        jv.DayCounter.Actual360.year_fraction("2024-01-01", 2.0)
    with pytest.raises(JorvaneError, match="^Date parsing error"):
        jv.DayCounter.Actual360.year_fraction("2024-02-30", "2024-03-01")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'end'"):
        jv.DayCounter.Actual360.day_count("2024-01-01")


def test_values_handed_back_are_the_cached_members():
    p = jv.Period(3, jv.TimeUnit.Months)
    assert p.units is jv.TimeUnit.Months and p.frequency() is jv.Frequency.Quarterly
    assert jv.Period.parse("2W").units is jv.TimeUnit.Weeks


@pytest.mark.parametrize("name", IDS + ["MarketIndex"])
def test_every_method_has_a_signature(name):
    cls = getattr(jv, name)
    methods = [k for k in vars(cls) if not k.startswith("__") and callable(getattr(cls, k))
               and not isinstance(getattr(cls, k), cls)]
    assert "parse" in methods
    for method in methods:
        inspect.signature(getattr(cls, method))


# A day beyond the Easter table is refused, through a day counter as through the calendar itself, naming the
# calendar, the first day it cannot tell and the table's years.
EASTER = "its holidays follow Easter, and the Easter table covers 1901 to 2199"


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: jv.DayCounter.Business252.year_fraction("2199-06-01", "2200-06-01"),
                     "counting Business252 days from 2199-06-01 to 2200-06-01: Invalid value error: "
                     f"Brazil(Settlement) cannot tell whether 2200-01-01 is a business day: {EASTER}",
                     id="year_fraction"),
        pytest.param(lambda: jv.DayCounter.Business252.day_count("1899-06-01", "1900-06-01"),
                     "counting Business252 days from 1899-06-01 to 1900-06-01: Invalid value error: "
                     f"Brazil(Settlement) cannot tell whether 1899-06-01 is a business day: {EASTER}", id="day_count"),
        pytest.param(lambda: jv.Calendar("Brazil(Settlement)").is_business_day("2300-01-03"),
                     "Invalid value error: Brazil(Settlement) cannot tell whether 2300-01-03 is a business day: "
                     f"{EASTER}", id="calendar"),
    ],
)
def test_business_252_beyond_its_calendar_table_is_a_jorvane_error(call, message):
    with pytest.raises(jv.JorvaneError) as info:
        call()
    assert type(info.value) is jv.JorvaneError
    assert str(info.value) == message
