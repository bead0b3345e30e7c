/*
 * Turns class declarations collected at load time into Python type objects and runs the life cycle
 * of their instances. Declaring records names, text signatures, entry points and slots in a
 * process-wide registry without touching the interpreter, and a malformed step is stored as a
 * fault rather than raised. The first request for a type reports that fault or lays out the
 * payload behind the native base's, fills the C tables and creates the heap type. Each object's
 * head then carries the shared state: the count of constructed parts steers tear-down and
 * collection, the borrow counter arbitrates payload access, and the thread id backs the thread
 * check.
 */
#include "classes.hpp"

#include <fmt/format.h>
#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace jorvane::py {

// Held by unique_ptr, because the C tables point into these strings: a short string keeps its
// characters inside the object, so moving it when a vector grows would leave those pointers
// dangling.
struct ClassDecl::Method {
  std::string name;
  std::string doc;  // text signature, "--" and the body
  int flags;
  PyCFunction entry;
};

struct ClassDecl::Property {
  std::string name;
  std::string doc;
  getter get;
  setter set;
  void* closure;
};

struct ClassDecl::Attribute {
  std::string name;
  AttributeMaker make;
  std::size_t index;
};

namespace {

// Filled while the shared object loads; the declarations live as long as
// the process, like the type objects built from them.
std::vector<ClassDecl*>& registry() {
  // Created on first call, so static initialisers in different sources can declare classes in
  // whatever order they run. It is not destroyed at exit.
  static auto* declarations = new std::vector<ClassDecl*>();
  return *declarations;
}

}  // namespace

std::span<ClassDecl* const> declared_classes() { return registry(); }

namespace {

// Rounds n up to a multiple of align, which must not be zero: 41 with align 8 gives 48 / 8 * 8 =
// 48, and 48 stays 48.
std::size_t round_up(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

// The "--" line and the blank line after it are the form in which the interpreter splits a
// docstring into __text_signature__ and __doc__.
std::string with_signature(std::string_view signature, std::string_view body) {
  return fmt::format("{}\n--\n\n{}", signature, body);
}

}  // namespace

ClassDecl::ClassDecl(std::string_view name, std::string_view doc, PartOps part, Hooks hooks)
    : name_(name), full_name_(fmt::format("{}.{}", module_name, name)), doc_(doc), part_(part), hooks_(hooks) {}

ClassDecl* ClassDecl::declare(std::string_view name, std::string_view doc, PartOps part, Hooks hooks) {
  auto* decl = new ClassDecl(name, doc, part, hooks);
  // Runs before the new declaration is pushed, so it cannot match itself. Both namesakes get the
  // fault, so whichever is built first reports it.
  for (ClassDecl* other : registry()) {
    if (other->name_ == decl->name_) {
      other->fault("declared twice");
      decl->fault("declared twice");
    }
  }
  registry().push_back(decl);
  return decl;
}

void ClassDecl::set_thread_bound(std::string_view qualified_name) {
  if (qualified_name.empty()) fault("a thread-bound class names itself");
  own_thread_name_ = std::string(qualified_name);
}

void ClassDecl::fault(std::string message) {
  // The first fault is kept, since later ones are often its consequences. A recorded fault makes
  // build() fail before it creates anything.
  if (fault_.empty()) fault_ = fmt::format("class {}: {}", name_, message);
}

const CallInfo* ClassDecl::add_call(std::string_view signature, std::string_view implicit_bound,
                                    std::string qualname) {
  auto parsed = Signature::parse(signature, implicit_bound);
  if (!parsed) {
    fault(parsed.error());
    return nullptr;
  }
  if (qualname.empty()) qualname = fmt::format("{}.{}", name_, parsed->name());
  // Each CallInfo has its own allocation, so the pointer handed out, which the binding function's
  // slot keeps, stays valid while calls_ grows.
  calls_.push_back(std::make_unique<CallInfo>(CallInfo{std::move(*parsed), std::move(qualname)}));
  return calls_.back().get();
}

const CallInfo* ClassDecl::add_method(std::string_view signature, std::string_view doc, int flags,
                                      PyCFunction entry) {
  const CallInfo* info = add_call(signature, {}, {});
  if (info == nullptr) return nullptr;
  const std::string& name = info->signature.name();
  // Instance and class methods receive a bound first argument and static ones do not. The
  // signature must agree, or positional counts would be off by one when arguments are bound.
  bool wants_bound = (flags & METH_STATIC) == 0;
  if (info->signature.has_bound() != wants_bound) {
    fault(fmt::format("method {}: {}", name,
                      wants_bound ? "the signature must start with $self or $cls" : "a static method has no $self"));
    return nullptr;
  }
  for (const auto& m : methods_) {
    if (m->name == name) {
      fault(fmt::format("method {} declared twice", name));
      return nullptr;
    }
  }
  // Entries use the vectorcall convention with keywords, so those two flags are added here and
  // callers pass just 0, METH_STATIC or METH_CLASS.
  methods_.push_back(std::make_unique<Method>(
      Method{name, with_signature(signature, doc), flags | METH_FASTCALL | METH_KEYWORDS, entry}));
  return info;
}

const CallInfo* ClassDecl::add_constructor(std::string_view signature, std::string_view implicit_bound,
                                           std::string_view method) {
  if (has_new_) {
    fault("more than one constructor");
    return nullptr;
  }
  const CallInfo* info = add_call(signature, implicit_bound, fmt::format("{}.{}", name_, method));
  if (info == nullptr) return nullptr;
  if (info->signature.name() != name_) {
    fault(fmt::format("the constructor's signature must be named {}", name_));
    return nullptr;
  }
  // Set once the signature is accepted. Without it build() marks the type as not instantiable from
  // Python.
  has_new_ = true;
  // The class's own docstring carries the signature, so inspect finds it.
  doc_ = with_signature(signature, doc_);
  return info;
}

const CallInfo* ClassDecl::set_constructor(std::string_view signature, newfunc entry) {
  const CallInfo* info = add_constructor(signature, "cls", "__new__");
  if (info != nullptr) add_slot(Py_tp_new, reinterpret_cast<void*>(entry));
  return info;
}

const CallInfo* ClassDecl::set_init(std::string_view signature, newfunc default_new, initproc entry) {
  // The bound parameter is self here, not cls, because the signature describes __init__. __new__
  // takes whatever it is given and default-makes the payload.
  const CallInfo* info = add_constructor(signature, "self", "__init__");
  if (info != nullptr) {
    add_slot(Py_tp_new, reinterpret_cast<void*>(default_new));
    add_slot(Py_tp_init, reinterpret_cast<void*>(entry));
  }
  return info;
}

void ClassDecl::add_property(std::string_view name, std::string_view doc, getter get, setter set, void* closure) {
  properties_.push_back(std::make_unique<Property>(Property{std::string(name), std::string(doc), get, set, closure}));
}

void ClassDecl::add_slot(int slot, void* function) {
  for (const PyType_Slot& s : slots_) {
    if (s.slot == slot) {
      fault(fmt::format("type slot {} set twice", slot));
      return;
    }
  }
  slots_.push_back(PyType_Slot{slot, function});
}

void ClassDecl::add_attribute(std::string_view name, AttributeMaker make, std::size_t index) {
  attributes_.push_back(std::make_unique<Attribute>(Attribute{std::string(name), make, index}));
}

PyResult<PyTypeObject*> ClassDecl::type() {
  PyObject* type = JV_TRY(type_.get([this] { return build(); }));
  return reinterpret_cast<PyTypeObject*>(type);
}

PyResult<void> ClassDecl::lay_out() {
  // The base is known by the address of its declaration slot and read here, at build time, because
  // the base's source may be initialised after this one.
  ClassDecl* base = base_ != nullptr ? *base_ : nullptr;
  if (base_ != nullptr && base == nullptr) return std::unexpected(PendingError::runtime_error(
      fmt::format("class {}: its base class is not declared", name_)));
  chain_.clear();
  if (base == nullptr) {
    // A root class puts its payload right after the object head, padded to the payload's
    // alignment.
    offset_ = round_up(sizeof(ObjectHead), part_.align);
    depth_ = 0;
  } else {
    JV_TRY(base->type());  // the base's layout is known once it is built
    // The highest depth let through is 254, which makes 255 parts, the most the object head's
    // 8-bit part count can hold.
    if (base->depth_ + 1 >= std::numeric_limits<std::uint8_t>::max()) {
      return std::unexpected(PendingError::runtime_error(fmt::format("class {}: its chain is too deep", name_)));
    }
    // With a base part at offset 48 of size 20 and an alignment of 8 here, the end at 68 is
    // rounded up to 72.
    offset_ = round_up(base->offset_ + base->part_.size, part_.align);
    depth_ = static_cast<std::uint8_t>(base->depth_ + 1);
    chain_ = base->chain_;
  }
  chain_.push_back(this);
  thread_name_ = nullptr;
  // Searches from this class back towards the root, so its own name wins over an inherited one.
  // The pointer stays valid because declarations are not destroyed.
  for (auto it = chain_.rbegin(); it != chain_.rend() && thread_name_ == nullptr; ++it) {
    if (!(*it)->own_thread_name_.empty()) thread_name_ = (*it)->own_thread_name_.c_str();
  }
  return {};
}

PyResult<Ref> ClassDecl::build() {
  if (!fault_.empty()) return std::unexpected(PendingError::runtime_error(fault_));
  JV_CHECK(lay_out());
  ClassDecl* base = chain_.size() > 1 ? chain_[chain_.size() - 2] : nullptr;
  // A class has an instance dictionary when it or a native base is subclassable.
  bool has_dict = false;
  bool holds_python = false;
  for (const ClassDecl* c : chain_) {
    has_dict = has_dict || c->subclassable_;
    holds_python = holds_python || c->part_.traverse != nullptr;
  }
  const bool collected = has_dict || holds_python;

  // The interpreter keeps pointers into these tables: they are built once.
  if (method_table_.empty()) {
    for (const auto& m : methods_) {
      method_table_.push_back(PyMethodDef{m->name.c_str(), m->entry, m->flags, m->doc.c_str()});
    }
    method_table_.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    for (const auto& p : properties_) {
      // Without a closure the property's own name is passed. setter_entry reads its closure as
      // that name, so a property with a setter must not be given another closure.
      property_table_.push_back(PyGetSetDef{p->name.c_str(), p->get, p->set, p->doc.empty() ? nullptr : p->doc.c_str(),
                                            p->closure != nullptr ? p->closure : const_cast<char*>(p->name.c_str())});
    }
    // The root class alone defines these, and derived classes inherit them. The interpreter takes
    // the place of the dictionary from the __dictoffset__ member when it creates the type.
    if (has_dict && base == nullptr) {
      property_table_.push_back(PyGetSetDef{"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr,
                                            nullptr});
      member_table_.push_back(PyMemberDef{"__dictoffset__", T_PYSSIZET,
                                          static_cast<Py_ssize_t>(offsetof(ObjectHead, dict)), READONLY, nullptr});
    }
    property_table_.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    member_table_.push_back(PyMemberDef{nullptr, 0, 0, 0, nullptr});
  }

  // A copy, so that the slots added for this build do not pile up in slots_ if the build has to be
  // repeated.
  std::vector<PyType_Slot> slots = slots_;
  slots.push_back({Py_tp_doc, const_cast<char*>(doc_.c_str())});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(hooks_.dealloc)});
  if (!methods_.empty()) slots.push_back({Py_tp_methods, method_table_.data()});
  if (property_table_.size() > 1) slots.push_back({Py_tp_getset, property_table_.data()});
  if (member_table_.size() > 1) slots.push_back({Py_tp_members, member_table_.data()});
  // The hooks go in under the same condition as the GC flag below: a collected type needs a
  // traverse function.
  if (collected) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(hooks_.traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(hooks_.clear)});
  }
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  if (subclassable_) flags |= Py_TPFLAGS_BASETYPE;
  if (collected) flags |= Py_TPFLAGS_HAVE_GC;
  if (!has_new_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec spec{full_name_.c_str(), static_cast<int>(offset_ + part_.size), 0, flags, slots.data()};
  Ref type;
  // built() is not null here, as lay_out() has already had the base's type built.
  if (base != nullptr) {
    type = JV_TRY(own(PyType_FromSpecWithBases(&spec, reinterpret_cast<PyObject*>(base->built()))));
  } else {
    type = JV_TRY(own(PyType_FromSpec(&spec)));
  }

  // Interning needs the interpreter, which declarations do without, so it waits until now. It is
  // done before type() hands the type out.
  for (const auto& call : calls_) JV_CHECK(call->signature.intern());

  if (!attributes_.empty()) {
    // Attributes are written straight into the type's dictionary, because an immutable type
    // refuses ordinary attribute assignment. Makers are given the type, since type() has not
    // finished yet.
    auto* tp = reinterpret_cast<PyTypeObject*>(type.get());
#if PY_VERSION_HEX >= 0x030C0000
    // PyType_GetDict returns a new reference, while tp_dict in the other branch is the type's own
    // and is borrowed.
    Ref dict = Ref::steal(PyType_GetDict(tp));
#else
    Ref dict = Ref::borrow(tp->tp_dict);
#endif
    for (const auto& a : attributes_) {
      Ref value = JV_TRY(a->make(tp, a->index));
      if (PyDict_SetItemString(dict.get(), a->name.c_str(), value.get()) < 0) {
        return std::unexpected(PendingError::fetch());
      }
    }
    // Writing to the dictionary directly bypasses the interpreter's attribute caches, so they must
    // be invalidated by hand.
    PyType_Modified(tp);
  }
  return type;
}

PyResult<void> check_order(std::span<const std::string_view> order) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Looks for the name among the entries before it: in A, B, A the third is found at position 0,
    // not at its own 2, and is refused.
    if (std::find(order.begin(), order.begin() + i, order[i]) != order.begin() + i) {
      return std::unexpected(
          PendingError::runtime_error(fmt::format("the registration order names {} twice", order[i])));
    }
    auto declared = [&](const ClassDecl* decl) { return decl->name() == order[i]; };
    if (std::none_of(registry().begin(), registry().end(), declared)) {
      return std::unexpected(PendingError::runtime_error(
          fmt::format("the registration order names {}, which no source declares", order[i])));
    }
  }
  for (const ClassDecl* decl : registry()) {
    if (std::find(order.begin(), order.end(), decl->name()) == order.end()) {
      return std::unexpected(PendingError::runtime_error(
          fmt::format("class {} is declared but missing from the registration order", decl->name())));
    }
  }
  return {};
}

PyResult<void> add_classes(PyObject* module, std::span<const std::string_view> order) {
  for (std::string_view name : order) {
    for (ClassDecl* decl : registry()) {
      if (decl->name() != name) continue;
      PyTypeObject* type = JV_TRY(decl->type());
      // Takes its own reference to the type and leaves the declaration's alone.
      if (PyModule_AddObjectRef(module, decl->name().c_str(), reinterpret_cast<PyObject*>(type)) < 0) {
        return std::unexpected(PendingError::fetch());
      }
      break;
    }
  }
  return {};
}

// Moves the head's counter with a compare-and-swap loop and builds the Borrow after success, so a
// refused take has nothing to release. With two readers a shared take goes from 2 to 3 and an
// exclusive one fails; with none, an exclusive take goes from 0 to -1.
PyResult<Borrow> Borrow::take(PyObject* self, Kind kind, std::string_view class_name) {
  ObjectHead* h = detail::head(self);
  std::int32_t seen = h->borrows.load(std::memory_order_relaxed);
  for (;;) {
    if (seen < 0 || (kind == Kind::Exclusive && seen > 0)) {
      const std::string_view why = seen < 0 ? "is being changed by a call in progress"
                                            : "cannot be changed while a call in progress uses it";
      return std::unexpected(PendingError::runtime_error(fmt::format("{} object {}", class_name, why)));
    }
    const std::int32_t next = kind == Kind::Exclusive ? -1 : seen + 1;
    // A failed exchange reloads `seen`, so the conflict test runs again on the current value.
    // Acquire pairs with the release order in Borrow::release(), so the new holder sees the
    // previous holder's changes.
    if (h->borrows.compare_exchange_weak(seen, next, std::memory_order_acquire, std::memory_order_relaxed)) break;
  }
  Borrow borrow;
  borrow.head_ = h;
  borrow.kind_ = kind;
  return borrow;
}

namespace detail {

PendingError sent_to_another_thread(const char* thread_name) {
  return JorvaneError::new_err(fmt::format("{} is unsendable, but sent to another thread", thread_name));
}

PyResult<Ref> allocate(PyTypeObject* type) {
  Ref object = JV_TRY(own(type->tp_alloc(type, 0)));  // zeroed: no dict, no part yet
  head(object.get())->thread = PyThread_get_thread_ident();
  return object;
}

PyResult<Ref> make_default(PyTypeObject* type, const ClassDecl* decl) {
  // Checked for the whole chain before anything is allocated, so no object is left half made for
  // this reason.
  for (const ClassDecl* c : decl->chain()) {
    if (c->part().make_default == nullptr) utils::abandon(fmt::format("class {}: no default payload", c->name()));
  }
  Ref object = JV_TRY(allocate(type));
  for (const ClassDecl* c : decl->chain()) {
    c->part().make_default(reinterpret_cast<char*>(object.get()) + c->offset());
    // Counted after its constructor returns: if a later one throws, releasing the object destroys
    // just the parts that exist.
    ++head(object.get())->parts;
  }
  return object;
}

namespace {

// Destroys parts in reverse order of construction, the most derived first. The count drops before
// each destructor runs, so code reached from it finds that part already gone in payload_of and
// traverse_object.
void destroy_parts(PyObject* self, const ClassDecl* decl) {
  ObjectHead* h = head(self);
  const auto& chain = decl->chain();
  while (h->parts > 0) {
    --h->parts;
    const ClassDecl* c = chain[h->parts];
    c->part().destroy(reinterpret_cast<char*>(self) + c->offset());
  }
}

// An object bound to another thread is not torn down here: its payload may
// only be touched on its own thread. It is reported and left alive.
bool dropped_on_another_thread(PyObject* self, const ClassDecl* decl) {
  const char* name = decl->thread_name();
  if (name == nullptr || head(self)->thread == PyThread_get_thread_ident()) return false;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Deallocation can happen while an exception is propagating. It is set aside here and restored
  // after the report, which would otherwise replace it.
  PyErr_Fetch(&type, &value, &traceback);
  const std::string message = fmt::format("{} is unsendable, but is being dropped on another thread", name);
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, traceback);
  return true;
}

}  // namespace

// Untracking comes first, so the collector cannot visit an object that is partly torn down. The
// type is read up front because tp_free releases the memory of self, and its reference is dropped
// last because tp_free is reached through it.
void dealloc_object(PyObject* self, const ClassDecl* decl) {
  PyTypeObject* type = Py_TYPE(self);
  if (PyType_IS_GC(type)) PyObject_GC_UnTrack(self);
  if (dropped_on_another_thread(self, decl)) return;
  Py_CLEAR(head(self)->dict);
  destroy_parts(self, decl);
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types hold their type
}

int traverse_object(PyObject* self, visitproc visit, void* arg, const ClassDecl* decl) {
  // Each instance owns a reference to its heap type, so the collector must be told of it to
  // resolve cycles that run through the type.
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(head(self)->dict);
  const auto& chain = decl->chain();
  // Bounded by the constructed parts: a collection can run while the object is still being built,
  // when the memory of later parts holds no payload yet.
  for (std::size_t i = 0; i < head(self)->parts && i < chain.size(); ++i) {
    const ClassDecl* c = chain[i];
    if (c->part().traverse == nullptr) continue;
    if (int status = c->part().traverse(reinterpret_cast<char*>(self) + c->offset(), visit, arg)) return status;
  }
  return 0;
}

// Breaks cycles by dropping the references that the parts hold. The parts themselves stay
// constructed, and their destructors run later in dealloc_object().
int clear_object(PyObject* self, const ClassDecl* decl) {
  Py_CLEAR(head(self)->dict);
  const auto& chain = decl->chain();
  for (std::size_t i = 0; i < head(self)->parts && i < chain.size(); ++i) {
    const ClassDecl* c = chain[i];
    if (c->part().clear != nullptr) c->part().clear(reinterpret_cast<char*>(self) + c->offset());
  }
  return 0;
}

// The slot belongs to the binding function, not to the class, and its entry shim binds arguments
// through it. A second callable sharing the function would be bound against the first one's
// signature, so it is a fault.
void bind_once(ClassDecl* decl, const CallInfo* info, const CallInfo*& slot) {
  if (info == nullptr) return;  // the declaration fault is already recorded
  if (slot != nullptr) {
    decl->fault(fmt::format("a binding function serves one callable, {} and {}", slot->qualname, info->qualname));
    return;
  }
  slot = info;
}

// A payload type leads to one declaration, through which its part offset and thread name are
// found. On a second claim the first stays in place and both classes get a fault, so neither can
// be built.
void claim_payload(ClassDecl* decl, ClassDecl*& slot) {
  if (slot != nullptr) {
    decl->fault(fmt::format("its payload type already belongs to class {}", slot->name()));
    slot->fault(fmt::format("its payload type is claimed by class {} too", decl->name()));
    return;
  }
  slot = decl;
}

// The interpreter calls a setter with a null value for `del obj.name`. This sets the error and
// returns the -1 that the setter slot reports as failure.
int refuse_delete(PyObject* self, const char* name) {
  auto type = type_name(self);
  if (!type) return fail(std::move(type).error(), -1);
  PyErr_Format(PyExc_AttributeError, "property '%s' of '%s' object has no deleter", name, type->c_str());
  return -1;
}

}  // namespace detail

}  // namespace jorvane::py
