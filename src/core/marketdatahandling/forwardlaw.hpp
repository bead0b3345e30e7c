// What an option on a forward rate reads beside the forward seen on a date:
// one plus `accrual` times the rate at its fixing is log-normal about its
// value seen then, with `deviation` the standard deviation of its log (0 from
// the fixing on).
#pragma once

#include "ad/dual.hpp"

namespace jorvane::core::marketdatahandling {

struct ForwardLaw {
  ad::Dual deviation;
  double accrual = 0.0;
};

}  // namespace jorvane::core::marketdatahandling
