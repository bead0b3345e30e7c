#include "quotes/quotestore.hpp"

#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "instruments/rates/oisconventions.hpp"
#include "quotes/detail/quoteparts.hpp"
#include "utils/json.hpp"

namespace jorvane::quotes {

namespace {

using utils::JVError;
using utils::Result;

Result<void> check_finite(const QuoteDetails& details, const QuoteLevels& levels) {
  const auto check = [&](std::string_view level, const std::optional<double>& v) -> Result<void> {
    if (v && !std::isfinite(*v)) {
      return std::unexpected(JVError::invalid_value(fmt::format("Quote {} has a non-finite {} level: {}",
                                                                details.identifier, level, utils::json::debug_number(*v))));
    }
    return {};
  };
  JV_CHECK(check("mid", levels.mid));
  JV_CHECK(check("bid", levels.bid));
  return check("ask", levels.ask);
}

// Business days of a lag, counted generously as calendar days, and a week
// for the adjustment of the dates reached.
constexpr std::int64_t calendar_days_per_lag_day = 2;
constexpr std::int64_t adjustment_margin_days = 7;
// A futures code names an IMM date up to ten years on; its contract then accrues.
constexpr time::Period futures_reach{11, time::TimeUnit::Years};

// The consumers count the quote's periods from the reference date and build
// schedules under calendars whose holiday tables end; a quote that would take
// them past those tables is refused here rather than in the middle of a build.
Result<void> check_reach(const QuoteDetails& d, time::Date reference) {
  const time::Date first = detail::first_calendar_date() + adjustment_margin_days;
  const time::Date last = detail::last_calendar_date() - adjustment_margin_days;
  const auto past = [&] {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "Quote {} reaches past the calendars' date range ({} to {}) from reference date {}", d.identifier,
        detail::first_calendar_year, detail::last_calendar_year, reference)));
  };
  if (reference < first || reference > last) return past();
  time::Date earliest = reference;
  time::Date latest = reference;
  // Every period was bounded by the calendar span when parsed, so each move
  // from a date inside the range stays far inside the representable dates.
  const auto move = [&](const std::optional<time::Period>& period) -> bool {
    if (!period) return true;
    latest = latest + *period;
    earliest = std::min(earliest, latest);
    return latest >= first && latest <= last;
  };
  if (!move(d.option_expiry)) return past();
  if (d.instrument == QuoteInstrument::Future || d.instrument == QuoteInstrument::ConvexityAdjustment) {
    if (!move(futures_reach)) return past();
  }
  if (d.instrument == QuoteInstrument::OIS) {
    const instruments::OisConventions c = JV_TRY(d.ois_conventions());
    if (!move(c.forward_start)) return past();
    const std::int64_t after = calendar_days_per_lag_day * (std::int64_t{c.settlement_lag} + c.payment_lag);
    const std::int64_t before = calendar_days_per_lag_day * std::int64_t{c.overnight.lookback};
    if (!move(d.tenor) || last - latest < after || earliest - first < before) return past();
    return {};
  }
  if (!move(d.tenor) || !move(d.index_tenor)) return past();
  return {};
}

}  // namespace

Result<QuoteStore> QuoteStore::try_from(QuoteStoreRecords records) {
  QuoteStore store(records.reference_date);
  for (QuoteRecord& record : records.quotes) {
    QuoteDetails details = JV_TRY(QuoteDetails::parse(record.identifier, '_'));
    QuoteLevels levels{record.mid, record.bid, record.ask};
    JV_CHECK(check_finite(details, levels));
    JV_CHECK(check_reach(details, store.reference_date_));
    store.add_quote(Quote{std::move(details), levels});
  }
  return store;
}

const Quote* QuoteStore::quote(std::string_view identifier) const {
  const auto it = quotes_->find(identifier);
  return it == quotes_->end() ? nullptr : &it->second;
}

QuoteStore::QuoteStore(const QuoteStore& other)
    : QuoteSelector(other), quotes_(other.quotes_), reference_date_(other.reference_date_), shared_(true) {
  other.shared_.store(true, std::memory_order_relaxed);
}

QuoteStore& QuoteStore::operator=(const QuoteStore& other) {
  if (this != &other) {
    other.shared_.store(true, std::memory_order_relaxed);
    quotes_ = other.quotes_;
    reference_date_ = other.reference_date_;
    shared_.store(true, std::memory_order_relaxed);
  }
  return *this;
}

void QuoteStore::add_quote(Quote quote) {
  // A store once copied works on a map of its own from its next change on;
  // the copies keep the one they share.
  if (shared_.load(std::memory_order_relaxed)) {
    quotes_ = std::make_shared<QuoteMap>(*quotes_);
    shared_.store(false, std::memory_order_relaxed);
  }
  std::string key = quote.identifier();
  quotes_->insert_or_assign(std::move(key), std::move(quote));
}

std::optional<Quote> QuoteStore::select(std::string_view identifier) const {
  if (const Quote* q = quote(identifier)) return *q;
  return std::nullopt;
}

}  // namespace jorvane::quotes
