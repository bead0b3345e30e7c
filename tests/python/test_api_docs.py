"""The docstrings of every public class of the module, as `help()` and the API reference show them: each
class says what it is and shows a runnable example, each method and property has a docstring, and each
argument of a constructor or method is documented with its default."""

import doctest
import inspect
import re

import pytest

import jorvane as jv
from test_product_docs import DOCUMENTED

# ScriptedProduct's docstrings come with the scripting work under way in its own source.
PENDING = set()
CLASSES = [c for n, c in sorted(vars(jv).items())
           if inspect.isclass(c) and c.__module__ == "jorvane" and n not in PENDING]
# Reached only through a context's simulations, which the module's context does not build yet.
NO_EXAMPLE = {jv.Simulation, jv.JorvaneError}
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
