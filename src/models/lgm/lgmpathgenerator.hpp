// The Monte Carlo path generator of an Lgm simulation configuration: the
// plain LGM model of the simulated index, filling short-rate paths.
#pragma once

#include <memory>

#include "core/marketdatahandling/constructedelementstore.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "models/montecarloengine.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "rates/interestratestermstructure.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm {

// The model of `configuration` over `curve`, which must outlive the
// generator; a calibrated sigma is calibrated to the store's surfaces or
// cubes at the quotes' level. Its signature is the simulation builder's
// factory of Lgm generators.
[[nodiscard]] utils::Result<std::unique_ptr<PathGenerator<double>>> lgm_path_generator(
    const ModelConfiguration& configuration, const rates::InterestRatesTermStructure<double>& curve,
    const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
    quotes::Level level);

}  // namespace jorvane::models::lgm
