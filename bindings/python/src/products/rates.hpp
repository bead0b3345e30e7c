// The linear rate products besides Swap: basis swap, the two cross-currency
// swaps, floating-rate note and fixed-rate deposit. Each holds its converted
// terms and builds its library trade in differentiable numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../extension.hpp"
#include "ad/dual.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "instruments/fixedincome/fixedratedeposit.hpp"
#include "instruments/fixedincome/floatingratenote.hpp"
#include "instruments/rates/basisswap.hpp"
#include "instruments/rates/fixfloatcrosscurrencyswap.hpp"
#include "instruments/rates/floatfloatcrosscurrencyswap.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "kinds.hpp"
#include "toolkit/py.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::py::products {

struct BasisSwapTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double notional = 0.0;
  currencies::Currency currency;
  indices::MarketIndex pay_market_index = unread_index;
  indices::MarketIndex receive_market_index = unread_index;
  std::optional<double> pay_spread;
  std::optional<double> receive_spread;
  time::Frequency pay_leg_frequency = time::Frequency::Quarterly;
  time::Frequency receive_leg_frequency = time::Frequency::Quarterly;
};

struct CrossCurrencySwapTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double domestic_notional = 0.0;
  double foreign_notional = 0.0;
  currencies::Currency domestic_currency;
  currencies::Currency foreign_currency;
  indices::MarketIndex domestic_market_index = unread_index;
  indices::MarketIndex foreign_market_index = unread_index;
  double domestic_spread = 0.0;
  double foreign_spread = 0.0;
  time::Frequency domestic_leg_frequency = time::Frequency::Semiannual;
  time::Frequency foreign_leg_frequency = time::Frequency::Semiannual;
};

struct FixFloatCrossCurrencySwapTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double domestic_notional = 0.0;
  double foreign_notional = 0.0;
  double fixed_rate = 0.0;
  currencies::Currency domestic_currency;
  currencies::Currency foreign_currency;
  indices::MarketIndex floating_index = unread_index;
  std::optional<double> spread;
  time::DayCounter day_counter = time::DayCounter::Actual360;
  rates::Compounding compounding = rates::Compounding::Simple;
  time::Frequency rate_frequency = time::Frequency::Semiannual;
  time::Frequency domestic_leg_frequency = time::Frequency::Semiannual;
  time::Frequency foreign_leg_frequency = time::Frequency::Semiannual;
};

struct FloatingRateNoteTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double notional = 0.0;
  double spread = 0.0;
  currencies::Currency currency;
  indices::MarketIndex forward_index = unread_index;
  time::Frequency payment_frequency = time::Frequency::Quarterly;
  instruments::PaymentStructure payment_structure = instruments::PaymentStructure::Bullet;
};

struct FixedRateDepositTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double notional = 0.0;
  double rate = 0.0;
  currencies::Currency currency;
  std::optional<indices::MarketIndex> discount_index;
  time::DayCounter day_counter = time::DayCounter::Actual360;
  rates::Compounding compounding = rates::Compounding::Simple;
  time::Frequency rate_frequency = time::Frequency::Annual;
};

// The library trades in differentiable numbers, sized and sided by the
// position: the trade's notional where it has one (the cross-currency swaps
// read its domestic and foreign notionals instead).
[[nodiscard]] PyResult<instruments::BasisSwapTrade> build_trade_dual(const BasisSwapTerms& terms,
                                                                     const Position& trade);
[[nodiscard]] PyResult<instruments::FloatFloatCrossCurrencySwapTrade> build_trade_dual(
    const CrossCurrencySwapTerms& terms, const Position& trade);
[[nodiscard]] PyResult<instruments::FixFloatCrossCurrencySwapTrade> build_trade_dual(
    const FixFloatCrossCurrencySwapTerms& terms, const Position& trade);
[[nodiscard]] PyResult<instruments::FloatingRateNoteTrade<ad::Dual>> build_trade_dual(
    const FloatingRateNoteTerms& terms, const Position& trade);
[[nodiscard]] PyResult<instruments::FixedRateDepositTrade<ad::Dual>> build_trade_dual(
    const FixedRateDepositTerms& terms, const Position& trade);

// The products' contingent claims for the XVA engine, leg by leg, under the
// product's identifier, sized and sided as the valuation trades are.
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const BasisSwapTerms& terms, const Position& trade);
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const CrossCurrencySwapTerms& terms,
                                                                 const Position& trade);
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const FixFloatCrossCurrencySwapTerms& terms,
                                                                 const Position& trade);
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const FloatingRateNoteTerms& terms,
                                                                 const Position& trade);
[[nodiscard]] PyResult<std::vector<xva::ContingentClaim>> claims(const FixedRateDepositTerms& terms,
                                                                 const Position& trade);
// At least as many claims as `claims` gives, and not far more: the
// library's bound on the builder the terms make. A book is sized by these
// before any claim is prepared.
[[nodiscard]] PyResult<std::uint64_t> most_claims(const BasisSwapTerms& terms);
[[nodiscard]] PyResult<std::uint64_t> most_claims(const CrossCurrencySwapTerms& terms);
[[nodiscard]] PyResult<std::uint64_t> most_claims(const FixFloatCrossCurrencySwapTerms& terms);
[[nodiscard]] PyResult<std::uint64_t> most_claims(const FloatingRateNoteTerms& terms);
[[nodiscard]] PyResult<std::uint64_t> most_claims(const FixedRateDepositTerms& terms);

}  // namespace jorvane::py::products
