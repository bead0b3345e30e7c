// What other classes take of the zero-rate curve classes.
#pragma once

#include "rates/yieldtermstructure/tenorbasedzeroratetermstructure.hpp"
#include "rates/yieldtermstructure/zeroratetermstructure.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py {

// A copy of the dated curve of a ZeroRateTermStructure or a
// TenorBasedZeroRateTermStructure; any other value is read as the curve's
// record ("invalid zero-rate curve: {}").
[[nodiscard]] PyResult<rates::ZeroRateTermStructure<double>> extract_zero_curve(PyObject* object);

}  // namespace jorvane::py
