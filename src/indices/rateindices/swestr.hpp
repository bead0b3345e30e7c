// SWESTR: the Swedish overnight rate, weekdays calendar, Actual/360 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow swestr_row;
}  // namespace detail

class SWESTRIndex final : public detail::TabulatedRateIndex<detail::swestr_row> {};

}  // namespace jorvane::indices
