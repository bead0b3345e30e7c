// €STR: the euro overnight rate, TARGET calendar, Actual/360 simple.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow estr_row;
}  // namespace detail

class ESTRIndex final : public detail::TabulatedRateIndex<detail::estr_row> {};

}  // namespace jorvane::indices
