// Exchange-traded interest-rate futures: a price on the rate of an index over
// an accrual period, and a position in a number of contracts.
#pragma once

#include <string>
#include <utility>

#include "core/trade.hpp"
#include "indices/marketindex.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"

namespace jorvane::instruments {

// The dates are kept as given, in either order.
class RateFutures {
 public:
  RateFutures(std::string identifier, indices::MarketIndex market_index, double futures_price, double contract_size,
              rates::RateDefinition rate_definition, time::Date start_date, time::Date end_date)
      : identifier_(std::move(identifier)),
        market_index_(std::move(market_index)),
        futures_price_(futures_price),
        contract_size_(contract_size),
        rate_definition_(rate_definition),
        start_date_(start_date),
        end_date_(end_date) {}

  [[nodiscard]] std::string identifier() const { return identifier_; }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  // As quoted.
  [[nodiscard]] double futures_price() const { return futures_price_; }
  [[nodiscard]] double contract_size() const { return contract_size_; }
  // The conventions of the futures rate.
  [[nodiscard]] const rates::RateDefinition& rate_definition() const { return rate_definition_; }
  [[nodiscard]] time::Date start_date() const { return start_date_; }
  [[nodiscard]] time::Date end_date() const { return end_date_; }

 private:
  std::string identifier_;
  indices::MarketIndex market_index_;
  double futures_price_;
  double contract_size_;
  rates::RateDefinition rate_definition_;
  time::Date start_date_;
  time::Date end_date_;
};

struct RateFuturesTrade {
  RateFutures futures;
  double num_contracts;  // 1 unless the trade gives one
  time::Date trade_date;
  core::Side side;

  // The instrument's: labels the trade's results.
  [[nodiscard]] std::string identifier() const { return futures.identifier(); }
};

}  // namespace jorvane::instruments
