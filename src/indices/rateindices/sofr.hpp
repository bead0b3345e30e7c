// SOFR and term SOFR: USD on the SOFR calendar, Actual/360 simple, one business day of fixing lag.
#pragma once

#include "indices/rateindices/detail/tabulated.hpp"

namespace jorvane::indices {

namespace detail {
extern const RateIndexRow sofr_row;
extern const RateIndexRow sofr_compounded_row;
extern const RateIndexRow term_sofr_1m_row;
extern const RateIndexRow term_sofr_3m_row;
extern const RateIndexRow term_sofr_6m_row;
extern const RateIndexRow term_sofr_12m_row;
}  // namespace detail

class SOFRIndex final : public detail::TabulatedRateIndex<detail::sofr_row> {};
class SOFRCompoundedIndex final : public detail::TabulatedRateIndex<detail::sofr_compounded_row> {};
class TermSOFR1mIndex final : public detail::TabulatedRateIndex<detail::term_sofr_1m_row> {};
class TermSOFR3mIndex final : public detail::TabulatedRateIndex<detail::term_sofr_3m_row> {};
class TermSOFR6mIndex final : public detail::TabulatedRateIndex<detail::term_sofr_6m_row> {};
class TermSOFR12mIndex final : public detail::TabulatedRateIndex<detail::term_sofr_12m_row> {};

}  // namespace jorvane::indices
