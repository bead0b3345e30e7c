// The markets the C++ tests price against.
//
// A bootstrapped market collateralised in USD: SOFR from OIS quotes, EUR cash
// under USD collateral from FX forwards, ESTR from cross-currency swaps against
// SOFR, EURIBOR6m from a deposit and swaps and EURIBOR3m over it by basis swaps.
//
// Hand-built market bundles for the closed-form pricers: zero-rate curves whose
// labelled pillars are their zero rates (linked to the factors by
// implicit-function rows, as a bootstrap links its quotes), Black surfaces with
// labelled nodes, FX rates and spot fixings, all read from one table of inputs
// so that a test can bump an input, rebuild and revalue.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "core/request.hpp"
#include "instruments/cashflows/leg.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "testing/market_constants.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"

namespace jorvane::testing {

using ad::Dual;
using core::marketdatahandling::ConstructedElementStore;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataRequest;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using time::DayCounter;
using time::Period;

using Inputs = std::map<std::string, double>;

inline Period Y(int n) { return {n, time::TimeUnit::Years}; }
inline Period M(int n) { return {n, time::TimeUnit::Months}; }

// The bootstrapped market: its reference date, quotes by curve and EUR/USD rate.
inline const Date kReference(2024, 3, 15);
inline constexpr double kEurUsd = 1.09;

struct CurveQuotes {
  const char* index;
  std::vector<std::pair<std::string, double>> quotes;
};

const std::vector<CurveQuotes>& market_quotes();

// The market with one quote (by identifier) or the FX rate ("EUR/USD")
// moved by `shift`; not yet initialised.
core::PricingContext market_context(const std::string& shifted = {}, double shift = 0.0,
                                    quotes::FixingStore fixings = {});

const core::PricingContext& initialised_market();

// The plain leg in Dual numbers: rates, spreads and fixings become tape inputs.
instruments::Leg<ad::Dual> dual_leg(const instruments::Leg<double>& leg);

// Continuously compounded zero rates on the curve's own time axis.
struct CurveSpec {
  MarketIndex index;
  std::vector<std::pair<std::string, Date>> pillars;  // label, date; inputs hold the zero rates
  DayCounter axis = DayCounter::Actual365;
};

std::unique_ptr<rates::DiscountTermStructure<Dual>> zero_curve(const CurveSpec& spec, const Inputs& in);

// The zero rate to `date` that gives the discount factor `df` on the axis.
double zero_for(double df, Date date, DayCounter axis = DayCounter::Actual365);

struct SurfaceNode {
  std::string label;
  Period expiry;
  double strike;
};

struct SurfaceSpec {
  MarketIndex index;
  std::vector<SurfaceNode> nodes;  // inputs hold the volatilities
  volatility::VolatilityType type = volatility::VolatilityType::Black;
};

std::unique_ptr<volatility::InterpolatedVolatilitySurface> surface(const SurfaceSpec& spec, const Inputs& in);

// Everything a market bundle holds, by input label.
struct MarketSpec {
  std::vector<CurveSpec> curves;
  std::vector<CurveSpec> dividend_curves{};
  std::vector<SurfaceSpec> surfaces{};
  std::vector<std::pair<Currency, Currency>> fx{};  // inputs "EUR/USD"
  std::vector<std::pair<MarketIndex, std::string>> spots{};  // fixings on kEval
};

class Market final : public core::marketdatahandling::MarketDataProvider {
 public:
  Market(const MarketSpec& spec, const Inputs& in);

  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override;
  Date evaluation_date() const override { return kEval; }

  mutable std::optional<MarketDataRequest> last_request;

 private:
  ConstructedElementStore elements_;
  quotes::FixingStore fixings_;
  quotes::FxStore fx_;
};

// The value alone; NaN, and a failure, when the evaluation fails.
template <class Pricer, class Trade>
double value(const Pricer& p, const Trade& t, const Market& m) {
  const auto r = p.evaluate(t, std::vector{core::Request::Value}, m);
  EXPECT_TRUE(r) << r.error().to_string();
  return r ? *r->price : std::nan("");
}

using Evaluation = std::function<utils::Result<core::EvaluationResults>(const Market&)>;

// Every input's exposure is the central difference of the revalued price to
// 1e-6 relative (an input the value does not depend on has no entry or a
// zero one), and the map names no other label.
void expect_central_differences(const MarketSpec& spec, const Inputs& inputs, const Evaluation& evaluate,
                                const std::string& what);

}  // namespace jorvane::testing
