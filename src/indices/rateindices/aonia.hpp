// AONIA: the Australian overnight rate, weekdays calendar, Actual/365 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow aonia_row;
}  // namespace detail

class AONIAIndex final : public detail::TabulatedRateIndex<detail::aonia_row> {};

}  // namespace jorvane::indices
