"""Checks every product class answers alike: its signature, the class frame (subclass,
instance dictionary, read-only terms, the creating thread), the date forms, the dict and
JSON file forms and their errors. Each takes the class, the fields of a sound product
(in signature order, JSON-writable) and the texts expected of it."""

import datetime
import inspect
import json
import re

import pytest

import jorvane as jv
from threads import on_another_thread

LIST_NOT_DICT = "'list' object is not an instance of 'dict'"


def signature_text(required, optional=(), keyword_only=()):
    """The constructor's signature as inspect writes it: `optional` and `keyword_only` are
    (name, default) pairs."""
    parts = list(required) + [f"{n}={d!r}" for n, d in optional]
    if keyword_only:
        parts += ["*"] + [f"{n}={d!r}" for n, d in keyword_only]
    return f"({', '.join(parts)})"


def check_signature(cls, text, doc):
    assert str(inspect.signature(cls)) == text
    assert cls.__doc__.endswith(doc)
    assert issubclass(cls, jv.Instrument)
    assert str(inspect.signature(cls.from_dict)) == "(obj)"
    assert str(inspect.signature(cls.from_json)) == "(path)"


def check_frame(cls, fields, text, native, read_only=("identifier",), uses=()):
    """`native` names the bound type under jorvane::trades; `uses` are further calls that
    must refuse another thread. Returns the product made from `fields`."""
    product = cls(**fields)
    assert repr(product) == text and product.identifier == fields["identifier"]
    # Positional binding in signature order gives the same product.
    assert repr(cls(*fields.values())) == text
    # Subclassable with an instance dictionary; from_dict builds the subclass.
    desk = type("Desk", (cls,), {})
    made = desk.from_dict(dict(fields))
    assert type(made) is desk and repr(made) == text
    made.book = "kept"
    assert made.__dict__ == {"book": "kept"}
    for obj in (product, made):
        for name in read_only:
            held = getattr(obj, name)
            with pytest.raises(AttributeError):
                setattr(obj, name, held)
    # A repr left to the Instrument base checks only the Instrument part.
    shown = ("jorvane::extension::Instrument" if text == f"Instrument(identifier='{fields['identifier']}')"
             else f"jorvane::trades::{native}")
    for use, owner in [(lambda p: p.identifier, f"jorvane::trades::{native}"), (repr, shown),
                       *((u, f"jorvane::trades::{native}") for u in uses)]:
        error = on_another_thread(lambda: use(product))
        assert isinstance(error, jv.JorvaneError)
        assert str(error) == f"{owner} is unsendable, but sent to another thread"
    return product


def check_date_forms(cls, fields, text):
    """Every date of `fields` given as a string, a datetime.date or a Date makes the same product."""
    dates = [k for k, v in fields.items() if k.endswith("_date") and isinstance(v, str)]
    assert dates
    for key in dates:
        for given in (fields[key], datetime.date.fromisoformat(fields[key]), jv.Date.parse(fields[key])):
            assert repr(cls(**{**fields, key: given})) == text, (key, given)


def check_json_file(cls, fields, text, tmp_path):
    path = tmp_path / "product.json"
    path.write_text(json.dumps(fields))
    assert repr(cls.from_json(str(path))) == text
    desk = type("Desk", (cls,), {})
    assert type(desk.from_json(str(path))) is desk
    # A JSON integer reads as the same number written with a point.
    for key, number in fields.items():
        if isinstance(number, float):
            path.write_text(json.dumps({**fields, key: 1}))
            assert repr(cls.from_json(str(path))) == repr(cls(**{**fields, key: 1.0})), key


def check_dict_and_file_errors(cls, fields, tmp_path, unknown="extra"):
    with pytest.raises(TypeError, match=rf"^{cls.__name__}.__new__\(\) got an unexpected keyword argument '{unknown}'"):
        cls.from_dict({**fields, unknown: 1})
    for given, message in [([1], LIST_NOT_DICT), ([fields], LIST_NOT_DICT),
                           (None, "'None' is not an instance of 'dict'")]:
        with pytest.raises(TypeError) as caught:
            cls.from_dict(given)
        assert str(caught.value) == message
        assert caught.value.__notes__ == ["while processing 'obj'"]
    # A file holding something else than an object fails on its content, not on the argument.
    listed = tmp_path / "list.json"
    for content in ("[1]", json.dumps([fields])):
        listed.write_text(content)
        with pytest.raises(TypeError) as caught:
            cls.from_json(str(listed))
        assert str(caught.value) == LIST_NOT_DICT
        assert getattr(caught.value, "__notes__", None) is None
    broken = tmp_path / "broken.json"
    broken.write_text("{")
    with pytest.raises(jv.JorvaneError, match=f"^invalid product in '{re.escape(str(broken))}': "):
        cls.from_json(str(broken))
    missing = tmp_path / "missing.json"
    with pytest.raises(jv.JorvaneError, match=f"^cannot read product file '{re.escape(str(missing))}': "):
        cls.from_json(str(missing))
    with pytest.raises(TypeError) as caught:
        cls.from_json(3)
    assert caught.value.__notes__ == ["while processing 'path'"]


def check_refused(make, changes, exc, message, note):
    """`make(**changes)` raises `exc`, its text starting with `message` and its note naming the argument
    `note` (either None: not checked). Returns the exception."""
    with pytest.raises(exc) as info:
        make(**changes)
    if message is not None:
        assert str(info.value).startswith(message)
    if note is not None:
        assert info.value.__notes__ == [f"while processing '{note}'"]
    return info.value


def check_binding_errors(cls, fields):
    """The interpreter's own texts for __new__, which counts cls among the positional arguments."""
    name = cls.__name__
    params = inspect.signature(cls).parameters.values()
    positional = [p.name for p in params if p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD]
    required = [p.name for p in params if p.default is inspect.Parameter.empty]
    with pytest.raises(TypeError) as caught:
        cls(**{k: v for k, v in fields.items() if k != required[-1]})
    assert str(caught.value) == f"{name}.__new__() missing 1 required positional argument: '{required[-1]}'"
    taken = (f"{len(positional) + 1}" if len(required) == len(positional)
             else f"from {len(required) + 1} to {len(positional) + 1}")
    with pytest.raises(TypeError) as caught:
        cls(*fields.values(), *[None] * (len(positional) + 1 - len(fields)))
    assert str(caught.value) == (f"{name}.__new__() takes {taken} positional arguments but "
                                 f"{len(positional) + 2} were given")
    with pytest.raises(TypeError) as caught:
        cls(*fields.values(), identifier="again")
    assert str(caught.value) == f"{name}.__new__() got multiple values for argument 'identifier'"
