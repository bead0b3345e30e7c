// A credit curve of n CDS quotes stripped with its sensitivities: the base
// strip of n bisections, and for each bumped spread the pillars from the bump
// on, on a 10-year quarterly discount curve.
#include <benchmark/benchmark.h>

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

DiscountCurveElements discounts() {
  std::vector<Date> dates;
  std::vector<Dual> factors;
  for (int i = 0; i <= 40; ++i) {
    dates.push_back(kRef + static_cast<std::int64_t>(91 * i));
    factors.emplace_back(std::exp(-0.03 * 0.25 * i));
  }
  auto curve = DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                   jorvane::math::Interpolator::LogLinear, true);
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
  for (int i = 1; i <= n; ++i) {
    const std::string id = "Cds_Acme_USD_" + std::to_string(i) + "Y";
    store.add_quote({jorvane::quotes::QuoteDetails::parse(id, '_').value(), {0.005 + 0.001 * i, {}, {}}});
    config.quotes.push_back(id);
  }
  const auto elements = discounts();
  for (auto _ : state) {
    auto curve = CreditCurveBootstrapper::bootstrap_single(config, store, jorvane::quotes::Level::Mid, elements);
    benchmark::DoNotOptimize(curve);
  }
}
BENCHMARK(BM_StripCreditCurve)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
