// The indices, dates and quotes the C++ tests of several areas name alike.
#pragma once

#include <limits>
#include <string>

#include "indices/marketindex.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"

namespace jorvane::testing {

inline const indices::MarketIndex kSofr = indices::MarketIndex::Kind::SOFR;
inline const indices::MarketIndex kEstr = indices::MarketIndex::Kind::ESTR;
// EUR cash collateralised in USD.
inline const indices::MarketIndex kEurColl =
    indices::MarketIndex::collateral(currencies::Currency::EUR, currencies::Currency::USD);

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The evaluation date of the hand-built markets (markets.hpp).
inline const time::Date kEval(2025, 1, 15);

// Rate indices by name; "COLL:EUR/USD" is EUR cash under USD collateral.
indices::MarketIndex index_of(const std::string& text);

// A quote of mid `mid` from its identifier; a test failure when the
// identifier does not parse.
quotes::Quote quote_of(const std::string& identifier, double mid);

}  // namespace jorvane::testing
