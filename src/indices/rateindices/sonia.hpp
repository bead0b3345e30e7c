// SONIA: the sterling overnight rate, UK calendar, Actual/365 simple, no fixing lag.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow sonia_row;
}  // namespace detail

class SONIAIndex final : public detail::TabulatedRateIndex<detail::sonia_row> {};

}  // namespace jorvane::indices
