// The pricer registry and the Evaluator class, a dispatcher over its own
// registry with no built-in fallback.
#include "registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "context.hpp"
#include "conv.hpp"
#include "enums.hpp"
#include "results.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/entry.hpp"

namespace jorvane::py {

// Serves error messages, so it cannot fail itself: each path that ends in the placeholder also
// clears the Python error, leaving the caller free to raise its own.
std::string name_or_unknown(PyObject* type) {
  PyObject* name = PyObject_GetAttrString(type, "__name__");
  // The lookup may raise, which gives null, or yield an object that is not a str. Py_XDECREF
  // accepts null, so one branch covers both.
  if (name == nullptr || !PyUnicode_Check(name)) {
    Py_XDECREF(name);
    PyErr_Clear();
    return "<unknown>";
  }
  // Keeps the name alive while its text is read; the return statement copies the text before this
  // reference is released.
  Ref owned = Ref::steal(name);
  auto text = utf8(name);
  // A str holding lone surrogates has no UTF-8 form, so even a real str can fail here.
  if (!text) {
    PyErr_Clear();
    return "<unknown>";
  }
  return std::string(*text);
}

// The pricer is checked in full before the entries are touched, so a refused one leaves the
// registry as it was. The method found here is not kept: call_pricer looks up evaluate again at
// each call.
PyResult<void> PricerRegistry::add(PyObject* trade_type, PyObject* pricer) {
  PyObject* evaluate = PyObject_GetAttrString(pricer, "evaluate");
  if (evaluate == nullptr) {
    // Whatever the lookup raised is replaced by the message below, which names the pricer's type.
    PyErr_Clear();
    return std::unexpected(JorvaneError::new_err(
        fmt::format("pricer of type '{}' must define evaluate(trade, requests, context)",
                    name_or_unknown(reinterpret_cast<PyObject*>(Py_TYPE(pricer))))));
  }
  // Tested before the reference is given up, because a bound method is made by the lookup and may
  // have no other owner.
  const bool callable = PyCallable_Check(evaluate) != 0;
  Py_DECREF(evaluate);
  if (!callable) return std::unexpected(JorvaneError::new_err("pricer.evaluate must be callable"));
  // Classes are compared by identity, so a subclass gets an entry of its own. Registering Loan
  // with p1 and later with p2 leaves one entry, at its first position, holding p2.
  for (auto& [type, held] : entries_) {
    if (type.get() == trade_type) {
      // The old pricer lives until the function returns. Dropping it can run Python code, and by
      // then the entry already holds the new pricer and the loop is done with the vector.
      Ref previous = std::exchange(held, Ref::borrow(pricer));
      return {};
    }
  }
  entries_.emplace_back(Ref::borrow(trade_type), Ref::borrow(pricer));
  return {};
}

// Two passes. The first follows the trade type's own class order, so with B derived from A and
// both registered, a B trade gets B's pricer whichever was added first. The second runs only when
// no class in that order is registered.
PyResult<Ref> PricerRegistry::resolve(PyObject* trade) const {
  Ref mro = JV_TRY(own(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(trade)), "__mro__")));
  Ref iterator = JV_TRY(own(PyObject_GetIter(mro.get())));
  // PyIter_Next returns a new reference, which cls takes over. It gives null both at the end and
  // on an error, so the loop's exit alone does not tell which happened.
  while (PyObject* next = PyIter_Next(iterator.get())) {
    Ref cls = Ref::steal(next);
    // No class is held twice, so at most one entry can match and the direction of this walk does
    // not change the result.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->first.get() == cls.get()) return it->second.clone();
    }
  }
  // Separates a failed iteration from a finished one before the second pass starts.
  if (PyErr_Occurred()) return std::unexpected(PendingError::fetch());
  // A registration may be dropped by code an instance check runs: walk a copy.
  std::vector<std::pair<Ref, Ref>> held;
  // The clones hold references of their own, so each class and pricer stays alive even if its
  // entry goes away during the checks.
  held.reserve(entries_.size());
  for (const auto& [type, pricer] : entries_) held.emplace_back(type.clone(), pricer.clone());
  // Here the direction decides: a trade that is an instance of two registered abstract classes
  // gets the pricer of the one added later.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    // The check can call a metaclass's __instancecheck__, which is Python code; -1 means it
    // raised, and that error ends the search.
    const int is = PyObject_IsInstance(trade, it->first.get());
    if (is < 0) return std::unexpected(PendingError::fetch());
    if (is == 1) return std::move(it->second);
  }
  // Finding nothing is a success with a null reference, not an error. pricer_for_from turns it
  // into None, and evaluator_evaluate into an exception.
  return Ref();
}

// Matches by identity only, so removing a base class leaves its registered subclasses in place,
// and an unknown class gives false.
bool PricerRegistry::remove(PyObject* trade_type) {
  auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first.get() == trade_type; });
  if (at == entries_.end()) return false;
  // Moved out first so that both references are released on return, after the vector is consistent
  // again. Erasing keeps the order of the rest, which the second pass of resolve depends on.
  std::pair<Ref, Ref> dropped = std::move(*at);
  entries_.erase(at);
  return true;
}

// Reports each held class and pricer to the garbage collector. A nonzero answer from the visitor
// stops the walk and is handed back, as the protocol requires.
int PricerRegistry::traverse(visitproc visit_fn, void* arg) const {
  for (const auto& [type, pricer] : entries_) {
    if (int r = visit(type, visit_fn, arg)) return r;
    if (int r = visit(pricer, visit_fn, arg)) return r;
  }
  return 0;
}

void PricerRegistry::clear() {
  std::vector<std::pair<Ref, Ref>> dropped = std::move(entries_);
  entries_.clear();
}

namespace {

// The pointer returned is not an owned reference, so it is good only while args holds the object.
PyResult<PyObject*> trade_type_arg(const Args& args) {
  PyObject* type = args["trade_type"];
  if (!PyType_Check(type)) return std::unexpected(args.wrong_type("trade_type", "a class"));
  return type;
}

}  // namespace

PyResult<void> register_from(PricerRegistry& registry, const Args& args) {
  PyObject* type = JV_TRY(trade_type_arg(args));
  return registry.add(type, args["pricer"]);
}

PyResult<bool> unregister_from(PricerRegistry& registry, const Args& args) {
  return registry.remove(JV_TRY(trade_type_arg(args)));
}

PyResult<Ref> pricer_for_from(const PricerRegistry& registry, const Args& args) {
  Ref pricer = JV_TRY(registry.resolve(args["trade"]));
  // A null reference must not reach Python, so it becomes None here.
  return pricer ? std::move(pricer) : none();
}

// Only takes the sequence apart; the items are converted later by convert_requests, which lets a
// caller make other checks in between.
PyResult<Ref> requests_arg(const Args& args) {
  if (args.optional("requests") == nullptr) return Ref();
  return args.sequence("requests");
}

PyResult<std::vector<core::Request>> convert_requests(const Ref& items) {
  // Null stands for None alone. An empty sequence arrives as an empty tuple and is converted as
  // zero items, not replaced by Value.
  if (!items) return std::vector<core::Request>{core::Request::Value};
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  // The span points into the tuple's own storage without copying, so items has to stay alive
  // through the conversion.
  return conv::extract_requests(std::span<PyObject* const>(&PyTuple_GET_ITEM(items.get(), 0), static_cast<std::size_t>(n)));
}

// The pricer sees enum members in a new list even when the user passed strings. An exception it
// raises is passed on as it is.
PyResult<Ref> call_pricer(PyObject* pricer, PyObject* trade, std::span<const core::Request> requests,
                          PyObject* context) {
  Ref list = JV_TRY(new_list(requests, [](core::Request r) { return enums::member_of<EnumClass::Request>(r); }));
  Ref method = JV_TRY(own(PyUnicode_FromString("evaluate")));
  // The closing nullptr marks the end of the variable argument list; without it the call would
  // read past the arguments.
  Ref result = JV_TRY(own(PyObject_CallMethodObjArgs(pricer, method.get(), trade, list.get(), context, nullptr)));
  // Checked here so that a pricer returning None or a bare number fails with its type named,
  // rather than later in the user's code.
  if (!is_results(result.get())) {
    return std::unexpected(JorvaneError::new_err(
        fmt::format("{}.evaluate must return EvaluationResults, got {}",
                    name_or_unknown(reinterpret_cast<PyObject*>(Py_TYPE(pricer))),
                    name_or_unknown(reinterpret_cast<PyObject*>(Py_TYPE(result.get()))))));
  }
  return result;
}

namespace {

// ---- Evaluator ----

struct EvaluatorState {
  PricerRegistry registry;

  // The collector has to see through the state to the registry, or a pricer that refers back to
  // its own evaluator would form a cycle it could not find.
  int traverse(visitproc visit_fn, void* arg) const { return registry.traverse(visit_fn, arg); }
  void clear() { registry.clear(); }
};

PyResult<EvaluatorState> evaluator_new(const Args&) { return EvaluatorState{}; }

// Registering and unregistering take the state as mutable, while the lookups take it const and can
// therefore overlap with one another.
PyResult<void> evaluator_register(EvaluatorState& e, const Args& args) { return register_from(e.registry, args); }
PyResult<bool> evaluator_unregister(EvaluatorState& e, const Args& args) { return unregister_from(e.registry, args); }
PyResult<Ref> evaluator_pricer_for(const EvaluatorState& e, const Args& args) {
  return pricer_for_from(e.registry, args);
}

// Keeps its shared access during the pricer's call: the pricer may evaluate
// through this evaluator again but not change its registrations.
PyResult<Ref> evaluator_evaluate(const EvaluatorState& e, const Args& args) {
  Entry entry = JV_TRY(Entry::enter());
  // The order of the steps decides which error is reported: requests that are no sequence, then an
  // uninitialized context, then an item that is no request, and last a trade without a pricer.
  Ref items = JV_TRY(requests_arg(args));
  PyObject* provider = args["context"];
  // The pointer is null for a provider that is not a PricingContext, and such a provider goes on
  // to the pricer without this check.
  if (const ContextState* context = JV_TRY(bound_instance_of<ContextState>(provider))) {
    JV_CHECK(context->require_initialized());
  }
  const std::vector<core::Request> requests = JV_TRY(convert_requests(items));
  PyObject* trade = args["trade"];
  Ref pricer = JV_TRY(e.registry.resolve(trade));
  if (!pricer) {
    return std::unexpected(JorvaneError::new_err(fmt::format(
        "no pricer registered for trade type '{}'", name_or_unknown(reinterpret_cast<PyObject*>(Py_TYPE(trade))))));
  }
  // The pricer gets the provider object exactly as the caller passed it, not the state looked up
  // above.
  return call_pricer(pricer.get(), trade, requests, provider);
}

std::size_t evaluator_length(const EvaluatorState& e) { return e.registry.size(); }

std::string evaluator_repr(const EvaluatorState& e) {
  return fmt::format("Evaluator(registrations={})", e.registry.size());
}

const Registered evaluator_class =
    ClassBuilder<EvaluatorState>("Evaluator",
                                 "Runtime dispatcher for heterogeneous Python trade collections.\n\n"
                                 "Registrations are keyed by Python trade type: the most specific registered\n"
                                 "class of a trade's type selects the pricer, and there is no built-in fallback.\n\n"
                                 "Example:\n"
                                 "    >>> import jorvane as jv\n"
                                 "    >>> class Loan(jv.Instrument):\n"
                                 "    ...     pass\n"
                                 "    >>> class LoanPricer(jv.Pricer):\n"
                                 "    ...     def evaluate(self, trade, requests, context):\n"
                                 "    ...         return jv.EvaluationResults(context.evaluation_date, trade.identifier, "
                                 "price=99.0)\n"
                                 "    >>> class Provider(jv.MarketDataProvider):\n"
                                 "    ...     evaluation_date = jv.Date(2024, 6, 3)\n"
                                 "    >>> evaluator = jv.Evaluator()\n"
                                 "    >>> evaluator.register(Loan, LoanPricer())\n"
                                 "    >>> evaluator.evaluate(Loan(\"L-1\"), Provider()).price\n"
                                 "    99.0")
        .constructor<&evaluator_new>("Evaluator()")
        .method<&evaluator_register>("register($self, trade_type, pricer)",
                                     "Associates a Python trade class with a pricer object.\n\n"
                                     "Arguments:\n"
                                     "    trade_type (type): The trade class; its subclasses follow it.\n"
                                     "    pricer (object): An object with `evaluate(trade, requests, context)`.")
        .method<&evaluator_unregister>("unregister($self, trade_type)",
                                       "Removes the registration for an exact Python trade class; returns whether\n"
                                       "there was one.\n\n"
                                       "Arguments:\n"
                                       "    trade_type (type): The class it was registered for.")
        .method<&evaluator_pricer_for>("pricer_for($self, trade)",
                                       "Returns the pricer selected for a trade, or `None`.\n\n"
                                       "Arguments:\n"
                                       "    trade (object): The trade whose class selects the pricer.")
        .method<&evaluator_evaluate>("evaluate($self, trade, context, requests=None)",
                                     "Evaluates a registered trade against a market-data provider.\n\n"
                                     "Arguments:\n"
                                     "    trade (object): The trade.\n"
                                     "    context (object): The market-data provider handed to the pricer, such as an\n"
                                     "        initialized `PricingContext` or a `MarketDataProvider`.\n"
                                     "    requests (list of Request or str): What to compute. Default: "
                                     "[Request.Value].")
        .length<&evaluator_length>()
        .repr<&evaluator_repr>()
        .thread_bound("jorvane::extension::Evaluator");

}  // namespace
}  // namespace jorvane::py
