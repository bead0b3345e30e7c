// ICP: the Chilean overnight camera index, every day a business day, Actual/360 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow icp_row;
}  // namespace detail

class ICPIndex final : public detail::TabulatedRateIndex<detail::icp_row> {};

}  // namespace jorvane::indices
