/*
 * Supplies the instantiations that the header's extern template declarations rely on.
 */
#include "instruments/fixedincome/fixedratedeposit.hpp"

namespace jorvane::instruments {

#define JV_INSTANCES(S) template class FixedRateDeposit<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
