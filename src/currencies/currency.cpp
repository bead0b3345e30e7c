/*
 * Answers questions about a currency from one constant table whose row number is the enumerator's
 * value. The accessors go through row, while parsing and record reading search codes, a column
 * copied from the same table, and cast the position they find back to the enumerator. The order of
 * the table and that of the enumeration must therefore change together, or one currency would take
 * on another's code and precision.
 */
#include "currencies/currency.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "currencies/detail/trim.hpp"
#include "utils/record.hpp"

namespace jorvane::currencies {
namespace {

struct Attributes {
  std::string_view code;
  std::string_view name;
  std::string_view symbol;
  std::uint8_t precision;
  std::uint16_t numeric_code;
};

// In member order. Symbols and numeric codes are not unique (CNH shares 156 with CNY).
constexpr std::array<Attributes, currency_count> table{{
    {"USD", "US Dollar", "$", 2, 840},
    {"EUR", "Euro", "\u20AC", 2, 978},
    {"JPY", "Japanese Yen", "\u00A5", 0, 392},
    {"ZAR", "South African Rand", "R", 2, 710},
    {"CLP", "Chilean Peso", "$", 0, 152},
    {"CLF", "Chilean Unidad de Fomento", "UF", 4, 990},
    {"CHF", "Swiss Franc", "Fr", 2, 756},
    {"BRL", "Brazilian Real", "R$", 2, 986},
    {"COP", "Colombian Peso", "$", 2, 170},
    {"MXN", "Mexican Peso", "Mex$", 2, 484},
    {"AUD", "Australian Dollar", "A$", 2, 36},
    {"CAD", "Canadian Dollar", "Can$", 2, 124},
    {"CNY", "Chinese Yuan", "\u00A5", 2, 156},
    {"GBP", "British Pound", "\u00A3", 2, 826},
    {"NZD", "New Zealand Dollar", "NZ$", 2, 554},
    {"NOK", "Norwegian Krone", "kr", 2, 578},
    {"SEK", "Swedish Krona", "kr", 2, 752},
    {"PEN", "Peruvian Sol", "S/.", 2, 604},
    {"CNH", "Chinese Yuan (offshore)", "\u00A5", 2, 156},
    {"INR", "Indian Rupee", "\u20B9", 2, 356},
    {"TWD", "New Taiwan Dollar", "NT$", 2, 901},
    {"HKD", "Hong Kong Dollar", "HK$", 2, 344},
    {"KRW", "South Korean Won", "\u20A9", 0, 410},
    {"DKK", "Danish Krone", "kr", 2, 208},
    {"IDR", "Indonesian Rupiah", "Rp", 2, 360},
}};

// Copied from the table at compile time, so position i means the same currency in both. The record
// reader needs the codes alone as its list of accepted names.
constexpr std::array<std::string_view, currency_count> codes = [] {
  std::array<std::string_view, currency_count> out{};
  for (std::size_t i = 0; i < currency_count; ++i) out[i] = table[i].code;
  return out;
}();

// An out-of-range byte can only come from a cast; it reads as the first row
// rather than past the table.
const Attributes& row(Currency c) {
  const auto i = static_cast<std::size_t>(c);
  return table[i < currency_count ? i : 0];
}

}  // namespace

std::string_view as_str(Currency c) { return row(c).code; }
std::string_view name(Currency c) { return row(c).name; }
std::string_view symbol(Currency c) { return row(c).symbol; }
std::uint8_t precision(Currency c) { return row(c).precision; }
std::uint16_t numeric_code(Currency c) { return row(c).numeric_code; }

utils::Result<Currency> currency_try_from(std::string_view text) {
  const std::string_view code = detail::trim_white_space(text);
  // The length is in bytes after trimming, so " EUR " passes and "EURO" skips the search. "usd"
  // has the right length but matches no row; both end in the error below, which quotes the trimmed
  // text.
  if (code.size() == 3) {
    for (std::size_t i = 0; i < currency_count; ++i) {
      if (codes[i] == code) return static_cast<Currency>(i);
    }
  }
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid currency: {}", code)));
}

void sort_by_code(std::span<Currency> currencies) {
  // Compares the code texts, not the enumerators: USD is member 0 but sorts after AUD and EUR.
  std::stable_sort(currencies.begin(), currencies.end(),
                   [](Currency a, Currency b) { return as_str(a) < as_str(b); });
}

}  // namespace jorvane::currencies

namespace jorvane::utils::record {

ReadResult<currencies::Currency> Record<currencies::Currency>::read(const Input& in) {
  // Matches the input against codes with no trimming here, unlike currency_try_from.
  const std::size_t index = JV_TRY(read_unit_variant(in, currencies::codes));
  return static_cast<currencies::Currency>(index);
}

json::Value Record<currencies::Currency>::write(currencies::Currency c) {
  return json::Value(currencies::as_str(c));
}

}  // namespace jorvane::utils::record
