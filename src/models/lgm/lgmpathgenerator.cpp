/*
 * Adapts the plain-number LgmRateModel to the PathGenerator interface. The factory builds the
 * model from the configuration, hands back an error if that fails, and otherwise wraps the model
 * in an object whose generate call goes straight to the model's own.
 */
#include "models/lgm/lgmpathgenerator.hpp"

#include <utility>

#include "models/lgm/lgmratemodel.hpp"

namespace jorvane::models::lgm {

namespace {

class LgmShortRatePaths final : public PathGenerator<double> {
 public:
  explicit LgmShortRatePaths(LgmRateModel<double> model) : model_(std::move(model)) {}

  utils::Result<void> generate(std::span<const double> times, std::span<const double> draws,
                               std::span<double> out) const override {
    return model_.generate(times, draws, out);
  }

 private:
  // Held by value, yet the model inside keeps only a pointer to its curve.
  LgmRateModel<double> model_;
};

}  // namespace

utils::Result<std::unique_ptr<PathGenerator<double>>> lgm_path_generator(
    const ModelConfiguration& configuration, const rates::InterestRatesTermStructure<double>& curve,
    const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
    quotes::Level level) {
  auto model = JV_TRY(LgmRateModel<double>::from_configuration(configuration, curve, store, quotes, level));
  return std::make_unique<LgmShortRatePaths>(std::move(model));
}

}  // namespace jorvane::models::lgm
