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
// take arguments; they return a plain value, a Ref or a PyResult of either.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "args.hpp"
#include "py.hpp"

namespace jorvane::py {

// The module the classes of this shared object belong to ("jorvane"); each
// extension module defines it once.
extern const char* const module_name;

// The object layout: the payload lives inline after the object header.
template <class T>
struct Instance {
  PyObject_HEAD
  bool ready;  // the payload has been constructed
  alignas(T) unsigned char storage[sizeof(T)];
};

// A member of a class's dictionary set when the type is built (enumeration
// members, constants): made from the new type and an index.
using AttributeMaker = PyResult<Ref> (*)(PyTypeObject* type, std::size_t index);

// The type-erased declaration the builder fills; see classes.cpp.
class ClassDecl {
 public:
  static ClassDecl* declare(std::string_view name, std::string_view doc, Py_ssize_t basicsize, destructor dealloc);

  const std::string& name() const { return name_; }
  // The type object, built on first call.
  PyResult<PyTypeObject*> type();
  // The type object if it has been built, else null.
  PyTypeObject* built() const { return reinterpret_cast<PyTypeObject*>(type_.peek()); }

  // Declaration steps; a malformed declaration is recorded and reported when
  // the type is built, as the failure of the module's execution step.
  const CallInfo* add_method(std::string_view signature, std::string_view doc, int flags, PyCFunction entry);
  const CallInfo* set_constructor(std::string_view signature, newfunc entry);
  const CallInfo* set_init(std::string_view signature, newfunc default_new, initproc entry);
  void add_property(std::string_view name, std::string_view doc, getter get, setter set);
  void add_slot(int slot, void* function);
  void add_attribute(std::string_view name, AttributeMaker make, std::size_t index);
  void set_subclassable() { subclassable_ = true; }
  void fault(std::string message);

 private:
  struct Method;
  struct Property;
  struct Attribute;

  ClassDecl(std::string_view name, std::string_view doc, Py_ssize_t basicsize, destructor dealloc);
  const CallInfo* add_call(std::string_view signature, std::string_view implicit_bound, std::string qualname);
  const CallInfo* add_constructor(std::string_view signature, std::string_view implicit_bound,
                                  std::string_view method);
  PyResult<Ref> build();

  std::string name_;
  std::string full_name_;
  std::string doc_;
  Py_ssize_t basicsize_;
  destructor dealloc_;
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
  OnceObject type_;
};

// Adds, in `order`, every declared class named there to the module; classes
// not declared (yet) are skipped. The first failure ends the step.
[[nodiscard]] PyResult<void> add_classes(PyObject* module, std::span<const std::string_view> order);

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

template <class T>
T& payload_of(PyObject* self) {
  auto* instance = reinterpret_cast<Instance<T>*>(self);
  if (!instance->ready) utils::abandon("object used before its construction finished");
  return *std::launder(reinterpret_cast<T*>(instance->storage));
}

template <class T>
void dealloc(PyObject* self) {
  auto* instance = reinterpret_cast<Instance<T>*>(self);
  if (instance->ready) {
    std::launder(reinterpret_cast<T*>(instance->storage))->~T();
    instance->ready = false;
  }
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types hold their type
}

template <class R>
struct IsResult : std::false_type {};
template <class X>
struct IsResult<PyResult<X>> : std::true_type {};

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

template <class T, auto Fn>
constexpr bool takes_args = std::is_invocable_v<decltype(Fn), T&, const Args&> ||
                            std::is_invocable_v<decltype(Fn), PyObject*, const Args&>;

template <class T>
PyResult<Ref> create(PyTypeObject* type, T&& value) {
  Ref object = JV_TRY(own(type->tp_alloc(type, 0)));
  auto* instance = reinterpret_cast<Instance<T>*>(object.get());
  new (instance->storage) T(std::move(value));
  instance->ready = true;
  return object;
}

template <class T, auto Fn>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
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
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyResult<Args> bound = bind(*Binding<Fn>::info, args, nargs, kwnames);
    if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
    if constexpr (std::is_invocable_v<decltype(Fn), const Args&>) {
      return to_object(Fn(std::as_const(*bound)));
    } else {
      return to_object(Fn());
    }
  });
}

template <auto Fn>
PyObject* class_entry(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyResult<Args> bound = bind(*Binding<Fn>::info, args, nargs, kwnames);
    if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    if constexpr (std::is_invocable_v<decltype(Fn), PyTypeObject*, const Args&>) {
      return to_object(Fn(type, std::as_const(*bound)));
    } else {
      return to_object(Fn(type));
    }
  });
}

template <class T, auto Fn>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyResult<Args> bound = bind(*Binding<Fn>::info, args, kwargs);
    if (!bound) return fail(std::move(bound).error(), static_cast<PyObject*>(nullptr));
    PyResult<T> value = Fn(std::as_const(*bound));
    if (!value) return fail(std::move(value).error(), static_cast<PyObject*>(nullptr));
    return to_object(create<T>(type, std::move(*value)));
  });
}

// For classes initialised by __init__: the payload starts default-made and
// every argument is left to __init__, so Python subclasses may take others.
template <class T>
PyObject* default_new(PyTypeObject* type, PyObject*, PyObject*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return to_object(create<T>(type, T())); });
}

template <class T, auto Fn>
int init_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<int>(-1, [&]() -> int {
    PyResult<Args> bound = bind(*Binding<Fn>::info, args, kwargs);
    if (!bound) return fail(std::move(bound).error(), -1);
    return to_status(call_with_self<T, Fn>(self, std::as_const(*bound)));
  });
}

template <class T, auto Fn>
PyObject* getter_entry(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(self)); });
}

int refuse_delete(PyObject* self, const char* name);

template <class T, auto Fn>
int setter_entry(PyObject* self, PyObject* value, void* name) {
  return guarded<int>(-1, [&]() -> int {
    if (value == nullptr) return refuse_delete(self, static_cast<const char*>(name));
    return to_status(call_with_self<T, Fn>(self, value));
  });
}

// repr, str, iter and the one-operand number slots.
template <class T, auto Fn>
PyObject* unary_entry(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(self)); });
}

// An empty Ref from the binding function ends the iteration.
template <class T, auto Fn>
PyObject* next_entry(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyResult<Ref> item = call_with_self<T, Fn>(self);
    if (!item) return fail(std::move(item).error(), static_cast<PyObject*>(nullptr));
    return item->release();
  });
}

template <class T, auto Fn>
Py_hash_t hash_entry(PyObject* self) {
  return guarded<Py_hash_t>(-1, [&]() -> Py_hash_t {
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
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return to_object(call_with_self<T, Fn>(self, other, op)); });
}

// Binary number slots are tried with either operand; the binding function
// is called only with the object of this class on the left.
template <class T, auto Fn>
PyObject* binary_entry(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyTypeObject* type = ClassOf<T>::decl->built();
    if (type == nullptr || !PyObject_TypeCheck(left, type)) return not_implemented().release();
    return to_object(call_with_self<T, Fn>(left, right));
  });
}

template <class F>
void* slot_function(F* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace detail

// The payload of `object` if it is an instance of T's class, else null.
template <class T>
T* instance_of(PyObject* object) {
  ClassDecl* decl = detail::ClassOf<T>::decl;
  PyTypeObject* type = decl != nullptr ? decl->built() : nullptr;
  if (type == nullptr || !PyObject_TypeCheck(object, type)) return nullptr;
  auto* instance = reinterpret_cast<Instance<T>*>(object);
  return instance->ready ? std::launder(reinterpret_cast<T*>(instance->storage)) : nullptr;
}

// Argument i as an instance of T's class; anything else is the TypeError
// "f() argument 'x' must be <class>, not <type>".
template <class T>
PyResult<T*> instance_arg(const Args& args, std::size_t i) {
  if (T* value = instance_of<T>(args[i])) return value;
  ClassDecl* decl = detail::ClassOf<T>::decl;
  return std::unexpected(args.wrong_type(i, decl != nullptr ? decl->name() : "an object of its class"));
}

// The type object of T's class.
template <class T>
PyResult<PyTypeObject*> type_of() {
  ClassDecl* decl = detail::ClassOf<T>::decl;
  if (decl == nullptr) utils::abandon("no Python class is declared for this payload type");
  return decl->type();
}

// A new object of T's class holding `value`.
template <class T>
PyResult<Ref> new_instance(T value) {
  PyTypeObject* type = JV_TRY(type_of<T>());
  return detail::create<T>(type, std::move(value));
}

// The same for a type given, as an attribute maker has it while the type is
// being built (or a class method has it for a subclass).
template <class T>
PyResult<Ref> new_instance(PyTypeObject* type, T value) {
  return detail::create<T>(type, std::move(value));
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
      : decl_(ClassDecl::declare(name, doc, sizeof(Instance<T>), &detail::dealloc<T>)) {
    detail::claim_payload(decl_, detail::ClassOf<T>::decl);
  }

  // __new__ builds the payload from the arguments: Fn(const Args&) -> T or
  // PyResult<T>. `signature` is the class's, as "Date(year, month, day)".
  template <auto Fn>
  ClassBuilder& constructor(std::string_view signature) {
    bind<Fn>(decl_->set_constructor(signature, &detail::new_entry<T, Fn>));
    return *this;
  }

  // __new__ makes a default payload and __init__ fills it:
  // Fn(T& or PyObject*, const Args&) -> PyResult<void>.
  template <auto Fn>
  ClassBuilder& init(std::string_view signature) {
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

  template <auto Fn>
  ClassBuilder& repr() {
    return slot(Py_tp_repr, &detail::unary_entry<T, Fn>);
  }
  template <auto Fn>
  ClassBuilder& str() {
    return slot(Py_tp_str, &detail::unary_entry<T, Fn>);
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

  ClassBuilder& subclassable() {
    decl_->set_subclassable();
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
