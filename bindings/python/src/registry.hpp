// The registry of Python pricers keyed on trade classes, shared by the
// PricingContext and the Evaluator, and what both evaluate methods do with
// the pricer it selects.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/request.hpp"
#include "toolkit/args.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

// (trade class, pricer) in registration order; no class twice.
class PricerRegistry {
 public:
  // Refuses a pricer without a callable `evaluate`; a class registered again
  // keeps its place with the new pricer.
  [[nodiscard]] PyResult<void> add(PyObject* trade_type, PyObject* pricer);
  // The pricer of the most specific class of type(trade)'s MRO, else of the
  // latest registration trade is an instance of (virtual subclasses); null
  // when none.
  [[nodiscard]] PyResult<Ref> resolve(PyObject* trade) const;
  // Removes the registration of exactly this class.
  bool remove(PyObject* trade_type);
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  int traverse(visitproc visit, void* arg) const;
  // Empties the registry; the references are dropped after it is empty, since
  // dropping a pricer may run Python code that looks at the registry.
  void clear();

 private:
  std::vector<std::pair<Ref, Ref>> entries_;
};

// The registration methods of the owners, over the arguments
// (trade_type, pricer), (trade_type) and (trade); a trade_type that is not a
// class is the TypeError naming it.
[[nodiscard]] PyResult<void> register_from(PricerRegistry& registry, const Args& args);
[[nodiscard]] PyResult<bool> unregister_from(PricerRegistry& registry, const Args& args);
// The pricer, or None.
[[nodiscard]] PyResult<Ref> pricer_for_from(const PricerRegistry& registry, const Args& args);

// `requests` as a tuple of its items (empty Ref for None); a str or any
// other non-sequence is the TypeError naming it.
[[nodiscard]] PyResult<Ref> requests_arg(const Args& args);
// The items converted; None gives [Value].
[[nodiscard]] PyResult<std::vector<core::Request>> convert_requests(const Ref& items);

// pricer.evaluate(trade, [Request members], context), which must return an
// EvaluationResults: that very object.
[[nodiscard]] PyResult<Ref> call_pricer(PyObject* pricer, PyObject* trade, std::span<const core::Request> requests,
                                        PyObject* context);

// `__name__` of the type, or "<unknown>" when it cannot be read.
[[nodiscard]] std::string name_or_unknown(PyObject* type);

}  // namespace jorvane::py
