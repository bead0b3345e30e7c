// What a rate, price or fixing refers to: one of the 22 rate indices, VIX, an
// equity, an FX pair, a collateral basis, a credit name or any other name.
// Indices key every map of market data, so equality and hashing decide which
// curve or fixing belongs to what.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "currencies/currency.hpp"
#include "indices/fxpair.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::indices {

class RateIndexDetails;

// What every index's conventions answer.
class MarketIndexDetails {
 public:
  virtual ~MarketIndexDetails() = default;
  // The display text of the index.
  [[nodiscard]] virtual std::string_view name() const = 0;
  [[nodiscard]] virtual std::uint8_t quote_type() const = 0;
};

class MarketIndex {
 public:
  // The variant number is the enumerator's value; 0 to 21 are the rate indices.
  enum class Kind : std::uint8_t {
    SOFR, SOFRCompounded, TermSOFR1m, TermSOFR3m, TermSOFR6m, TermSOFR12m,
    ESTR, EURIBOR1m, EURIBOR3m, EURIBOR6m, EURIBOR12m,
    SONIA, TONAR, TIBOR3m, TIBOR6m, SARON, CORRA, AONIA, NZONIA, NOWA, SWESTR, ICP,
    VIX, Equity, FxPair, Collateral, Credit, Other,
  };
  static constexpr std::size_t kind_count = 28;
  static constexpr std::size_t rate_index_count = 22;

  // A variant without data; a kind that carries data is a programming error and abandons.
  MarketIndex(Kind kind);  // NOLINT: implicit, so that MarketIndex idx = Kind::SOFR reads naturally

  [[nodiscard]] static MarketIndex equity(std::string name);
  [[nodiscard]] static MarketIndex fx(FxPair pair);
  // The currency of the discounted cash flows, then that of the collateral.
  [[nodiscard]] static MarketIndex collateral(currencies::Currency cash, currencies::Currency collateral);
  [[nodiscard]] static MarketIndex credit(std::string name);
  [[nodiscard]] static MarketIndex other(std::string text);

  // Free text as in quote identifiers; never fails (unknown text becomes Other).
  [[nodiscard]] static MarketIndex from_str(std::string_view text);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_rate_index() const { return static_cast<std::size_t>(kind_) < rate_index_count; }
  // The name of Equity and Credit, the text of Other; empty for the other kinds.
  [[nodiscard]] std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  [[nodiscard]] std::optional<FxPair> fx_pair() const;
  [[nodiscard]] std::optional<std::pair<currencies::Currency, currencies::Currency>> collateral_currencies() const;

  // The conventions of a rate index; "Index is not rate index" for the other kinds.
  // The object is a shared immutable table entry, never null.
  [[nodiscard]] utils::Result<const RateIndexDetails*> rate_index_details() const;

  // Labels and messages: "SOFR", "EQ:ABC", "FX:EURUSD", "COLL:USD/EUR", "CREDIT:X", the Other text.
  [[nodiscard]] std::string to_string() const;
  // Diagnostics: SOFR, Equity("ABC"), FxPair(FxPair { base: EUR, quote: USD }), Collateral(EUR, USD).
  [[nodiscard]] std::string debug_string() const;

  [[nodiscard]] std::size_t hash() const noexcept;
  friend bool operator==(const MarketIndex& a, const MarketIndex& b);

 private:
  MarketIndex(Kind kind, currencies::Currency first, currencies::Currency second, std::string text)
      : kind_(kind),
        first_(first),
        second_(second),
        text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

  Kind kind_;
  currencies::Currency first_ = currencies::Currency::USD;   // FxPair base, Collateral cash currency
  currencies::Currency second_ = currencies::Currency::USD;  // FxPair quote, Collateral collateral currency
  // Shared by copies and absent when empty: indices sit in every coupon of
  // a leg, and most kinds carry no text.
  std::shared_ptr<const std::string> text_;
};

// The variant name, as in records and debug text.
[[nodiscard]] std::string_view kind_name(MarketIndex::Kind kind);

// The names of the variants without data, in variant order: the keys by
// which records name such an index.
[[nodiscard]] std::span<const std::string_view> unit_kind_names();

}  // namespace jorvane::indices

template <>
struct std::hash<jorvane::indices::MarketIndex> {
  std::size_t operator()(const jorvane::indices::MarketIndex& index) const noexcept { return index.hash(); }
};

namespace jorvane::utils::record {
template <>
struct Record<indices::MarketIndex> {
  static ReadResult<indices::MarketIndex> read(const Input& in);
  static json::Value write(const indices::MarketIndex& index);
};
}  // namespace jorvane::utils::record

template <>
struct fmt::formatter<jorvane::indices::MarketIndex> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const jorvane::indices::MarketIndex& index, Context& ctx) const {
    const std::string text = index.to_string();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
