// The EvaluationResults class: the Python form of one valuation's results.
#pragma once

#include "core/pricing/evaluationresults.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

// A new EvaluationResults holding a copy of the library result. A cashflow
// table whose columns differ in length is refused rather than read past.
[[nodiscard]] PyResult<Ref> results_from_jv(const core::EvaluationResults& results);

// Whether the object is an EvaluationResults (or of a Python subclass).
[[nodiscard]] bool is_results(PyObject* object);

}  // namespace jorvane::py
