// Variation margin on whole paths for one netting set: the netting set's
// value on each date becomes its exposure after collateral. The amounts are
// in the collateral currency; values cross into it at the simulated FX rate
// and back after the call.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/marketdatahandling/marketmodel.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "xva/csa/csaterms.hpp"

namespace jorvane::xva {

struct VariationMarginSimulation {
  bool fx_conversion = false;  // the collateral currency is not the base currency
  // In every date's row: the request whose FX answer turns one unit of the
  // collateral currency into the base currency.
  std::size_t fx_request_index = 0;
  // One per date after the first: the request whose discount answer on the
  // previous date is the collateral index's discount factor to this date.
  std::vector<std::size_t> remuneration_request_indices;
  CsaTerms csa;

  // One exposure per value (base currency, date order); `responses` is the
  // path's rows, one per date. A copy of the values without variation margin.
  // With the dates, a failure names the date it met. In plain numbers from
  // plain answers: the values of the same exposures.
  [[nodiscard]] utils::Result<std::vector<ad::Dual>> adjust_path(
      std::span<const ad::Dual> values, const core::marketdatahandling::PathResponses& responses,
      std::span<const time::Date> dates = {}) const;
  [[nodiscard]] utils::Result<std::vector<double>> adjust_path(
      std::span<const double> values, const core::marketdatahandling::PlainPathResponses& responses,
      std::span<const time::Date> dates = {}) const;

 private:
  template <ad::Scalar S>
  [[nodiscard]] utils::Result<std::vector<S>> adjust(std::span<const S> values,
                                                     const core::marketdatahandling::PathResponsesOf<S>& responses,
                                                     std::span<const time::Date> dates) const;
};

}  // namespace jorvane::xva
