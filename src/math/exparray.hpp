// The exponential of every number of an array at once, for the Monte Carlo
// loops that take one per path and bond: two numbers a step (four where the
// processor has AVX2, with the same bits) from a table of 2^(j/64) and a
// short polynomial, within 2 units in the last place of the library's exp
// (which it gives outside |x| < 700, and for NaN).
#pragma once

#include <cstddef>

namespace jorvane::math {

// y[i] = exp(x[i]) for i < n; x and y may be the same array.
void exp_array(const double* x, double* y, std::size_t n);

// y[i] = m × exp(a × x[i] + b), each operation rounded in that order, so
// that it is the loop that works out a × x[i] + b, then exp_array, then the
// product, in one pass; x and y may be the same array.
void exp_affine_array(const double* x, double a, double b, double m, double* y, std::size_t n);

}  // namespace jorvane::math
