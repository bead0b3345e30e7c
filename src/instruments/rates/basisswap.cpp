/*
 * Instantiates the basis swap template that its header declares extern.
 */
#include "instruments/rates/basisswap.hpp"

namespace jorvane::instruments {

#define JV_INSTANCES(S) template class BasisSwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
