// CORRA: the Canadian overnight rate, weekdays calendar, Actual/365 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow corra_row;
}  // namespace detail

class CORRAIndex final : public detail::TabulatedRateIndex<detail::corra_row> {};

}  // namespace jorvane::indices
