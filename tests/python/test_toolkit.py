"""The binding toolkit, through the test-only module _jorvane_toolkit_test.

Argument errors are compared with pure-Python functions of the same
signatures: the toolkit must give the interpreter's own texts.
"""

import gc
import importlib.util
import inspect
import re
import sys
import threading

import pytest

tk = pytest.importorskip("_jorvane_toolkit_test")


# Pure-Python twins of the toolkit classes; their names make the qualified
# names in the interpreter's messages the same.
class Box:
    def __new__(cls, value, label="box", *, scale=1.0):
        return object.__new__(cls)

    def add(self, a, b=1, *, c, d=2):
        pass

    def po(self, a, b, /, c):
        pass

    def none(self):
        pass

    def kwo(self, *, a):
        pass

    def allopt(self, a=1, b=2):
        pass

    def echo(self, obj):
        pass

    @staticmethod
    def parse(s, fmt="%Y-%m-%d"):
        pass

    @staticmethod
    def live():
        pass

    @classmethod
    def make(cls, value):
        pass


class Base:
    def __init__(self, x=0):
        pass


def outcome(call):
    try:
        call()
    except TypeError as e:
        return ("TypeError", str(e))
    return ("ok", None)


CALLS = [
    # (callable name, positional, keywords)
    ("Box", (), {}),
    ("Box", (1,), {}),
    ("Box", (1, "l"), {"scale": 2.0}),
    ("Box", (1, "l", 3), {}),
    ("Box", (1, "l", 3, 4), {}),
    ("Box", (), {"label": "l"}),
    ("Box", (1,), {"value": 2}),
    ("Box", (1,), {"colour": 2}),
    ("Box", (1,), {"cls": 2}),
    ("Box", (1, "l"), {"label": "m", "value": 1}),
    ("Box", (1, "l", 3), {"scale": 1.0}),
    ("add", (), {}),
    ("add", (1,), {}),
    ("add", (), {"c": 1}),
    ("add", (1, 2, 3), {}),
    ("add", (1, 2, 3), {"c": 1}),
    ("add", (1, 2, 3, 4), {"c": 1, "d": 2}),
    ("add", (1,), {"a": 1, "c": 1}),
    ("add", (1,), {"c": 1, "e": 1}),
    ("add", (1,), {"c": 1}),
    ("add", (), {"a": 1, "b": 2, "c": 3, "d": 4}),
    ("add", (1,), {"self": 1, "c": 1}),
    ("po", (1, 2), {"c": 3}),
    ("po", (1, 2, 3), {}),
    ("po", (), {"a": 1, "b": 2, "c": 3}),
    ("po", (1,), {"b": 2, "c": 3}),
    ("po", (1, 2, 3, 4), {}),
    ("po", (), {}),
    ("po", (1, 2), {"x": 3}),
    ("none", (), {}),
    ("none", (1,), {}),
    ("none", (1, 2), {}),
    ("none", (), {"a": 1}),
    ("kwo", (1,), {}),
    ("kwo", (1, 2), {}),
    ("kwo", (1,), {"a": 1}),
    ("kwo", (), {}),
    ("kwo", (), {"a": 1}),
    ("allopt", (1, 2, 3), {}),
    ("allopt", (), {"b": 5}),
    ("allopt", (1,), {"a": 5}),
    ("echo", (), {}),
    ("echo", (1, 2), {}),
    ("parse", (), {}),
    ("parse", ("s",), {}),
    ("parse", ("s", "f", "g"), {}),
    ("parse", ("s",), {"s": "t"}),
    ("parse", (), {"s": "t", "fmt": "f", "x": 1}),
    ("parse", (), {"fmt": "f"}),
    ("live", (1,), {}),
    ("live", (), {"x": 1}),
    ("make", (), {}),
    ("make", (1, 2), {}),
    ("make", (), {"value": 1}),
    ("make", (), {"cls": 1}),
    ("Base", (1, 2), {}),
    ("Base", (), {"y": 1}),
    ("Base", (1,), {"x": 1}),
    ("Base", (), {"x": 1}),
]


@pytest.mark.parametrize("name,args,kwargs", CALLS, ids=lambda v: repr(v))
def test_argument_errors_match_the_interpreter(name, args, kwargs):
    if name in ("Box", "Base"):
        native, mirror = getattr(tk, name), globals()[name]
    elif name in ("parse", "live", "make"):
        native, mirror = getattr(tk.Box, name), getattr(Box, name)
    else:
        native, mirror = getattr(tk.Box(0), name), getattr(object.__new__(Box), name)
    expected = outcome(lambda: mirror(*args, **kwargs))
    got = outcome(lambda: native(*args, **kwargs))
    assert got == expected


def test_keyword_binding_delivers_values_to_the_right_parameters():
    b = tk.Box(10)
    assert b.add(1, c=100) == 10 + 1 + 1 + 100 + 2
    assert b.add(d=1000, c=100, b=10, a=1) == 10 + 1 + 10 + 100 + 1000
    assert b.po(1, 2, c=3) == 123
    assert b.allopt(b=5) == 6
    box = tk.Box(value=3, scale=2.5, label="k")
    assert (box.value, box.label) == (3, "k")
    assert tk.Box.parse("x").value == len("%Y-%m-%d")
    assert tk.Box.parse(fmt="ab", s="x").value == 2


@pytest.mark.parametrize(
    "kwargs,kind,message",
    [
        ({"s": 1}, TypeError, "Box.typed() argument 's' must be str, not int"),
        ({"flag": 1}, TypeError, "Box.typed() argument 'flag' must be bool, not int"),
        ({"i": "3"}, TypeError, "Box.typed() argument 'i' must be int, not str"),
        ({"i": 1.0}, TypeError, "Box.typed() argument 'i' must be int, not float"),
        ({"x": "a"}, TypeError, "Box.typed() argument 'x' must be float, not str"),
        ({"s": None}, TypeError, "Box.typed() argument 's' must be str, not NoneType"),
        ({"i": 2**31}, OverflowError, "Box.typed() argument 'i' is out of range for a signed 32-bit integer"),
        ({"i": -(2**31) - 1}, OverflowError, "Box.typed() argument 'i' is out of range for a signed 32-bit integer"),
        ({"u": -1}, OverflowError, "Box.typed() argument 'u' is out of range for an unsigned 32-bit integer"),
        ({"u": 2**32}, OverflowError, "Box.typed() argument 'u' is out of range for an unsigned 32-bit integer"),
        ({"wide": 2**63}, OverflowError, "Box.typed() argument 'wide' is out of range for a signed 64-bit integer"),
    ],
)
def test_primitive_readers_name_the_parameter(kwargs, kind, message):
    with pytest.raises(kind) as info:
        tk.Box.typed(**kwargs)
    assert str(info.value) == message


def test_instance_arguments():
    assert tk.Box(3).same(tk.Box(3)) is True
    assert tk.Box(3).same(other=tk.Box(4)) is False
    with pytest.raises(TypeError, match=r"^Box\.same\(\) argument 'other' must be Box, not Color$"):
        tk.Box(3).same(tk.Color.Red)


def test_primitive_readers_accept_their_forms():
    class Index:
        def __index__(self):
            return 7

    assert tk.Box.typed() == ("", False, 0, 0, 0, 0.0, None)
    got = tk.Box.typed("é", True, -(2**31), 2**32 - 1, -(2**63), 1, None)
    assert got == ("é", True, -(2**31), 2**32 - 1, -(2**63), 1.0, None)
    assert tk.Box.typed(i=Index(), x=Index(), maybe="m") == ("", False, 7, 0, 0, 7.0, "m")


FAILURES = [
    # An abandonment that input reached is a failure of the operation.
    ("abandoned", tk.JorvaneError, "abandoned on purpose"),
    ("std", RuntimeError, "std failure"),
    ("unknown", RuntimeError, "unknown C++ error"),
    ("jv", tk.JorvaneError, "Not found error: no curve 'X'"),
    ("context", tk.JorvaneError, "bootstrapping: Not found error: no curve 'X'"),
    ("type", TypeError, "type failure"),
    ("value", ValueError, "value failure"),
    ("notimpl", NotImplementedError, "not implemented failure"),
    ("runtime", RuntimeError, "runtime failure"),
    ("static", tk.JorvaneError, "static text"),
    ("owned", tk.JorvaneError, "owned text 7"),
    ("utf8", tk.JorvaneError, "bad \ufffd byte"),
    ("python", ValueError, "invalid literal for int() with base 10: 'xyz'"),
]


@pytest.mark.parametrize("kind,exc,message", FAILURES)
def test_failures_become_python_exceptions(kind, exc, message):
    with pytest.raises(exc) as info:
        tk.Box(1).fail(kind)
    assert type(info.value) is exc
    assert str(info.value) == message
    assert info.value.args == (message,)


def test_bad_alloc_becomes_memory_error():
    with pytest.raises(MemoryError):
        tk.Box(1).fail("alloc")


SLOTS = {
    "repr": repr,
    "str": str,
    "hash": hash,
    "eq": lambda b: b == tk.Box(1),
    "lt": lambda b: b < tk.Box(1),
    "add": lambda b: b + 1,
    "int": int,
    "property": lambda b: b.label,
}


@pytest.mark.parametrize("slot", sorted(SLOTS))
@pytest.mark.parametrize("kind,exc,message", [f for f in FAILURES if f[0] in ("abandoned", "std", "unknown", "jv")])
def test_failures_in_slots_are_raised_not_fatal(slot, kind, exc, message):
    box = tk.Box(1, "trap:" + kind)
    with pytest.raises(exc, match="^" + re.escape(message) + "$"):
        SLOTS[slot](box)


def test_failure_in_iteration_and_construction():
    it = iter(tk.Countdown(3, fail_at=2))
    assert next(it) == 3
    with pytest.raises(tk.JorvaneError, match="^failed at 2$"):
        next(it)
    assert list(tk.Countdown(3)) == [3, 2, 1]
    assert list(tk.Countdown(0)) == []
    with pytest.raises(tk.JorvaneError, match="^refused box$"):
        tk.Box(1, "refuse")


def test_signatures_are_visible_to_inspect():
    assert str(inspect.signature(tk.Box)) == "(value, label='box', *, scale=1.0)"
    assert str(inspect.signature(tk.Box(0).add)) == "(a, b=1, *, c, d=2)"
    assert str(inspect.signature(tk.Box(0).po)) == "(a, b, /, c)"
    assert str(inspect.signature(tk.Box.parse)) == "(s, fmt='%Y-%m-%d')"
    assert str(inspect.signature(tk.Box.make)) == "(value)"
    assert str(inspect.signature(tk.Box.live)) == "()"
    assert str(inspect.signature(tk.Base)) == "(x=0)"
    assert str(inspect.signature(tk.Color.parse)) == "(s)"
    assert tk.Box.__doc__ == "A box holding a number."
    assert tk.Box.add.__doc__ == "Adds everything."
    assert tk.Box.add.__text_signature__ == "($self, a, b=1, *, c, d=2)"
    assert type(tk.Box).__dict__["__text_signature__"]
    assert tk.Box.__module__ == "_jorvane_toolkit_test"
    assert tk.Box.__qualname__ == "Box"


def test_method_kinds():
    assert isinstance(inspect.getattr_static(tk.Box, "parse"), staticmethod)
    assert tk.Box.make.__self__ is tk.Box
    assert tk.Box.make(5).label == "Box"
    assert tk.Box(0).parse("x").label == "x"  # a static method through an instance


def test_properties():
    box = tk.Box(4, "a")
    assert box.value == 4
    box.label = "b"
    assert box.label == "b"
    with pytest.raises(TypeError, match="^label must be str$"):
        box.label = 1
    with pytest.raises(AttributeError, match="^property 'label' of 'Box' object has no deleter$"):
        del box.label
    with pytest.raises(AttributeError):
        box.value = 5
    with pytest.raises(TypeError):
        tk.Box.value = 5  # the classes are immutable
    assert tk.Box.label.__doc__ == "The box's label."
    assert tk.Box.value.__doc__ is None


def test_comparison_hash_and_number_slots():
    assert tk.Box(1) < tk.Box(2) <= tk.Box(2) and tk.Box(3) > tk.Box(2) >= tk.Box(2)
    assert tk.Box(1) == tk.Box(1) and tk.Box(1) != tk.Box(2)
    assert (tk.Box(1) == 1) is False
    with pytest.raises(TypeError):
        tk.Box(1) < 1
    assert hash(tk.Box(5)) == 5
    assert hash(tk.Box(-1)) == -2  # -1 is the interpreter's error marker
    assert (tk.Box(5, "x") + 2).value == 7
    with pytest.raises(TypeError):
        2 + tk.Box(5)
    with pytest.raises(TypeError):
        tk.Box(5) + "2"
    assert int(tk.Box(9)) == 9


def test_classes_without_constructor_and_subclassing():
    with pytest.raises(TypeError, match="cannot create '_jorvane_toolkit_test.Color' instances"):
        tk.Color()
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (tk.Box,), {})

    class Derived(tk.Base):
        def __init__(self, a, b):
            super().__init__(x=a + b)

    d = Derived(2, 3)
    assert (d.x, d.twice()) == (5, 10)
    assert isinstance(d, tk.Base)
    d.extra = 1  # Python subclasses carry a dictionary
    assert tk.Base().x == 0 and tk.Base(4).x == 4


def test_enumeration_members_are_one_object_each():
    assert tk.Color.parse("Red") is tk.Color.Red
    assert tk.Color.Green is tk.Color.Green
    assert repr(tk.Color.Blue) == "Color.Blue" and int(tk.Color.Blue) == 2
    assert tk.Color.Red == tk.Color.Red and tk.Color.Red != tk.Color.Green
    assert {tk.Color.Red: 1}[tk.Color.parse("Red")] == 1
    with pytest.raises(TypeError):
        sorted([tk.Color.Red, tk.Color.Green])
    with pytest.raises(tk.JorvaneError, match="^invalid Color 'red'$"):
        tk.Color.parse("red")


def load_as(name):
    """Loads the test module's shared object under another module name."""
    spec = importlib.util.spec_from_file_location(name, tk.__file__)
    module = importlib.util.module_from_spec(spec)
    return spec, module


def test_one_type_object_per_class_across_module_objects():
    spec, again = load_as("_jorvane_toolkit_test")
    spec.loader.exec_module(again)
    assert again is not tk
    for name in ("Box", "Countdown", "Base", "Color", "JorvaneError"):
        assert getattr(again, name) is getattr(tk, name)
    assert type(tk.Box(1)) is tk.Box
    assert type(tk.Box.parse("x")) is tk.Box
    assert type(tk.Box(1) + 1) is tk.Box
    assert again.Color.Red is tk.Color.Red


def test_a_failing_class_ends_the_execution_step():
    spec, broken = load_as("_jorvane_toolkit_broken")
    with pytest.raises(RuntimeError, match="^deliberate failure while building Broken$"):
        spec.loader.exec_module(broken)
    assert broken.Box is tk.Box  # added before the failure
    assert not hasattr(broken, "Broken")
    assert not hasattr(broken, "Color")
    assert not hasattr(broken, "JorvaneError")
    # The failure is not cached: asking again fails again the same way.
    spec, broken = load_as("_jorvane_toolkit_broken")
    with pytest.raises(RuntimeError, match="^deliberate failure while building Broken$"):
        spec.loader.exec_module(broken)


def test_a_malformed_declaration_is_reported_at_import():
    spec, malformed = load_as("_jorvane_toolkit_malformed")
    with pytest.raises(RuntimeError) as info:
        spec.loader.exec_module(malformed)
    assert str(info.value) == (
        'class Malformed: text signature "bad($self, a=1, b)": '
        "a parameter without default follows one with a default"
    )


def test_a_field_table_check_after_no_field_is_reported_at_import():
    spec, module = load_as("_jorvane_toolkit_bad_table")
    with pytest.raises(RuntimeError) as info:
        spec.loader.exec_module(module)
    assert str(info.value) == "class BadTicket: a check runs after 'rout', which is no field"


def test_reference_counts_stay_balanced():
    box = tk.Box(1)
    obj = object()
    before = sys.getrefcount(obj)
    for _ in range(1000):
        assert box.echo(obj) is obj
        assert box.echo(obj=obj) is obj
        with pytest.raises(TypeError):
            box.echo(obj, obj)
        with pytest.raises(TypeError):
            box.echo(obj, other=obj)
        with pytest.raises(TypeError):
            tk.Box(obj)
    assert sys.getrefcount(obj) == before


def test_payloads_are_destroyed_with_their_objects():
    gc.collect()
    baseline = tk.Box.live()
    boxes = [tk.Box(i, "l") + 1 for i in range(100)]
    boxes += [tk.Box.parse("x"), tk.Box.make(1)]
    assert tk.Box.live() == baseline + len(boxes)
    for _ in range(100):
        with pytest.raises(tk.JorvaneError):
            tk.Box(1, "refuse")
        with pytest.raises(TypeError):
            tk.Box(1, 2)
    del boxes
    gc.collect()
    assert tk.Box.live() == baseline


# ---- the object model: native bases, instance dicts, threads, collection ----


def on_thread(call):
    """Runs `call` on a new thread; returns its result or the exception it raised."""
    out = {}

    def run():
        try:
            out["value"] = call()
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            out["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join()
    if "error" in out:
        return out["error"]
    return out["value"]


def test_a_derived_class_carries_its_base_part_first():
    c = tk.Circle("c", 2.0)
    assert isinstance(c, tk.Circle) and isinstance(c, tk.Shape)
    assert tk.Circle.__mro__[:3] == (tk.Circle, tk.Shape, object)
    # The base's members read the base part of the derived object.
    assert (c.name, c.radius, c.area()) == ("c", 2.0, 12.0)
    assert c.describe() == "shape 'c'" == tk.Shape.describe(c)
    assert repr(c) == "Shape(name='c')"  # inherited slot
    assert str(inspect.signature(tk.Circle)) == "(name, radius)"
    with pytest.raises(TypeError):
        tk.Circle.area(tk.Shape("s"))  # the derived part is not there


def test_the_base_initialiser_runs_after_a_derived_constructor():
    class Named(tk.Circle):
        def __init__(self, name, radius):
            super().__init__(name.upper())

    # Shape.__init__ takes the constructor's arguments and ignores the rest.
    assert tk.Circle("c", 1.0).name == "c"
    n = Named("n", 3.0)
    assert (type(n), n.name, n.radius) == (Named, "N", 3.0)
    assert tk.Shape("s", 1, 2, key=3).name == "s"
    with pytest.raises(TypeError, match=r"^Shape\.__init__\(\) argument 'name' must be str, not int$"):
        tk.Shape(1)
    with pytest.raises(TypeError, match=r"^Shape\.__init__\(\) missing 1 required positional argument: 'name'$"):
        tk.Shape()


def test_subclassable_classes_carry_an_instance_dict():
    c = tk.Circle("c", 1.0)
    assert vars(c) == {}
    c.tag = 7
    assert c.__dict__ == {"tag": 7} and c.tag == 7
    s = tk.Shape("s")
    s.__dict__ = {"x": 1}
    assert s.x == 1
    with pytest.raises(AttributeError):
        c.radius = 2.0  # a getter stays read-only
    for other in (tk.Box(1), tk.Holder(), tk.Color.Red):
        with pytest.raises(AttributeError):
            other.tag = 1
        assert not hasattr(other, "__dict__")


def test_every_part_is_torn_down_once():
    gc.collect()
    before = tk.Shape.live()
    objects = [tk.Circle("c", 1.0), tk.Shape("s"), tk.Circle.__new__(tk.Circle, "n", 2.0)]

    class Sub(tk.Circle):
        pass

    objects.append(Sub("sub", 1.0))
    assert tk.Shape.live() == (before[0] + 4, before[1] + 3)
    with pytest.raises(ValueError, match="^negative radius$"):
        tk.Circle("c", -1.0)
    del objects
    gc.collect()
    assert tk.Shape.live() == before


UNSENDABLE = "jorvane::testing::{} is unsendable, but sent to another thread"


@pytest.mark.parametrize(
    "use,owner",
    [
        (lambda c: c.radius, "Circle"),
        (lambda c: c.area(), "Circle"),
        (lambda c: c.name, "Shape"),  # the base's members check as the base
        (lambda c: c.describe(), "Shape"),
        (lambda c: repr(c), "Shape"),
        (lambda c: c.__init__("x"), "Shape"),
        (lambda c: tk.Circle.radius_of(c), "Circle"),  # an object given to a class-level call
    ],
)
def test_bound_objects_refuse_other_threads(use, owner):
    c = tk.Circle("c", 2.0)
    error = on_thread(lambda: use(c))
    assert type(error) is tk.JorvaneError
    assert str(error) == UNSENDABLE.format(owner)
    assert c.name == "c"  # the payload is untouched
    # Made on a thread, an object works there; class-level calls have no check.
    assert on_thread(lambda: tk.Circle("t", 1.0).area()) == 3.0
    assert on_thread(tk.Shape.live) == tk.Shape.live()
    assert tk.Circle.radius_of(c) == 2.0
    # Unbound classes cross threads freely.
    box = tk.Box(5)
    assert on_thread(lambda: box.value) == 5


def test_a_bound_object_dropped_on_another_thread_is_reported_and_kept(monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda info: reports.append(str(info.exc_value)))
    gc.collect()
    before = tk.Shape.live()
    made = on_thread(lambda: [tk.Circle("t", 1.0)])
    made.clear()  # the last reference goes on this thread
    assert reports == ["jorvane::testing::Circle is unsendable, but is being dropped on another thread"]
    # Its parts were not destroyed here.
    assert tk.Shape.live() == (before[0] + 1, before[1] + 1)


@pytest.mark.parametrize(
    "make_cycle",
    [
        pytest.param(lambda: tk.Holder(None), id="holder-self"),
        pytest.param(lambda: tk.Circle("c", 1.0), id="dict-self"),
    ],
)
def test_cycles_through_payloads_and_dicts_are_collected(make_cycle):
    gc.collect()
    holders, shapes = tk.Holder.live(), tk.Shape.live()
    for _ in range(50):
        obj = make_cycle()
        if isinstance(obj, tk.Holder):
            # holder -> list -> holder, as context -> registry -> pricer -> context
            obj.item = [obj]
        else:
            obj.me = {"back": obj}
    del obj
    gc.collect()
    assert tk.Holder.live() == holders
    assert tk.Shape.live() == shapes


def test_a_held_object_lives_while_held():
    class Item:
        pass

    item = Item()
    before = sys.getrefcount(item)
    h = tk.Holder(item)
    held = sys.getrefcount(item)
    assert held == before + 1
    assert h.item is item
    h.item = None
    after = sys.getrefcount(item)
    assert after == before
    assert tk.Holder().item is None
    assert gc.is_tracked(h) and not gc.is_tracked(tk.Box(1))


@pytest.mark.parametrize(
    "name,message",
    [
        ("_jorvane_toolkit_unlisted", "class Broken is declared but missing from the registration order"),
        ("_jorvane_toolkit_unknown", "the registration order names Ghost, which no source declares"),
    ],
)
def test_the_registration_order_must_match_the_declared_classes(name, message):
    spec, module = load_as(name)
    with pytest.raises(RuntimeError) as info:
        spec.loader.exec_module(module)
    assert str(info.value) == message
    assert not hasattr(module, "Box")  # checked before anything is added


def test_a_call_that_reads_an_object_keeps_it_from_being_changed():
    h = tk.Holder(1)

    def change(item):
        h.item = item + 1

    def nested_read(item):
        return (item, h.item, h.apply(lambda x: x * 10))

    with pytest.raises(RuntimeError, match="^Holder object cannot be changed while a call in progress uses it$"):
        h.apply(change)
    assert h.item == 1  # refused before anything changed
    assert h.apply(nested_read) == (1, 1, 10)  # readers share the object
    h.item = 5  # and release it when they return, also after a failure
    assert h.apply(lambda x: x) == 5


def test_a_call_that_changes_an_object_keeps_it_from_being_read():
    h = tk.Holder()
    seen = []

    class Old:
        def __del__(self):
            try:
                seen.append(h.item)
            except RuntimeError as e:
                seen.append(str(e))

    h.item = Old()
    h.item = None  # the old item's __del__ runs inside the setter
    assert seen == ["Holder object is being changed by a call in progress"]
    assert h.item is None


# ---- a class made from a field table ----

def test_field_table_makes_signature_docs_and_getters():
    assert str(inspect.signature(tk.Ticket)) == "(route, price, stops, fee=2.5, discount=None, *, seat=None)"
    assert tk.Ticket.__doc__ == (
        "Arguments:\n"
        "    route (str): Route travelled.\n"
        "    price (float): Price paid, in euros.\n"
        "    stops (list of float): Distances of the stops, in km.\n"
        "    fee (float): Booking fee, in euros. Default: 2.5.\n"
        "    discount (float): Discount, in euros. Default: none.\n"
        "    seat (str): Seat kind. Default: 'aisle'.\n"
        "\nExample:\n"
        "    >>> Ticket('A-B', 12.5, [3.0])\n"
        "\nA travel ticket."
    )
    # Only the fields that ask for a getter have one, documented by the field.
    assert {k for k, v in vars(tk.Ticket).items() if inspect.isgetsetdescriptor(v)} == {
        "route", "price", "fee", "discount", "seat"}
    assert tk.Ticket.fee.__doc__ == "Booking fee, in euros. Default: 2.5."
    assert tk.Ticket.route.__doc__ == "Route travelled."
    t = tk.Ticket("A-B", 12.5, [3.0, 4.5])
    assert (t.route, t.price, t.fee, t.discount, t.seat) == ("A-B", 12.5, 2.5, None, "aisle")
    with pytest.raises(AttributeError):
        t.price = 1.0
    # The repr shows the shown fields under their labels, the dict form every field in table order.
    assert repr(t) == "Ticket(route='A-B', cost=12.5, stops=2)"
    assert list(t.to_dict().items()) == [("route", "A-B"), ("price", 12.5), ("stops", [3.0, 4.5]), ("fee", 2.5),
                                         ("discount", None), ("seat", "aisle")]
    again = tk.Ticket(**t.to_dict())
    assert again.to_dict() == t.to_dict()


def test_fields_class_second_properties_and_a_picked_repr_part():
    # The summary opens the docstring; getters may say more than their argument does.
    assert tk.Pass.__doc__ == (
        "A travel pass.\n\n"
        "Arguments:\n"
        "    holder (str): Who travels.\n"
        "    trips (list of float): Trip lengths, in km.\n"
        "    zone (str): Fare zone. Default: None.\n\n"
        "Example:\n"
        "    >>> Pass('Ann', [2.0])"
    )
    assert (tk.Pass.holder.__doc__, tk.Pass.owner.__doc__) == ("The pass holder.", "Another name of holder.")
    p = tk.Pass("Ann", [2.0, 3.5])
    # An alias reads the field's getter, a second view its own function; the field itself has no getter.
    assert (p.holder, p.owner, p.total) == ("Ann", "Ann", 5.5)
    assert not hasattr(p, "trips")
    assert repr(p) == "Pass(holder='Ann', trips=2)"
    assert repr(tk.Pass("Ann", [], "B")) == "Pass(holder='Ann', zone=B)"


def test_a_view_reads_its_members():
    journeys = tk.Pass("Ann", [2.0, 3.5]).journeys()
    assert (journeys.holder, journeys.trips, journeys.count) == ("Ann", [2.0, 3.5], 2)
    with pytest.raises(AttributeError):
        journeys.count = 3


@pytest.mark.parametrize(
    "changes, expected",
    [
        # "=2.5" keeps the default when absent and refuses None; "=None" takes None as absent.
        (dict(fee=1.0, discount=None, seat=None), (1.0, None, "aisle")),
        (dict(discount=0.5, seat="window"), (2.5, 0.5, "window")),
    ],
)
def test_field_table_defaults(changes, expected):
    t = tk.Ticket("A-B", 12.5, [3.0], **changes)
    assert (t.fee, t.discount, t.seat) == expected


@pytest.mark.parametrize(
    "changes, exc, message",
    [
        (dict(fee=None), TypeError, "Ticket.__new__() argument 'fee' must be float, not NoneType"),
        # Forms in signature order, a check once its field is read, then the converted values.
        (dict(route=1, price="x"), TypeError, "Ticket.__new__() argument 'route' must be str, not int"),
        (dict(price=-1.0, stops=5), ValueError, "price must be positive"),
        (dict(stops=5, fee="x"), TypeError, "Ticket.__new__() argument 'stops' must be a sequence, not int"),
        (dict(stops=[-1.0], seat=3), TypeError, "Ticket.__new__() argument 'seat' must be str, not int"),
        (dict(stops=[1.0, -1.0]), ValueError, "stop 1 is not positive"),
        (dict(seat="window", extra=1), TypeError, "Ticket.__new__() got an unexpected keyword argument 'extra'"),
    ],
)
def test_field_table_reads_in_its_order(changes, exc, message):
    fields = {"route": "A-B", "price": 12.5, "stops": [3.0], **changes}
    with pytest.raises(exc) as caught:
        tk.Ticket(**fields)
    assert str(caught.value) == message


def test_field_table_keyword_only_and_positional():
    assert repr(tk.Ticket("A-B", 12.5, [3.0], 1.0, 0.5)) == "Ticket(route='A-B', cost=12.5, stops=1)"
    with pytest.raises(TypeError, match=r"takes from 4 to 6 positional arguments but 7 were given"):
        tk.Ticket("A-B", 12.5, [3.0], 1.0, 0.5, "window")
