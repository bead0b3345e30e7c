"""The docstrings of every public class of the module, as `help()` and the API reference show them: each
class says what it is and shows a runnable example, each method and property has a docstring, each
argument of a constructor or method is documented with its default, and each key of a record read from
dicts and files (the nested records' keys included) has a line of its own."""

import doctest
import inspect
import pathlib
import re
import subprocess
import sys

import pytest

import jorvane as jv
from test_product_docs import DOCUMENTED

# ScriptedProduct's docstrings come with the scripting work under way in its own source.
PENDING = set()
CLASSES = [c for n, c in sorted(vars(jv).items())
           if inspect.isclass(c) and c.__module__ == "jorvane" and n not in PENDING]
NO_EXAMPLE = {jv.JorvaneError, jv.MemoryBudgetError}
ARGUMENT = re.compile(r"^    (\w+) \(([^)]*)\): (.+)$")
# Methods the class declares itself; the interpreter's own slot wrappers carry its texts.
DECLARED = ("builtin_function_or_method", "method_descriptor", "classmethod_descriptor", "staticmethod")


def documented_arguments(doc):
    """{name: description} of the "Arguments:" section of a docstring, or None without one."""
    for block in doc.split("\n\n"):
        lines = block.splitlines()
        if lines and lines[0] == "Arguments:":
            return {m[1]: m[3] for m in map(ARGUMENT.match, lines[1:]) if m}
    return None


def public_parameters(callable_):
    try:
        parameters = inspect.signature(callable_).parameters.values()
    except ValueError:
        return []
    return [p for p in parameters if p.name != "self" and not p.name.startswith("_")
            and p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]


def check_arguments(doc, parameters, where):
    if not parameters:
        return
    documented = documented_arguments(doc)
    assert documented is not None, f"{where}: no Arguments section"
    assert list(documented) == [p.name for p in parameters], where
    for p in parameters:
        has_default = p.default is not inspect.Parameter.empty
        assert ("Default: " in documented[p.name]) == has_default, f"{where}: {p.name}"


def methods(cls):
    for name, attr in vars(cls).items():
        if type(attr).__name__ in DECLARED and (not name.startswith("_") or name in ("__enter__", "__exit__")):
            yield name, getattr(cls, name)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_every_class_method_and_property_is_documented(cls):
    assert (cls.__doc__ or "").strip(), cls
    if cls not in DOCUMENTED:
        check_arguments(cls.__doc__, public_parameters(cls), cls.__name__)
    for name, method in methods(cls):
        assert (method.__doc__ or "").strip(), f"{cls.__name__}.{name}"
        if method not in DOCUMENTED:
            check_arguments(method.__doc__, public_parameters(method), f"{cls.__name__}.{name}")
    for name, attr in vars(cls).items():
        if inspect.isgetsetdescriptor(attr) and name != "__dict__":
            assert (attr.__doc__ or "").strip(), f"{cls.__name__}.{name}"


# test_examples runs every class docstring's example.
@pytest.mark.parametrize("cls", [c for c in CLASSES if c not in NO_EXAMPLE], ids=lambda c: c.__name__)
def test_every_class_shows_an_example(cls):
    assert doctest.DocTestParser().get_examples(cls.__doc__), cls


def docstrings():
    """(where, text) of the module's docstring and of every class's and member's own."""
    yield "jorvane", jv.__doc__
    for cls in CLASSES:
        yield cls.__name__, cls.__doc__ or ""
        for name, attr in vars(cls).items():
            if type(attr).__name__ in DECLARED or inspect.isgetsetdescriptor(attr):
                yield f"{cls.__name__}.{name}", getattr(cls, name).__doc__ or ""


def sections(doc, title):
    """The bodies of the docstring's sections headed `title`, as Google-style docstrings write them."""
    return [block.split("\n", 1)[1] if "\n" in block else "" for block in doc.split("\n\n")
            if block.startswith(f"{title}:\n") or block == f"{title}:"]


# The API reference reads the docstrings as Google-style ones: a section's body is indented under its
# heading, so an example renders as code and an argument list as a list only when written so.
def test_examples_and_argument_lists_are_indented_sections():
    for where, doc in docstrings():
        for body in sections(doc, "Example"):
            lines = body.splitlines()
            assert lines and lines[0].startswith("    >>> "), where
            assert all(line.startswith("    ") for line in lines), where
        for body in sections(doc, "Arguments"):
            assert all(ARGUMENT.match(line) or line.startswith("        ") for line in body.splitlines()), where


# pdoc is installed by `make docs` only; it renders in a process of its own, since it adds attributes to
# the classes it reads.
def test_the_reference_renders_every_example_as_code_and_every_argument_list_as_a_list():
    pytest.importorskip("pdoc")
    makefile = (pathlib.Path(__file__).resolve().parents[2] / "Makefile").read_text()
    docformat = re.search(r"-m pdoc --docformat (\w+) jorvane", makefile)[1]
    render = f"import pdoc, pdoc.render; pdoc.render.configure(docformat={docformat!r}); print(pdoc.pdoc('jorvane'))"
    page = subprocess.run([sys.executable, "-c", render], capture_output=True, text=True, check=True).stdout
    examples = sum(len(sections(doc, "Example")) for _, doc in docstrings())
    arguments = sum(len(sections(doc, "Arguments")) for _, doc in docstrings())
    assert examples >= 75 and page.count("<pre>") == examples
    assert arguments > 100 and page.count('<h6 id="arguments">Arguments:</h6>\n\n<ul>') == arguments
    # The page opens on the module's overview, which links the guide.
    assert page.index("The user guide") < page.index('id="Level"') and 'href="../guide.md"' in page


# ---- the keys of the records read from dicts and files ----

HW_FIXED = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
CALIBRATED = [
    {"Calibrated": {"source": {"Surface": {"market_index": "SOFR"}},
                    "calibration_basket": {"expiries": ["1Y"], "strike": {"Relative": 0.005}}}},
    {"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                    "calibration_basket": {"tenors": ["5Y"], "strike": {"Absolute": 0.03}}}},
]
MODELS = [HW_FIXED, *({"HullWhite": {"alpha": 0.03, "parameter_source": c}} for c in CALIBRATED),
          {"Lgm": {"lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}},
          {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": 0.01}}]
ZERO_CURVE = {"reference_date": "2024-06-03", "dates": ["2025-06-03"], "rates": [0.05],
              "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
              "interpolator": "Linear", "enable_extrapolation": False, "pillar_labels": ["P1"]}
# A record per class whose dict form, as the class writes it back, holds every key its records have.
WRITTEN = {
    jv.CurveConfiguration: [{"market_index": "SOFR", "quotes": ["OIS_USD_SOFR_1Y"]}],
    jv.CreditCurveConfiguration: [{"market_index": {"Credit": "Acme"}, "currency": "USD", "discount_index": "SOFR",
                                   "recovery": 0.4, "quotes": ["Cds_Acme_USD_5Y"]}],
    jv.VolatilitySurfaceConfiguration: [{"market_index": "EURIBOR6m", "quotes": []}],
    jv.VolatilityCubeConfiguration: [{"market_index": "SOFR", "quotes": []}],
    jv.PricerConfiguration: [{"instrument_type": "SteppedCouponBond", "pricer": pricer,
                              "models": [{"market_index": "SOFR", "model": model} for model in MODELS]}
                             for pricer in ({"TreeBased": {}}, {"BackwardFourierEvolution": {}})],
    jv.SimulationConfiguration: [{"market_index": "SOFR", "model": model, "horizon": "3Y"} for model in MODELS],
    jv.ScriptedProduct: [{"currency": "USD", "events": [{"date": "2030-06-14", "code": "x pays 1;"}],
                          "models": [{"market_index": "SOFR", "model": HW_FIXED}]}],
    jv.ZeroRateTermStructure: [ZERO_CURVE],
}
# What a market index is written as belongs to MarketIndex.
INDEX_KEYS = {"market_index", "discount_index", "collateral_index", "credit_index", "funding_index", "driver"}


def written_keys(value):
    if isinstance(value, list):
        return set().union(*map(written_keys, value))
    if not isinstance(value, dict):
        return set()
    return set(value) | set().union(*(written_keys(v) for k, v in value.items() if k not in INDEX_KEYS))


def accepted_keys(read, record):
    """The keys the message refusing an unknown one lists."""
    with pytest.raises(jv.JorvaneError, match="unknown field `unknown`") as refused:
        read(record)
    return set(re.findall(r"`(\w+)`", str(refused.value).split(", expected ", 1)[1]))


def xva_keys():
    record = {"model_configs": [{"market_index": "SOFR"}], "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}],
              "n_paths": 10, "seed": 1, "frequency": "Quarterly"}
    keys = accepted_keys(jv.XvaConfig.from_dict, {**record, "unknown": 1})
    for entries in ("model_configs", "fx_configs"):
        keys |= accepted_keys(jv.XvaConfig.from_dict, {**record, entries: [{**record[entries][0], "unknown": 1}]})
    # An LGM sigma's source, as the simulation configurations write the same record.
    for source in [{"Fixed": {"sigma": 0.01}}, *CALIBRATED]:
        lgm = {"Lgm": {"lambda": 0.03, "parameter_source": source}}
        written = jv.SimulationConfiguration.from_dict({"market_index": "SOFR", "model": lgm, "horizon": "1Y"})
        keys |= written_keys(written.to_dict()["model"]["Lgm"]["parameter_source"])
    return keys


def csa_keys():
    curve = jv.ZeroRateTermStructure.from_dict(ZERO_CURVE).to_dict()
    return {p.name for p in public_parameters(jv.CsaTerms)} | written_keys(curve)


def keys_written_back(cls):
    return set().union(*(written_keys(cls.from_dict(record).to_dict()) for record in WRITTEN[cls]))


RECORD_KEYS = {**{cls: (lambda cls=cls: keys_written_back(cls)) for cls in WRITTEN},
               jv.XvaConfig: xva_keys, jv.CsaTerms: csa_keys}


# Each key on a line of its own, as "name (type): meaning" or "- name (type): meaning", in the class's docstring
# or its reader's.
@pytest.mark.parametrize("cls", list(RECORD_KEYS), ids=lambda c: c.__name__)
def test_every_record_key_is_documented(cls):
    doc = cls.__doc__ + "\n" + cls.from_dict.__doc__
    keys = RECORD_KEYS[cls]()
    missing = sorted(k for k in keys if not re.search(rf"^ +(- )?{k} \(", doc, re.MULTILINE))
    assert not missing, f"{cls.__name__}: {missing}"
