/*
 * Averages a cube's path rows into exposure profiles per date, and sizes those rows for the memory
 * estimate. The forward profiles start from the stored discounted means and fall back to the plain
 * averaging when these cannot be used.
 */
#include "xva/exposure/exposureresult.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "utils/budget.hpp"
#include "utils/errors.hpp"
#include "utils/saturating.hpp"

namespace jorvane::xva {

std::uint64_t NpvCube::bytes_for(std::uint64_t paths, std::uint64_t dates) {
  // A path's values by date, and its place in its block's list and in the
  // merged one.
  const std::uint64_t row =
      utils::saturating_add(utils::list_bytes(dates, sizeof(double)), 3 * sizeof(std::vector<double>));
  return utils::saturating_mul(paths, row);
}

NpvCube::Profiles NpvCube::exposure_profiles() const {
  const std::size_t n = dates.size();
  Profiles p{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (const auto& row : values) {
    if (row.size() > n) utils::abandon("cube row longer than its dates");
    for (std::size_t i = 0; i < row.size(); ++i) {
      const double v = row[i];
      // Values 3 and -1 on two paths give epe 1.5, ene -0.5 and ee 1, so ee is epe plus ene.
      if (v > 0.0) p.epe[i] += v;
      if (v < 0.0) p.ene[i] += v;
      p.ee[i] += v;
    }
  }
  if (!values.empty()) {
    // The divisor counts every row, so a row shorter than the dates acts as zero on those it
    // lacks.
    const double m = static_cast<double>(
        std::min<std::uint64_t>(values.size(), std::numeric_limits<std::uint32_t>::max()));
    for (auto* list : {&p.epe, &p.ene, &p.ee}) {
      for (double& v : *list) v *= 1.0 / m;
    }
  }
  return p;
}

NpvCube::Profiles NpvCube::forward_profiles() const {
  // The fallback is undiscounted; one factor per date is needed for the division below.
  if (!discounted || discount_factors.size() != dates.size()) return exposure_profiles();
  Profiles p = *discounted;
  for (auto* list : {&p.epe, &p.ene, &p.ee}) {
    if (list->size() != dates.size()) utils::abandon("discounted profile not of its dates' length");
    for (std::size_t i = 0; i < list->size(); ++i) (*list)[i] /= discount_factors[i];
  }
  return p;
}

}  // namespace jorvane::xva
