// NZONIA: the New Zealand overnight rate, weekdays calendar, Actual/365 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow nzonia_row;
}  // namespace detail

class NZONIAIndex final : public detail::TabulatedRateIndex<detail::nzonia_row> {};

}  // namespace jorvane::indices
