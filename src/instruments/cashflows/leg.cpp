/*
 * Compiles Leg once for double and once for ad::Dual.
 */
#include "instruments/cashflows/leg.hpp"

namespace jorvane::instruments {

template class Leg<double>;
template class Leg<ad::Dual>;

}  // namespace jorvane::instruments
