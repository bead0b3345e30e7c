// The array exponential's loop compiled for AVX2: four lanes a vector, the
// same bits as the two. Built with -mavx2 on x86-64 and called only where
// the processor has it; it includes nothing but the loop, so that no inline
// function compiled here can stand in for another source's copy.
#include "math/detail/expkernel.hpp"

namespace jorvane::math::detail {

#if defined(__AVX2__)
void exp_affine_avx2_kernel(const double* x, double a, double b, double m, double* y, std::size_t n,
                            const double* powers) {
  exp_affine_lanes<4>(x, a, b, m, y, n, powers);
}
#endif

}  // namespace jorvane::math::detail
