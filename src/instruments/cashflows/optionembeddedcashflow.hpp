// A payoff on an index with one number; nothing builds one, but it travels
// through the conversion to Dual with the other cashflow kinds.
#pragma once

#include "ad/scalar.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/payoffops.hpp"

namespace jorvane::instruments {

template <ad::Scalar T>
struct OptionEmbeddedCashflow {
  PayoffOps payoff;
  indices::MarketIndex market_index;
  T value;
};

}  // namespace jorvane::instruments
