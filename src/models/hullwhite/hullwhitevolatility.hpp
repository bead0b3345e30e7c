// The piecewise-constant volatility of a Hull-White model, with what its
// calibration leaves beside it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jorvane::models::hullwhite {

struct HullWhiteTimeDependentVolatility {
  // (time in years, sigma); never empty.
  std::vector<std::pair<double, double>> sigma_schedule;
  // Calibration quote identifiers, one per schedule entry.
  std::optional<std::vector<std::string>> instrument_ids;
  // Row i, column j: d sigma_i / d market vol_j.
  std::optional<std::vector<std::vector<double>>> sensitivities{};
  // Row i, column c: d sigma_i / d node factor c of the calibration curve,
  // the volatilities held; only for a curve of discount-factor nodes.
  std::optional<std::vector<std::vector<double>>> curve_sensitivities{};

  // The entry that applies at t: from the first, step on while the next
  // entry's time is at or before t. The first sigma thus also applies before
  // the first time.
  [[nodiscard]] std::size_t index_at(double t) const;
  [[nodiscard]] double sigma_at(double t) const { return sigma_schedule[index_at(t)].second; }
};

}  // namespace jorvane::models::hullwhite
