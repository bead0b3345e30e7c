// Python classes declared as tables of their methods. A class is declared
// once, at load time, by a static ClassBuilder expression:
//
//   const py::Registered date_class =
//       py::ClassBuilder<time::Date>("Date", "A calendar date.")
//           .constructor<&make_date>("Date(year, month, day)")
//           .method<&weekday>("weekday($self)", "Day of the week.")
//           .static_method<&parse>("parse(s, fmt=\"%Y-%m-%d\")", "Parses a date string.")
//           .property<&year>("year")
//           .repr<&date_repr>();
//
// Declaring creates no Python object; the type object is built on first use
// (normally by the module's execution step) and kept for the process. The
// text signature of every callable is both its `__text_signature__` and the
// parameter list its arguments are bound against.
//
// Binding functions take the payload (`T&` or `const T&`) or the object
// (`PyObject*`) first where they have a self, then `const Args&` where they
// take arguments, read by parameter name; they return a plain value, a Ref
// or a PyResult of either.
//
// A class may derive from another declared class (`base<B>()`), let Python
// subclass it with an instance __dict__ (`subclassable()`), and bind its
// objects to their creating thread (`thread_bound(name)`). A payload that
// holds Python objects declares traverse and clear (see HoldsPython) and its
// class takes part in garbage collection.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "args.hpp"
#include "entry.hpp"
#include "py.hpp"

namespace jorvane::py {

// The module the classes of this shared object belong to ("jorvane"); each
// extension module defines it once.
extern const char* const module_name;

// The head of every object of a declared class. The payload follows in parts,
// one per native class of the chain, the base part first: a base class's
// methods find their part at the same place in every derived object.
struct ObjectHead {
  PyObject_HEAD
  PyObject* dict;        // the instance attributes, for classes that have them
  unsigned long thread;  // the creating thread
  // Readers of the payload now, or -1 while a call changes it; atomic since
  // the module runs without the interpreter lock where the interpreter allows.
  std::atomic<std::int32_t> borrows;
  std::uint8_t parts;    // payload parts constructed so far
};

// Access to an object's payload for the length of a call. The entry shims
// take it for every binding function with a self: shared for one that takes
// `const T&`, exclusive for one that takes `T&`; a conflicting access, which
// only code run by the call itself can attempt, is a RuntimeError. A binding
// function that takes the object (`PyObject*`) takes none, and may hold one
// for part of its work (as a call that hands control to Python code
// releases it first).
class Borrow {
 public:
  enum class Kind : std::uint8_t { Shared, Exclusive };

  Borrow() = default;
  [[nodiscard]] static PyResult<Borrow> take(PyObject* self, Kind kind, std::string_view class_name);
  Borrow(Borrow&& other) noexcept : head_(other.head_), kind_(other.kind_) { other.head_ = nullptr; }
  Borrow& operator=(Borrow&& other) noexcept {
    if (this != &other) {
      release();
      head_ = other.head_;
      kind_ = other.kind_;
      other.head_ = nullptr;
    }
    return *this;
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() { release(); }

  // Gives the access up before the end of the scope.
  void release() {
    if (head_ == nullptr) return;
    if (kind_ == Kind::Exclusive) {
      head_->borrows.store(0, std::memory_order_release);
    } else {
      head_->borrows.fetch_sub(1, std::memory_order_release);
    }
    head_ = nullptr;
  }

 private:
  ObjectHead* head_ = nullptr;
  Kind kind_ = Kind::Shared;
};

// The payload of a class with a native base, as its constructor returns it:
// the base's part (itself a WithBase when the chain is longer), then its own.
template <class Base, class Own>
struct WithBase {
  Base base;
  Own own;
};

// A payload that holds Python objects names them to the garbage collector,
// so that cycles through it are collected: traverse visits each reference
// (Py_VISIT), clear drops them.
template <class T>
concept HoldsPython = requires(T& payload, visitproc visit, void* arg) {
  { payload.traverse(visit, arg) } -> std::same_as<int>;
  payload.clear();
};

// A member of a class's dictionary set when the type is built (enumeration
// members, constants): made from the new type and an index.
using AttributeMaker = PyResult<Ref> (*)(PyTypeObject* type, std::size_t index);

// What the object model needs to know of a payload type, without its type.
struct PartOps {
  std::size_t size;
  std::size_t align;
  void (*destroy)(void* part);
  void (*make_default)(void* part);                         // null: not default-constructible
  int (*traverse)(void* part, visitproc visit, void* arg);  // null: holds no Python object
  void (*clear)(void* part);
};

// The type-erased declaration the builder fills; see classes.cpp.
class ClassDecl {
 public:
  // The type's own tear-down and collector hooks, instantiated for its payload.
  struct Hooks {
    destructor dealloc;
    traverseproc traverse;
    inquiry clear;
  };
  static ClassDecl* declare(std::string_view name, std::string_view doc, PartOps part, Hooks hooks);

  const std::string& name() const { return name_; }
  // The type object, built on first call (its native base first).
  PyResult<PyTypeObject*> type();
  // The type object if it has been built, else null.
  PyTypeObject* built() const { return reinterpret_cast<PyTypeObject*>(type_.peek()); }

  // Known once the type is built: where the class's part lies, its place in
  // the chain, and the qualified name its objects' thread check reports (its
  // own or its nearest base's; null when its objects may cross threads).
  std::size_t offset() const { return offset_; }
  std::uint8_t depth() const { return depth_; }
  const char* thread_name() const { return thread_name_; }
  // The chain of native classes, base first, this class last.
  const std::vector<ClassDecl*>& chain() const { return chain_; }
  const PartOps& part() const { return part_; }

  // What a class made from a field table lists: its fields (constructor
  // arguments, or a record's keys) and the properties the table gives.
  struct Table {
    std::vector<std::string> fields;
    std::vector<std::string> properties;
    bool record_keys = false;
  };
  // Null for a class that has no field table.
  const Table* table() const { return table_ ? &*table_ : nullptr; }
  void set_table(Table table) { table_ = std::move(table); }

  // Declaration steps; a malformed declaration is recorded and reported when
  // the type is built, as the failure of the module's execution step.
  const CallInfo* add_method(std::string_view signature, std::string_view doc, int flags, PyCFunction entry);
  const CallInfo* set_constructor(std::string_view signature, newfunc entry);
  const CallInfo* set_init(std::string_view signature, newfunc default_new, initproc entry);
  // `closure` reaches the getter; without one it is the property's name.
  void add_property(std::string_view name, std::string_view doc, getter get, setter set, void* closure = nullptr);
  void add_slot(int slot, void* function);
  void add_attribute(std::string_view name, AttributeMaker make, std::size_t index);
  void set_subclassable() { subclassable_ = true; }
  void set_base(ClassDecl* const* base) { base_ = base; }
  void set_thread_bound(std::string_view qualified_name);
  void fault(std::string message);

 private:
  struct Method;
  struct Property;
  struct Attribute;

  ClassDecl(std::string_view name, std::string_view doc, PartOps part, Hooks hooks);
  const CallInfo* add_call(std::string_view signature, std::string_view implicit_bound, std::string qualname);
  const CallInfo* add_constructor(std::string_view signature, std::string_view implicit_bound,
                                  std::string_view method);
  PyResult<void> lay_out();
  PyResult<Ref> build();

  std::string name_;
  std::string full_name_;
  std::string doc_;
  PartOps part_;
  Hooks hooks_;
  ClassDecl* const* base_ = nullptr;  // the base's declaration slot, filled at load
  std::string own_thread_name_;
  bool subclassable_ = false;
  bool has_new_ = false;
  std::string fault_;
  std::vector<std::unique_ptr<CallInfo>> calls_;
  std::vector<std::unique_ptr<Method>> methods_;
  std::vector<std::unique_ptr<Property>> properties_;
  std::vector<std::unique_ptr<Attribute>> attributes_;
  std::vector<PyType_Slot> slots_;
  std::vector<PyMethodDef> method_table_;
  std::vector<PyGetSetDef> property_table_;
  std::vector<PyMemberDef> member_table_;
  std::size_t offset_ = 0;
  std::uint8_t depth_ = 0;
  const char* thread_name_ = nullptr;
  std::vector<ClassDecl*> chain_;
  std::optional<Table> table_;
  OnceObject type_;
};

// Every class declared in this shared object, in declaration order.
[[nodiscard]] std::span<ClassDecl* const> declared_classes();

// Adds, in `order`, every declared class named there to the module; classes
// not declared (yet) are skipped. The first failure ends the step.
[[nodiscard]] PyResult<void> add_classes(PyObject* module, std::span<const std::string_view> order);

// Fails when a class declared in this shared object is missing from `order`,
// or `order` names a class no source declares or names one twice: a class
// that is declared but not registered would silently never be added.
[[nodiscard]] PyResult<void> check_order(std::span<const std::string_view> order);

namespace detail {

// The call information of the callable a binding function serves.
template <auto Fn>
struct Binding {
  static inline const CallInfo* info = nullptr;
};

template <class T>
struct ClassOf {
  static inline ClassDecl* decl = nullptr;
};

void bind_once(ClassDecl* decl, const CallInfo* info, const CallInfo*& slot);
void claim_payload(ClassDecl* decl, ClassDecl*& slot);

inline ObjectHead* head(PyObject* self) { return reinterpret_cast<ObjectHead*>(self); }

template <class T>
T* part_at(PyObject* self, const ClassDecl* decl) {
  return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(self) + decl->offset()));
}

template <class T>
T& payload_of(PyObject* self) {
  const ClassDecl* decl = ClassOf<T>::decl;
  if (head(self)->parts <= decl->depth()) utils::abandon("object used before its construction finished");
  return *part_at<T>(self, decl);
}

// The thread check of the entry shims: a class bound to its creating thread
// refuses every other thread before its payload is looked at.
PendingError sent_to_another_thread(const char* thread_name);

template <class T>
bool on_another_thread(PyObject* self) {
  const char* name = ClassOf<T>::decl->thread_name();
  return name != nullptr && head(self)->thread != PyThread_get_thread_ident();
}

template <class T>
PyResult<void> check_thread(PyObject* self) {
  if (on_another_thread<T>(self)) return std::unexpected(sent_to_another_thread(ClassOf<T>::decl->thread_name()));
  return {};
}

// Tear-down shared by every class: `decl` is the class that set tp_dealloc,
// the most derived native class of the object.
void dealloc_object(PyObject* self, const ClassDecl* decl);
int traverse_object(PyObject* self, visitproc visit, void* arg, const ClassDecl* decl);
int clear_object(PyObject* self, const ClassDecl* decl);

template <class T>
void dealloc(PyObject* self) {
  dealloc_object(self, ClassOf<T>::decl);
}
template <class T>
int traverse(PyObject* self, visitproc visit, void* arg) {
  return traverse_object(self, visit, arg, ClassOf<T>::decl);
}
template <class T>
int clear(PyObject* self) {
  return clear_object(self, ClassOf<T>::decl);
}

template <class T>
PartOps part_ops() {
  PartOps ops{sizeof(T), alignof(T), [](void* p) { static_cast<T*>(p)->~T(); }, nullptr, nullptr, nullptr};
  if constexpr (std::is_default_constructible_v<T>) ops.make_default = [](void* p) { new (p) T(); };
  if constexpr (HoldsPython<T>) {
    ops.traverse = [](void* p, visitproc visit, void* arg) { return static_cast<T*>(p)->traverse(visit, arg); };
    ops.clear = [](void* p) { static_cast<T*>(p)->clear(); };
  }
  return ops;
}

template <class R>
struct IsResult : std::false_type {};
template <class X>
struct IsResult<PyResult<X>> : std::true_type {};

template <class V>
struct LeafOf {
  using type = V;
};
template <class B, class D>
struct LeafOf<WithBase<B, D>> {
  using type = D;
};

// A binding function's result as a new reference, or null with the error set.
template <class R>
PyObject* to_object(R&& result) {
  using Plain = std::remove_cvref_t<R>;
  if constexpr (IsResult<Plain>::value) {
    if (!result) return fail(std::move(result).error(), static_cast<PyObject*>(nullptr));
    if constexpr (std::is_void_v<typename Plain::value_type>) {
      return none().release();
    } else {
      return to_object(std::move(*result));
    }
  } else {
    PyResult<Ref> object = into_py(std::forward<R>(result));
    if (!object) return fail(std::move(object).error(), static_cast<PyObject*>(nullptr));
    return object->release();
  }
}

template <class R>
int to_status(R&& result) {
  if (!result) return fail(std::move(result).error(), -1);
  return 0;
}

template <class T, auto Fn, class... A>
decltype(auto) call_with_self(PyObject* self, A&&... a) {
  using F = decltype(Fn);
  if constexpr (std::is_invocable_v<F, T&, A...>) {
    return Fn(payload_of<T>(self), std::forward<A>(a)...);
  } else {
    static_assert(std::is_invocable_v<F, PyObject*, A...>, "binding function has an unexpected signature");
    return Fn(self, std::forward<A>(a)...);
  }
}

enum class Access : std::uint8_t { None, Shared, Exclusive };

// What the binding function asks of the payload, from the way it takes it.
template <class T, auto Fn, class... A>
constexpr Access access_of() {
  using F = decltype(Fn);
  if constexpr (std::is_invocable_v<F, const T&, A...>) {
    return Access::Shared;
  } else if constexpr (std::is_invocable_v<F, T&, A...>) {
    return Access::Exclusive;
  } else {
    return Access::None;
  }
}

// Every entry with a self runs its binding function through here: the
// thread check first, then the access, then the call, its result or failure
// handed back in the slot's own form (`on_error` for a failure).
template <class T, Access K, class R, class F>
R with_self(PyObject* self, R on_error, F&& body) noexcept {
  return guarded<R>(on_error, [&]() -> R {
    const ClassDecl* decl = ClassOf<T>::decl;
    if (on_another_thread<T>(self)) return fail(sent_to_another_thread(decl->thread_name()), on_error);
    Borrow access;
    if constexpr (K != Access::None) {
      constexpr auto kind = K == Access::Shared ? Borrow::Kind::Shared : Borrow::Kind::Exclusive;
      auto taken = Borrow::take(self, kind, decl->name());
      if (!taken) return fail(std::move(taken).error(), on_error);
      access = std::move(*taken);
    }
    return interruptible(on_error, body);
  });
}

template <class T, auto Fn>
constexpr bool takes_args = std::is_invocable_v<decltype(Fn), T&, const Args&> ||
                            std::is_invocable_v<decltype(Fn), PyObject*, const Args&>;

// Constructs one part in place; parts come base first.
template <class P>
void place(PyObject* object, P&& part) {
  const ClassDecl* decl = ClassOf<P>::decl;
  if (decl == nullptr || head(object)->parts != decl->depth()) {
    utils::abandon("payload parts placed out of their class chain's order");
  }
  new (part_at<P>(object, decl)) P(std::move(part));
  ++head(object)->parts;
}
template <class B, class D>
void place(PyObject* object, WithBase<B, D>&& parts) {
  place(object, std::move(parts.base));
  place(object, std::move(parts.own));
}

// A new object of `type` (the class or a Python subclass of it); the creating
// thread is recorded before anything else.
PyResult<Ref> allocate(PyTypeObject* type);

template <class V>
PyResult<Ref> create(PyTypeObject* type, V&& value) {
  using Leaf = typename LeafOf<std::remove_cvref_t<V>>::type;
  Ref object = JV_TRY(allocate(type));
  place(object.get(), std::move(value));
  if (head(object.get())->parts != ClassOf<Leaf>::decl->depth() + 1) {
    utils::abandon("a class with a native base is made from every part of its chain");
  }
  return object;
}

template <class T, auto Fn>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr Access access = takes_args<T, Fn> ? access_of<T, Fn, const Args&>() : access_of<T, Fn>();
  return with_self<T, access>(self, static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    PyResult<Args> bound = bind(*Binding<Fn>::info, args, nargs, kwnames);
    if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
    if constexpr (takes_args<T, Fn>) {
      return to_object(call_with_self<T, Fn>(self, std::as_const(*bound)));
    } else {
      return to_object(call_with_self<T, Fn>(self));
    }
  });
}

template <auto Fn>
PyObject* static_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr auto no_object = static_cast<PyObject*>(nullptr);
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    return interruptible(no_object, [&]() -> PyObject* {
      PyResult<Args> bound = bind(*Binding<Fn>::info, args, nargs, kwnames);
      if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
      if constexpr (std::is_invocable_v<decltype(Fn), const Args&>) {
        return to_object(Fn(std::as_const(*bound)));
      } else {
        return to_object(Fn());
      }
    });
  });
}

template <auto Fn>
PyObject* class_entry(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  constexpr auto no_object = static_cast<PyObject*>(nullptr);
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    return interruptible(no_object, [&]() -> PyObject* {
      PyResult<Args> bound = bind(*Binding<Fn>::info, args, nargs, kwnames);
      if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
      auto* type = reinterpret_cast<PyTypeObject*>(cls);
      if constexpr (std::is_invocable_v<decltype(Fn), PyTypeObject*, const Args&>) {
        return to_object(Fn(type, std::as_const(*bound)));
      } else {
        return to_object(Fn(type));
      }
    });
  });
}

template <class T, auto Fn>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  constexpr auto no_object = static_cast<PyObject*>(nullptr);
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    return interruptible(no_object, [&]() -> PyObject* {
      PyResult<Args> bound = bind(*Binding<Fn>::info, args, kwargs);
      if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
      auto value = Fn(std::as_const(*bound));
      if (!value) return fail(std::move(value).error(), static_cast<PyObject*>(nullptr));
      return to_object(create(type, std::move(*value)));
    });
  });
}

// For classes initialised by __init__: every part of the chain starts
// default-made and every argument is left to __init__, so Python subclasses
// may take others.
PyResult<Ref> make_default(PyTypeObject* type, const ClassDecl* decl);

template <class T>
PyObject* default_new(PyTypeObject* type, PyObject*, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return to_object(make_default(type, ClassOf<T>::decl)); });
}

template <class T, auto Fn>
int init_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_self<T, access_of<T, Fn, const Args&>()>(self, -1, [&]() -> int {
    PyResult<Args> bound = bind(*Binding<Fn>::info, args, kwargs);
    if (!bound) return fail(std::move(bound).error(), -1);
    return to_status(call_with_self<T, Fn>(self, std::as_const(*bound)));
  });
}

template <class X>
struct IsVector : std::false_type {};
template <class X>
struct IsVector<std::vector<X>> : std::true_type {};

// A view's member as its property returns it.
template <class T, auto Member, auto Convert>
PyResult<Ref> member_value(const T& payload) {
  const auto& value = payload.*Member;
  if constexpr (!std::is_same_v<decltype(Convert), std::nullptr_t>) {
    return Convert(value);
  } else if constexpr (IsVector<std::remove_cvref_t<decltype(value)>>::value) {
    return new_list(value, [](const auto& item) { return into_py(item); });
  } else {
    return into_py(value);
  }
}

template <class T, auto Fn>
PyObject* getter_entry(PyObject* self, void*) {
  return with_self<T, access_of<T, Fn>()>(self, static_cast<PyObject*>(nullptr),
                      [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(self)); });
}

// A getter served through its property's closure: Fn(const T&, const void* closure).
template <class T, auto Fn>
PyObject* closure_getter_entry(PyObject* self, void* closure) {
  return with_self<T, Access::Shared>(self, static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    return to_object(Fn(std::as_const(payload_of<T>(self)), static_cast<const void*>(closure)));
  });
}

int refuse_delete(PyObject* self, const char* name);

template <class T, auto Fn>
int setter_entry(PyObject* self, PyObject* value, void* name) {
  return with_self<T, access_of<T, Fn, PyObject*>()>(self, -1, [&]() -> int {
    if (value == nullptr) return refuse_delete(self, static_cast<const char*>(name));
    return to_status(call_with_self<T, Fn>(self, value));
  });
}

// repr, str, iter and the one-operand number slots.
template <class T, auto Fn>
PyObject* unary_entry(PyObject* self) {
  return with_self<T, access_of<T, Fn>()>(self, static_cast<PyObject*>(nullptr),
                      [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(self)); });
}

// An empty Ref from the binding function ends the iteration.
template <class T, auto Fn>
PyObject* next_entry(PyObject* self) {
  return with_self<T, access_of<T, Fn>()>(self, static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    PyResult<Ref> item = call_with_self<T, Fn>(self);
    if (!item) return fail(std::move(item).error(), static_cast<PyObject*>(nullptr));
    return item->release();
  });
}

template <class T, auto Fn>
Py_ssize_t length_entry(PyObject* self) {
  return with_self<T, access_of<T, Fn>()>(self, Py_ssize_t{-1}, [&]() -> Py_ssize_t {
    return static_cast<Py_ssize_t>(call_with_self<T, Fn>(self));
  });
}

template <class T, auto Fn>
Py_hash_t hash_entry(PyObject* self) {
  return with_self<T, access_of<T, Fn>()>(self, Py_hash_t{-1}, [&]() -> Py_hash_t {
    auto result = call_with_self<T, Fn>(self);
    Py_hash_t hash = 0;
    if constexpr (IsResult<decltype(result)>::value) {
      if (!result) return fail(std::move(result).error(), Py_hash_t{-1});
      hash = static_cast<Py_hash_t>(*result);
    } else {
      hash = static_cast<Py_hash_t>(result);
    }
    return hash == -1 ? -2 : hash;  // -1 tells the interpreter an error is set
  });
}

template <class T, auto Fn>
PyObject* compare_entry(PyObject* self, PyObject* other, int op) {
  return with_self<T, access_of<T, Fn, PyObject*, int>()>(self, static_cast<PyObject*>(nullptr),
                      [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(self, other, op)); });
}

// Binary number slots are tried with either operand; the binding function
// is called only with the object of this class on the left.
template <class T, auto Fn>
PyObject* binary_entry(PyObject* left, PyObject* right) {
  PyTypeObject* type = ClassOf<T>::decl->built();
  if (type == nullptr || !PyObject_TypeCheck(left, type)) return not_implemented().release();
  return with_self<T, access_of<T, Fn, PyObject*>()>(left, static_cast<PyObject*>(nullptr),
                      [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(left, right)); });
}

template <class F>
void* slot_function(F* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace detail

// The payload of `object` if it is an instance of T's class (or of a class
// derived from it), else null.
template <class T>
T* instance_of(PyObject* object) {
  ClassDecl* decl = detail::ClassOf<T>::decl;
  PyTypeObject* type = decl != nullptr ? decl->built() : nullptr;
  if (type == nullptr || !PyObject_TypeCheck(object, type)) return nullptr;
  if (detail::head(object)->parts <= decl->depth()) return nullptr;
  return detail::part_at<T>(object, decl);
}

// The same for a class bound to its creating thread, whose payload may be
// read on that thread only: the thread check's error on any other.
template <class T>
PyResult<T*> bound_instance_of(PyObject* object) {
  T* payload = instance_of<T>(object);
  if (payload != nullptr) JV_CHECK(detail::check_thread<T>(object));
  return payload;
}

// Argument `name` as an instance of T's class; anything else is the TypeError
// "f() argument 'x' must be <class>, not <type>".
template <class T>
PyResult<T*> instance_arg(const Args& args, std::string_view name) {
  if (T* value = instance_of<T>(args[name])) return value;
  ClassDecl* decl = detail::ClassOf<T>::decl;
  return std::unexpected(args.wrong_type(name, decl != nullptr ? decl->name() : "an object of its class"));
}

// The type object of T's class.
template <class T>
PyResult<PyTypeObject*> type_of() {
  ClassDecl* decl = detail::ClassOf<T>::decl;
  if (decl == nullptr) utils::abandon("no Python class is declared for this payload type");
  return decl->type();
}

// A new object of the class of `value` (a payload, or a WithBase for a class
// with a native base) holding it.
template <class V>
PyResult<Ref> new_instance(V value) {
  PyTypeObject* type = JV_TRY(type_of<typename detail::LeafOf<V>::type>());
  return detail::create(type, std::move(value));
}

// The same for a type given, as an attribute maker has it while the type is
// being built (or a class method has it for a subclass).
template <class V>
PyResult<Ref> new_instance(PyTypeObject* type, V value) {
  return detail::create(type, std::move(value));
}

// Visits a held reference (an empty one is skipped), for payload traverse.
inline int visit(const Ref& ref, visitproc visit, void* arg) {
  Py_VISIT(ref.get());
  return 0;
}

// True or False for a comparison operator applied to an ordering.
template <class Ordering>
Ref compare_result(Ordering order, int op) {
  bool result = false;
  switch (op) {
    case Py_LT: result = order < 0; break;
    case Py_LE: result = order <= 0; break;
    case Py_EQ: result = order == 0; break;
    case Py_NE: result = order != 0; break;
    case Py_GT: result = order > 0; break;
    case Py_GE: result = order >= 0; break;
    default: break;
  }
  return Ref::borrow(result ? Py_True : Py_False);
}

template <class T>
class ClassBuilder {
 public:
  static_assert(alignof(T) <= 16, "the interpreter's allocator aligns objects to 16 bytes");

  ClassBuilder(std::string_view name, std::string_view doc)
      : decl_(ClassDecl::declare(name, doc, detail::part_ops<T>(),
                                 {&detail::dealloc<T>, &detail::traverse<T>, &detail::clear<T>})) {
    detail::claim_payload(decl_, detail::ClassOf<T>::decl);
  }

  // __new__ builds the payload from the arguments: Fn(const Args&) ->
  // PyResult<T>, or PyResult<WithBase<B, T>> for a class with a native base.
  // `signature` is the class's, as "Date(year, month, day)".
  template <auto Fn>
  ClassBuilder& constructor(std::string_view signature) {
    bind<Fn>(decl_->set_constructor(signature, &detail::new_entry<T, Fn>));
    return *this;
  }

  // __new__ makes a default payload and __init__ fills it:
  // Fn(T& or PyObject*, const Args&) -> PyResult<void>.
  template <auto Fn>
  ClassBuilder& init(std::string_view signature) {
    static_assert(std::is_default_constructible_v<T>, "a class filled by __init__ starts from a default payload");
    bind<Fn>(decl_->set_init(signature, &detail::default_new<T>, &detail::init_entry<T, Fn>));
    return *this;
  }

  // An instance method; the signature starts with $self.
  template <auto Fn>
  ClassBuilder& method(std::string_view signature, std::string_view doc) {
    bind<Fn>(decl_->add_method(signature, doc, 0, fastcall(&detail::method_entry<T, Fn>)));
    return *this;
  }

  template <auto Fn>
  ClassBuilder& static_method(std::string_view signature, std::string_view doc) {
    bind<Fn>(decl_->add_method(signature, doc, METH_STATIC, fastcall(&detail::static_entry<Fn>)));
    return *this;
  }

  // A class method; the signature starts with $cls.
  template <auto Fn>
  ClassBuilder& class_method(std::string_view signature, std::string_view doc) {
    bind<Fn>(decl_->add_method(signature, doc, METH_CLASS, fastcall(&detail::class_entry<Fn>)));
    return *this;
  }

  // Get(self) -> value; Set(T&, PyObject* value) -> PyResult<void>.
  template <auto Get, auto Set = nullptr>
  ClassBuilder& property(std::string_view name, std::string_view doc = {}) {
    setter set = nullptr;
    if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) set = &detail::setter_entry<T, Set>;
    decl_->add_property(name, doc, &detail::getter_entry<T, Get>, set);
    return *this;
  }

  // A read-only property that reads the member of a view: its value as
  // `into_py` makes it (a list for a vector), or as Convert(const M&) does.
  template <auto Member, auto Convert = nullptr>
  ClassBuilder& member(std::string_view name, std::string_view doc) {
    decl_->add_property(name, doc, &detail::getter_entry<T, &detail::member_value<T, Member, Convert>>, nullptr);
    return *this;
  }

  // A read-only property whose getter Fn(const T&, const void* closure)
  // receives `closure`, so that one function serves a table of properties.
  template <auto Fn>
  ClassBuilder& property_of(std::string_view name, std::string_view doc, const void* closure) {
    decl_->add_property(name, doc, &detail::closure_getter_entry<T, Fn>, nullptr, const_cast<void*>(closure));
    return *this;
  }

  template <auto Fn>
  ClassBuilder& repr() {
    return slot(Py_tp_repr, &detail::unary_entry<T, Fn>);
  }
  template <auto Fn>
  ClassBuilder& str() {
    return slot(Py_tp_str, &detail::unary_entry<T, Fn>);
  }
  // len(): Fn(self) -> a count.
  template <auto Fn>
  ClassBuilder& length() {
    slot(Py_sq_length, &detail::length_entry<T, Fn>);
    return slot(Py_mp_length, &detail::length_entry<T, Fn>);
  }
  // Fn(self) -> integer; -1 is turned into -2.
  template <auto Fn>
  ClassBuilder& hash() {
    return slot(Py_tp_hash, &detail::hash_entry<T, Fn>);
  }
  // Fn(self, PyObject* other, int op) -> Ref (NotImplemented for foreign operands).
  template <auto Fn>
  ClassBuilder& compare() {
    return slot(Py_tp_richcompare, &detail::compare_entry<T, Fn>);
  }
  template <auto Fn>
  ClassBuilder& iter() {
    return slot(Py_tp_iter, &detail::unary_entry<T, Fn>);
  }
  // Fn(self) -> PyResult<Ref>; an empty Ref ends the iteration.
  template <auto Fn>
  ClassBuilder& next() {
    return slot(Py_tp_iternext, &detail::next_entry<T, Fn>);
  }
  // A binary number slot (Py_nb_add, Py_nb_subtract, ...): Fn(self, other).
  template <int Slot, auto Fn>
  ClassBuilder& binary() {
    return slot(Slot, &detail::binary_entry<T, Fn>);
  }
  // A one-operand number slot (Py_nb_int, Py_nb_negative, ...): Fn(self).
  template <int Slot, auto Fn>
  ClassBuilder& unary() {
    return slot(Slot, &detail::unary_entry<T, Fn>);
  }

  ClassBuilder& attribute(std::string_view name, AttributeMaker make, std::size_t index = 0) {
    decl_->add_attribute(name, make, index);
    return *this;
  }

  // Python may subclass the class; its objects carry an instance __dict__.
  ClassBuilder& subclassable() {
    decl_->set_subclassable();
    return *this;
  }

  // Derives the class from B's class: its objects hold B's part first, then
  // T's; isinstance and method lookup follow the chain. B's class must be
  // subclassable.
  template <class B>
  ClassBuilder& base() {
    decl_->set_base(&detail::ClassOf<B>::decl);
    return *this;
  }

  // Binds the objects to their creating thread: every entry with a self, on
  // another thread, fails with "{name} is unsendable, but sent to another
  // thread", and an object released there is reported and left alone.
  ClassBuilder& thread_bound(std::string_view qualified_name) {
    decl_->set_thread_bound(qualified_name);
    return *this;
  }

  ClassDecl* decl() const { return decl_; }

 private:
  template <auto Fn>
  void bind(const CallInfo* info) {
    detail::bind_once(decl_, info, detail::Binding<Fn>::info);
  }
  // Method tables hold every calling convention under one pointer type.
  using FastEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  static PyCFunction fastcall(FastEntry entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
  }
  template <class F>
  ClassBuilder& slot(int id, F* function) {
    decl_->add_slot(id, detail::slot_function(function));
    return *this;
  }

  ClassDecl* decl_;
};

// The token a class declaration is kept in.
struct Registered {
  template <class T>
  Registered(const ClassBuilder<T>& builder)  // NOLINT: implicit by design
      : decl(builder.decl()) {}
  ClassDecl* decl;
};

}  // namespace jorvane::py
