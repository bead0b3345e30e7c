// The Swap product class: a vanilla single-currency fixed-for-floating swap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../extension.hpp"
#include "ad/dual.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/swap.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "kinds.hpp"
#include "toolkit/py.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::py::products {

// The stored terms, converted; the rate definition is the fixed rate's.
struct SwapTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double notional = 0.0;
  double fixed_rate = 0.0;
  currencies::Currency currency;
  indices::MarketIndex market_index = unread_index;
  std::optional<double> spread;
  time::DayCounter day_counter = time::DayCounter::Actual360;
  rates::Compounding compounding = rates::Compounding::Simple;
  time::Frequency rate_frequency = time::Frequency::Semiannual;
  time::Frequency fixed_leg_frequency = time::Frequency::Semiannual;
  time::Frequency floating_leg_frequency = time::Frequency::Semiannual;
};

// The library swap trade in differentiable numbers, sized and sided by the position.
[[nodiscard]] PyResult<instruments::SwapTrade<ad::Dual>> build_trade_dual(const SwapTerms& terms,
                                                                          const Position& trade);
// The swap's contingent claims for the XVA engine, built in plain doubles.
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const SwapTerms& terms, const Position& trade);
// At least as many claims as `claims` gives, and not far more: the
// library's bound on the builder the terms make. A book is sized by these
// before any claim is prepared.
[[nodiscard]] PyResult<std::uint64_t> most_claims(const SwapTerms& terms);

}  // namespace jorvane::py::products
