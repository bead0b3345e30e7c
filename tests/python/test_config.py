"""The configuration classes: one family of record wrappers, read from dicts
and from the three shapes of a configuration file, and written back."""

import inspect
import json
import math

import pytest

import jorvane as jv
from jorvane import JorvaneError

HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}

# class, what-text, a minimal record, the keys its writer gives in order
FAMILY = [
    (jv.CurveConfiguration, "curve configuration", {"market_index": "SOFR"},
     ["market_index", "day_counter", "interpolator", "enable_extrapolation", "quotes"]),
    (jv.CreditCurveConfiguration, "credit curve configuration",
     {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4},
     ["market_index", "currency", "discount_index", "recovery", "day_counter", "premium_frequency", "interpolator",
      "enable_extrapolation", "quotes"]),
    (jv.VolatilitySurfaceConfiguration, "volatility surface configuration", {"market_index": "SOFR", "quotes": []},
     ["market_index", "volatility_type", "smile_type", "quotes", "extrapolation_policy"]),
    (jv.VolatilityCubeConfiguration, "volatility cube configuration", {"market_index": "SOFR", "quotes": []},
     ["market_index", "volatility_type", "smile_type", "quotes", "extrapolation_policy"]),
    (jv.PricerConfiguration, "pricer configuration", {"instrument_type": "Swap", "pricer": "DiscountedCashflow"},
     ["instrument_type", "pricer", "models"]),
    (jv.SimulationConfiguration, "simulation configuration",
     {"market_index": "SOFR", "model": HULL_WHITE, "horizon": "5Y"},
     ["market_index", "model", "n_paths", "seed", "horizon", "frequency", "day_counter"]),
]
IDS = [f[0].__name__ for f in FAMILY]


@pytest.fixture(params=FAMILY, ids=IDS)
def member(request):
    return request.param


def write(tmp_path, content):
    path = tmp_path / "config.json"
    path.write_text(content if isinstance(content, str) else json.dumps(content))
    return str(path)


def test_the_family_shape(member):
    cls, _, _, _ = member
    assert cls.__module__ == "jorvane"
    # The docstring lists the record's keys with their defaults and shows one built.
    assert "Keys" in cls.__doc__ and ("market_index" in cls.__doc__ or "instrument_type" in cls.__doc__)
    assert ">>> [" in cls.__doc__ and f"jv.{cls.__name__}.from_dict_list(" in cls.__doc__
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    for name, text in [("from_dict", "(obj)"), ("from_dict_list", "(obj)"), ("from_json", "(path)")]:
        assert str(inspect.signature(getattr(cls, name))) == text
    assert cls.from_json.__doc__.startswith("Loads configurations from a JSON file. Accepts a list, a\nsingle object")


def test_defaults_are_written_and_read_back(member):
    cls, _, minimal, keys = member
    config = cls.from_dict(minimal)
    written = config.to_dict()
    assert list(written) == keys
    assert cls.from_dict(written).to_dict() == written
    text = json.dumps(written, separators=(",", ":"))
    assert repr(config) == f"{cls.__name__}({text})"


def test_the_three_file_shapes(tmp_path, member):
    cls, _, minimal, _ = member
    for content, count in [
        ([minimal, minimal], 2),
        ({"curve_specs": [minimal]}, 1),
        ({"pricers": []}, 0),
        ([], 0),
        (minimal, 1),
    ]:
        for loaded in (cls.from_json(write(tmp_path, content)), cls.from_dict_list(content)):
            assert isinstance(loaded, list) and len(loaded) == count
            assert all(type(c) is cls and c.to_dict() == cls.from_dict(minimal).to_dict() for c in loaded)


def test_reader_failures(tmp_path, member):
    cls, what, minimal, _ = member
    cases = [{}, [minimal, {}], 3, "SOFR", None, [minimal, "SOFR"]]
    for value in cases:
        with pytest.raises(JorvaneError, match=f"^invalid {what}: "):
            cls.from_dict_list(value)
        path = write(tmp_path, json.dumps(value))
        with pytest.raises(JorvaneError, match=f"^invalid {what}: "):
            cls.from_json(path)
    with pytest.raises(JorvaneError, match=f"^invalid {what}: "):
        cls.from_dict([minimal])
    with pytest.raises(JorvaneError, match=f"^invalid {what} in '.*config.json': "):
        cls.from_json(write(tmp_path, "[{"))
    with pytest.raises(JorvaneError, match=f"^cannot read {what} file '/no/such/file.json': "):
        cls.from_json("/no/such/file.json")


def test_path_must_be_text(tmp_path, member):
    cls = member[0]
    with pytest.raises(TypeError, match=r"from_json\(\) argument 'path' must be str, not PosixPath"):
        cls.from_json(tmp_path / "x.json")
    with pytest.raises(TypeError):
        cls.from_dict()
    with pytest.raises(TypeError):
        cls.from_dict({}, {})
    assert cls.from_dict(obj=member[2]).to_dict() == cls.from_dict(member[2]).to_dict()


def test_curve_configuration_messages_and_forms():
    with pytest.raises(JorvaneError) as err:
        jv.CurveConfiguration.from_dict({})
    assert str(err.value) == "invalid curve configuration: missing field `market_index`"
    record = {"market_index": jv.MarketIndex.parse("ESTR"), "day_counter": jv.DayCounter.Actual365,
              "quotes": ("OIS_EUR_ESTR_1Y", "OIS_EUR_ESTR_2Y")}
    (config,) = jv.CurveConfiguration.from_dict_list(record)
    assert config.to_dict() == {"market_index": "ESTR", "day_counter": "Actual365", "interpolator": "LogLinear",
                                "enable_extrapolation": True, "quotes": ["OIS_EUR_ESTR_1Y", "OIS_EUR_ESTR_2Y"]}
    assert repr(config) == (
        'CurveConfiguration({"market_index":"ESTR","day_counter":"Actual365","interpolator":"LogLinear",'
        '"enable_extrapolation":true,"quotes":["OIS_EUR_ESTR_1Y","OIS_EUR_ESTR_2Y"]})'
    )


def test_a_lone_array_member_is_a_wrapper():
    # Even when the member is a field of the record: its elements are records.
    with pytest.raises(JorvaneError, match="^invalid curve configuration: "):
        jv.CurveConfiguration.from_dict_list({"quotes": ["OIS_USD_SOFR_1Y"]})
    both = {"market_index": "SOFR", "quotes": ["OIS_USD_SOFR_1Y"]}
    (config,) = jv.CurveConfiguration.from_dict_list(both)
    assert config.to_dict()["quotes"] == ["OIS_USD_SOFR_1Y"]


def test_simulation_configuration_ignores_unknown_keys():
    config = jv.SimulationConfiguration.from_dict(
        {"market_index": "SOFR", "model": HULL_WHITE, "horizon": "5Y", "npaths": 5})
    assert config.to_dict()["n_paths"] == 1000


def nested(depth):
    value = []
    for _ in range(depth):
        value = [value]
    return value


HOSTILE = [
    nested(100_000),
    {"market_index": "SOFR", "quotes": [math.nan]},
    {"market_index": "SOFR", "enable_extrapolation": 10**400},
    {"market_index": "\udcff"},
    {1: "SOFR"},
    {"market_index": "SOFR", "day_counter": "Actual365", "interpolator": "Cubic"},
    {"market_index": {"Nested": {"Deeper": None}}},
    {"instrument_type": "Swap", "pricer": {"TreeBased": {"time_grid": {"steps_per_year": -1}}}},
    {"market_index": "SOFR", "model": {"HullWhite": {"alpha": math.inf}}, "horizon": "99999999999Y"},
]


@pytest.mark.parametrize("value", HOSTILE, ids=range(len(HOSTILE)))
@pytest.mark.parametrize("cls", [f[0] for f in FAMILY], ids=IDS)
def test_hostile_values_raise(cls, value):
    with pytest.raises((JorvaneError, RecursionError)):
        cls.from_dict(value)
    with pytest.raises((JorvaneError, RecursionError)):
        cls.from_dict_list(value)


HOSTILE_FILES = [
    "[" * 100_000 + "]" * 100_000,
    '{"market_index": "SOFR", "market_index": "ESTR", "x": 1}',
    '[{"market_index": NaN}]',
    '[{"market_index": "SOFR", "enable_extrapolation": 1e999}]',
    '{"a": [1], "b": [2]}',
    "\ufeff[]x",
]


@pytest.mark.parametrize("text", HOSTILE_FILES, ids=range(len(HOSTILE_FILES)))
def test_hostile_files_raise(tmp_path, text):
    path = write(tmp_path, text)
    with pytest.raises(JorvaneError, match="^invalid curve configuration"):
        jv.CurveConfiguration.from_json(path)
