/*
 * Answers what pricing a leg needs from the market of one evaluation: a forward curve, a discount
 * curve, a past fixing or an FX spot. Both curve lookups go through the same borrowed map and turn
 * an absent curve into an error naming its index. Absent fixings are reported as an empty optional
 * instead, which leaves the decision to the caller.
 */
#include "rates/bootstrapping/bootstrapstep.hpp"

#include <fmt/format.h>

namespace jorvane::rates::bootstrapping {

using utils::JVError;
using utils::Result;

Result<const BootstrappedCurve*> BootstrapStep::forward_curve_for_leg(const instruments::Leg<double>& leg) const {
  const auto& index = leg.forward_index();
  if (!index) return nullptr;
  const BootstrappedCurve* curve = get(*index);
  // Callers thus see two outcomes to keep apart: a null pointer inside a success means the leg
  // needs no forward curve, an error means it needs one that is not in the map.
  if (curve == nullptr) return std::unexpected(JVError::not_found(fmt::format("Missing forward curve {}", *index)));
  return curve;
}

Result<const BootstrappedCurve*> BootstrapStep::discount_curve_for_leg(const instruments::Leg<double>& leg) const {
  const indices::MarketIndex index = JV_TRY(discount_policy.discount_index_for_leg(leg));
  const BootstrappedCurve* curve = get(index);
  if (curve == nullptr) return std::unexpected(JVError::not_found(fmt::format("Missing discount curve {}", index)));
  return curve;
}

const BootstrappedCurve* BootstrapStep::get(const indices::MarketIndex& index) const {
  const auto it = curves.find(index);
  return it == curves.end() ? nullptr : it->second;
}

std::optional<double> BootstrapStep::fixing(const indices::MarketIndex& index, time::Date date) const {
  if (fixing_store == nullptr) return std::nullopt;
  const auto series = fixing_store->fixings(index);
  if (!series) return std::nullopt;
  const auto it = series->get().find(date);
  if (it == series->get().end()) return std::nullopt;
  return it->second;
}

Result<double> BootstrapStep::fx_spot(currencies::Currency base, currencies::Currency quote) const {
  // Only the plain value goes on; the derivative information of the stored rate is dropped here.
  const ad::Dual rate = JV_TRY(fx_store.get_fx_rate(base, quote));
  return rate.value();
}

}  // namespace jorvane::rates::bootstrapping
