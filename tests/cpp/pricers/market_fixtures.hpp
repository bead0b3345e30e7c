// Hand-built market bundles for the closed-form pricers: zero-rate curves
// whose labelled pillars are their zero rates (linked to the factors by
// implicit-function rows, as a bootstrap links its quotes), Black surfaces
// with labelled nodes, FX rates and spot fixings, all read from one table of
// inputs so that a test can bump an input, rebuild and revalue.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pricing/evaluationresults.hpp"
#include "core/request.hpp"
#include "core/pricing/marketdata.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "volatility/interpolatedvolatilitysurface.hpp"

namespace jorvane::pricers::testing {

using ad::Dual;
using core::marketdatahandling::ConstructedElementStore;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataRequest;
using currencies::Currency;
using indices::MarketIndex;
using time::Date;
using time::DayCounter;
using time::Period;

inline const Date kEval(2025, 1, 15);
using Inputs = std::map<std::string, double>;

inline Period Y(int n) { return {n, time::TimeUnit::Years}; }
inline Period M(int n) { return {n, time::TimeUnit::Months}; }

// Continuously compounded zero rates on the curve's own time axis.
struct CurveSpec {
  MarketIndex index;
  std::vector<std::pair<std::string, Date>> pillars;  // label, date; inputs hold the zero rates
  DayCounter axis = DayCounter::Actual365;
};

inline std::unique_ptr<rates::DiscountTermStructure<Dual>> zero_curve(const CurveSpec& spec, const Inputs& in) {
  std::vector<Date> dates{kEval};
  std::vector<Dual> factors{Dual::constant(1.0)};
  std::vector<Dual> zeros;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 0; k < spec.pillars.size(); ++k) {
    const auto& [label, date] = spec.pillars[k];
    const double t = spec.axis.year_fraction(kEval, date);
    const double z = in.at(label);
    const double df = std::exp(-z * t);
    dates.push_back(date);
    factors.push_back(Dual::constant(df));
    zeros.push_back(Dual::constant(z));
    labels.push_back(label);
    std::vector<double> row(spec.pillars.size(), 0.0);
    row[k] = -t * df;
    rows.push_back(std::move(row));
  }
  auto curve = rates::DiscountTermStructure<Dual>::create(dates, factors, spec.axis, math::Interpolator::LogLinear, true);
  EXPECT_TRUE(curve) << curve.error().to_string();
  auto valued = std::move(*curve).with_pillar_values(zeros);
  auto labelled = std::move(*valued).with_pillar_labels(labels);
  return std::make_unique<rates::DiscountTermStructure<Dual>>(std::move(*labelled).with_ift_sensitivities(rows));
}

// The zero rate to `date` that gives the discount factor `df` on the axis.
inline double zero_for(double df, Date date, DayCounter axis = DayCounter::Actual365) {
  return -std::log(df) / axis.year_fraction(kEval, date);
}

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

inline std::unique_ptr<volatility::InterpolatedVolatilitySurface> surface(const SurfaceSpec& spec, const Inputs& in) {
  volatility::SurfaceVolatilities vols;
  std::map<std::pair<Period, double>, std::string> by_node;
  for (const SurfaceNode& n : spec.nodes) {
    vols[n.expiry].insert_or_assign(volatility::F64Key(n.strike), Dual::constant(in.at(n.label)));
    by_node[{n.expiry, n.strike}] = n.label;
  }
  std::vector<std::string> labels;  // in node order
  for (const auto& [expiry, smile] : vols) {
    for (const auto& [key, vol] : smile) labels.push_back(by_node.at({expiry, key.value()}));
  }
  volatility::VolatilityGridSettings settings{spec.index, kEval, spec.type, math::ExtrapolationPolicy::Flat,
                                              volatility::SmileType::Strike, volatility::SmileGrid::Strike};
  return std::make_unique<volatility::InterpolatedVolatilitySurface>(
      volatility::InterpolatedVolatilitySurface(std::move(vols), std::move(settings)).with_labels(std::move(labels)));
}

// Everything a market bundle holds, by input label.
struct MarketSpec {
  std::vector<CurveSpec> curves;
  std::vector<CurveSpec> dividend_curves;
  std::vector<SurfaceSpec> surfaces;
  std::vector<std::pair<Currency, Currency>> fx;  // inputs "EUR/USD"
  std::vector<std::pair<MarketIndex, std::string>> spots;  // fixings on kEval
};

class Market final : public core::marketdatahandling::MarketDataProvider {
 public:
  Market(const MarketSpec& spec, const Inputs& in) {
    for (const CurveSpec& c : spec.curves) {
      elements_.discount_curves.emplace(c.index, core::elements::DiscountCurveElement(c.index, zero_curve(c, in)));
    }
    for (const CurveSpec& c : spec.dividend_curves) {
      elements_.dividend_curves.emplace(c.index, core::elements::DividendCurveElement(c.index, zero_curve(c, in)));
    }
    for (const SurfaceSpec& s : spec.surfaces) {
      elements_.volatility_surfaces.emplace(s.index, core::elements::VolatilitySurfaceElement(s.index, surface(s, in)));
    }
    for (const auto& [base, quote] : spec.fx) {
      const std::string label = std::string(currencies::as_str(base)) + "/" + std::string(currencies::as_str(quote));
      EXPECT_TRUE(fx_.add_fx_rate(base, quote, Dual::constant(in.at(label))));
    }
    for (const auto& [index, label] : spec.spots) fixings_.add_fixing(index, kEval, in.at(label));
  }

  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    last_request = request;
    return answer_request(request, core::marketdatahandling::MarketDataSources{elements_, fixings_, fx_, {}});
  }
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
inline void expect_central_differences(const MarketSpec& spec, const Inputs& inputs, const Evaluation& evaluate,
                                       const std::string& what) {
  const Market market(spec, inputs);
  const auto results = evaluate(market);
  ASSERT_TRUE(results) << what << ": " << results.error().to_string();
  ASSERT_TRUE(results->sensitivities) << what;
  const core::SensitivityMap& map = *results->sensitivities;
  std::map<std::string, double> exposures;
  for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
    EXPECT_TRUE(inputs.contains(map.instrument_keys[i])) << what << ": " << map.instrument_keys[i];
    EXPECT_FALSE(exposures.contains(map.instrument_keys[i])) << what << ": twice " << map.instrument_keys[i];
    exposures[map.instrument_keys[i]] = map.exposure[i];
  }
  const double scale = std::fabs(*results->price);
  for (const auto& [label, x] : inputs) {
    const double h = 1e-6 * std::max(1.0, std::fabs(x));
    Inputs up = inputs, down = inputs;
    up[label] = x + h;
    down[label] = x - h;
    const auto vu = evaluate(Market(spec, up));
    const auto vd = evaluate(Market(spec, down));
    ASSERT_TRUE(vu && vd) << what << ": " << label;
    const double fd = (*vu->price - *vd->price) / (2 * h);
    const double ad = exposures.contains(label) ? exposures.at(label) : 0.0;
    EXPECT_NEAR(ad, fd, 1e-6 * std::max(std::fabs(fd), 1e-3 * scale)) << what << ": " << label;
  }
}

}  // namespace jorvane::pricers::testing
