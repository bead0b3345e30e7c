// How pricers obtain market data: a request naming what one valuation needs,
// the answer holding copies of exactly that, and the provider contract.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/marketdatahandling/constructedelementrequest.hpp"
#include "core/marketdatahandling/constructedelementstore.hpp"
#include "core/marketdatahandling/fixingrequest.hpp"
#include "core/marketdatahandling/fxrequest.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "indices/marketindex.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "time/date.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"
#include "volatility/modelcalibration.hpp"

namespace jorvane::core::marketdatahandling {

// What one valuation asks for. An absent component, like an empty list, asks
// for nothing; each setter replaces its component whole.
class MarketDataRequest {
 public:
  JV_BUILDER_INPUT(MarketDataRequest, constructed_elements_request, std::vector<ConstructedElementRequest>)
  JV_BUILDER_INPUT(MarketDataRequest, fixings_request, std::vector<FixingRequest>)
  JV_BUILDER_INPUT(MarketDataRequest, fx_request, std::vector<FxRequest>)
  JV_BUILDER_INPUT(MarketDataRequest, pricer_configuration_request, std::vector<InstrumentType>)
  JV_BUILDER_INPUT(MarketDataRequest, calibration_request, volatility::ModelCalibrationConfiguration)

  [[nodiscard]] const std::optional<std::vector<ConstructedElementRequest>>& constructed_elements_request() const {
    return constructed_elements_request_;
  }
  [[nodiscard]] const std::optional<std::vector<FixingRequest>>& fixings_request() const { return fixings_request_; }
  [[nodiscard]] const std::optional<std::vector<FxRequest>>& fx_request() const { return fx_request_; }
  [[nodiscard]] const std::optional<std::vector<InstrumentType>>& pricer_configuration_request() const {
    return pricer_configuration_request_;
  }
  // The quotes of a model calibration basket.
  [[nodiscard]] const std::optional<volatility::ModelCalibrationConfiguration>& calibration_request() const {
    return calibration_request_;
  }

 private:
  std::optional<std::vector<ConstructedElementRequest>> constructed_elements_request_;
  std::optional<std::vector<FixingRequest>> fixings_request_;
  std::optional<std::vector<FxRequest>> fx_request_;
  std::optional<std::vector<InstrumentType>> pricer_configuration_request_;
  std::optional<volatility::ModelCalibrationConfiguration> calibration_request_;
};

// The answer to one request, living for one valuation. Its elements share
// their objects with the provider, and its FX rates keep their tape links.
struct MarketData {
  // By index, in ascending date order.
  std::unordered_map<indices::MarketIndex, std::map<time::Date, double>> fixings;
  ConstructedElementStore constructed_elements;
  // The model list of each requested instrument type's configuration.
  std::unordered_map<InstrumentType, std::vector<PricingModelConfiguration>> pricer_configurations;
  // One rate per answered request, under (base, quote).
  std::optional<quotes::FxStore> fx_rates;
  // Present exactly when the request has a calibration component.
  std::optional<quotes::QuoteStore> calibration_quotes;
  // The level at which the provider builds its market.
  quotes::Level level = quotes::Level::Mid;
};

class MarketDataProvider {
 public:
  virtual ~MarketDataProvider() = default;
  // The answer holds exactly what was asked for; the first item the provider
  // cannot supply fails the whole request.
  [[nodiscard]] virtual utils::Result<MarketData> handle_request(const MarketDataRequest& request) const = 0;
  // The date valuations are made on (the reference date of the provider's quotes).
  [[nodiscard]] virtual time::Date evaluation_date() const = 0;

 protected:
  MarketDataProvider() = default;
  MarketDataProvider(const MarketDataProvider&) = default;
  MarketDataProvider& operator=(const MarketDataProvider&) = default;
};

// What a provider answers from: its built elements, stores and configurations.
struct MarketDataSources {
  const ConstructedElementStore& elements;
  const quotes::FixingStore& fixings;
  const quotes::FxStore& fx;
  std::span<const PricerConfiguration> pricer_configurations;
  quotes::Level level = quotes::Level::Mid;
  // The quotes calibration baskets are read from: the scenario-shifted ones
  // where there are any, else the base quotes, whose date the answer takes.
  const quotes::QuoteStore* quotes = nullptr;
  const quotes::QuoteStore* scenario_quotes = nullptr;
};

// Answers a request from the sources: elements, fixings, FX rates, pricer
// configurations, then the calibration quotes, each list in its order; the
// first failure is the answer ("Discount curve not found for index {}" and its
// siblings, the fixing store's messages, the FX store's, "Pricer configuration
// not found for instrument type {}", the calibration basket's, "Calibration
// quote not found: {}"). A calibration source must be among the requested elements.
[[nodiscard]] utils::Result<MarketData> answer_request(const MarketDataRequest& request,
                                                       const MarketDataSources& sources);

}  // namespace jorvane::core::marketdatahandling
