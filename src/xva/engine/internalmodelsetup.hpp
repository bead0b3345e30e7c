// The engine's per-block model: on the worker's own tape, every simulated
// curve rebuilt from its snapshot with its pillars as inputs, one LGM rate
// model per curve, one FX component per FX configuration, over a set's
// dates and requests. Reads the engine's plain numbers only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xva/engine/xvaengine.hpp"
#include "xva/exposure/exposureevaluator.hpp"

namespace jorvane::models::lgm {
struct LgmRouteCache;
}

namespace jorvane::xva {

class InternalModelSetup final : public XvaModelSetup {
 public:
  // Over one set's requests, shared by every block's model: viewed, not
  // copied (a large set has many thousands), since the set-up lives within
  // their lifetime and the engine's already; and their routes, resolved
  // once.
  InternalModelSetup(const XvaEngine& engine, const std::vector<core::marketdatahandling::SimulationRequest>& requests);
  InternalModelSetup(const XvaEngine& engine,
                     std::vector<core::marketdatahandling::SimulationRequest>&& requests) = delete;

  [[nodiscard]] std::size_t n_paths() const override { return engine_->n_paths; }
  [[nodiscard]] ModelFootprint footprint(std::span<const time::Date> dates,
                                         std::span<const std::uint64_t> answered) const override;
  // Labels: the curves' pillar labels, the calibration instruments of the
  // calibrated sigmas, the FX store's rates each spot is made of (as
  // EUR/USD, the labels the curves built on them give them too) and
  // "FX.{ccy}.vol".
  [[nodiscard]] utils::Result<ChunkResult> with_model(std::span<const time::Date> dates,
                                                      ChunkBody body) const override;
  // Those labels, each once, as a run with sensitivities reports them.
  [[nodiscard]] static std::vector<std::string> input_labels(const XvaEngine& engine);

 private:
  const XvaEngine* engine_;
  std::shared_ptr<const std::vector<core::marketdatahandling::SimulationRequest>> requests_;
  std::shared_ptr<models::lgm::LgmRouteCache> routes_;
};

}  // namespace jorvane::xva
