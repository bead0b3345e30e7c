// A test-only extension module that exercises the binding toolkit: classes
// declared with it, whose calls, failures and slots the Python tests check
// against the interpreter's own behaviour. Never installed.
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "toolkit/py.hpp"
#include "utils/errors.hpp"

namespace jorvane::py {

// Declares a set of small classes with the binding toolkit, each built to exercise one part of it:
// argument reading, error conversion, slots, iteration, inheritance, garbage collection and field
// tables. Static registrations describe the classes as the library loads, and a module's exec
// function builds those named in its order list. Atomic counters follow the payloads alive, so a
// test can see that construction and destruction balance. Several init functions share this code,
// some with orders that are meant to fail, so that errors during import can be tested as well.
const char* const module_name = "_jorvane_toolkit_test";

namespace {

using utils::JVError;

// ---- Box: constructor, methods of every kind, properties, slots ----

std::atomic<long> live_boxes{0};

// A label naming a trap makes the slots of that box fail in that way.
struct Box {
  std::int64_t value = 0;
  // Text after the prefix "trap:" is handed to fail_as by the slots and by the label getter; any
  // other text has no effect on them.
  std::string label;
  double scale = 1.0;

  Box(std::int64_t v, std::string l, double s) : value(v), label(std::move(l)), scale(s) { ++live_boxes; }
  Box(const Box& other) : value(other.value), label(other.label), scale(other.scale) { ++live_boxes; }
  // A move counts as a new box, because the emptied one still runs its destructor and is
  // subtracted there. Without the increment, each move would lower the count by one too many.
  Box(Box&& other) noexcept : value(other.value), label(std::move(other.label)), scale(other.scale) { ++live_boxes; }
  ~Box() { --live_boxes; }
};

// Fails with the library's own error type, so that JV_TRY in a PyResult function has to convert
// it.
utils::Result<int> library_failure() { return std::unexpected(JVError::not_found("no curve 'X'")); }

// Fails in the way `kind` names; a value when the kind is unknown.
PyResult<Ref> fail_as(std::string_view kind) {
  if (kind == "abandoned") utils::abandon("abandoned on purpose");
  // This throw and the next two leave as C++ exceptions and not as a PyResult, so the code that
  // calls a bound function has to catch them.
  if (kind == "std") throw std::out_of_range("std failure");
  // An int does not derive from std::exception, so a handler for that base does not match it.
  if (kind == "unknown") throw 42;
  if (kind == "alloc") throw std::bad_alloc();
  if (kind == "jv") {
    // Returns at this point, since library_failure has no successful path; the conversion after it
    // is there for the types to agree.
    int v = JV_TRY(library_failure());
    return into_py(v);
  }
  if (kind == "context") return std::unexpected(JVError::not_found("no curve 'X'").context("bootstrapping"));
  if (kind == "type") return std::unexpected(PendingError::type_error("type failure"));
  if (kind == "value") return std::unexpected(PendingError::value_error("value failure"));
  if (kind == "notimpl") return std::unexpected(PendingError::not_implemented("not implemented failure"));
  if (kind == "runtime") return std::unexpected(PendingError::runtime_error("runtime failure"));
  if (kind == "static") return std::unexpected(JorvaneError::new_err("static text"));
  if (kind == "owned") return std::unexpected(JorvaneError::new_err(fmt::format("owned text {}", 7)));
  // The byte 0xff never occurs in valid UTF-8, so this message cannot be decoded strictly.
  if (kind == "utf8") return std::unexpected(JorvaneError::new_err(std::string("bad \xff byte")));
  // The interpreter itself raises ValueError here and returns null, which own turns into an error
  // result.
  if (kind == "python") return own(PyLong_FromString("xyz", nullptr, 10));
  // An unknown kind is no failure: its text comes back as a str, and trap then lets the slot go
  // on.
  return into_py(kind);
}

PyResult<Box> box_new(const Args& a) {
  std::int64_t value = JV_TRY(a.i64("value"));
  std::string_view label = JV_TRY(a.str_or("label", "box"));
  double scale = JV_TRY(a.f64_or("scale", 1.0));
  // Refuses before a Box exists, so the live count is not touched.
  if (label == "refuse") return std::unexpected(JorvaneError::new_err("refused box"));
  return Box(value, std::string(label), scale);
}

// Asks has() before reading a parameter with a default, so an omitted one is told apart from a
// given one. On a box of 10, add(1, c=3) gives 10 + 1 + 1 + 3 + 2 = 17.
PyResult<std::int64_t> box_add(const Box& self, const Args& a) {
  std::int64_t first = JV_TRY(a.i64("a"));
  std::int64_t b = a.has("b") ? JV_TRY(a.i64("b")) : 1;
  std::int64_t c = JV_TRY(a.i64("c"));
  std::int64_t d = a.has("d") ? JV_TRY(a.i64("d")) : 2;
  return self.value + first + b + c + d;
}

// Gives each argument a decimal place of its own, so a swapped pair shows in the result: po(1, 2,
// 3) is 123.
PyResult<std::int64_t> box_po(const Box&, const Args& a) {
  return JV_TRY(a.i64("a")) * 100 + JV_TRY(a.i64("b")) * 10 + JV_TRY(a.i64("c"));
}

// Returns a bare integer and takes no Args, to exercise binding of a function that cannot fail.
std::int64_t box_none(const Box& self) { return self.value; }

PyResult<std::int64_t> box_kwo(const Box&, const Args& a) { return a.i64("a"); }

// With nothing given the sum is 1 + 2 = 3; allopt(b=5) gives 1 + 5 = 6.
PyResult<std::int64_t> box_allopt(const Box&, const Args& a) {
  std::int64_t first = a.has("a") ? JV_TRY(a.i64("a")) : 1;
  std::int64_t second = a.has("b") ? JV_TRY(a.i64("b")) : 2;
  return first + second;
}

// Takes the raw Python object as self, not the payload, and returns a new reference to the very
// object it was given, so identity is kept.
Ref box_echo(PyObject*, const Args& a) { return Ref::borrow(a["obj"]); }

// An argument that is no Box ends the call in instance_arg, before any values are compared.
PyResult<bool> box_same(const Box& self, const Args& a) {
  const Box* other = JV_TRY(instance_arg<Box>(a, "other"));
  return other->value == self.value;
}

PyResult<Ref> box_fail(const Box&, const Args& a) {
  std::string_view kind = JV_TRY(a.str("kind"));
  return fail_as(kind);
}

// Parses nothing: it records what arrived. The label is s and the value is the length of fmt,
// which is 8 for the default "%Y-%m-%d".
PyResult<Ref> box_parse(const Args& a) {
  std::string_view s = JV_TRY(a.str("s"));
  std::string_view fmt = JV_TRY(a.str_or("fmt", "%Y-%m-%d"));
  return new_instance(Box(static_cast<std::int64_t>(fmt.size()), std::string(s), 1.0));
}

// Puts the name of the class it was called on into the label, so a test can tell which class was
// passed. The name is copied while the Ref that owns its characters is still alive.
PyResult<Ref> box_make(PyTypeObject* cls, const Args& a) {
  std::int64_t value = JV_TRY(a.i64("value"));
  Ref name = JV_TRY(own(PyType_GetName(cls)));
  return new_instance(Box(value, std::string(JV_TRY(utf8(name.get()))), 1.0));
}

long box_live() { return live_boxes.load(); }

// Reads each primitive kind, so that the readers' failures can be checked.
PyResult<Ref> box_typed(const Args& a) {
  // Reads the parameters in the order of the signature, so with two bad arguments the earlier one
  // is reported.
  std::string_view s = JV_TRY(a.str_or("s", ""));
  bool flag = JV_TRY(a.boolean_or("flag", false));
  std::int32_t i = a.has("i") ? JV_TRY(a.i32("i")) : 0;
  std::uint32_t u = a.has("u") ? JV_TRY(a.u32("u")) : 0;
  std::int64_t wide = a.has("wide") ? JV_TRY(a.i64("wide")) : 0;
  double x = JV_TRY(a.f64_or("x", 0.0));
  PyObject* maybe = a.optional("maybe");
  // The casts match the format: "s#" takes a Py_ssize_t length, which keeps zero characters inside
  // the text, and "L" takes a long long. Spaces in the format are ignored, and a missing maybe
  // becomes None.
  return own(Py_BuildValue("(s#OiIL d O)", s.data(), static_cast<Py_ssize_t>(s.size()), flag ? Py_True : Py_False, i,
                           u, static_cast<long long>(wide), x, maybe != nullptr ? maybe : Py_None));
}

std::int64_t box_value(const Box& self) { return self.value; }
PyResult<Ref> box_label(const Box& self) {
  // The prefix has 5 characters, so "trap:std" passes "std" to fail_as. An unknown kind comes back
  // as the property's value, without the prefix.
  if (self.label.starts_with("trap:")) return fail_as(std::string_view(self.label).substr(5));
  return into_py(self.label);
}
// Replaces the label of a living box, so a test can arm or disarm a trap after construction.
PyResult<void> box_set_label(Box& self, PyObject* value) {
  if (!PyUnicode_Check(value)) return std::unexpected(PendingError::type_error("label must be str"));
  self.label = std::string(JV_TRY(utf8(value)));
  return {};
}

// Slots fail the way the box's trap says.
PyResult<void> trap(const Box& self) {
  // Keeps just the failure of fail_as. If that returns a value, the value is dropped and the slot
  // carries on as usual.
  if (!self.label.starts_with("trap:")) return {};
  auto failed = fail_as(std::string_view(self.label).substr(5));
  if (!failed) return std::unexpected(std::move(failed).error());
  return {};
}

PyResult<std::string> box_repr(const Box& self) {
  JV_CHECK(trap(self));
  return fmt::format("Box({}, '{}')", self.value, self.label);
}

PyResult<std::string> box_str(const Box& self) {
  JV_CHECK(trap(self));
  return self.label;
}

// Uses the value alone, as box_compare does, so boxes that are equal hash alike even when their
// labels differ.
PyResult<std::int64_t> box_hash(const Box& self) {
  JV_CHECK(trap(self));
  return self.value;
}

// The trap comes before the type test, so a trapped box fails even against a foreign object. For
// other types NotImplemented lets Python try the other operand.
PyResult<Ref> box_compare(const Box& self, PyObject* other, int op) {
  JV_CHECK(trap(self));
  const Box* that = instance_of<Box>(other);
  if (that == nullptr) return not_implemented();
  return compare_result(self.value <=> that->value, op);
}

// Adds an int to the value and returns a new box with the same label and scale, so a trap label
// carries over to the result. A bool passes the check too, being a subclass of int.
PyResult<Ref> box_plus(const Box& self, PyObject* other) {
  JV_CHECK(trap(self));
  if (!PyLong_Check(other)) return not_implemented();
  long long n = PyLong_AsLongLong(other);
  // -1 is both a valid number and the error mark, so the error indicator decides. An int too large
  // for a long long ends here with the interpreter's OverflowError.
  if (n == -1 && PyErr_Occurred()) return std::unexpected(PendingError::fetch());
  return new_instance(Box(self.value + n, self.label, self.scale));
}

PyResult<Ref> box_int(const Box& self) {
  JV_CHECK(trap(self));
  return into_py(self.value);
}

// The parameter names in these signatures are the ones the functions ask Args for, so renaming one
// means changing both places.
const Registered box_class =
    ClassBuilder<Box>("Box", "A box holding a number.")
        .constructor<&box_new>("Box(value, label=\"box\", *, scale=1.0)")
        .method<&box_add>("add($self, a, b=1, *, c, d=2)", "Adds everything.")
        .method<&box_po>("po($self, a, b, /, c)", "Positional-only parameters.")
        .method<&box_none>("none($self)", "No parameters.")
        .method<&box_kwo>("kwo($self, *, a)", "A keyword-only parameter.")
        .method<&box_allopt>("allopt($self, a=1, b=2)", "All optional.")
        .method<&box_echo>("echo($self, obj)", "Returns its argument.")
        .method<&box_same>("same($self, other)", "Whether another box holds the same value.")
        .method<&box_fail>("fail($self, kind)", "Fails the way `kind` says.")
        .static_method<&box_parse>("parse(s, fmt=\"%Y-%m-%d\")", "A static method.")
        .static_method<&box_live>("live()", "Boxes alive.")
        .static_method<&box_typed>("typed(s=\"\", flag=False, i=0, u=0, wide=0, x=0.0, maybe=None)",
                                   "Reads each primitive.")
        .class_method<&box_make>("make($cls, value)", "A class method.")
        .property<&box_value>("value")
        .property<&box_label, &box_set_label>("label", "The box's label.")
        .repr<&box_repr>()
        .str<&box_str>()
        .hash<&box_hash>()
        .compare<&box_compare>()
        .binary<Py_nb_add, &box_plus>()
        .unary<Py_nb_int, &box_int>();

// ---- Countdown: iteration ----

struct Countdown {
  // The number to be given out next; at 0 or below the iteration has ended.
  std::int64_t next = 0;
  // The default -1 never matches, because countdown_next stops at 0 and below before it compares.
  std::int64_t fail_at = -1;
};

PyResult<Countdown> countdown_new(const Args& a) {
  std::int64_t n = JV_TRY(a.i64("n"));
  std::int64_t fail_at = a.has("fail_at") ? JV_TRY(a.i64("fail_at")) : -1;
  return Countdown{n, fail_at};
}

// An iterator has to return itself from iter(), here as a new reference.
Ref countdown_iter(PyObject* self) { return Ref::borrow(self); }

PyResult<Ref> countdown_next(Countdown& self) {
  // An empty Ref without an error is the end of the iteration, as opposed to a failure.
  if (self.next <= 0) return Ref();
  // Fails before the decrement, so a further call meets the same number and fails again.
  // Countdown(3, fail_at=2) gives 3 and then fails.
  if (self.next == self.fail_at) utils::abandon(fmt::format("failed at {}", self.next));
  // Hands out the current number and then lowers it, so a start of 3 gives 3, 2, 1.
  return into_py(self.next--);
}

const Registered countdown_class = ClassBuilder<Countdown>("Countdown", "Counts down to 1.")
                                       .constructor<&countdown_new>("Countdown(n, fail_at=-1)")
                                       .iter<&countdown_iter>()
                                       .next<&countdown_next>();

// ---- Base: subclassable, filled by __init__ ----

struct Base {
  std::int64_t x = 0;
};

// Writes into a payload that already exists, so a second __init__ call resets x, to 0 when x is
// left out.
PyResult<void> base_init(Base& self, const Args& a) {
  self.x = a.has("x") ? JV_TRY(a.i64("x")) : 0;
  return {};
}

std::int64_t base_x(const Base& self) { return self.x; }
std::int64_t base_twice(const Base& self) { return 2 * self.x; }

const Registered base_class = ClassBuilder<Base>("Base", "A class Python may subclass.")
                                  .init<&base_init>("Base(x=0)")
                                  .method<&base_twice>("twice($self)", "Twice x.")
                                  .property<&base_x>("x")
                                  .subclassable();

// ---- Color: an enumeration, one object per member ----

enum class Color : std::uint8_t { Red, Green, Blue };
// Indexed by the enumerator's number, so the order has to follow that of Color.
constexpr std::array<std::string_view, 3> color_names = {"Red", "Green", "Blue"};
// One slot per member. The first request creates the object and later ones get the same object,
// which lets Python compare members by identity.
std::array<OnceObject, 3> color_members;

// Members are made from the type being built, when its class attributes are set.
PyResult<Ref> color_attribute(PyTypeObject* type, std::size_t index) {
  PyObject* member = JV_TRY(color_members[index].get([&]() -> PyResult<Ref> {
    return new_instance(type, static_cast<Color>(index));
  }));
  // The slot keeps its reference and the caller gets another, so dropping a member in Python does
  // not empty the slot.
  return Ref::borrow(member);
}

// For use once the class is built, since type_of has to find the finished type; during building
// color_attribute is handed the type instead.
PyResult<Ref> color_member(std::size_t index) { return color_attribute(JV_TRY(type_of<Color>()), index); }

// Compares names exactly, so "red" is refused. The result goes through color_member and is
// therefore the same object as the class attribute.
PyResult<Ref> color_parse(const Args& a) {
  std::string_view s = JV_TRY(a.str("s"));
  for (std::size_t i = 0; i < color_names.size(); ++i) {
    if (color_names[i] == s) return color_member(i);
  }
  return std::unexpected(JorvaneError::new_err(fmt::format("invalid Color '{}'", s)));
}

std::string color_repr(Color c) { return fmt::format("Color.{}", color_names[static_cast<std::size_t>(c)]); }
std::int64_t color_int(Color c) { return static_cast<std::int64_t>(c); }

// Supports equality and inequality alone. An ordering such as < answers NotImplemented even
// between two colours, which Python turns into a TypeError.
Ref color_compare(Color c, PyObject* other, int op) {
  const Color* that = instance_of<Color>(other);
  if (that == nullptr || (op != Py_EQ && op != Py_NE)) return not_implemented();
  return compare_result(static_cast<int>(c) <=> static_cast<int>(*that), op);
}

// The last number of each attribute is the index passed to color_attribute and has to be the
// enumerator's value. Hash and int both use that number, which agrees with equality.
const Registered color_class = ClassBuilder<Color>("Color", "A colour.")
                                   .attribute("Red", &color_attribute, 0)
                                   .attribute("Green", &color_attribute, 1)
                                   .attribute("Blue", &color_attribute, 2)
                                   .static_method<&color_parse>("parse(s)", "Parses a colour from its name.")
                                   .repr<&color_repr>()
                                   .compare<&color_compare>()
                                   .hash<&color_int>()
                                   .unary<Py_nb_int, &color_int>();

// ---- Shape and Circle: a native base class and a class derived from it ----

// Parts alive, per payload type: tear-down must destroy every part once, and
// an object dropped on a foreign thread none.
std::atomic<long> live_shapes{0};
std::atomic<long> live_circles{0};

// Has a default constructor because the payload exists before shape_init gives it a name. The copy
// and move constructors count as well, since each part they make is destroyed separately.
struct Shape {
  std::string name;

  Shape() { ++live_shapes; }
  explicit Shape(std::string n) : name(std::move(n)) { ++live_shapes; }
  Shape(const Shape& other) : name(other.name) { ++live_shapes; }
  Shape(Shape&& other) noexcept : name(std::move(other.name)) { ++live_shapes; }
  ~Shape() { --live_shapes; }
};

// Cannot be made without a radius, so a Circle comes from circle_new with both of its parts ready.
struct Circle {
  double radius = 0.0;

  explicit Circle(double r) : radius(r) { ++live_circles; }
  Circle(const Circle& other) : radius(other.radius) { ++live_circles; }
  Circle(Circle&& other) noexcept : radius(other.radius) { ++live_circles; }
  ~Circle() { --live_circles; }
};

// As the extension bases do: the name is (re)set by __init__, whatever else
// a subclass's constructor takes.
PyResult<void> shape_init(Shape& self, const Args& a) {
  // Sets the name and reads nothing else; further arguments that the signature lets through are
  // ignored.
  self.name = std::string(JV_TRY(a.str("name")));
  return {};
}

std::string_view shape_name(const Shape& self) { return self.name; }
std::string shape_describe(const Shape& self) { return fmt::format("shape '{}'", self.name); }
std::string shape_repr(const Shape& self) { return fmt::format("Shape(name='{}')", self.name); }
// A Circle object carries a Shape part, so one plain Shape and one Circle alive give (2, 1).
PyResult<Ref> shape_live() { return own(Py_BuildValue("(ll)", live_shapes.load(), live_circles.load())); }

// Checks the radius before either part is made, so a refused call leaves both counters as they
// were. A radius of 0 is accepted.
PyResult<WithBase<Shape, Circle>> circle_new(const Args& a) {
  std::string_view name = JV_TRY(a.str("name"));
  double radius = JV_TRY(a.f64("radius"));
  if (radius < 0) return std::unexpected(PendingError::value_error("negative radius"));
  return WithBase<Shape, Circle>{Shape(std::string(name)), Circle(radius)};
}

double circle_radius(const Circle& self) { return self.radius; }
// Taking pi as 3 keeps the expected figures simple: radius 2 gives 12.
double circle_area(const Circle& self) { return 3.0 * self.radius * self.radius; }

// A class-level call that reads an object it is given: the object's own
// thread check applies.
PyResult<double> circle_radius_of(const Args& a) {
  // Two outcomes are kept apart: a failed check returns its own error through JV_TRY, while null
  // means that the object is no Circle and becomes a type error below.
  const Circle* circle = JV_TRY(bound_instance_of<Circle>(a["obj"]));
  if (circle == nullptr) return std::unexpected(a.wrong_type("obj", "Circle"));
  return circle->radius;
}

// The signature lets extra arguments through, so a Python subclass can take more than a name
// without __init__ refusing them.
const Registered shape_class = ClassBuilder<Shape>("Shape", "A named shape, the base of Circle.")
                                   .init<&shape_init>("Shape(name, *_args, **_kwargs)")
                                   .method<&shape_describe>("describe($self)", "Names the shape.")
                                   .static_method<&shape_live>("live()", "Shape and Circle parts alive.")
                                   .property<&shape_name>("name")
                                   .repr<&shape_repr>()
                                   .subclassable()
                                   .thread_bound("jorvane::testing::Shape");

// Through its base the class inherits describe, name and repr, which read the Shape part. Thread
// binding is declared here again, with a text of its own.
const Registered circle_class = ClassBuilder<Circle>("Circle", "A circle; its name lives in its Shape part.")
                                    .base<Shape>()
                                    .constructor<&circle_new>("Circle(name, radius)")
                                    .method<&circle_area>("area($self)", "Area, with pi taken as 3.")
                                    .static_method<&circle_radius_of>("radius_of(obj)", "The radius of a circle.")
                                    .property<&circle_radius>("radius")
                                    .subclassable()
                                    .thread_bound("jorvane::testing::Circle");

// ---- Holder: a payload holding a Python object ----

std::atomic<long> live_holders{0};

// Declaring a move constructor removes the copy constructor, so a holder can be moved but not
// copied.
struct Holder {
  Ref item;

  Holder() { ++live_holders; }
  explicit Holder(Ref i) : item(std::move(i)) { ++live_holders; }
  Holder(Holder&& other) noexcept : item(std::move(other.item)) { ++live_holders; }
  ~Holder() { --live_holders; }

  // Shows the item to Python's cycle collector. Without this and clear, a holder whose item refers
  // back to the holder could not be collected.
  int traverse(visitproc visit, void* arg) const { return py::visit(item, visit, arg); }
  // Breaks such a cycle by dropping the reference; the item then reads as None.
  void clear() { item = Ref(); }
};

PyResult<Holder> holder_new(const Args& a) { return Holder(Ref::borrow(a.optional("item"))); }
// An empty item is given out as None, and a present one as a further reference, so the holder
// keeps its own.
Ref holder_item(const Holder& self) { return self.item ? self.item.clone() : none(); }
PyResult<void> holder_set_item(Holder& self, PyObject* value) {
  self.item = Ref::borrow(value);
  return {};
}
long holder_live() { return live_holders.load(); }

// Calls back into Python while it reads the payload.
PyResult<Ref> holder_apply(const Holder& self, const Args& a) {
  // Takes a reference of its own for the length of the call, because fn may assign a new item to
  // this holder and so release the old one while it is still in use.
  Ref item = self.item ? self.item.clone() : none();
  return own(PyObject_CallOneArg(a["fn"], item.get()));
}

const Registered holder_class = ClassBuilder<Holder>("Holder", "Holds one Python object.")
                                    .constructor<&holder_new>("Holder(item=None)")
                                    .static_method<&holder_live>("live()", "Holders alive.")
                                    .method<&holder_apply>("apply($self, fn)", "Calls fn with the item.")
                                    .property<&holder_item, &holder_set_item>("item");

// ---- classes whose building fails ----

struct Broken {};
// Runs while the class attributes are being set, so the class fails during its building and not
// when it is declared.
PyResult<Ref> broken_attribute(PyTypeObject*, std::size_t) {
  return std::unexpected(PendingError::runtime_error("deliberate failure while building Broken"));
}
const Registered broken_class = ClassBuilder<Broken>("Broken", "").attribute("member", &broken_attribute);

struct Malformed {};
Ref malformed_method(const Malformed&) { return none(); }
// The signature is wrong on purpose: b has no default but follows a=1, which Python does not
// allow. The function behind it is an ordinary one.
const Registered malformed_class =
    ClassBuilder<Malformed>("Malformed", "").method<&malformed_method>("bad($self, a=1, b)", "");

// ---- Ticket: a class made from a field table ----

struct Ticket {
  std::string route;
  double price = 0.0;
  std::vector<double> stops;
  // The field table gives no default for fee or seat, so the initialisers in this struct are where
  // such a value is stated.
  double fee = 2.5;
  std::optional<double> discount;
  std::string seat = "aisle";
};

PyResult<std::string> read_text(const Args& args, std::string_view name) { return std::string(JV_TRY(args.str(name))); }
PyResult<Ref> text_get(const std::string& text) { return into_py(text); }
utils::json::Value text_json(const std::string& text) { return text; }
std::string text_show(const std::string& text) { return fmt::format("'{}'", text); }

PyResult<double> read_number(const Args& args, std::string_view name) { return args.f64(name); }
PyResult<Ref> number_get(const double& value) { return into_py(value); }
utils::json::Value number_json(const double& value) { return value; }
std::string number_show(const double& value) { return fmt::format("{}", value); }

// Checks the outer form, that the argument is a sequence, and drops the result; the elements are
// left to read_stops.
PyResult<void> stops_form(const Args& args, std::string_view name) {
  JV_TRY(args.sequence(name));
  return {};
}

// Converted after every form is read, so a bad stop is reported after a bad seat.
PyResult<std::vector<double>> read_stops(const Args& args, std::string_view name) {
  std::vector<double> stops = JV_TRY(args.f64_sequence(name));
  for (std::size_t i = 0; i < stops.size(); ++i) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // numbers. Positions count from 0: [3.0, 0.0] reports stop 1.
    if (!(stops[i] > 0.0)) return std::unexpected(PendingError::value_error(fmt::format("stop {} is not positive", i)));
  }
  return stops;
}
utils::json::Value stops_json(const std::vector<double>& stops) {
  utils::json::Array out(stops.begin(), stops.end());
  return out;
}
// Shows how many stops there are and not the distances, which keeps the text short for long lists.
std::string stops_show(const std::vector<double>& stops) { return std::to_string(stops.size()); }

// constinit demands initialisation at compile time, so the kinds are ready before the tables that
// refer to them are built at load.
constinit const FieldKind<std::string> ticket_text{"str", &read_text, &text_get, &text_json, &text_show, true};
constinit const FieldKind<double> ticket_number{"float", &read_number, &number_get, &number_json, &number_show, true};
// Has no get function, so neither table asks for a plain getter on a field of this kind. It does
// supply stops_form for the early check of the argument's form.
constinit const FieldKind<std::vector<double>> ticket_stops{"list of float", &read_stops,  nullptr, &stops_json,
                                                            &stops_show,     false,        &stops_form};

// Runs on a partly filled Ticket, so it should look at no field that is read after price. The
// negated comparison refuses NaN as well.
PyResult<void> positive_price(const Args&, const Ticket& t) {
  if (!(t.price > 0.0)) return std::unexpected(PendingError::value_error("price must be positive"));
  return {};
}

// The rows tie a Python name to a member and a kind, and the constructor, its signature and the
// properties are derived from them. check_after refers to a row by its text, so renaming price
// means changing it there too.
const FieldTable<Ticket> ticket_fields{
    "Ticket",
    "A travel ticket.",
    {
        field("route", &Ticket::route, ticket_text, "Route travelled.").getter().shown(),
        field("price", &Ticket::price, ticket_number, "Price paid, in euros.").getter().shown("cost"),
        field("stops", &Ticket::stops, ticket_stops, "Distances of the stops, in km.").shown(),
        valued("fee", &Ticket::fee, ticket_number, "Booking fee, in euros.").getter(),
        optional("discount", &Ticket::discount, ticket_number, "Discount, in euros.").getter().default_doc("none"),
        defaulted("seat", &Ticket::seat, ticket_text, "Seat kind.").getter().keyword_only(),
    },
    TableExtras<Ticket>()
        .example(">>> Ticket('A-B', 12.5, [3.0])")
        .check_after("price", &positive_price)
        .dict_form("The ticket's fields.", KeyOrder::Fields)};

// Takes name, doc and signature from the table and lets read_fields build the payload, so a field
// is added by changing the struct and the table alone.
ClassBuilder<Ticket> ticket_builder() {
  ClassBuilder<Ticket> builder(ticket_fields.name(), ticket_fields.doc());
  builder.constructor<&read_fields<Ticket>>(ticket_fields.signature());
  return add_fields(builder, ticket_fields);
}

// Runs at load and reads ticket_fields, which therefore has to be defined above it: objects in one
// source file are initialised in the order they are written.
const Registered ticket_class = ticket_builder();

// A table whose check names no field: reported when the class is built.
struct BadTicket {
  std::string route;
};

// The check names "rout" while the field is "route", which is the mismatch under test.
const FieldTable<BadTicket> bad_ticket_fields{
    "BadTicket",
    "",
    {field("route", &BadTicket::route, ticket_text, "Route travelled.")},
    TableExtras<BadTicket>().check_after("rout", [](const Args&, const BadTicket&) -> PyResult<void> { return {}; })};

ClassBuilder<BadTicket> bad_ticket_builder() {
  ClassBuilder<BadTicket> builder(bad_ticket_fields.name(), bad_ticket_fields.doc());
  builder.constructor<&read_fields<BadTicket>>(bad_ticket_fields.signature());
  return add_fields(builder, bad_ticket_fields);
}

const Registered bad_ticket_class = bad_ticket_builder();

// ---- Pass: a class made by fields_class, with second properties and a picked repr part ----

struct Pass {
  std::string holder;
  std::vector<double> trips;
  std::optional<std::string> zone;
};

// Supplies a single part of the repr: zone=B when the zone is B, otherwise the number of trips,
// such as trips=2.
std::string zone_or_trips(const Pass& p) {
  return p.zone ? fmt::format("zone={}", *p.zone) : fmt::format("trips={}", p.trips.size());
}

// Adds up the trips, so [2.0, 3.5] gives 5.5 and an empty list gives 0.0.
PyResult<Ref> trip_total(const Pass& p) {
  double total = 0.0;
  for (double trip : p.trips) total += trip;
  return into_py(total);
}

// Further properties can be hung on one field. For owner no function is given, while total passes
// trip_total, as the kind used for trips has no get function to fall back on.
const FieldTable<Pass> pass_fields{
    "Pass",
    "A travel pass.",
    {
        field("holder", &Pass::holder, ticket_text, "Who travels.")
            .getter("The pass holder.")
            .also("owner", "Another name of holder.")
            .shown(),
        field("trips", &Pass::trips, ticket_stops, "Trip lengths, in km.")
            .also("total", "The trips' sum, in km.", &trip_total),
        optional("zone", &Pass::zone, ticket_text, "Fare zone.").shown_by(&zone_or_trips),
    },
    TableExtras<Pass>().summary_first().example(">>> Pass('Ann', [2.0])")};

// A view of a pass: its members read through the class builder.
struct Journeys {
  std::string holder;
  std::vector<double> trips;
};

PyResult<Ref> trip_count(const std::vector<double>& trips) { return into_py(trips.size()); }

// Binds struct members without a field table. The trips member is bound twice, the second time
// through trip_count, which returns the length instead of the list. No constructor is declared, so
// tests get a view from Pass.journeys.
const Registered journeys_class = ClassBuilder<Journeys>("Journeys", "A pass's trips.")
                                      .member<&Journeys::holder>("holder", "The pass holder.")
                                      .member<&Journeys::trips>("trips", "Trip lengths, in km.")
                                      .member<&Journeys::trips, &trip_count>("count", "How many trips.");

// Copies the holder and the trips, so the view does not depend on the pass staying alive.
PyResult<Ref> pass_journeys(const Pass& p) { return new_instance(Journeys{p.holder, p.trips}); }

const Registered pass_class =
    fields_class(pass_fields).method<&pass_journeys>("journeys($self)", "The pass's trips, as a view.");

// ---- the modules ----

constexpr std::array<std::string_view, 10> test_order = {"Box",    "Countdown", "Base",   "Color", "Shape",
                                                          "Circle", "Holder",    "Ticket", "Pass",  "Journeys"};
// Broken stands between two sound classes, so the failure comes when Box has had its turn and
// Color has not.
constexpr std::array<std::string_view, 3> broken_order = {"Box", "Broken", "Color"};
constexpr std::array<std::string_view, 1> malformed_order = {"Malformed"};
constexpr std::array<std::string_view, 1> bad_table_order = {"BadTicket"};
// Orders the start-up check refuses: one misses declared classes, one names
// a class nobody declares.
constexpr std::array<std::string_view, 10> unknown_order = {"Box",   "Countdown", "Base",   "Color",     "Shape",
                                                            "Ghost", "Circle",    "Holder", "Malformed", "Ticket"};

// The order is a template argument, so each list gets a plain function whose address fits a module
// slot. Checked adds the order check, which the sound module leaves out because its list omits the
// classes declared to fail, such as Broken.
template <const auto& Order, bool Checked = false>
int exec_module(PyObject* module) {
  return guarded(-1, [&] {
    // Gathers the steps into one PyResult, so a failure from any of them is turned into a Python
    // error and -1 in a single place.
    auto added = [&]() -> PyResult<void> {
      if constexpr (Checked) JV_CHECK(check_order(Order));
      JV_CHECK(add_classes(module, Order));
      PyObject* error_type = JV_TRY(JorvaneError::type());
      // The module takes its own reference, so error_type remains a borrowed pointer here.
      if (PyModule_AddObjectRef(module, "JorvaneError", error_type) < 0) return std::unexpected(PendingError::fetch());
      return {};
    }();
    return added ? 0 : fail(std::move(added).error(), -1);
  });
}

// Where the Python headers know the slot, the module declares that it runs without the global
// lock; the live counters are atomic, which suits calls from several threads at once.
PyModuleDef_Slot test_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module<test_order>)},
#ifdef Py_mod_gil
                                    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
                                    {0, nullptr}};
PyModuleDef_Slot broken_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module<broken_order>)},
#ifdef Py_mod_gil
                                    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
                                    {0, nullptr}};
PyModuleDef_Slot malformed_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module<malformed_order>)},
#ifdef Py_mod_gil
                                      {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
                                      {0, nullptr}};

PyModuleDef_Slot bad_table_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module<bad_table_order>)},
#ifdef Py_mod_gil
                                      {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
                                      {0, nullptr}};

// Reuses the sound order with the check switched on. It has to fail, since Broken, Malformed and
// BadTicket are declared but not listed.
PyModuleDef_Slot unlisted_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module<test_order, true>)},
                                     {0, nullptr}};
// Its list names "Ghost", which has no declaration here.
PyModuleDef_Slot unknown_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module<unknown_order, true>)},
                                    {0, nullptr}};

PyModuleDef test_def = {PyModuleDef_HEAD_INIT, "_jorvane_toolkit_test", "", 0, nullptr, test_slots,
                        nullptr, nullptr, nullptr};
PyModuleDef broken_def = {PyModuleDef_HEAD_INIT, "_jorvane_toolkit_broken", "", 0, nullptr, broken_slots,
                          nullptr, nullptr, nullptr};
PyModuleDef malformed_def = {PyModuleDef_HEAD_INIT, "_jorvane_toolkit_malformed", "", 0, nullptr, malformed_slots,
                             nullptr, nullptr, nullptr};
PyModuleDef bad_table_def = {PyModuleDef_HEAD_INIT, "_jorvane_toolkit_bad_table", "", 0, nullptr, bad_table_slots,
                             nullptr, nullptr, nullptr};

PyModuleDef unlisted_def = {PyModuleDef_HEAD_INIT, "_jorvane_toolkit_unlisted", "", 0, nullptr, unlisted_slots,
                            nullptr, nullptr, nullptr};
PyModuleDef unknown_def = {PyModuleDef_HEAD_INIT, "_jorvane_toolkit_unknown", "", 0, nullptr, unknown_slots,
                           nullptr, nullptr, nullptr};

}  // namespace

}  // namespace jorvane::py

// The same shared object loads under six names: the classes that work, three
// orders whose building fails part way, and two the order check refuses.
PyMODINIT_FUNC PyInit__jorvane_toolkit_test(void) { return PyModuleDef_Init(&jorvane::py::test_def); }
// Python looks up the init function by the name being imported, so each further name needs a
// function and a definition of its own, though the code is shared.
PyMODINIT_FUNC PyInit__jorvane_toolkit_broken(void) { return PyModuleDef_Init(&jorvane::py::broken_def); }
PyMODINIT_FUNC PyInit__jorvane_toolkit_malformed(void) { return PyModuleDef_Init(&jorvane::py::malformed_def); }
PyMODINIT_FUNC PyInit__jorvane_toolkit_bad_table(void) { return PyModuleDef_Init(&jorvane::py::bad_table_def); }
PyMODINIT_FUNC PyInit__jorvane_toolkit_unlisted(void) { return PyModuleDef_Init(&jorvane::py::unlisted_def); }
PyMODINIT_FUNC PyInit__jorvane_toolkit_unknown(void) { return PyModuleDef_Init(&jorvane::py::unknown_def); }
