// Module start-up: the module definition, the class registration table and
// the exception class JorvaneError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <mutex>

namespace {

PyObject* g_error_type = nullptr;
std::once_flag g_error_once;

int exec_module(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "expected a module");
    return -1;
  }
  std::call_once(g_error_once, [] {
    g_error_type = PyErr_NewExceptionWithDoc("jorvane.JorvaneError", "Raised when a jorvane operation fails.",
                                             PyExc_Exception, nullptr);
  });
  if (g_error_type == nullptr) return -1;
  Py_INCREF(g_error_type);
  if (PyModule_AddObject(module, "JorvaneError", g_error_type) < 0) {
    Py_DECREF(g_error_type);
    return -1;
  }
  return 0;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "jorvane", "", 0, nullptr, g_slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_jorvane(void) { return PyModuleDef_Init(&g_module); }
