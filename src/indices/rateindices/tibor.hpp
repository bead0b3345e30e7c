// TIBOR 3m and 6m: yen term rates, fixed on weekdays (not the Japan calendar),
// Actual/365 simple, quoted Semiannual whatever the tenor.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow tibor_3m_row;
extern const RateIndexRow tibor_6m_row;
}  // namespace detail

class Tibor3mIndex final : public detail::TabulatedRateIndex<detail::tibor_3m_row> {};
class Tibor6mIndex final : public detail::TabulatedRateIndex<detail::tibor_6m_row> {};

}  // namespace jorvane::indices
