// EURIBOR 1m to 12m: term rates fixed in advance two TARGET days ahead, quoted
// Actual/360 simple with frequency Annual whatever the tenor.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow euribor_1m_row;
extern const RateIndexRow euribor_3m_row;
extern const RateIndexRow euribor_6m_row;
extern const RateIndexRow euribor_12m_row;
}  // namespace detail

class Euribor1mIndex final : public detail::TabulatedRateIndex<detail::euribor_1m_row> {};
class Euribor3mIndex final : public detail::TabulatedRateIndex<detail::euribor_3m_row> {};
class Euribor6mIndex final : public detail::TabulatedRateIndex<detail::euribor_6m_row> {};
class Euribor12mIndex final : public detail::TabulatedRateIndex<detail::euribor_12m_row> {};

}  // namespace jorvane::indices
