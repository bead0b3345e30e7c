// An exchange rate's two currencies: one unit of the base is worth the rate in the quote.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "currencies/currency.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::indices {

struct FxPair {
  currencies::Currency base;
  currencies::Currency quote;

  // The pair, refusing equal currencies.
  [[nodiscard]] static utils::Result<FxPair> make(currencies::Currency base, currencies::Currency quote);
  // The six-letter form such as EURUSD, white space around it allowed.
  [[nodiscard]] static utils::Result<FxPair> from_str(std::string_view text);

  // The two codes run together: EURUSD.
  [[nodiscard]] std::string to_string() const;
  // FxPair { base: EUR, quote: USD }
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const FxPair&, const FxPair&) = default;
};

}  // namespace jorvane::indices

template <>
struct std::hash<jorvane::indices::FxPair> {
  std::size_t operator()(const jorvane::indices::FxPair& p) const noexcept {
    return static_cast<std::size_t>(p.base) * 31 + static_cast<std::size_t>(p.quote);
  }
};

namespace jorvane::utils::record {
// {"base", "quote"}; the reader does not refuse equal currencies.
template <>
struct Record<indices::FxPair> {
  static ReadResult<indices::FxPair> read(const Input& in);
  static json::Value write(const indices::FxPair& pair);
};
}  // namespace jorvane::utils::record

template <>
struct fmt::formatter<jorvane::indices::FxPair> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const jorvane::indices::FxPair& p, Context& ctx) const {
    const std::string text = p.to_string();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
