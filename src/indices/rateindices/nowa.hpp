// NOWA: the Norwegian overnight rate, weekdays calendar. Actual/365, as its
// administrator publishes it: a nominal annual rate on actual days over 365.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow nowa_row;
}  // namespace detail

class NOWAIndex final : public detail::TabulatedRateIndex<detail::nowa_row> {};

}  // namespace jorvane::indices
