/*
 * Builds credit default swaps from checked terms and derives their premium dates. make() runs its
 * checks in turn, returns the first failure and only then calls the private constructor, so later
 * code can rely on the limits it sets. The schedule isn't stored: premium_schedule() builds it
 * from the kept dates and frequency at each call.
 */
#include "instruments/credit/creditdefaultswap.hpp"

#include <utility>

#include <fmt/format.h>

#include "instruments/detail/inputchecks.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::instruments {

namespace {
using utils::invalid;
}  // namespace

// Checks nothing itself; it is private so that new swaps from raw terms go through make().
CreditDefaultSwap::CreditDefaultSwap(std::string identifier, indices::MarketIndex credit_index,
                                     indices::MarketIndex discount_index, currencies::Currency currency,
                                     time::Date start_date, time::Date maturity_date, double spread, double recovery,
                                     time::Frequency premium_frequency, time::DayCounter day_counter)
    : identifier_(std::move(identifier)),
      credit_index_(std::move(credit_index)),
      discount_index_(std::move(discount_index)),
      spread_(spread),
      recovery_(recovery),
      start_date_(start_date),
      maturity_date_(maturity_date),
      premium_frequency_(premium_frequency),
      day_counter_(day_counter),
      currency_(currency) {}

utils::Result<CreditDefaultSwap> CreditDefaultSwap::make(std::string identifier, indices::MarketIndex credit_index,
                                                         indices::MarketIndex discount_index,
                                                         currencies::Currency currency, time::Date start_date,
                                                         time::Date maturity_date, double spread, double recovery,
                                                         time::Frequency premium_frequency,
                                                         time::DayCounter day_counter) {
  // The message reads credit_index, so the arguments are moved only after the last check has
  // passed.
  if (credit_index.kind() != indices::MarketIndex::Kind::Credit) {
    return invalid(fmt::format("CDS credit index must be MarketIndex::Credit, got {}", credit_index.to_string()));
  }
  // Equal dates are refused too, as they leave no premium period.
  if (!(maturity_date > start_date)) return invalid("CDS maturity date must be after start date");
  // Written as a negated range so that NaN, which fails both comparisons, is refused. A recovery
  // of 0.4 passes and 1.0 doesn't, which keeps the loss share 1 - recovery above zero.
  if (!(recovery >= 0.0 && recovery < 1.0)) {
    return invalid(fmt::format("CDS recovery must be in [0, 1), got {}", utils::fixed_text(recovery)));
  }
  // premium_schedule() later builds its dates from this frequency.
  JV_CHECK(detail::check_schedule_frequency(premium_frequency, "CDS premium frequency"));
  // The premium periods are counted at every valuation: a span the day counter cannot count is refused here.
  JV_CHECK(day_counter.check_span(start_date, maturity_date));
  return CreditDefaultSwap(std::move(identifier), std::move(credit_index), std::move(discount_index), currency,
                           start_date, maturity_date, spread, recovery, premium_frequency, day_counter);
}

utils::Result<time::Schedule> CreditDefaultSwap::premium_schedule() const {
  return time::MakeSchedule(start_date_, maturity_date_).with_frequency(premium_frequency_).build();
}

}  // namespace jorvane::instruments
