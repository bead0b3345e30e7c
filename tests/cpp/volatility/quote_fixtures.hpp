// Quote stores for the volatility builders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quotes/quotestore.hpp"

namespace jorvane::volatility::testing {

// Rows are written as an identifier and a mid, with the bid left out unless a test reads it.
struct QuoteRow {
  std::string identifier;
  std::optional<double> mid;
  std::optional<double> bid = std::nullopt;
};

// An identifier that does not parse records a non-fatal test failure and its row is skipped, so
// the caller still receives a store holding the remaining rows.
inline quotes::QuoteStore store_of(time::Date reference_date, const std::vector<QuoteRow>& rows) {
  quotes::QuoteStore store(reference_date);
  for (const QuoteRow& row : rows) {
    auto details = quotes::QuoteDetails::parse(row.identifier, '_');
    if (!details) ADD_FAILURE() << row.identifier << ": " << details.error().to_string();
    if (details) store.add_quote({std::move(*details), {row.mid, row.bid, std::nullopt}});
  }
  return store;
}

}  // namespace jorvane::volatility::testing
