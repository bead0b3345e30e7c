"""Argument conversion, records from Python values and JSON files, through the
test-only module _jorvane_conv_test, which holds the module's classes and a
Probe class exposing the conversions no class reaches yet."""

import datetime
import json
import math
import os
import re
import subprocess
import sys
import textwrap
import types

import pytest

from siphash import siphash13

jv = pytest.importorskip("_jorvane_conv_test", exc_type=ModuleNotFoundError)
P = jv.Probe
JorvaneError = jv.JorvaneError

INDEX_VARIANTS = ("`SOFR`, `SOFRCompounded`, `TermSOFR1m`, `TermSOFR3m`, `TermSOFR6m`, `TermSOFR12m`, `ESTR`, "
                  "`EURIBOR1m`, `EURIBOR3m`, `EURIBOR6m`, `EURIBOR12m`, `SONIA`, `TONAR`, `TIBOR3m`, `TIBOR6m`, "
                  "`SARON`, `CORRA`, `AONIA`, `NZONIA`, `NOWA`, `SWESTR`, `ICP`, `VIX`, `Equity`, `FxPair`, "
                  "`Collateral`, `Credit`, `Other`")


def message(call):
    with pytest.raises(JorvaneError) as e:
        call()
    return str(e.value)


# ---- dates, periods, calendars ----


def test_dates_in_every_form_give_the_same_day():
    day = jv.Date(2025, 11, 11)
    forms = ["2025-11-11", day, datetime.date(2025, 11, 11), datetime.datetime(2025, 11, 11, 23, 59),
             types.SimpleNamespace(year=2025, month=11, day=11)]
    for form in forms:
        assert P.extract("date", form) == day
    assert P.extract("date", types.SimpleNamespace(year=12000, month=1, day=5)) == jv.Date(12000, 1, 5)
    assert P.extract("date", types.SimpleNamespace(year=-3, month=1, day=5)) == jv.Date(-3, 1, 5)


@pytest.mark.parametrize(
    "given, expected",
    [
        (types.SimpleNamespace(year=2023, month=2, day=30), "Date parsing error: input is out of range: '2023-02-30'"),
        ("2023-02-30", "Date parsing error: input is out of range: '2023-02-30'"),
        ("2023/02/03", "Date parsing error: input contains invalid characters: '2023/02/03'"),
        ("2025-11-11T00:00", "Date parsing error: trailing input: '2025-11-11T00:00'"),
        (types.SimpleNamespace(year=2023, month=-1, day=3),
         "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got SimpleNamespace"),
        (types.SimpleNamespace(year=2023, month=1.0, day=3), "got SimpleNamespace"),
        (types.SimpleNamespace(year=2023, month=1), "got SimpleNamespace"),
        (types.SimpleNamespace(year=2**31, month=1, day=1), "got SimpleNamespace"),
        (20251111, "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int"),
        (b"2025-11-11", "got bytes"),
        (None, "got NoneType"),
    ],
)
def test_date_refusals(given, expected):
    assert message(lambda: P.extract("date", given)).endswith(expected)


def test_attribute_reads_that_raise_are_dropped():
    class Broken:
        year, month = 2025, 1

        @property
        def day(self):
            raise KeyError("no day")

    assert message(lambda: P.extract("date", Broken())).endswith("got Broken")


def test_periods():
    assert P.extract("period", "1Y6M") == jv.Period(18, jv.TimeUnit.Months)
    assert P.extract("period", jv.Period(-2, "Weeks")) == jv.Period.parse("-2W")
    assert message(lambda: P.extract("period", "6X")).startswith("invalid period '6X': Period operation error: ")
    assert message(lambda: P.extract("period", 6)) == "invalid period: expected a Period or string like '5Y', got int"
    assert message(lambda: P.extract("period", jv.TimeUnit.Days)).endswith("got TimeUnit")


def test_calendars():
    target = jv.Calendar("TARGET")
    copy = P.extract("calendar", target)
    assert copy is not target and copy.name() == "TARGET"
    assert P.extract("calendar", "UnitedStates(Sofr)").name() == "UnitedStates(Sofr)"
    assert message(lambda: P.extract("calendar", "Target")) == "Invalid value error: Invalid calendar: Target"
    with pytest.raises(TypeError, match="'int' object is not an instance of 'str'"):
        P.extract("calendar", 5)


# ---- market indices ----


@pytest.mark.parametrize(
    "given, text",
    [
        ("SOFR", "SOFR"), ("EURIBOR3m", "EURIBOR3m"), ({"Equity": "ABC"}, "EQ:ABC"), ({"Credit": ""}, "CREDIT:"),
        ({"Other": "x"}, "x"), ({"FxPair": {"base": "EUR", "quote": "USD"}}, "FX:EURUSD"),
        ({"FxPair": {"base": jv.Currency.EUR, "quote": jv.Currency.EUR}}, "FX:EUREUR"),
        ({"Collateral": ("USD", jv.Currency.EUR)}, "COLL:USD/EUR"), ({"Collateral": ["GBP", "GBP"]}, "COLL:GBP/GBP"),
        ({"SOFR": None}, "SOFR"), ({"ESTR": 1}, "ESTR"),  # from Python a unit variant's value is ignored
    ],
)
def test_market_index_forms(given, text):
    index = P.extract("market_index", given)
    assert type(index) is jv.MarketIndex and str(index) == text
    assert P.extract("market_index", index) == index


@pytest.mark.parametrize(
    "given, expected",
    [
        ("sofr", f"invalid market index 'sofr': unknown variant `sofr`, expected one of {INDEX_VARIANTS}"),
        ("FX:EURUSD", "invalid market index 'FX:EURUSD': unknown variant `FX:EURUSD`"),
        ("Equity", "invalid market index 'Equity': invalid type: unit variant, expected newtype variant"),
        ({}, "invalid market index: expected tagged enum dict to have exactly 1 key"),
        ({"Equity": "A", "Credit": "B"}, "invalid market index: expected tagged enum dict to have exactly 1 key"),
        ({1: "A"}, "invalid market index: dict keys must have type str"),
        ({"Foo": "A"}, "invalid market index: unknown variant `Foo`"),
        ({"Equity": 5}, "invalid market index: 'int' object is not an instance of 'str'"),
        ({"Collateral": ["USD"]},
         "invalid market index: invalid length 1, expected tuple variant MarketIndex::Collateral"),
        ({"Collateral": "USD/EUR"}, "invalid market index: 'str' object is not an instance of 'Sequence'"),
        ({"FxPair": {"base": "EUR"}}, "invalid market index: missing field `quote`"),
        ({"FxPair": {"base": "usd", "quote": "EUR"}}, "invalid market index: unknown variant `usd`"),
        ({"FxPair": ["EUR", "USD"]}, "invalid market index: 'list' object is not an instance of 'Mapping'"),
        (5, "invalid market index: expected a MarketIndex, string, or native tagged dict, got int"),
        (["SOFR"], "got list"),
        (jv.Currency.USD, "got Currency"),
    ],
)
def test_market_index_refusals(given, expected):
    text = message(lambda: P.extract("market_index", given))
    assert text.startswith(expected) or text.endswith(expected), text


class Floaty:
    def __float__(self):
        return 0.25


class Unfloaty:
    def __float__(self):
        raise ValueError("no number here")


@pytest.mark.parametrize(
    "given, text",
    [(0.01, {"Absolute": 0.01}), (3, {"Absolute": 3.0}), (True, {"Absolute": 1.0}), (Floaty(), {"Absolute": 0.25}),
     ("Atm", "Atm"), ("ATM", "Atm"), ("aTm", "Atm"), ({"Relative": 0.01}, {"Relative": 0.01}),
     ({"Absolute": -0.002}, {"Absolute": -0.002}), ({"Atm": None}, "Atm")],
)
def test_strike_forms(given, text):
    assert P.extract("strike", given) == text
    assert math.isnan(P.extract("strike", math.nan)["Absolute"])  # no finiteness check here


@pytest.mark.parametrize(
    "given, expected",
    [("ATM ", "got str"), ("at-the-money", "got str"), ("", "got str"), (None, "got NoneType"), ([0.01], "got list"),
     ({"Sideways": 0.01}, "invalid strike: unknown variant `Sideways`"),
     ({"Relative": "x"}, "invalid strike: ")],
)
def test_strike_refusals(given, expected):
    text = message(lambda: P.extract("strike", given))
    assert text.startswith("invalid strike: ")
    assert text.endswith(expected) or text.startswith(expected), text
    if expected.startswith("got"):
        assert text == f"invalid strike: expected a float, 'ATM', or native tagged dict, {expected}"


def test_a_number_that_fails_to_convert_keeps_its_error():
    with pytest.raises(ValueError, match="no number here"):
        P.extract("strike", Unfloaty())


# ---- requests and enumerations ----


def test_requests_in_order_with_duplicates():
    assert P.extract_requests(["Value", jv.Request.Sensitivities, "value"]) == [0, 5, 0]
    members = [getattr(jv.Request, k) for k in "Value YieldToMaturity ModifiedDuration Sensitivities ZSpread OAS "
               "Cashflows FairRate".split()]
    assert P.extract_requests(members) == [0, 1, 2, 5, 3, 4, 6, 7]
    assert P.extract_requests(["npv", "z_spread", "FAIRRATE"]) == [0, 3, 7]
    assert P.extract_requests([]) == []
    assert message(lambda: P.extract_requests(["Value", 1])) == \
        "invalid request: expected a Request enum or string, got int"
    assert message(lambda: P.extract_requests(["NPV", 1])).startswith("invalid Request 'NPV' (expected one of: ")
    assert message(lambda: P.extract_requests([jv.Frequency.Daily])).endswith("got Frequency")


# (converter, class, member, library code, label of the type message)
ENUMS = [
    ("currency", "Currency", "EUR", "EUR", "currency"),
    ("frequency", "Frequency", "Quarterly", 4, "frequency"),
    ("frequency", "Frequency", "NoFrequency", -1, "frequency"),
    ("frequency", "Frequency", "OtherFrequency", 999, "frequency"),
    ("time_unit", "TimeUnit", "Years", 3, "time unit"),
    ("compounding", "Compounding", "CompoundedThenSimple", 4, "compounding"),
    ("day_counter", "DayCounter", "Thirty360US", "Thirty360US", "day counter"),
    ("business_day_convention", "BusinessDayConvention", "HalfMonthModifiedFollowing", 5, "business day convention"),
    ("business_day_convention", "BusinessDayConvention", "Preceding", 2, "business day convention"),
    ("business_day_convention", "BusinessDayConvention", "Nearest", 6, "business day convention"),
    ("date_generation_rule", "DateGenerationRule", "CDS2015", 9, "date generation rule"),
    ("payment_structure", "PaymentStructure", "EqualRedemptions", 2, "payment structure"),
    ("option_type", "OptionType", "Put", 1, "option type"),
    ("cap_floor_type", "CapFloorType", "Floor", 1, "cap/floor type"),
    ("caplet_floorlet_type", "CapletFloorletType", "Caplet", 0, "caplet/floorlet type"),
    ("swaption_type", "SwaptionType", "Receiver", 1, "swaption type"),
    ("scenario_type", "ScenarioType", "Relative", 1, "scenario type"),
    ("level", "Level", "Ask", 2, "quote level"),
    ("side", "Side", "LongReceive", 1, "side"),
    ("side", "Side", "PayShort", 0, "side"),
]


@pytest.mark.parametrize("kind, cls, member, code, label", ENUMS, ids=[f"{e[0]}-{e[2]}" for e in ENUMS])
def test_enumeration_converters(kind, cls, member, code, label):
    assert P.extract(kind, getattr(getattr(jv, cls), member)) == code
    assert P.extract(kind, member.lower()) == code
    assert message(lambda: P.extract(kind, 1)) == f"invalid {label}: expected a {label} enum or string, got int"
    assert message(lambda: P.extract(kind, jv.Date(2025, 1, 1))).endswith("got Date")
    other = jv.Level.Mid if cls != "Level" else jv.Side.PayShort
    assert message(lambda: P.extract(kind, other)).startswith(f"invalid {label}: ")
    if cls == "Side":
        assert message(lambda: P.extract(kind, "sell")) == "invalid Side 'sell' (expected 'LongReceive' or 'PayShort')"
    else:
        refusal = message(lambda: P.extract(kind, member + "x"))
        assert refusal.startswith(f"invalid {cls} '{member}x' (expected one of: ")


def test_side_aliases_and_frequency_names():
    assert P.extract("side", "short") == 0 and P.extract("side", "Receive") == 1
    assert P.extract("frequency", "quarterly") == 4 == P.extract("frequency", jv.Frequency.Quarterly)


# ---- normalisation ----


def test_normalize_replaces_the_modules_objects():
    value = {
        "date": jv.Date(2025, 11, 11), "period": jv.Period.parse("6M"), "index": jv.MarketIndex.SOFR,
        "pair": jv.MarketIndex.fx_pair("EUR", "USD"), "coll": jv.MarketIndex.collateral("USD", "EUR"),
        "eq": jv.MarketIndex.equity("ABC"), "members": (jv.Currency.USD, jv.Frequency.Quarterly, jv.Side.LongReceive,
                                                        jv.Request.Sensitivities, jv.SmileType.LogMoneyness),
        "swaption": jv.SwaptionType.Payer, "plain": [1, 2.5, "x", None, True],
    }
    out = P.normalize_input(value)
    assert out == {
        "date": "2025-11-11", "period": "6M", "index": "SOFR", "pair": {"FxPair": {"base": "EUR", "quote": "USD"}},
        "coll": {"Collateral": ["USD", "EUR"]}, "eq": {"Equity": "ABC"},
        "members": ["USD", "Quarterly", "LongReceive", "Sensitivities", "LogMoneyness"],
        "swaption": jv.SwaptionType.Payer, "plain": [1, 2.5, "x", None, True],
    }
    assert out["swaption"] is jv.SwaptionType.Payer  # the eighteenth class is left alone
    assert value["members"][0] is jv.Currency.USD  # the input is not modified


def test_normalize_copies_containers():
    inner = [1, 2]
    value = {"a": inner, "t": (inner, ())}
    out = P.normalize_input(value)
    assert out == {"a": [1, 2], "t": [[1, 2], []]}
    assert out is not value and out["a"] is not inner and type(out["t"]) is list
    assert P.normalize_input(5) == 5 and P.normalize_input("x") == "x"
    marker = object()
    assert P.normalize_input(marker) is marker

    class Sub(dict):
        pass

    assert type(P.normalize_input(Sub(a=1))) is dict


def test_normalized_keys_collide_at_the_first_place():
    out = P.normalize_input({jv.Frequency.Daily: 1, "x": 0, "Daily": 2})
    assert list(out.items()) == [("Daily", 2), ("x", 0)]
    assert P.normalize_input({jv.Date(2025, 1, 1): 1}) == {"2025-01-01": 1}


def test_normalize_failures():
    with pytest.raises(TypeError, match="unhashable type: 'list'"):
        P.normalize_input({(1, 2): 3})  # a tuple key becomes a list
    looped = []
    looped.append(looped)
    with pytest.raises(jv.JorvaneError, match="invalid value: recursion limit exceeded"):
        P.normalize_input(looped)
    deep = []
    for _ in range(10000):
        deep = [deep]
    with pytest.raises(jv.JorvaneError, match="invalid value: recursion limit exceeded"):
        P.normalize_input({"x": deep})


# ---- records from Python values ----


def sample(**fields):
    return {"name": "s", "shape": "Square", **fields}


@pytest.mark.parametrize(
    "value, expected",
    [
        (sample(), {"name": "s", "weight": None, "count": 7, "shape": "Square"}),
        (sample(weight=2, count=3), {"name": "s", "weight": 2.0, "count": 3, "shape": "Square"}),
        (sample(shape={"Circle": 1.5}), {"name": "s", "weight": None, "count": 7, "shape": {"Circle": 1.5}}),
        (sample(shape={"Square": [1, 2]}), {"name": "s", "weight": None, "count": 7, "shape": "Square"}),
        (sample(shape={"Rect": {"h": 2, "w": 1}}),
         {"name": "s", "weight": None, "count": 7, "shape": {"Rect": {"w": 1.0, "h": 2.0}}}),
        (sample(weight=float("inf")), {"name": "s", "weight": math.inf, "count": 7, "shape": "Square"}),
    ],
)
def test_records_read_from_dicts(value, expected):
    assert P.from_py("sample", value, "sample") == expected


@pytest.mark.parametrize(
    "value, expected",
    [
        ([1], "'list' object is not an instance of 'Mapping'"),
        (None, "'None' is not an instance of 'Mapping'"),
        ("s", "'str' object is not an instance of 'Mapping'"),
        ({}, "missing field `name`"),
        ({"name": "s"}, "missing field `shape`"),
        ({1: "s"}, "dict keys must have type str"),
        (sample(colour=1), "unknown field `colour`, expected one of `name`, `weight`, `count`, `shape`"),
        (sample(name=1), "'int' object is not an instance of 'str'"),
        (sample(weight="heavy"), "must be real number, not str"),
        (sample(count=1.5), "'float' object cannot be interpreted as an integer"),
        (sample(count=2**40), "invalid value: integer `1099511627776`, expected i32"),
        (sample(count=2**70), "too big to convert"),
        (sample(shape=5), "expected either a str or dict for enum"),
        (sample(shape="square"), "unknown variant `square`, expected one of `Circle`, `Square`, `Rect`"),
        (sample(shape="Circle"), "invalid type: unit variant, expected newtype variant"),
        (sample(shape={"Circle": 1, "Rect": 2}), "expected tagged enum dict to have exactly 1 key"),
        (sample(shape={}), "expected tagged enum dict to have exactly 1 key"),
        (sample(shape={2: 1}), "dict keys must have type str"),
        (sample(shape={"Rect": [1, 2]}), "'list' object is not an instance of 'Mapping'"),
        (sample(shape={"Rect": {"w": 1}}), "missing field `h`"),
        (sample(shape={"Rect": {"w": 1, "h": 2, "d": 3}}), "unknown field `d`, expected `w` or `h`"),
        (sample(name="\ud800"), "the text is not valid Unicode (a lone surrogate)"),
    ],
)
def test_record_refusals_speak_python(value, expected):
    text = message(lambda: P.from_py("sample", value, "sample"))
    assert text.startswith("invalid sample: ") and expected in text, text


def test_the_first_failing_key_ends_the_read():
    assert message(lambda: P.from_py("sample", {"name": 1, "count": 1.5}, "sample")) == \
        "invalid sample: 'int' object is not an instance of 'str'"
    assert message(lambda: P.from_py("sample", {"count": 1.5, "name": 1}, "sample")).endswith(
        "cannot be interpreted as an integer")


def test_records_take_the_modules_objects():
    definition = {"day_counter": jv.DayCounter.Actual365, "compounding": jv.Compounding.Continuous,
                  "frequency": jv.Frequency.Quarterly, "ignored": object()}
    assert P.from_py("rate_definition", definition, "rate definition") == \
        {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Quarterly"}
    assert P.from_py("scenario_type", jv.ScenarioType.Relative, "scenario type") == "Relative"
    assert P.from_py("dates", (jv.Date(2025, 1, 1), "2025-02-03"), "dates") == ["2025-01-01", "2025-02-03"]
    assert P.from_py("fx_pair", {"base": jv.Currency.EUR, "quote": "USD"}, "fx pair") == {"base": "EUR", "quote": "USD"}
    # A SwaptionType member is not normalised, and the reader refuses it.
    assert message(lambda: P.from_py("scenario_type", jv.SwaptionType.Payer, "scenario")) == \
        "invalid scenario: expected either a str or dict for enum"
    assert message(lambda: P.from_py("dates", [datetime.date(2025, 1, 1)], "dates")) == \
        "invalid dates: 'date' object is not an instance of 'str'"


def test_any_json_value():
    value = {"a": [1, -2, 2.5, None, True, "x", (3,)], "b": {"c": jv.Currency.JPY}}
    assert P.from_py("json", value, "configuration") == {"a": [1, -2, 2.5, None, True, "x", [3]], "b": {"c": "JPY"}}
    assert math.isnan(P.from_py("json", float("nan"), "x"))
    assert P.from_py("json", 2**64 - 1, "x") == 2**64 - 1 and P.from_py("json", -2**63, "x") == -2**63
    for bad, why in [({1, 2}, "'set' object"),
                     (2**64, "integer `18446744073709551616`, expected an integer from 0 to 18446744073709551615"),
                     ({1: 2}, "dict keys must have type str")]:
        assert message(lambda: P.from_py("json", bad, "configuration")).startswith("invalid configuration: ")
        assert why in message(lambda: P.from_py("json", bad, "configuration"))


def test_numbers_with_their_own_conversions():
    class Weight:
        def __float__(self):
            return 2.5

    class Count:
        def __index__(self):
            return 3

    assert P.from_py("sample", sample(weight=Weight(), count=Count()), "s")["count"] == 3
    assert P.from_py("sample", sample(weight=Weight()), "s")["weight"] == 2.5


# ---- text readers and files ----


def test_parse_str_enum():
    assert P.parse_str_enum("period", "1Y6M", "period") == jv.Period(18, "Months")
    assert message(lambda: P.parse_str_enum("period", "6X", "period")).startswith("invalid period '6X': ")
    assert P.parse_str_enum("frequency", "Quarterly", "frequency") == "Quarterly"
    assert message(lambda: P.parse_str_enum("frequency", "quarterly", "frequency")).startswith(
        "invalid frequency 'quarterly': unknown variant `quarterly`, expected one of `NoFrequency`")


def test_json_files(tmp_path):
    good = tmp_path / "good.json"
    good.write_text(' {"name": "s", "shape": {"Circle": 2}}\n')
    assert P.from_json_file("sample", str(good), "sample") == \
        {"name": "s", "weight": None, "count": 7, "shape": {"Circle": 2.0}}
    missing = str(tmp_path / "missing.json")
    assert message(lambda: P.from_json_file("sample", missing, "sample")) == \
        f"cannot read sample file '{missing}': No such file or directory"
    assert message(lambda: P.from_json_file("sample", str(tmp_path), "sample")) == \
        f"cannot read sample file '{tmp_path}': Is a directory"
    latin = tmp_path / "latin.json"
    latin.write_bytes(b'{"name": "caf\xe9"}')
    assert message(lambda: P.from_json_file("sample", str(latin), "sample")).startswith(
        f"cannot read sample file '{latin}': ")
    array = tmp_path / "array.json"
    array.write_text('[{"name": "s"}]')
    assert message(lambda: P.from_json_file("sample", str(array), "sample")).startswith(
        f"invalid sample in '{array}': ")
    trailing = tmp_path / "trailing.json"
    trailing.write_text('{"name": "s", "shape": "Square"} x')
    assert message(lambda: P.from_json_file("sample", str(trailing), "sample")) == \
        f"invalid sample in '{trailing}': trailing characters at line 1 column 34"
    repeated = tmp_path / "repeated.json"
    repeated.write_text('{"name": "s", "name": "t", "shape": "Square"}')
    assert "duplicate field `name`" in message(lambda: P.from_json_file("sample", str(repeated), "sample"))
    assert message(lambda: P.from_json_file("sample", "a\0b", "sample")).startswith("cannot read sample file")


@pytest.mark.parametrize("kind", ["json", "sample"])
def test_json_files_not_regular_or_too_large_are_refused_at_once(tmp_path, kind):
    fifo = tmp_path / "fifo.json"
    os.mkfifo(fifo)  # no writer: opening it for reading once waited forever
    large = tmp_path / "large.json"
    large.write_bytes(b"")
    size = 2**31 // 33 + 1  # over the default budget with its tree
    os.truncate(large, size)  # sparse
    cases = [
        (str(fifo), f"cannot read sample file '{fifo}': a FIFO, not a regular file"),
        ("/dev/zero", "cannot read sample file '/dev/zero': a character device, not a regular file"),
        (str(large), f"cannot read sample file '{large}': a JSON file of {size} bytes would "
                     f"take an estimated {size * 33} bytes, over the memory budget of 2147483648 bytes "
                     "(JORVANE_MEMORY_BUDGET)"),
    ]
    for path, expected in cases:
        assert message(lambda: P.from_json_file(kind, path, "sample")) == expected


def test_json_value_files(tmp_path):
    path = tmp_path / "any.json"
    document = {"curve_specs": [{"a": 1, "b": [True, None, 2.5]}]}
    path.write_text(json.dumps(document))
    assert P.from_json_file("json", str(path), "curve configuration") == document
    path.write_text("{")
    assert message(lambda: P.from_json_file("json", str(path), "curve configuration")).startswith(
        f"invalid curve configuration in '{path}': EOF while parsing")


# ---- tables ----


def test_dataframe():
    pandas = pytest.importorskip("pandas")
    assert P.dataframe([]).empty
    frame = P.dataframe([("b", [1, 2]), ("a", ["x", "y"]), ("b", [3, 4])])
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["b", "a"] and list(frame["b"]) == [3, 4]
    assert list(frame.index) == [0, 1]


def test_dataframe_without_pandas():
    code = textwrap.dedent("""
        import sys
        sys.modules["pandas"] = None
        import _jorvane_conv_test as jv
        try:
            jv.Probe.dataframe([("a", [1])])
        except jv.JorvaneError as e:
            print(e)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": ":".join(sys.path)})
    assert out.stdout.strip() == "pandas is required for DataFrame results (pip install pandas)"


# ---- the stable hash ----


def test_stable_hash_is_siphash13_with_a_zero_key():
    data = [bytes(range(n)) for n in range(20)] + [b"\xff" * 7, "naïve ☃".encode()]
    assert [P.stable_hash(d) for d in data] == [siphash13(d) for d in data]
    if sys.hash_info.algorithm == "siphash13":
        data = data[1:]  # the interpreter hashes empty bytes as 0
        code = f"print(*(hash(d) for d in {data!r}))"
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             env={**os.environ, "PYTHONHASHSEED": "0"}).stdout.split()
        assert [int(h) for h in out] == [P.stable_hash(d) for d in data]


# ---- hostile text ----

FUZZ = textwrap.dedent("""
    import random
    import jorvane as jv

    rng = random.Random(20251111)
    alphabet = "0123456789-+:/%YmdHMSjbBaAZz()€STRFXUSDEURsofr ,.\\x00\\t\\n\\ud7ff\\U0001F600ÿ" + "".join(
        chr(c) for c in range(32, 127))
    seeds = ["2024-02-29", "%Y-%m-%d", "1Y6M", "-2147483648M", "9" * 400, "%", "%%", "%-", "%E", "%C%y",
             "JointCalendar(", "JointCalendar(JoinHolidays,TARGET)", "JointCalendar(X,TARGET,TARGET)",
             "UnitedStates(", "Brazil()", "FX:", "Collateral(USD/", "%Y" * 200, "-" * 50, "+262143-01-01"]
    enums = [getattr(jv, n) for n in dir(jv) if isinstance(getattr(jv, n), type) and hasattr(getattr(jv, n), "parse")]
    texts = list(seeds)
    for _ in range(4000):
        n = rng.choice([0, 1, 2, 5, 10, 30, 200])
        texts.append("".join(rng.choice(alphabet) for _ in range(n)))
        base = rng.choice(seeds)
        cut = rng.randrange(len(base) + 1)
        texts.append(base[:cut] + rng.choice(alphabet) + base[cut:])
    day = jv.Date(2024, 2, 29)
    calls = 0
    for t in texts:
        for call in (lambda: jv.Date.parse(t), lambda: jv.Date.parse(t, t), lambda: jv.Date.parse("2024-02-29", t),
                     lambda: day.to_str(t), lambda: jv.Period.parse(t), lambda: jv.Calendar(t),
                     lambda: jv.MarketIndex.parse(t), lambda: day + t, lambda: jv.Calendar("TARGET").advance(t, "1M"),
                     *[(lambda c=c: c.parse(t)) for c in enums]):
            calls += 1
            try:
                call()
            except (jv.JorvaneError, ValueError, UnicodeError):
                pass
    print(calls)
""")


def test_text_parsers_survive_hostile_input():
    out = subprocess.run([sys.executable, "-c", FUZZ], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": ":".join(sys.path)}, timeout=600)
    assert out.returncode == 0, out.stderr[-2000:]
    assert int(out.stdout) > 100000


# A record refused in its JSON text is refused alike as a dict: nesting past the readers' limit and a
# boolean where a number goes.
def nested(levels):
    deep = {}
    for _ in range(levels):
        deep = {"x": deep}
    return deep


@pytest.mark.parametrize(
    "record, dict_message, json_message",
    [({"reference_date": "2024-01-02", "quotes": [], "extra": nested(300)},
      "invalid quotes: recursion limit exceeded", "recursion limit exceeded at line 1"),
     ({"reference_date": "2024-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": True}]},
      "invalid quotes: invalid type: boolean `True`, expected f64", "invalid type: boolean `true`, expected f64")],
)
def test_dict_and_json_roads_refuse_alike(tmp_path, record, dict_message, json_message):
    path = tmp_path / "quotes.json"
    path.write_text(json.dumps(record))
    with pytest.raises(jv.JorvaneError, match=re.escape(json_message)):
        jv.QuoteStore.from_json(str(path))
    with pytest.raises(jv.JorvaneError, match=re.escape(dict_message)):
        jv.QuoteStore.from_dict(record)


# Text with a lone surrogate has no UTF-8 form: refused naming what it was for.
@pytest.mark.parametrize(
    "changes, what",
    [(dict(currency="\udc80"), "currency"), (dict(market_index="US\udc80"), "market index"),
     (dict(start_date="\udc80"), "date"), (dict(day_counter="\udc80"), "day counter")],
)
def test_lone_surrogates_are_refused_naming_the_argument(changes, what):
    fields = dict(identifier="S", start_date="2024-01-02", maturity_date="2029-01-02", notional=1, fixed_rate=0.03,
                  currency="USD", market_index="SOFR")
    with pytest.raises(jv.JorvaneError, match=f"invalid {what}: the text is not valid Unicode"):
        jv.Swap(**{**fields, **changes})
