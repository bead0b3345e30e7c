// FX forwards: base currency exchanged for quote currency on a delivery date
// at an outright price or at spot plus points; deliverable, or settled in
// one currency from a fixing before delivery.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"

namespace jorvane::instruments {

// What makes a forward non-deliverable, when `non_deliverable` is set.
struct NonDeliverableTerms {
  bool non_deliverable;
  currencies::Currency settlement_currency;
  time::Date fixing_date;
};

// At least one of the price and the points is present.
class FxForward {
 public:
  FxForward(std::optional<double> forward_price, std::optional<double> forward_points, std::string identifier,
            std::optional<NonDeliverableTerms> terms, time::Date delivery_date, time::DayCounter day_counter,
            currencies::Currency base_currency, currencies::Currency quote_currency)
      : forward_price_(forward_price),
        forward_points_(forward_points),
        identifier_(std::move(identifier)),
        terms_(terms),
        delivery_date_(delivery_date),
        day_counter_(day_counter),
        base_currency_(base_currency),
        quote_currency_(quote_currency) {}

  [[nodiscard]] std::optional<double> forward_price() const { return forward_price_; }
  [[nodiscard]] std::optional<double> forward_points() const { return forward_points_; }
  [[nodiscard]] std::string identifier() const { return identifier_; }
  [[nodiscard]] bool non_deliverable() const { return terms_ && terms_->non_deliverable; }
  // The terms as given; meaningful only when the forward is non-deliverable.
  [[nodiscard]] std::optional<currencies::Currency> settlement_currency() const;
  [[nodiscard]] std::optional<time::Date> fixing_date() const;
  [[nodiscard]] time::Date delivery_date() const { return delivery_date_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }
  [[nodiscard]] currencies::Currency base_currency() const { return base_currency_; }
  [[nodiscard]] currencies::Currency quote_currency() const { return quote_currency_; }

 private:
  std::optional<double> forward_price_;
  std::optional<double> forward_points_;
  std::string identifier_;
  std::optional<NonDeliverableTerms> terms_;
  time::Date delivery_date_;
  time::DayCounter day_counter_;
  currencies::Currency base_currency_;
  currencies::Currency quote_currency_;
};

struct FxForwardTrade {
  FxForward forward;
  double notional;  // 1 when the trade gives none
  time::Date trade_date;
  core::Side side;

  // The instrument's: labels the trade's results.
  [[nodiscard]] std::string identifier() const { return forward.identifier(); }
};

}  // namespace jorvane::instruments
