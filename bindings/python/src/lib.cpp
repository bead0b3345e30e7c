// Module start-up: the module definition, the order in which the classes are
// added, and the exception class JorvaneError.
#include <string_view>

#include <fmt/format.h>

#include "order.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

const char* const module_name = "jorvane";

namespace {

PyResult<void> add_all(PyObject* module) {
  if (!PyModule_Check(module)) {
    std::string given = JV_TRY(type_name(module));
    return std::unexpected(PendingError::type_error(fmt::format("'{}' object is not an instance of 'module'", given)));
  }
  JV_CHECK(check_order(class_order()));
  JV_CHECK(add_classes(module, class_order()));
  install_interrupt_check();
  PyObject* error_type = JV_TRY(JorvaneError::type());
  if (PyModule_AddObjectRef(module, "JorvaneError", error_type) < 0) return std::unexpected(PendingError::fetch());
  return {};
}

int exec_module(PyObject* module) {
  return guarded(-1, [&] {
    auto added = add_all(module);
    return added ? 0 : fail(std::move(added).error(), -1);
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "jorvane", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace jorvane::py

PyMODINIT_FUNC PyInit_jorvane(void) { return PyModuleDef_Init(&jorvane::py::module_def); }
