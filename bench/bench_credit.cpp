// A credit curve of n CDS quotes stripped with all its sensitivities, to the
// spreads and to the ten pillars of a 10-year quarterly discount curve whose
// nodes are tied to its pillars as a bootstrap ties them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/creditcurvebootstrapper.hpp"

namespace {

using jorvane::ad::Dual;
using jorvane::indices::MarketIndex;
using jorvane::rates::DiscountTermStructure;
using jorvane::rates::bootstrapping::CreditCurveBootstrapper;
using jorvane::rates::bootstrapping::CreditCurveConfiguration;
using jorvane::rates::bootstrapping::DiscountCurveElements;
using jorvane::time::Date;
using jorvane::time::DayCounter;

const Date kRef(2026, 12, 15);

// Builds the curve by hand instead of bootstrapping it, so that the stripping is measured against
// known factors and known sensitivities.
DiscountCurveElements discounts() {
  std::vector<Date> dates;
  std::vector<Dual> factors;
  // Node 0 is the reference date with factor 1; the other 40 are 91 days apart, with factors from
  // a flat 3% rate in quarter-year steps.
  for (int i = 0; i <= 40; ++i) {
    dates.push_back(kRef + static_cast<std::int64_t>(91 * i));
    factors.emplace_back(std::exp(-0.03 * 0.25 * i));
  }
  auto curve = DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                   jorvane::math::Interpolator::LogLinear, true);
  // Ten yearly pillars; each node moves with the two around it.
  std::vector<Dual> values;
  std::vector<std::string> labels;
  for (int y = 1; y <= 10; ++y) {
    values.emplace_back(0.03);
    labels.push_back("SOFR_" + std::to_string(y) + "Y");
  }
  std::vector<std::vector<double>> rows;
  // Rows start at node 1, as the factor at the reference date is fixed and depends on no pillar.
  // The result is 40 rows of 10 columns.
  for (int i = 1; i <= 40; ++i) {
    std::vector<double> row(10, 0.0);
    const double t = 0.25 * i;
    // Integer division groups four quarters to a pillar: nodes 1 to 4 give 0, node 5 gives 1 and
    // node 40 gives 9.
    const int below = std::min(9, (i - 1) / 4);
    // The derivative of exp(-r * t) in r is -t * exp(-r * t); three quarters of it go to this
    // pillar and one quarter to the next.
    row[below] = -t * std::exp(-0.03 * t) * 0.75;
    // Adding matters at the end: for nodes 37 to 40 both indices are 9, and the two shares must
    // sum to the full derivative. Assigning would leave only the quarter.
    row[std::min(9, below + 1)] += -t * std::exp(-0.03 * t) * 0.25;
    rows.push_back(std::move(row));
  }
  curve = std::move(*curve).with_pillar_values(std::move(values));
  curve = std::move(*curve).with_pillar_labels(std::move(labels));
  curve = std::move(*curve).with_ift_sensitivities(std::move(rows));
  DiscountCurveElements out;
  const MarketIndex sofr = MarketIndex::Kind::SOFR;
  out.emplace(sofr, jorvane::core::elements::DiscountCurveElement(
                        sofr, std::make_unique<DiscountTermStructure<Dual>>(std::move(*curve))));
  return out;
}

void BM_StripCreditCurve(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  jorvane::quotes::QuoteStore store(kRef);
  CreditCurveConfiguration config{.market_index = MarketIndex::credit("Acme"),
                                  .currency = jorvane::currencies::Currency::USD,
                                  .discount_index = MarketIndex::Kind::SOFR,
                                  .recovery = 0.4,
                                  .quotes = {}};
  // Spreads rise by 10 basis points a year, from 0.006 at 1Y to 0.015 at 10Y.
  for (int i = 1; i <= n; ++i) {
    const std::string id = "Cds_Acme_USD_" + std::to_string(i) + "Y";
    store.add_quote({jorvane::quotes::QuoteDetails::parse(id, '_').value(), {0.005 + 0.001 * i, {}, {}}});
    config.quotes.push_back(id);
  }
  // Built once outside the loop, so the timing covers the stripping and not the discount curve.
  const auto elements = discounts();
  for (auto _ : state) {
    auto curve = CreditCurveBootstrapper::bootstrap_single(config, store, jorvane::quotes::Level::Mid, elements);
    benchmark::DoNotOptimize(curve);
  }
}
BENCHMARK(BM_StripCreditCurve)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
