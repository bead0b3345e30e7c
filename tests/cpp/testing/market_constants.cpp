/*
 * Turns short texts into the index and quote objects that the test markets are assembled from.
 */
#include "testing/market_constants.hpp"

#include <gtest/gtest.h>

namespace jorvane::testing {

using currencies::Currency;
using indices::MarketIndex;

// The listed collateral pairs are matched by hand; any other text goes to the index parser.
indices::MarketIndex index_of(const std::string& text) {
  if (text == "COLL:EUR/USD") return MarketIndex::collateral(Currency::EUR, Currency::USD);
  if (text == "COLL:USD/EUR") return MarketIndex::collateral(Currency::USD, Currency::EUR);
  if (text == "COLL:IDR/USD") return MarketIndex::collateral(Currency::IDR, Currency::USD);
  return MarketIndex::from_str(text);
}

quotes::Quote quote_of(const std::string& identifier, double mid) {
  auto details = quotes::QuoteDetails::parse(identifier, '_');
  // Records the failure without stopping: the caller still gets a quote, with default details.
  if (!details) ADD_FAILURE() << identifier << ": " << details.error().to_string();
  return quotes::Quote{details.value_or(quotes::QuoteDetails{}), {mid, {}, {}}};
}

}  // namespace jorvane::testing
