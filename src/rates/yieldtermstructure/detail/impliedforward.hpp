// What the curves share between their forward computations.
#pragma once

#include <type_traits>

#include "ad/scalar.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::detail {

// The discount factor at the reference date: exactly 1, without tape node.
template <ad::Scalar T>
T exactly_one() {
  if constexpr (std::is_same_v<T, double>) {
    return 1.0;
  } else {
    return ad::Dual::constant(1.0);
  }
}

// The rate that grows d2 into d1 over [start, end] under the definition.
template <ad::Scalar T>
[[nodiscard]] utils::Result<T> implied_forward(const T& d1, const T& d2, time::Date start, time::Date end,
                                               const RateDefinition& definition);

#define JV_INSTANCES(S) \
  extern template utils::Result<S> implied_forward<S>(const S&, const S&, time::Date, time::Date, const RateDefinition&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates::detail
