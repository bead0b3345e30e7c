// Single-name credit default swaps: a running premium paid on a schedule
// against protection on the default of the entity of a credit index.
#pragma once

#include <optional>
#include <string>

#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "time/schedule.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// A Credit index, start before maturity, recovery in [0, 1), a premium
// frequency with a tenor and a day counter that counts the span (Business252
// only up to 2199), checked when made; the spread may be any number.
class CreditDefaultSwap final : public core::Discountable {
 public:
  [[nodiscard]] static utils::Result<CreditDefaultSwap> make(std::string identifier, indices::MarketIndex credit_index,
                                                             indices::MarketIndex discount_index,
                                                             currencies::Currency currency, time::Date start_date,
                                                             time::Date maturity_date, double spread, double recovery,
                                                             time::Frequency premium_frequency,
                                                             time::DayCounter day_counter);

  [[nodiscard]] std::string identifier() const { return identifier_; }
  [[nodiscard]] const indices::MarketIndex& credit_index() const { return credit_index_; }
  // The running premium rate, as a decimal.
  [[nodiscard]] double spread() const { return spread_; }
  [[nodiscard]] double recovery() const { return recovery_; }
  [[nodiscard]] time::Date start_date() const { return start_date_; }
  [[nodiscard]] time::Date maturity_date() const { return maturity_date_; }
  [[nodiscard]] time::Frequency premium_frequency() const { return premium_frequency_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }

  // The premium dates: backward from maturity by the premium tenor, on no
  // calendar and unadjusted, so a short stub falls at the start.
  [[nodiscard]] utils::Result<time::Schedule> premium_schedule() const;

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::Credit; }
  // The curve that discounts both legs, not the credit index.
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return discount_index_; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  CreditDefaultSwap(std::string identifier, indices::MarketIndex credit_index, indices::MarketIndex discount_index,
                    currencies::Currency currency, time::Date start_date, time::Date maturity_date, double spread,
                    double recovery, time::Frequency premium_frequency, time::DayCounter day_counter);

  std::string identifier_;
  indices::MarketIndex credit_index_;
  indices::MarketIndex discount_index_;
  double spread_;
  double recovery_;
  time::Date start_date_;
  time::Date maturity_date_;
  time::Frequency premium_frequency_;
  time::DayCounter day_counter_;
  currencies::Currency currency_;
};

struct CdsTrade {
  CreditDefaultSwap cds;
  double notional;  // 1 when the trade gives none
  time::Date trade_date;
  core::Side side;  // LongReceive buys protection

  [[nodiscard]] std::string identifier() const { return cds.identifier(); }
};

}  // namespace jorvane::instruments
