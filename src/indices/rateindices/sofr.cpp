/*
 * Holds the rows of the SOFR family, two in arrears and four term rates, which share every other
 * convention.
 */
#include "indices/rateindices/sofr.hpp"

namespace jorvane::indices::detail {

const RateIndexRow sofr_row{Kind::SOFR, Currency::USD, sofr_calendar,
                            simple_quote(DayCounter::Actual360, Frequency::Annual), 1, true};
// Same conventions as sofr_row; the separate kind is what gives the compounded index its own name
// and market index.
const RateIndexRow sofr_compounded_row{Kind::SOFRCompounded, Currency::USD, sofr_calendar,
                                       simple_quote(DayCounter::Actual360, Frequency::Annual), 1, true};
// False from here down: the term rates fix once in advance, and Annual is kept from 1m to 12m.
const RateIndexRow term_sofr_1m_row{Kind::TermSOFR1m, Currency::USD, sofr_calendar,
                                    simple_quote(DayCounter::Actual360, Frequency::Annual), 1, false};
const RateIndexRow term_sofr_3m_row{Kind::TermSOFR3m, Currency::USD, sofr_calendar,
                                    simple_quote(DayCounter::Actual360, Frequency::Annual), 1, false};
const RateIndexRow term_sofr_6m_row{Kind::TermSOFR6m, Currency::USD, sofr_calendar,
                                    simple_quote(DayCounter::Actual360, Frequency::Annual), 1, false};
const RateIndexRow term_sofr_12m_row{Kind::TermSOFR12m, Currency::USD, sofr_calendar,
                                     simple_quote(DayCounter::Actual360, Frequency::Annual), 1, false};

}  // namespace jorvane::indices::detail
