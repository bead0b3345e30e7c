"""A class's inputs are listed once, in its field table: every class of the module whose constructor
takes inputs is made from one, and its signature, properties and docstrings are the table's. The
test module holds the same classes and tells what each table lists."""

import inspect
import json
import re

import pytest

import jorvane as jv
from _jorvane_conv_test import Probe

TABLES = Probe.field_tables()
CLASSES = {n: c for n, c in vars(jv).items() if inspect.isclass(c) and c.__module__ == "jorvane"}

# Classes with inputs but no table, each for its reason:
OUTSIDE = {
    # a library value made and checked by the library's own factory; the properties are its accessors
    "Date", "Period", "Calendar", "ZeroRateTermStructure", "TenorBasedZeroRateTermStructure",
    "SingleCurveCSADiscountPolicy",
    # its inputs fill a library context in the fixed construction order, and its properties report
    # the context built (the quotes in effect, the policy in force), not the arguments
    "PricingContext",
    # the base of user instruments: its __init__ takes whatever a subclass passes
    "Instrument",
}
KEY_LINE = re.compile(r"^        - (\w+) \([^)]*\): ")


def inputs(cls):
    try:
        parameters = inspect.signature(cls).parameters.values()
    except (TypeError, ValueError):
        return []
    return [p.name for p in parameters
            if not p.name.startswith("_") and p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]


def properties(cls):
    return {n for n, a in vars(cls).items() if inspect.isgetsetdescriptor(a) and n != "__dict__"}


def documented(doc):
    for block in doc.split("\n\n"):
        lines = block.splitlines()
        if lines and lines[0] == "Arguments:":
            return [line.split(" (")[0].strip() for line in lines[1:] if re.match(r"^    \w+ \(", line)]
    return []


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_a_class_with_inputs_lists_them_in_its_table_alone(name):
    cls, given = CLASSES[name], inputs(CLASSES[name])
    if name not in TABLES:
        assert not given or name in OUTSIDE, f"{name} takes {given} without a field table"
        return
    fields, table_properties, record_keys = TABLES[name]
    assert properties(cls) == set(table_properties)
    if record_keys:
        assert not given
        keys = [m[1] for m in map(KEY_LINE.match, cls.from_dict.__doc__.splitlines()) if m]
        assert keys == fields
    else:
        assert given == fields
        assert documented(cls.__doc__) == fields


def test_the_classes_outside_tables_have_inputs_and_no_table():
    for name in OUTSIDE:
        assert inputs(CLASSES[name]) and name not in TABLES, name


def test_xva_config_reads_the_keys_its_table_lists():
    fields = TABLES["XvaConfig"][0]
    with pytest.raises(jv.JorvaneError) as raised:
        jv.XvaConfig.from_dict({"nope": 1})
    assert str(raised.value).endswith("expected one of " + ", ".join(f"`{f}`" for f in fields))


CSA = {"collateral_index": "ESTR", "collateral_currency": "EUR", "credit_spread": 0.02, "recovery": 0.3,
       "funding_spread": 0.001, "credit_index": {"Credit": "Acme"}, "funding_index": "SOFR",
       "funding_spread_curve": None, "variation_margin": True, "counterparty_threshold": 1.0,
       "own_threshold": 2.0, "minimum_transfer_amount": 3.0}


def test_csa_terms_read_from_a_dict_every_field_of_the_table(tmp_path):
    fields = TABLES["CsaTerms"][0]
    assert sorted(CSA) == sorted(fields)
    read, made = jv.CsaTerms.from_dict(CSA), jv.CsaTerms(**CSA)
    assert all(getattr(read, f) == getattr(made, f) for f in fields)
    assert read.credit_index == jv.MarketIndex.credit("Acme") and read.own_threshold == 2.0
    # The record's array form holds as many values as the table has fields.
    values = ["ESTR", "EUR", True, 1.0, 2.0, 3.0, 0.02, 0.3, 0.001, None, "SOFR", {"Credit": "Acme"}]
    path = tmp_path / "csa.json"
    path.write_text(json.dumps(values[:len(fields)]))
    assert repr(jv.CsaTerms.from_json(str(path))) == repr(read)
    path.write_text(json.dumps(values + [0]))
    with pytest.raises(jv.JorvaneError, match="trailing"):
        jv.CsaTerms.from_json(str(path))


def test_scripted_product_writes_and_reads_the_keys_its_table_lists():
    fields = TABLES["ScriptedProduct"][0]
    product = jv.ScriptedProduct.from_dict({"currency": "USD", "events": [{"date": "2030-06-14", "code": "x = 1;"}]})
    assert list(product.to_dict()) == fields
    with pytest.raises(jv.JorvaneError) as raised:
        jv.ScriptedProduct.from_dict({**product.to_dict(), "nope": 1})
    # The record also reads the name as `identifier`, listed first.
    assert str(raised.value).endswith("expected one of " + ", ".join(f"`{f}`" for f in ["identifier", *fields]))
