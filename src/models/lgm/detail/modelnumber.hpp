// A number the LGM market model holds (its models' are sensitivity
// numbers) as a formula over S reads it: in plain numbers its value, off
// the tape.
#pragma once

#include <type_traits>

#include "ad/dual.hpp"

namespace jorvane::models::lgm::detail {

template <class S>
S model_number(const ad::Dual& x) {
  if constexpr (std::is_same_v<S, double>) {
    return x.value();
  } else {
    return x;
  }
}

}  // namespace jorvane::models::lgm::detail
