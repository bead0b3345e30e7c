/*
 * Reads one client's collateral, credit and funding terms through a table of fields, and checks
 * their numeric ranges separately. The two steps are independent: a record that reads without
 * error can still fail validation, so the checks have to be run on the result. The collateral
 * amounts have a check of their own, which full validation runs first, returning at its first
 * error.
 */
#include "xva/csa/csaterms.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "utils/json.hpp"
#include "utils/numbertext.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::xva {

namespace {

// Zero passes. The finiteness test is needed for NaN, which compares false with 0.0 and would slip
// past the sign test; it also refuses an infinite threshold.
utils::Result<void> check_amount(std::string_view name, double value) {
  if (!std::isfinite(value) || value < 0.0) {
    return std::unexpected(utils::JVError::invalid_value(fmt::format("CSA {} must be finite and non-negative", name)));
  }
  return {};
}

}  // namespace

utils::Result<void> CsaTerms::validate_collateral_amounts() const {
  JV_CHECK(check_amount("counterparty_threshold", counterparty_threshold));
  JV_CHECK(check_amount("own_threshold", own_threshold));
  return check_amount("minimum_transfer_amount", minimum_transfer_amount);
}

utils::Result<void> CsaTerms::validate() const {
  JV_CHECK(validate_collateral_amounts());
  JV_CHECK(check_amount("credit_spread", credit_spread));
  // At recovery 1 the hazard s / (1 - R) is infinite and every survival NaN;
  // beyond it the hazard turns negative.
  if (!(recovery >= 0.0 && recovery < 1.0)) {
    // The condition is a negated range, so NaN ends up here too: both of its comparisons are
    // false.
    return std::unexpected(
        utils::JVError::invalid_value(fmt::format("CSA recovery must be in [0, 1), got {}", utils::fixed_text(recovery))));
  }
  // Only finiteness is asked, so a negative funding spread such as -0.001 passes, unlike a
  // negative credit spread.
  if (!std::isfinite(funding_spread)) {
    return std::unexpected(utils::JVError::invalid_value("CSA funding_spread must be finite"));
  }
  return {};
}

}  // namespace jorvane::xva

namespace jorvane::utils::record {

namespace {

using xva::CsaTerms;

// Each row ties a record key to a member; a member added to the struct is not read until it has a
// row here.
constexpr auto csa_fields =
    RecordFields{"struct CsaTerms",
                 field("collateral_index", &CsaTerms::collateral_index),
                 field("collateral_currency", &CsaTerms::collateral_currency),
                 optional_field("variation_margin", &CsaTerms::variation_margin).read_by(&read_truth),
                 optional_field("counterparty_threshold", &CsaTerms::counterparty_threshold),
                 optional_field("own_threshold", &CsaTerms::own_threshold),
                 optional_field("minimum_transfer_amount", &CsaTerms::minimum_transfer_amount),
                 field("credit_spread", &CsaTerms::credit_spread),
                 field("recovery", &CsaTerms::recovery),
                 optional_field("funding_spread", &CsaTerms::funding_spread),
                 optional_field("funding_spread_curve", &CsaTerms::funding_spread_curve),
                 optional_field("funding_index", &CsaTerms::funding_index),
                 optional_field("credit_index", &CsaTerms::credit_index)}
        .ignoring_unknown();

}  // namespace

ReadResult<CsaTerms> Record<CsaTerms>::read(const Input& in) { return csa_fields.read(in); }

}  // namespace jorvane::utils::record
