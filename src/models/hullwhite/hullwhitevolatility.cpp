/*
 * Finds the schedule entry in force at a time by a forward scan; with times 0, 1 and 2, t = 1
 * gives entry 1.
 */
#include "models/hullwhite/hullwhitevolatility.hpp"

#include "utils/errors.hpp"

namespace jorvane::models::hullwhite {

std::size_t HullWhiteTimeDependentVolatility::index_at(double t) const {
  if (sigma_schedule.empty()) utils::abandon("HullWhiteTimeDependentVolatility: empty sigma schedule read");
  std::size_t k = 0;
  while (k + 1 < sigma_schedule.size() && sigma_schedule[k + 1].first <= t) ++k;
  return k;
}

}  // namespace jorvane::models::hullwhite
