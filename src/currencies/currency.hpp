// The 25 currencies in which amounts, curves, FX rates and collateral are
// denominated, with their ISO 4217 attributes as constant tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <fmt/core.h>

#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::currencies {

// The member's value is its stored byte and its position in the attribute table.
enum class Currency : std::uint8_t {
  USD, EUR, JPY, ZAR, CLP, CLF, CHF, BRL, COP, MXN, AUD, CAD, CNY,
  GBP, NZD, NOK, SEK, PEN, CNH, INR, TWD, HKD, KRW, DKK, IDR,
};

inline constexpr std::size_t currency_count = 25;

// Every member in table order.
inline constexpr std::array<Currency, currency_count> all_currencies = [] {
  std::array<Currency, currency_count> all{};
  for (std::size_t i = 0; i < currency_count; ++i) all[i] = static_cast<Currency>(i);
  return all;
}();

// The three-letter code; it is also the display and debug text.
[[nodiscard]] std::string_view as_str(Currency c);
[[nodiscard]] std::string_view name(Currency c);
[[nodiscard]] std::string_view symbol(Currency c);
[[nodiscard]] std::uint8_t precision(Currency c);
[[nodiscard]] std::uint16_t numeric_code(Currency c);

// The currency whose code the text is, after trimming white space; the code
// must match exactly, case included ("Invalid currency: {}" otherwise).
[[nodiscard]] utils::Result<Currency> currency_try_from(std::string_view text);

// Stable ascending sort by code text, so that orders built from hash maps are reproducible.
void sort_by_code(std::span<Currency> currencies);

}  // namespace jorvane::currencies

namespace jorvane::utils::record {
template <>
struct Record<currencies::Currency> {
  static ReadResult<currencies::Currency> read(const Input& in);
  static json::Value write(currencies::Currency c);
};
}  // namespace jorvane::utils::record

template <>
struct fmt::formatter<jorvane::currencies::Currency> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(jorvane::currencies::Currency c, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(jorvane::currencies::as_str(c), ctx);
  }
};
