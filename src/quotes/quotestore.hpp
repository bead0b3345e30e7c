// The quotes of one reference date under their identifiers: the market
// snapshot every curve, surface and calibration of a context is built from.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quotes/quote.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::quotes {

// How the bootstraps, the volatility builders and the market-data provision read quotes.
class QuoteSelector {
 public:
  virtual ~QuoteSelector() = default;
  // A copy of the quote stored under the identifier, or none.
  [[nodiscard]] virtual std::optional<Quote> select(std::string_view identifier) const = 0;
  [[nodiscard]] virtual time::Date reference_date() const = 0;
};

// One quote as its record gives it.
struct QuoteRecord {
  std::string identifier;
  std::optional<double> mid;
  std::optional<double> bid;
  std::optional<double> ask;
};

struct QuoteStoreRecords {
  time::Date reference_date;
  std::vector<QuoteRecord> quotes;
};

// Identifier lookups without building a string.
struct IdentifierHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using QuoteMap = std::unordered_map<std::string, Quote, IdentifierHash, std::equal_to<>>;

class QuoteStore final : public QuoteSelector {
 public:
  // An empty store, filled with add_quote.
  explicit QuoteStore(time::Date reference_date) : reference_date_(reference_date) {}
  // Copies share the quotes until one of them adds a quote: a context takes
  // its store by copy on every build. There is no separate move, so a
  // moved-from store still holds its quotes.
  QuoteStore(const QuoteStore& other);
  QuoteStore& operator=(const QuoteStore& other);
  ~QuoteStore() override = default;

  // Parses every identifier in list order; the first bad identifier, a level
  // that is not finite, or a quote whose dates would leave the calendars'
  // range from the reference date fails the whole store. A later record
  // replaces an earlier one of the same identifier.
  [[nodiscard]] static utils::Result<QuoteStore> try_from(QuoteStoreRecords records);

  // The quote stored under the identifier (exact text), or null.
  [[nodiscard]] const Quote* quote(std::string_view identifier) const;
  // Stores the quote under its identifier, replacing one stored there.
  void add_quote(Quote quote);

  [[nodiscard]] std::optional<Quote> select(std::string_view identifier) const override;
  [[nodiscard]] time::Date reference_date() const override { return reference_date_; }

  [[nodiscard]] std::size_t size() const { return quotes_->size(); }
  // In unspecified order; callers that list identifiers sort them.
  [[nodiscard]] const QuoteMap& quotes() const { return *quotes_; }

 private:
  // Never null; shared between copies, and copied before a change while shared.
  std::shared_ptr<QuoteMap> quotes_ = std::make_shared<QuoteMap>();
  time::Date reference_date_;
  // Set on both sides of a copy: the map may be shared. A copy may be taken of
  // a store other threads read, hence atomic.
  mutable std::atomic<bool> shared_{false};
};

}  // namespace jorvane::quotes

namespace jorvane::utils::record {
template <>
struct Record<quotes::QuoteRecord> {
  static ReadResult<quotes::QuoteRecord> read(const Input& in);
};
template <>
struct Record<quotes::QuoteStoreRecords> {
  static ReadResult<quotes::QuoteStoreRecords> read(const Input& in);
};
}  // namespace jorvane::utils::record
