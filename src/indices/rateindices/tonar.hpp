// TONAR: the yen overnight rate, Japan calendar, Actual/365 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow tonar_row;
}  // namespace detail

class TONARIndex final : public detail::TabulatedRateIndex<detail::tonar_row> {};

}  // namespace jorvane::indices
