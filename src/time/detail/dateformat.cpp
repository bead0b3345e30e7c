/*
 * Converts between day serials and text under a strftime-style format. Writing goes through
 * render, which records where signed years landed, and then widen_signed_years, which pads those
 * that a following digit would make ambiguous. Reading checks the whole format first, then scan
 * walks format and text together to fill a Fields, and resolve picks one day from those fields and
 * holds the others against it. The format check must come first, since scan steps past each %
 * without a bounds check. Failures are returned as values: an empty optional when writing, a
 * DateParseKind when reading.
 */
#include "time/detail/dateformat.hpp"

#include <array>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "time/detail/gregorian.hpp"
#include "time/enums.hpp"

namespace jorvane::time::detail {

namespace {

using utils::DateParseKind;

// The first three letters of each name serve as its abbreviation, so they must stay distinct.
// Index 0 is January, hence the - 1 when writing and the + 1 when reading.
constexpr std::array<std::string_view, 12> month_names{"January", "February", "March",     "April",
                                                        "May",     "June",     "July",      "August",
                                                        "September", "October", "November", "December"};

// The conversions both directions understand (after %).
constexpr std::string_view supported = "YCymdejbBhaAuwUWFDnt%";

// Guards the reader only; render refuses unknown conversions through its default case. A character
// listed in `supported` without a case in scan would be accepted and read nothing.
bool is_supported(char c) { return supported.find(c) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Weeks of the year: %U counts from the first Sunday, %W from the first Monday;
// days before it are in week 0. yday is 0-based, wday 0 = Sunday.
constexpr std::int64_t sunday_week(std::int64_t yday, std::int64_t wday) { return (yday + 7 - wday) / 7; }
// (wday + 6) % 7 renumbers the weekdays so that Monday is 0. For 2024-01-01, a Monday with yday 0
// and wday 1, this gives (0 + 7 - 0) / 7 = 1, while sunday_week gives (0 + 7 - 1) / 7 = 0.
constexpr std::int64_t monday_week(std::int64_t yday, std::int64_t wday) { return (yday + 7 - (wday + 6) % 7) / 7; }

// A year or century: `width` digits at least, and outside 0 to `unsigned_max`
// a sign and `signed_width` digits at least.
void write_signed(std::string& out, std::int64_t value, int width, std::int64_t unsigned_max, int signed_width) {
  if (value >= 0 && value <= unsigned_max) {
    fmt::format_to(std::back_inserter(out), "{:0{}}", value, width);
  } else {
    // The sign is written apart from the digits because fmt would count it in the width. With a
    // signed width of 4, -5 becomes -0005 and 10000 becomes +10000.
    fmt::format_to(std::back_inserter(out), "{}{:0{}}", value < 0 ? '-' : '+', std::llabs(value), signed_width);
  }
}

// The digits of a signed year in the text, [first, last).
struct SignedYear {
  std::size_t first;
  std::size_t last;
};

// The reader takes up to six digits after a year's sign. A signed year written
// with fewer, right before more digits ("+10000" then "0101"), would read
// back as another day, so there it is written with all six.
constexpr int signed_year_digits = 6;

// Goes from the last year back to the first: an insertion shifts only the text after it, so the
// offsets still to be visited stay right. In "+100000101" the year has five digits, so one zero
// goes in and the text becomes "+0100000101".
void widen_signed_years(std::string& out, const std::vector<SignedYear>& years) {
  for (auto it = years.rbegin(); it != years.rend(); ++it) {
    const std::size_t digits = it->last - it->first;
    if (it->last < out.size() && is_digit(out[it->last]) && digits < signed_year_digits) {
      out.insert(it->first, signed_year_digits - digits, '0');
    }
  }
}

// Appends to `out` and returns false at a lone trailing % or an unknown conversion. Text written
// before that point stays in `out`, so the caller must discard it.
bool render(std::string& out, std::int32_t serial, std::string_view format, std::vector<SignedYear>& signed_years) {
  const CivilDate c = civil_from_days(serial);
  const std::int64_t wday = weekday_from_days(serial);
  const std::int64_t yday = day_of_year(c) - 1;
  const std::int64_t century = floor_div(c.year, 100);
  // With the century rounded down, yy stays in 0 to 99 for negative years as well: year -1 is
  // century -1 and yy 99.
  const std::int64_t yy = c.year - century * 100;
  auto put = [&](std::string_view s) { out += s; };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i == format.size()) return false;
    switch (format[i]) {
      case 'Y': {
        const std::size_t first = out.size() + 1;  // after the sign, when there is one
        write_signed(out, c.year, 4, 9999, 4);
        // These bounds must match the ones passed to write_signed above: only a year written with
        // a sign has its first digit at `first`.
        if (c.year < 0 || c.year > 9999) signed_years.push_back({first, out.size()});
        break;
      }
      case 'C': write_signed(out, century, 2, 99, 4); break;  // signed centuries are fixed-width for %C%y
      case 'y': fmt::format_to(std::back_inserter(out), "{:02}", yy); break;
      case 'm': fmt::format_to(std::back_inserter(out), "{:02}", c.month); break;
      case 'd': fmt::format_to(std::back_inserter(out), "{:02}", c.day); break;
      case 'e': fmt::format_to(std::back_inserter(out), "{:2}", c.day); break;
      case 'j': fmt::format_to(std::back_inserter(out), "{:03}", yday + 1); break;
      case 'b':
      case 'h': put(month_names[c.month - 1].substr(0, 3)); break;
      case 'B': put(month_names[c.month - 1]); break;
      case 'a': put(weekday_names[wday].substr(0, 3)); break;
      case 'A': put(weekday_names[wday]); break;
      // Sunday is 0 internally but 7 under %u.
      case 'u': out += static_cast<char>('0' + (wday == 0 ? 7 : wday)); break;
      case 'w': out += static_cast<char>('0' + wday); break;
      case 'U': fmt::format_to(std::back_inserter(out), "{:02}", sunday_week(yday, wday)); break;
      case 'W': fmt::format_to(std::back_inserter(out), "{:02}", monday_week(yday, wday)); break;
      // The nested call shares `out` and `signed_years`, so a year written through %F is widened
      // like one from %Y. Its result can be ignored because the fixed format holds only supported
      // conversions.
      case 'F': render(out, serial, "%Y-%m-%d", signed_years); break;
      case 'D': render(out, serial, "%m/%d/%y", signed_years); break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '%': out += '%'; break;
      default: return false;
    }
  }
  return true;
}

// The fields a text gave; a field given twice must agree.
struct Fields {
  // yday counts from 0 and wday has Sunday as 0, as the week formulas expect, while month and day
  // count from 1. year2 holds the two digits of %y.
  std::optional<std::int64_t> year, century, year2, month, day, yday, wday, sunday_week, monday_week;
};

using Step = std::expected<void, DateParseKind>;

// Lets a format name a field twice: "%m %b" reads "03 Mar", but "03 Apr" is Impossible.
Step set(std::optional<std::int64_t>& field, std::int64_t value) {
  if (field && *field != value) return std::unexpected(DateParseKind::Impossible);
  field = value;
  return {};
}

// Folds ASCII letters only, so matching names does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// A cursor over the text: each successful read moves pos_ past what it took. A failed read may
// already have moved it, past a sign for example, so scanning has to stop at the first error.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  std::string_view rest() const { return text_.substr(pos_); }

  Step literal(char c) {
    if (at_end()) return std::unexpected(DateParseKind::TooShort);
    if (text_[pos_] != c) return std::unexpected(DateParseKind::Invalid);
    ++pos_;
    return {};
  }

  // 1 to max_digits decimal digits, as many as there are.
  std::expected<std::int64_t, DateParseKind> number(int max_digits) {
    if (at_end()) return std::unexpected(DateParseKind::TooShort);
    if (!is_digit(text_[pos_])) return std::unexpected(DateParseKind::Invalid);
    std::int64_t value = 0;
    // The digit limit is what separates fields with nothing between them: under %Y%m%d, "20240305"
    // splits into 2024, 03 and 05.
    for (int n = 0; n < max_digits && !at_end() && is_digit(text_[pos_]); ++n) value = value * 10 + (text_[pos_++] - '0');
    return value;
  }

  // A number in [lo, hi]; outside it is out of range.
  std::expected<std::int64_t, DateParseKind> bounded(int max_digits, std::int64_t lo, std::int64_t hi) {
    const auto v = number(max_digits);
    if (v && (*v < lo || *v > hi)) return std::unexpected(DateParseKind::OutOfRange);
    return v;
  }

  // Unsigned with up to `digits` digits, or with a sign and up to
  // `signed_digits` (years past 9999 and before 0 carry a sign).
  std::expected<std::int64_t, DateParseKind> signed_number(int digits, int signed_digits) {
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      const bool negative = text_[pos_++] == '-';
      const auto v = number(signed_digits);
      if (!v) return v;
      return negative ? -*v : *v;
    }
    return number(digits);
  }

  // A full or abbreviated name, matched without regard to case; the index.
  template <std::size_t N>
  std::expected<std::int64_t, DateParseKind> name(const std::array<std::string_view, N>& names) {
    const std::string_view r = rest();
    // Full names are tried before abbreviations, since taking "Mar" from "March" would leave "ch"
    // to be matched against the rest of the format.
    for (std::size_t i = 0; i < N; ++i) {
      if (starts_with_nocase(r, names[i])) {
        pos_ += names[i].size();
        return static_cast<std::int64_t>(i);
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (starts_with_nocase(r, names[i].substr(0, 3))) {
        pos_ += 3;
        return static_cast<std::int64_t>(i);
      }
    }
    // The text stopped inside a name.
    for (const auto& n : names) {
      // "Ma" is TooShort because it could still become a month, while "Mx" is Invalid. An empty
      // rest begins every name and so is TooShort too.
      if (r.size() < 3 && starts_with_nocase(n, r)) return std::unexpected(DateParseKind::TooShort);
    }
    return std::unexpected(DateParseKind::Invalid);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool format_is_valid(std::string_view format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i == format.size() || !is_supported(format[i])) return false;
  }
  return true;
}

Step scan(Scanner& in, std::string_view format, Fields& f) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      // A literal matches exactly one character, case included, and blanks are not skipped.
      JV_CHECK(in.literal(format[i]));
      continue;
    }
    switch (format[++i]) {
      case 'Y': JV_CHECK(set(f.year, JV_TRY(in.signed_number(4, 6)))); break;
      case 'C': JV_CHECK(set(f.century, JV_TRY(in.signed_number(2, 4)))); break;
      case 'y': JV_CHECK(set(f.year2, JV_TRY(in.number(2)))); break;
      case 'm': JV_CHECK(set(f.month, JV_TRY(in.bounded(2, 1, 12)))); break;
      case 'e':
        // The pad space stands for the tens digit: one digit follows it.
        if (!in.at_end() && in.rest().front() == ' ') {
          JV_CHECK(in.literal(' '));
          JV_CHECK(set(f.day, JV_TRY(in.bounded(1, 1, 9))));
          break;
        }
        [[fallthrough]];
      // The month may not be known yet, so this checks only the widest range; resolve checks the
      // real length of the month.
      case 'd': JV_CHECK(set(f.day, JV_TRY(in.bounded(2, 1, 31)))); break;
      case 'j': JV_CHECK(set(f.yday, JV_TRY(in.bounded(3, 1, 366)) - 1)); break;
      case 'b':
      case 'h':
      case 'B': JV_CHECK(set(f.month, JV_TRY(in.name(month_names)) + 1)); break;
      case 'a':
      case 'A': JV_CHECK(set(f.wday, JV_TRY(in.name(weekday_names)))); break;
      // Brings %u to the internal numbering: 7 % 7 = 0 for Sunday, and 1 to 6 stay as they are.
      case 'u': JV_CHECK(set(f.wday, JV_TRY(in.bounded(1, 1, 7)) % 7)); break;
      case 'w': JV_CHECK(set(f.wday, JV_TRY(in.bounded(1, 0, 6)))); break;
      case 'U': JV_CHECK(set(f.sunday_week, JV_TRY(in.bounded(2, 0, 53)))); break;
      case 'W': JV_CHECK(set(f.monday_week, JV_TRY(in.bounded(2, 0, 53)))); break;
      // The nested scan fills the same Fields from the same cursor, so its parts are also checked
      // against fields read earlier.
      case 'F': JV_CHECK(scan(in, "%Y-%m-%d", f)); break;
      case 'D': JV_CHECK(scan(in, "%m/%d/%y", f)); break;
      case 'n': JV_CHECK(in.literal('\n')); break;
      case 't': JV_CHECK(in.literal('\t')); break;
      case '%': JV_CHECK(in.literal('%')); break;
    }
  }
  return {};
}

// A full year wins, and a century or two-digit year beside it must then agree. Without one,
// century and two digits are combined, or the two digits stand alone; a century by itself is
// NotEnough.
std::expected<std::int64_t, DateParseKind> resolve_year(const Fields& f) {
  std::int64_t year = 0;
  if (f.year) {
    year = *f.year;
    const std::int64_t century = floor_div(year, 100);
    if ((f.century && *f.century != century) || (f.year2 && *f.year2 != year - century * 100)) {
      return std::unexpected(DateParseKind::Impossible);
    }
  } else if (f.century && f.year2) {
    // Undoes the split made in render, also before year 0: -1 * 100 + 99 = -1.
    year = *f.century * 100 + *f.year2;
  } else if (f.year2) {
    // 68 becomes 2068 and 69 becomes 1969.
    year = *f.year2 < 69 ? 2000 + *f.year2 : 1900 + *f.year2;  // the POSIX window
  } else {
    return std::unexpected(DateParseKind::NotEnough);
  }
  // Checked before any day is computed, so the serial found later fits the 32-bit result of
  // parse_days.
  if (year < min_year || year > max_year) return std::unexpected(DateParseKind::OutOfRange);
  return year;
}

// The day in the given week of the year with the given weekday.
std::expected<std::int64_t, DateParseKind> from_week(std::int64_t year, std::int64_t week, std::int64_t wday,
                                                     bool monday_first) {
  const std::int64_t jan1 = days_from_civil(year, 1, 1);
  const std::int64_t length = days_in_year(year);
  // Days of week k have a yday from 7k - 7 to 7k + 5, so at most fourteen candidates, cut to the
  // year, are tried. Week 0 under %W finds nothing in 2024, which begins on a Monday.
  for (std::int64_t yday = std::max<std::int64_t>(0, 7 * week - 7); yday < std::min(length, 7 * week + 7); ++yday) {
    const std::int64_t w = weekday_from_days(jan1 + yday);
    const std::int64_t k = monday_first ? monday_week(yday, w) : sunday_week(yday, w);
    if (w == wday && k == week) return jan1 + yday;
  }
  return std::unexpected(DateParseKind::Impossible);  // that week has no such day in this year
}

// The day comes from the first complete set of fields: day of the year, then month and day, then a
// week with a weekday.
std::expected<std::int64_t, DateParseKind> resolve(const Fields& f) {
  const std::int64_t year = JV_TRY(resolve_year(f));
  std::int64_t days = 0;
  if (f.yday) {
    // yday is 0-based, so day 366 arrives as 365 and is refused in a year of 365 days.
    if (*f.yday >= days_in_year(year)) return std::unexpected(DateParseKind::OutOfRange);
    days = days_from_civil(year, 1, 1) + *f.yday;
  } else if (f.month && f.day) {
    if (*f.day > days_in_month(year, static_cast<std::uint32_t>(*f.month))) {
      return std::unexpected(DateParseKind::OutOfRange);
    }
    days = days_from_civil(year, static_cast<std::uint32_t>(*f.month), static_cast<std::uint32_t>(*f.day));
  } else if (f.wday && (f.sunday_week || f.monday_week)) {
    days = f.sunday_week ? JV_TRY(from_week(year, *f.sunday_week, *f.wday, false))
                         : JV_TRY(from_week(year, *f.monday_week, *f.wday, true));
  } else {
    return std::unexpected(DateParseKind::NotEnough);
  }
  // Every field given must agree with the day found.
  const CivilDate c = civil_from_days(days);
  const std::int64_t wday = weekday_from_days(days);
  const std::int64_t yday = day_of_year(c) - 1;
  // Catches contradictions such as a Monday given with 2024-03-05, which is a Tuesday. The year
  // needs no comparison, as every branch above stays within it.
  if ((f.month && *f.month != c.month) || (f.day && *f.day != c.day) || (f.wday && *f.wday != wday) ||
      (f.sunday_week && *f.sunday_week != sunday_week(yday, wday)) ||
      (f.monday_week && *f.monday_week != monday_week(yday, wday))) {
    return std::unexpected(DateParseKind::Impossible);
  }
  return days;
}

}  // namespace

std::optional<std::string> format_days(std::int32_t serial, std::string_view format) {
  std::string out;
  out.reserve(format.size() + 8);
  std::vector<SignedYear> signed_years;
  if (!render(out, serial, format, signed_years)) return std::nullopt;
  // Runs after the whole text is written, because whether a year needs padding depends on the
  // character that follows it.
  widen_signed_years(out, signed_years);
  return out;
}

std::expected<std::int32_t, utils::DateParseKind> parse_days(std::string_view text, std::string_view format) {
  if (!format_is_valid(format)) return std::unexpected(DateParseKind::BadFormat);
  Scanner in(text);
  Fields fields;
  JV_CHECK(scan(in, format, fields));
  // Text left over after the format is used up is an error, even if it is only a trailing blank.
  if (!in.at_end()) return std::unexpected(DateParseKind::TooLong);
  return static_cast<std::int32_t>(JV_TRY(resolve(fields)));
}

}  // namespace jorvane::time::detail
