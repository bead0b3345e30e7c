// SARON: the Swiss franc overnight rate, weekdays calendar, Actual/360 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow saron_row;
}  // namespace detail

class SARONIndex final : public detail::TabulatedRateIndex<detail::saron_row> {};

}  // namespace jorvane::indices
