/*
 * Finds third Wednesdays and reads two-character futures codes into them. A code becomes the first
 * day of its month in the reference's decade, and next_date searches on from there; a result
 * before the reference is replaced by the one ten years later. Bad input abandons instead of
 * returning an error.
 */
#include "time/imm.hpp"

#include <cstdint>
#include <optional>

namespace jorvane::time {

namespace {

// A letter's position plus one is its month: H is at 2, so March.
constexpr std::string_view month_letters = "FGHJKMNQUVXZ";

Date third_wednesday(std::int32_t year, std::uint32_t month) {
  return Date::nth_weekday(3, Weekday::Wednesday, month, year);
}

// 1 to 12 for a month letter (upper or lower case), none otherwise.
std::optional<std::uint32_t> month_of_letter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const auto i = month_letters.find(letter);
  if (i == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint32_t>(i + 1);
}

bool is_single_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

bool IMM::is_imm_date(Date date) {
  const std::uint32_t day = date.day();
  return date.weekday() == Weekday::Wednesday && day >= 15 && day <= 21;
}

Date IMM::next_date(Date date, bool main_cycle) {
  if (date.is_null()) utils::abandon("No reference date provided");
  const std::uint32_t step = main_cycle ? 3 : 1;
  std::int32_t year = date.year();
  std::uint32_t month = date.month();
  std::uint32_t day = date.day();
  // At most twice: a third Wednesday on or before the date moves the search
  // to the 22nd of its month, past any third Wednesday.
  for (;;) {
    // With step 1 the remainder is 0, so just a day past the 21st moves the month on. In the main
    // cycle May gains 3 - 2 = 1 and becomes June, while 22 March gains a full 3.
    if (month % step != 0 || day > 21) {
      month += step - month % step;
      if (month > 12) {
        month -= 12;
        year += 1;  // beyond the last year, Date construction abandons
      }
    }
    const Date candidate = third_wednesday(year, month);
    if (candidate > date) return candidate;
    date = Date(year, month, 22);
    day = 22;
  }
}

Date IMM::date(std::string_view code, Date reference) {
  if (reference.is_null()) utils::abandon("No reference date provided");
  if (code.size() < 2 || !is_single_byte(code[0]) || !is_single_byte(code[1])) {
    utils::abandon("Invalid IMM code: expected a month letter and a year digit");
  }
  const auto month = month_of_letter(code[0]);
  if (!month) utils::abandon("Invalid IMM month letter");
  if (code[1] < '0' || code[1] > '9') utils::abandon("Invalid IMM year number: invalid digit found in string");
  std::int32_t digit = code[1] - '0';
  const std::int32_t reference_year = reference.year();
  // With a 1905 reference, digit 0 gives 10 + 1900 = 1910 rather than 1900.
  if (digit == 0 && reference_year < 1910) digit = 10;
  const std::int32_t year = digit + (reference_year / 10) * 10;
  // The first of the month precedes its third Wednesday, so the search stays in the named month.
  // H5 against a 2026 reference finds March 2025, which is too early, so March 2035 is returned.
  const Date found = next_date(Date(year, *month, 1), false);
  if (found >= reference) return found;
  return next_date(Date(year + 10, *month, 1), false);
}

}  // namespace jorvane::time
