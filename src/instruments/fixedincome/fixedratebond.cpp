/*
 * Settles which rate conventions a fixed-rate bond reports and instantiates its templates for the
 * supported scalars.
 */
#include "instruments/fixedincome/fixedratebond.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
std::optional<rates::RateDefinition> FixedRateBond<T>::rate_definition() const {
  // A rate held by the leg wins over the definition given to the constructor, which serves only
  // when the leg has none.
  if (leg_.rate()) return leg_.rate()->rate_definition();
  return rate_definition_;
}

template <ad::Scalar T>
utils::Result<rates::RateDefinition> FixedRateBondTrade<T>::yield_rate_definition() const {
  if (auto definition = bond.rate_definition()) return *definition;
  return std::unexpected(utils::JVError::value_not_set("Fixed bond rate definition"));
}

#define JV_INSTANCES(S)             \
  template class FixedRateBond<S>; \
  template struct FixedRateBondTrade<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
