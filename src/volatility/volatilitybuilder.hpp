// The builders that turn volatility configurations and the quotes into the
// surfaces and cubes of a pricing context, one element per configuration.
// The context runs the surface builder, then the cube builder.
#pragma once

#include <unordered_map>
#include <vector>

#include "core/elements/volatilitycubelement.hpp"
#include "core/elements/volatilitysurfaceelement.hpp"
#include "indices/marketindex.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "utils/errors.hpp"
#include "volatility/volatilityconfiguration.hpp"

namespace jorvane::volatility {

using VolatilitySurfaceElements = std::unordered_map<indices::MarketIndex, core::elements::VolatilitySurfaceElement>;
using VolatilityCubeElements = std::unordered_map<indices::MarketIndex, core::elements::VolatilityCubeElement>;

class VolatilitySurfaceBuilder {
 public:
  explicit VolatilitySurfaceBuilder(std::vector<VolatilitySurfaceConfiguration> configurations)
      : configurations_(std::move(configurations)) {}

  // One surface per configuration, in list order, read at `level`; the first
  // failure fails the whole build. Node volatilities are fresh inputs of the
  // calling thread's tape while it records.
  [[nodiscard]] utils::Result<VolatilitySurfaceElements> build(const quotes::QuoteSelector& quotes,
                                                               quotes::Level level) const;

 private:
  std::vector<VolatilitySurfaceConfiguration> configurations_;
};

class VolatilityCubeBuilder {
 public:
  explicit VolatilityCubeBuilder(std::vector<VolatilityCubeConfiguration> configurations)
      : configurations_(std::move(configurations)) {}

  // As the surface builder, with each quote's underlying tenor as the middle axis.
  [[nodiscard]] utils::Result<VolatilityCubeElements> build(const quotes::QuoteSelector& quotes,
                                                            quotes::Level level) const;

 private:
  std::vector<VolatilityCubeConfiguration> configurations_;
};

}  // namespace jorvane::volatility
