#include "classes.hpp"

#include <fmt/format.h>

namespace jorvane::py {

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
  static auto* declarations = new std::vector<ClassDecl*>();
  return *declarations;
}

std::string with_signature(std::string_view signature, std::string_view body) {
  return fmt::format("{}\n--\n\n{}", signature, body);
}

}  // namespace

ClassDecl::ClassDecl(std::string_view name, std::string_view doc, Py_ssize_t basicsize, destructor dealloc)
    : name_(name), full_name_(fmt::format("{}.{}", module_name, name)), doc_(doc), basicsize_(basicsize),
      dealloc_(dealloc) {}

ClassDecl* ClassDecl::declare(std::string_view name, std::string_view doc, Py_ssize_t basicsize,
                              destructor dealloc) {
  auto* decl = new ClassDecl(name, doc, basicsize, dealloc);
  for (ClassDecl* other : registry()) {
    if (other->name_ == decl->name_) {
      other->fault("declared twice");
      decl->fault("declared twice");
    }
  }
  registry().push_back(decl);
  return decl;
}

void ClassDecl::fault(std::string message) {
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
  calls_.push_back(std::make_unique<CallInfo>(CallInfo{std::move(*parsed), std::move(qualname)}));
  return calls_.back().get();
}

const CallInfo* ClassDecl::add_method(std::string_view signature, std::string_view doc, int flags,
                                      PyCFunction entry) {
  const CallInfo* info = add_call(signature, {}, {});
  if (info == nullptr) return nullptr;
  const std::string& name = info->signature.name();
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
  const CallInfo* info = add_constructor(signature, "self", "__init__");
  if (info != nullptr) {
    add_slot(Py_tp_new, reinterpret_cast<void*>(default_new));
    add_slot(Py_tp_init, reinterpret_cast<void*>(entry));
  }
  return info;
}

void ClassDecl::add_property(std::string_view name, std::string_view doc, getter get, setter set) {
  properties_.push_back(std::make_unique<Property>(Property{std::string(name), std::string(doc), get, set}));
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

PyResult<Ref> ClassDecl::build() {
  if (!fault_.empty()) return std::unexpected(PendingError::runtime_error(fault_));

  // The interpreter keeps pointers into these tables: they are built once.
  if (method_table_.empty()) {
    for (const auto& m : methods_) {
      method_table_.push_back(PyMethodDef{m->name.c_str(), m->entry, m->flags, m->doc.c_str()});
    }
    method_table_.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    for (const auto& p : properties_) {
      property_table_.push_back(PyGetSetDef{p->name.c_str(), p->get, p->set, p->doc.empty() ? nullptr : p->doc.c_str(),
                                            const_cast<char*>(p->name.c_str())});
    }
    property_table_.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
  }

  std::vector<PyType_Slot> slots = slots_;
  slots.push_back({Py_tp_doc, const_cast<char*>(doc_.c_str())});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)});
  if (!methods_.empty()) slots.push_back({Py_tp_methods, method_table_.data()});
  if (!properties_.empty()) slots.push_back({Py_tp_getset, property_table_.data()});
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  if (subclassable_) flags |= Py_TPFLAGS_BASETYPE;
  if (!has_new_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec spec{full_name_.c_str(), static_cast<int>(basicsize_), 0, flags, slots.data()};
  Ref type = JV_TRY(own(PyType_FromSpec(&spec)));

  for (const auto& call : calls_) JV_CHECK(call->signature.intern());

  if (!attributes_.empty()) {
    auto* tp = reinterpret_cast<PyTypeObject*>(type.get());
#if PY_VERSION_HEX >= 0x030C0000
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
    PyType_Modified(tp);
  }
  return type;
}

PyResult<void> add_classes(PyObject* module, std::span<const std::string_view> order) {
  for (std::string_view name : order) {
    for (ClassDecl* decl : registry()) {
      if (decl->name() != name) continue;
      PyTypeObject* type = JV_TRY(decl->type());
      if (PyModule_AddObjectRef(module, decl->name().c_str(), reinterpret_cast<PyObject*>(type)) < 0) {
        return std::unexpected(PendingError::fetch());
      }
      break;
    }
  }
  return {};
}

namespace detail {

void bind_once(ClassDecl* decl, const CallInfo* info, const CallInfo*& slot) {
  if (info == nullptr) return;  // the declaration fault is already recorded
  if (slot != nullptr) {
    decl->fault(fmt::format("a binding function serves one callable, {} and {}", slot->qualname, info->qualname));
    return;
  }
  slot = info;
}

void claim_payload(ClassDecl* decl, ClassDecl*& slot) {
  if (slot != nullptr) {
    decl->fault(fmt::format("its payload type already belongs to class {}", slot->name()));
    slot->fault(fmt::format("its payload type is claimed by class {} too", decl->name()));
    return;
  }
  slot = decl;
}

int refuse_delete(PyObject* self, const char* name) {
  auto type = type_name(self);
  if (!type) return fail(std::move(type).error(), -1);
  PyErr_Format(PyExc_AttributeError, "property '%s' of '%s' object has no deleter", name, type->c_str());
  return -1;
}

}  // namespace detail

}  // namespace jorvane::py
