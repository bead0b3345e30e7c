// One client's terms apart from the trades: the collateral agreement
// (remuneration index, posting currency, variation margin with thresholds and
// minimum transfer), the counterparty's credit for CVA and the funding for
// FVA. Plain data; `validate` states what a run relies on.
#pragma once

#include <optional>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "rates/yieldtermstructure/zeroratetermstructure.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::xva {

struct CsaTerms {
  indices::MarketIndex collateral_index = indices::MarketIndex::Kind::SOFR;
  currencies::Currency collateral_currency = currencies::Currency::USD;
  bool variation_margin = false;
  double counterparty_threshold = 0.0;   // positive exposure up to this stays uncollateralised
  double own_threshold = 0.0;            // negative exposure down to minus this likewise
  double minimum_transfer_amount = 0.0;  // collateral moves only by at least this
  double credit_spread = 0.0;            // flat, used without `credit_index`
  double recovery = 0.0;
  double funding_spread = 0.0;
  std::optional<rates::ZeroRateTermStructure<double>> funding_spread_curve;
  std::optional<indices::MarketIndex> funding_index;
  // A bootstrapped credit curve that replaces the flat spread.
  std::optional<indices::MarketIndex> credit_index;

  // InvalidValue on the first field that fails, in this order: the two
  // thresholds and the transfer amount, finite and not negative ("CSA {}
  // must be finite and non-negative"); the credit spread likewise; the
  // recovery in [0, 1), where the hazard stays finite; the funding spread
  // finite.
  [[nodiscard]] utils::Result<void> validate() const;
  // The first check alone, which variation margin repeats on every path.
  [[nodiscard]] utils::Result<void> validate_collateral_amounts() const;
};

}  // namespace jorvane::xva

namespace jorvane::utils::record {
// Unknown keys skipped unread; collateral_index, collateral_currency,
// credit_spread and recovery required; variation_margin the truth value of
// what a Python mapping holds, a boolean in JSON. Does not validate.
template <>
struct Record<xva::CsaTerms> {
  static ReadResult<xva::CsaTerms> read(const Input& in);
};
}  // namespace jorvane::utils::record
