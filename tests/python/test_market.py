"""The market-data classes: quote, fixing and FX stores and scenarios, from
their constructors, dicts and JSON files, with their lookups and messages."""

import datetime
import inspect
import json
import math
import threading

import pytest

import jorvane as jv
from jorvane import Currency, FixingStore, FxStore, JorvaneError, QuoteStore, Scenario, ScenarioType

REF = "2025-01-02"
SOFR_1Y = "OIS_USD_SOFR_1Y"


def quote_dict(*quotes):
    return {"reference_date": REF, "quotes": list(quotes)}


def write(tmp_path, name, content):
    path = tmp_path / name
    path.write_text(content if isinstance(content, str) else json.dumps(content))
    return str(path)


@pytest.fixture
def store():
    return QuoteStore.from_dict(
        quote_dict(
            {"identifier": SOFR_1Y, "mid": 0.05, "bid": 0.049, "ask": 0.051},
            {"identifier": "OIS_USD_SOFR_2Y", "mid": 0.045},
            {"identifier": "OIS_EUR_ESTR_1Y", "bid": 0.03},
        )
    )


# ---- classes ----


@pytest.mark.parametrize("cls", [QuoteStore, FixingStore, FxStore, Scenario])
def test_classes_are_final_and_carry_no_dict(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert cls.__module__ == "jorvane"
    assert "__dict__" not in dir(cls)


def test_quote_store_cannot_be_called():
    with pytest.raises(TypeError, match="cannot create 'jorvane.QuoteStore' instances"):
        QuoteStore()


@pytest.mark.parametrize(
    "member, text",
    [
        (QuoteStore.from_dict(quote_dict()).value, "(identifier, level='mid')"),
        (QuoteStore.from_dict(quote_dict()).levels, "(identifier)"),
        (QuoteStore.from_json, "(path)"),
        (FixingStore().add, "(index, date, value)"),
        (FixingStore().to_dataframe, "(index)"),
        (FxStore().add, "(base, quote, rate)"),
        (FxStore().rate, "(base, quote)"),
        (Scenario, "(target, shock, scenario_type=None)"),
        (FxStore, "()"),
    ],
)
def test_text_signatures(member, text):
    assert str(inspect.signature(member)) == text


# ---- QuoteStore ----


def test_quote_store_reads_and_lists(store):
    assert len(store) == 3
    assert store.reference_date == jv.Date(2025, 1, 2)
    assert store.identifiers() == sorted([SOFR_1Y, "OIS_USD_SOFR_2Y", "OIS_EUR_ESTR_1Y"])
    assert repr(store) == "QuoteStore(reference_date='2025-01-02', quotes=3)"
    assert store.levels(SOFR_1Y) == (0.05, 0.049, 0.051)
    assert store.levels("OIS_USD_SOFR_2Y") == (0.045, None, None)


@pytest.mark.parametrize(
    "identifier, level, expected",
    [
        (SOFR_1Y, None, 0.05),
        (SOFR_1Y, "BID", 0.049),
        (SOFR_1Y, "aSk", 0.051),
        (SOFR_1Y, "last", "invalid quote level 'last' (expected 'mid', 'bid', or 'ask')"),
        ("OIS_USD_SOFR_5Y", "last", "quote 'OIS_USD_SOFR_5Y' was not found"),
        (SOFR_1Y.lower(), "mid", f"quote '{SOFR_1Y.lower()}' was not found"),
        ("OIS_USD_SOFR_2Y", "Ask", "quote 'OIS_USD_SOFR_2Y' has no Ask level"),
        ("OIS_EUR_ESTR_1Y", None, "quote 'OIS_EUR_ESTR_1Y' has no mid level"),
    ],
)
def test_quote_value(store, identifier, level, expected):
    call = (lambda: store.value(identifier)) if level is None else (lambda: store.value(identifier, level=level))
    if isinstance(expected, float):
        assert call() == expected
    else:
        with pytest.raises(JorvaneError) as err:
            call()
        assert str(err.value) == expected


@pytest.mark.parametrize("args", [(SOFR_1Y, None), (1,), (SOFR_1Y, b"mid")])
def test_quote_value_argument_types(store, args):
    with pytest.raises(TypeError, match="QuoteStore.value"):
        store.value(*args)


def test_quote_dataframe_follows_identifiers(store):
    frame = store.to_dataframe()
    assert list(frame.columns) == ["identifier", "mid", "bid", "ask"]
    assert list(frame["identifier"]) == store.identifiers()
    row = frame[frame["identifier"] == "OIS_EUR_ESTR_1Y"].iloc[0]
    assert math.isnan(row["mid"]) and row["bid"] == 0.03


def test_repeated_identifier_keeps_the_later_levels():
    s = QuoteStore.from_dict(quote_dict({"identifier": SOFR_1Y, "mid": 1.0}, {"identifier": SOFR_1Y, "bid": 2.0}))
    assert len(s) == 1
    assert s.levels(SOFR_1Y) == (None, 2.0, None)


def test_empty_quote_store():
    s = QuoteStore.from_dict(quote_dict())
    assert (len(s), s.identifiers(), repr(s)) == (0, [], "QuoteStore(reference_date='2025-01-02', quotes=0)")
    frame = s.to_dataframe()
    assert list(frame.columns) == ["identifier", "mid", "bid", "ask"] and len(frame) == 0


def test_quote_store_from_json(tmp_path):
    path = write(tmp_path, "q.json", quote_dict({"identifier": SOFR_1Y, "mid": 0.05}))
    assert QuoteStore.from_json(path).value(SOFR_1Y) == 0.05
    listed = write(tmp_path, "l.json", [quote_dict()])
    with pytest.raises(JorvaneError, match=f"^invalid quotes in '{listed}': "):
        QuoteStore.from_json(listed)
    with pytest.raises(JorvaneError, match="^cannot read quotes file '/no/such.json': "):
        QuoteStore.from_json("/no/such.json")


@pytest.mark.parametrize(
    "value, prefix",
    [
        ({"quotes": []}, "invalid quotes: "),
        (quote_dict({"identifier": SOFR_1Y, "mid": "x"}), "invalid quotes: "),
        ([], "invalid quotes: "),
        (quote_dict({"identifier": "OIS_USD", "mid": 1.0}), "Invalid value error: "),
        (quote_dict({"identifier": SOFR_1Y, "mid": math.nan}), "Invalid value error: "),
    ],
)
def test_quote_store_refusals(value, prefix):
    with pytest.raises(JorvaneError) as err:
        QuoteStore.from_dict(value)
    assert str(err.value).startswith(prefix)


# ---- FixingStore ----


def test_fixings_add_replace_and_order():
    f = FixingStore()
    with pytest.raises(JorvaneError) as err:
        f.to_dataframe("SOFR")
    assert str(err.value) == "Not found error: Index SOFR not found in fixings data."
    f.add("SOFR", "2025-01-03", 0.05)
    f.add(jv.MarketIndex.parse("SOFR"), datetime.date(2025, 1, 2), 0.04)
    f.add("SOFR", jv.Date(2025, 1, 3), 0.06)
    assert f.fixing("SOFR", "2025-01-03") == 0.06
    frame = f.to_dataframe("SOFR")
    assert list(frame.columns) == ["date", "value"]
    assert list(frame["date"]) == ["2025-01-02", "2025-01-03"]
    assert list(frame["value"]) == [0.04, 0.06]
    with pytest.raises(JorvaneError) as err:
        f.fixing("SOFR", "2025-01-06")
    assert str(err.value) == "Not found error: Fixings of index SOFR for date 2025-01-06 not found in fixings data."
    assert repr(f) == "FixingStore(...)"


def test_failed_fixing_add_leaves_the_store():
    f = FixingStore()
    with pytest.raises(TypeError, match="'value'"):
        f.add("SOFR", REF, "high")
    with pytest.raises(JorvaneError, match="^invalid date"):
        f.add("SOFR", 20250102, 0.05)
    with pytest.raises(JorvaneError):
        f.to_dataframe("SOFR")


def test_fixings_from_dict_and_json(tmp_path):
    record = {"values": {"SOFR": {"2025-01-02": 0.04, "2025-01-03": 0.05}}}
    for f in (FixingStore.from_dict(record), FixingStore.from_json(write(tmp_path, "f.json", record))):
        assert f.fixing("SOFR", "2025-01-03") == 0.05
    with pytest.raises(JorvaneError, match="^invalid fixings in '.*': "):
        FixingStore.from_json(write(tmp_path, "bad.json", "{"))


def fixings_added(index, date, value):
    f = FixingStore()
    f.add("SOFR", "2025-01-02", 0.04)
    f.add(index, date, value)
    return f


# A fixing refused where it enters, naming its index and date, rather than by the valuation that reads it:
# the road, its input, the exception, and the words the message must hold.
FIXING_REFUSALS = [
    ("add, NaN", lambda tmp: fixings_added("SOFR", "2025-01-03", math.nan), ValueError,
     ["fixing of SOFR on 2025-01-03 must be finite"]),
    ("add, inf", lambda tmp: fixings_added("EURIBOR3m", jv.Date(2024, 12, 31), -math.inf), ValueError,
     ["fixing of EURIBOR3m on 2024-12-31 must be finite"]),
    ("dict, NaN", lambda tmp: FixingStore.from_dict({"values": {"SOFR": {"2025-01-02": 0.04, "2025-01-03": math.nan}}}),
     ValueError, ["fixing of SOFR on 2025-01-03 must be finite"]),
    # The first in index-name and date order.
    ("dict, two", lambda tmp: FixingStore.from_dict({"values": {"SOFR": {"2025-01-02": math.inf},
                                                                "ESTR": {"2025-01-06": 0.03, "2025-01-07": math.nan}}}),
     ValueError, ["fixing of ESTR on 2025-01-07 must be finite"]),
    ("dict, a date key out of range", lambda tmp: FixingStore.from_dict({"values": {"SOFR": {"2025-02-30": 1.0}}}),
     JorvaneError, ["invalid fixings: ", "input is out of range", "'2025-02-30'", "fixing date of SOFR"]),
    ("file, a date key in another form",
     lambda tmp: FixingStore.from_json(write(tmp, "f.json", {"values": {"SOFR": {}, "ESTR": {"02/01/2025": 1.0}}})),
     JorvaneError, ["invalid fixings in ", "Date parsing error", "'02/01/2025'", "fixing date of ESTR"]),
]


@pytest.mark.parametrize("call, exc, parts", [c[1:] for c in FIXING_REFUSALS], ids=[c[0] for c in FIXING_REFUSALS])
def test_fixings_are_refused_where_they_enter_naming_index_and_date(tmp_path, call, exc, parts):
    with pytest.raises(exc) as caught:
        call(tmp_path)
    assert type(caught.value) is exc
    for part in parts:
        assert part in str(caught.value)


# ---- FxStore ----


def chained():
    fx = FxStore()
    fx.add("EUR", "USD", 1.10)
    fx.add(Currency.USD, "JPY", 150)
    return fx


@pytest.mark.parametrize(
    "base, quote, expected",
    [
        ("EUR", "USD", 1.10),
        ("usd", "eur", 1 / 1.10),
        ("EUR", "JPY", 165.0),
        ("JPY", "EUR", 1 / 165.0),
        (Currency.JPY, Currency.USD, 1 / 150),
        ("GBP", "GBP", 1.0),
    ],
)
def test_fx_rates_direct_inverse_and_chained(base, quote, expected):
    assert chained().rate(base, quote) == pytest.approx(expected, rel=1e-15)


def test_fx_without_a_path():
    assert FxStore().rate("CHF", "CHF") == 1.0
    with pytest.raises(JorvaneError) as err:
        chained().rate("EUR", "GBP")
    assert str(err.value) == "Not found error: No exchange rate path between EUR and GBP"


@pytest.mark.parametrize(
    "base, quote, rate, pair",
    [
        ("EUR", "USD", 0.0, "EUR/USD"),
        ("EUR", "USD", -1.1, "EUR/USD"),
        ("EUR", "USD", math.nan, "EUR/USD"),
        ("EUR", "USD", math.inf, "EUR/USD"),
        ("EUR", "EUR", 1.0, "EUR/EUR"),
    ],
)
def test_fx_refuses_unusable_rates(base, quote, rate, pair):
    fx = chained()
    with pytest.raises(JorvaneError, match=f"FX rate for {pair} "):
        fx.add(base, quote, rate)
    with pytest.raises(JorvaneError, match=f"FX rate for {pair} "):
        FxStore.from_dict([{"base": "GBP", "quote": "USD", "rate": 1.3}, {"base": base, "quote": quote, "rate": rate}])
    assert fx.rate("EUR", "USD") == 1.10


def test_fx_from_dict_and_json(tmp_path):
    records = [
        {"base": Currency.EUR, "quote": "USD", "rate": 1.0},
        {"base": "USD", "quote": "JPY", "rate": 150.0},
        {"base": "EUR", "quote": "USD", "rate": 1.10},
    ]
    assert FxStore.from_dict(records).rate("EUR", "JPY") == pytest.approx(165.0, rel=1e-15)
    assert FxStore.from_dict([]).rate("EUR", "EUR") == 1.0
    with pytest.raises(JorvaneError, match="^invalid fx rates: "):
        FxStore.from_dict(records[1])
    with pytest.raises(JorvaneError, match="^invalid fx rates: "):
        FxStore.from_dict([{"base": "eur", "quote": "USD", "rate": 1.1}])
    listed = write(tmp_path, "fx.json", '[{"base": "EUR", "quote": "USD", "rate": 1.1}, ["USD", "JPY", 150]]')
    assert FxStore.from_json(listed).rate("EUR", "JPY") == pytest.approx(165.0, rel=1e-15)
    single = write(tmp_path, "one.json", {"base": "EUR", "quote": "USD", "rate": 1.1})
    with pytest.raises(JorvaneError, match=f"^invalid fx rates in '{single}': "):
        FxStore.from_json(single)
    assert repr(FxStore()) == "FxStore(...)"


def test_fx_argument_forms():
    fx = FxStore()
    with pytest.raises(TypeError, match="FxStore.add\\(\\) argument 'rate'"):
        fx.add("EUR", "USD", "1.1")
    with pytest.raises(JorvaneError, match="^invalid Currency 'XXX'"):
        fx.add("EUR", "XXX", 1.1)
    with pytest.raises(TypeError):
        fx.add("EUR", "USD")


def test_a_conversion_that_reenters_the_store_is_refused():
    fx = chained()

    class Sneaky:
        def __float__(self):
            fx.rate("EUR", "USD")
            return 2.0

    with pytest.raises(RuntimeError, match="FxStore object"):
        fx.add("EUR", "USD", Sneaky())
    assert fx.rate("EUR", "USD") == 1.10


def test_stores_shared_between_threads():
    fx = FxStore()
    f = FixingStore()
    errors = []

    def work(k):
        try:
            for i in range(300):
                fx.add("EUR", "USD", 1.0 + k + i * 1e-3)
                fx.rate("USD", "EUR")
                f.add("SOFR", datetime.date(2024, 1, 1) + datetime.timedelta(days=i), float(k))
        except RuntimeError as e:  # a clash of two calls is reported, never a torn store
            if "FxStore object" not in str(e) and "FixingStore object" not in str(e):
                errors.append(e)
        except Exception as e:
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert 1.0 <= fx.rate("EUR", "USD") < 5.0


def test_fx_rates_stay_plain_after_a_recording():
    probe = pytest.importorskip("_jorvane_conv_test", exc_type=ModuleNotFoundError)
    fx = probe.FxStore()
    probe.Probe.while_recording(lambda: fx.add("EUR", "USD", 1.1))
    loaded = probe.Probe.while_recording(lambda: probe.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.1}]))
    assert probe.Probe.fx_rates_on_tape(fx) == 0
    assert probe.Probe.fx_rates_on_tape(loaded) == 0
    assert fx.rate("USD", "EUR") == pytest.approx(1 / 1.1, rel=1e-15)


# ---- Scenario ----


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        (("SOFR", 0.0001), {}, ("SOFR", 0.0001, ScenarioType.Absolute)),
        (("SOFR", 1), {"scenario_type": None}, ("SOFR", 1.0, ScenarioType.Absolute)),
        (("SOFR", 0.01), {"scenario_type": "relative"}, ("SOFR", 0.01, ScenarioType.Relative)),
        ((), {"target": "OIS_USD", "shock": -2, "scenario_type": ScenarioType.Relative},
         ("OIS_USD", -2.0, ScenarioType.Relative)),
    ],
)
def test_scenario_constructor(args, kwargs, expected):
    s = Scenario(*args, **kwargs)
    assert (s.target, s.shock, s.scenario_type) == expected
    assert s.scenario_type is expected[2]


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("SOFR", 1, 3), JorvaneError, "invalid scenario type: expected a scenario type enum or string, got int"),
        (("SOFR", 1, "Parallel"), JorvaneError, "invalid ScenarioType 'Parallel' (expected one of: Absolute, Relative)"),
        ((1, 1), TypeError, "Scenario.__new__() argument 'target' must be str, not int"),
        (("SOFR", "1"), TypeError, "Scenario.__new__() argument 'shock' must be float, not str"),
    ],
)
def test_scenario_refusals(args, error, message):
    with pytest.raises(error) as err:
        Scenario(*args)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "shock, text",
    [
        (1.0, "1"),
        (1e-10, "0.0000000001"),
        (0.0001, "0.0001"),
        (1e6, "1000000"),
        (-2.5, "-2.5"),
        (0.1 + 0.2, "0.30000000000000004"),
        (math.nan, "NaN"),
        (math.inf, "inf"),
        (-math.inf, "-inf"),
    ],
)
def test_scenario_text_form(shock, text):
    assert repr(Scenario("SOFR", shock)) == f"Scenario(target='SOFR', shock={text}, scenario_type=Absolute)"


def test_scenario_text_form_with_type():
    assert repr(Scenario("SOFR", 1, ScenarioType.Absolute)) == "Scenario(target='SOFR', shock=1, scenario_type=Absolute)"
    assert repr(Scenario("it's", 0.5, "Relative")) == "Scenario(target='it's', shock=0.5, scenario_type=Relative)"


@pytest.mark.parametrize(
    "record, expected",
    [
        ({"target": "SOFR", "shock": 1, "scenario_type": "Relative"}, ("SOFR", 1.0, ScenarioType.Relative)),
        ({"target": "SOFR", "shock": 1, "scenario_type": ScenarioType.Absolute}, ("SOFR", 1.0, ScenarioType.Absolute)),
        ({"target": "SOFR", "shock": 1}, "invalid scenario: missing field `scenario_type`"),
        ({"target": "SOFR", "shock": 1, "scenario_type": "relative"}, "invalid scenario: "),
        ({"target": "SOFR", "shock": "x", "scenario_type": "Absolute"}, "invalid scenario: "),
        ([], "invalid scenario: "),
    ],
)
def test_scenario_from_dict(record, expected):
    if isinstance(expected, tuple):
        s = Scenario.from_dict(record)
        assert (s.target, s.shock, s.scenario_type) == expected
    else:
        with pytest.raises(JorvaneError) as err:
            Scenario.from_dict(record)
        assert str(err.value).startswith(expected)


# ---- hostile input ----


def nested(depth):
    value = {}
    for _ in range(depth):
        value = {"a": value}
    return value


HOSTILE_DICTS = [
    nested(100_000),
    {"reference_date": REF, "quotes": [{"identifier": SOFR_1Y, "mid": 10**400}]},
    {"reference_date": REF, "quotes": [{"identifier": SOFR_1Y, "mid": math.inf}]},
    {"reference_date": "2025-99-99", "quotes": []},
    {"reference_date": REF, "quotes": [{"identifier": "OIS_USD_SOFR_99999999999Y", "mid": 1}]},
    {"reference_date": REF, "quotes": [{"identifier": "\udcff_USD_SOFR_1Y", "mid": 1}]},
    {"reference_date": REF, "quotes": [{"identifier": "__", "mid": 1}]},
    {1: 2},
    {"reference_date": REF, "quotes": {"identifier": SOFR_1Y}},
    "not a dict",
    None,
]


@pytest.mark.parametrize("value", HOSTILE_DICTS, ids=range(len(HOSTILE_DICTS)))
@pytest.mark.parametrize("reader", [QuoteStore.from_dict, FixingStore.from_dict, FxStore.from_dict, Scenario.from_dict])
def test_hostile_dicts_raise(reader, value):
    with pytest.raises((JorvaneError, RecursionError, TypeError)):
        reader(value)


HOSTILE_FILES = [
    "[" * 100_000 + "]" * 100_000,
    '{"reference_date": "2025-01-02", "reference_date": "2025-01-03", "quotes": []}',
    '{"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": NaN}]}',
    '{"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 1e999}]}',
    '{"values": {"SOFR": {"2025-01-02": 1, "2025-01-02": "x"}}}',
    "\xff\xfe",
    "",
]


@pytest.mark.parametrize("text", HOSTILE_FILES, ids=range(len(HOSTILE_FILES)))
@pytest.mark.parametrize("reader, label", [(QuoteStore.from_json, "quotes"), (FixingStore.from_json, "fixings"),
                                           (FxStore.from_json, "fx rates")])
def test_hostile_files_raise(tmp_path, reader, label, text):
    path = tmp_path / "hostile.json"
    path.write_bytes(text.encode("utf-8", "surrogateescape") if text != "\xff\xfe" else b"\xff\xfe")
    with pytest.raises(JorvaneError, match=f"^(invalid {label} in|cannot read {label} file) '{path}'"):
        reader(str(path))
