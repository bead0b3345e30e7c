// The Date, Period and Calendar classes: the library's date arithmetic and
// calendar rules with Python argument forms, text forms and comparisons.
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "conv.hpp"
#include "enums.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "utils/budget.hpp"

namespace jorvane::py {

namespace {

using time::Calendar;
using time::Date;
using time::Frequency;
using time::Period;
using time::TimeUnit;

// The default of both parse and to_str, and the format in which date_new reads back its own text.
// The Python signatures and docs below spell the same pattern out by hand, so a change here must
// be made there too.
constexpr std::string_view kIsoDateFormat = "%Y-%m-%d";

// Wraps one date as a Python object; new_dates passes it to new_list as the converter for each
// element.
PyResult<Ref> new_date(Date date) { return new_instance(date); }

PyResult<Ref> new_dates(const std::vector<Date>& dates) { return new_list(dates, new_date); }

// Each day listed becomes a list slot and a Date object, and the span bounds
// the days: a list the budget cannot hold is refused before the walk.
PyResult<void> fits_as_dates(Date from, Date to) {
  // A reversed span passes without a check. Its day count would be zero or negative, and a count
  // of -1 cast to unsigned is 18446744073709551615, which would be refused as far too large.
  if (to < from) return {};
  // Both ends count, hence the + 1: 1 to 31 January is a difference of 30 and a list of up to 31
  // days. It is an upper bound, since the lists leave out the days that do not qualify.
  auto fits = utils::check_memory("a list of dates", static_cast<std::uint64_t>(to - from + 1),
                                  sizeof(PyObject*) + sizeof(PyObject) + sizeof(Date));
  if (!fits) return std::unexpected(conv::jv_err(std::move(fits).error()));
  return {};
}

// The overload for a library call that can fail: the error becomes a Python one, and a good list
// goes on to the overload above.
PyResult<Ref> new_dates(utils::Result<std::vector<Date>> dates) {
  if (!dates) return std::unexpected(conv::jv_err(std::move(dates).error()));
  return new_dates(*dates);
}

// A signed 64-bit integer when the object converts to one.
std::optional<std::int64_t> as_i64(PyObject* object) {
  // True for ints and for objects with __index__. Strings and floats have none, so they leave here
  // without an exception having been raised.
  if (!PyIndex_Check(object)) return std::nullopt;
  // Runs the object's own __index__, which may raise. The Ref is then empty and control drops to
  // the clearing below.
  Ref index = Ref::steal(PyNumber_Index(object));
  if (index) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // A returned -1 may be the real number or a failure. A real -1 has no pending exception and
    // overflow at 0, while a number beyond 64 bits sets overflow to 1 or -1 without raising.
    if (!(v == -1 && PyErr_Occurred()) && overflow == 0) return v;
  }
  // The callers go on to try the operand as a period, so no exception may stay pending: Python
  // raises SystemError when a call returns a result with an error set. A too large integer is thus
  // reported by the period reading.
  PyErr_Clear();
  return std::nullopt;
}

// ---- Date ----

PyResult<Date> date_new(const Args& args) {
  // The three numbers go through text: they are written out as an ISO date and read back by
  // Date::from_str, which leaves the judgement of month and day ranges to the library's parser.
  const std::int32_t year = JV_TRY(args.i32("year"));
  const std::uint32_t month = JV_TRY(args.u32("month"));
  const std::uint32_t day = JV_TRY(args.u32("day"));
  auto date = Date::from_str(conv::iso_date_text(year, month, day), kIsoDateFormat);
  // The message shows the numbers as given, without padding: year 2024, month 13, day 1 reads
  // 2024-13-1.
  if (!date) return std::unexpected(JorvaneError::new_err(fmt::format("invalid date: {}-{}-{}", year, month, day)));
  return *date;
}

PyResult<Ref> date_parse(const Args& args) {
  const std::string_view text = JV_TRY(args.str("s"));
  const std::string_view format = JV_TRY(args.str_or("fmt", kIsoDateFormat));
  auto date = Date::from_str(text, format);
  // Unlike the constructor, the parser's own error is kept and worded together with the text and
  // the name of the argument it came from.
  if (!date) return std::unexpected(conv::date_parse_error(date.error(), text, "s"));
  return new_date(*date);
}

PyResult<std::string> date_to_str(const Date& date, const Args& args) {
  const std::string_view format = JV_TRY(args.str_or("fmt", kIsoDateFormat));
  return date.to_str(format);
}

std::int32_t date_year(const Date& date) { return date.year(); }
std::uint32_t date_month(const Date& date) { return date.month(); }
std::uint32_t date_day(const Date& date) { return date.day(); }
std::string_view date_weekday(const Date& date) { return time::name(date.weekday()); }
std::uint32_t date_days_in_month(const Date& date) { return date.days_in_month(); }
std::uint32_t date_day_of_year(const Date& date) { return date.day_of_year(); }
// Depends on the year alone, so every date in 2024 gives True, those before 29 February included.
bool date_is_leap_year(const Date& date) { return Date::is_leap_year(date.year()); }
PyResult<Ref> date_end_of_month(const Date& date) { return new_date(date.end_of_month()); }

// No calendar takes part, so the result may fall on a weekend or holiday; calendar_advance is the
// method that adjusts for business days.
PyResult<Ref> date_advance(const Date& date, const Args& args) {
  const std::int32_t n = JV_TRY(args.i32("n"));
  const TimeUnit units = JV_TRY(conv::extract_time_unit(args["units"]));
  return new_date(date.advance(n, units));
}

// Goes straight to the period reading, without first trying the operand as a whole number of days
// as date_plus does.
PyResult<Ref> date_add_period(const Date& date, const Args& args) {
  const Period period = JV_TRY(conv::extract_period(args["period"]));
  return new_date(date + period);
}

PyResult<Ref> date_to_datetime(const Date& date) {
  // Both Refs own the new references these calls return and release them on every way out,
  // including a failed call.
  Ref module = JV_TRY(own(PyImport_ImportModule("datetime")));
  Ref make = JV_TRY(own(PyObject_GetAttrString(module.get(), "date")));
  return own(PyObject_CallFunction(make.get(), "iII", static_cast<int>(date.year()), date.month(), date.day()));
}

std::string date_str(const Date& date) { return date.to_string(); }
// The quoted text is in the form that Date.parse reads by default, as in Date('2024-12-03').
std::string date_repr(const Date& date) { return fmt::format("Date('{}')", date.to_string()); }

// Hashes the serial alone, so equal dates get equal hashes, as Python requires of dict keys and
// set members that compare equal.
std::int64_t date_hash(const Date& date) {
  const auto serial = static_cast<std::uint32_t>(date.serial());
  // The bytes are taken by shifting, lowest first, so the hash input does not depend on the
  // machine's byte order: a serial of 258 gives 2, 1, 0, 0.
  const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(serial), static_cast<unsigned char>(serial >> 8),
                                           static_cast<unsigned char>(serial >> 16),
                                           static_cast<unsigned char>(serial >> 24)};
  return conv::stable_hash(bytes);
}

// Compares with another Date only; an ISO string is not converted here. On NotImplemented Python
// tries the other operand, after which == comes out False and < raises a TypeError.
Ref date_compare(const Date& date, PyObject* other, int op) {
  const Date* that = instance_of<Date>(other);
  if (that == nullptr) return not_implemented();
  return compare_result(date <=> *that, op);
}

PyResult<Ref> date_plus(const Date& date, PyObject* other) {
  // Whole days are tried first. A string such as "6M" has no __index__, so it falls through to the
  // period reading, whose error is the one the caller sees when neither fits.
  if (auto days = as_i64(other)) return new_date(date + *days);
  const Period period = JV_TRY(conv::extract_period(other));
  return new_date(date + period);
}

// The type of the right operand decides the type of the result: a Date gives a number of days, an
// integer or a period gives a Date.
PyResult<Ref> date_minus(const Date& date, PyObject* other) {
  // The count is signed: 3 June minus 5 June is -2. An ISO string is not taken for a date here and
  // ends up in the period reading.
  if (const Date* that = instance_of<Date>(other)) return into_py(date - *that);
  if (auto days = as_i64(other)) return new_date(date - *days);
  const Period period = JV_TRY(conv::extract_period(other));
  return new_date(date - period);
}

// Spliced into the docs of both parse and to_str, so the two describe the format in the same
// words.
constexpr std::string_view format_remark = "`fmt` follows the `strftime` syntax of the library's own date formatter.";
constexpr std::string_view format_argument =
    "    fmt (str): The format, in `strftime` directives. Default: \"%Y-%m-%d\".";

// The hash and the comparison belong together: Python makes a C type unhashable when it defines
// comparison without a hash, and dates could then not be dict keys.
const Registered date_class =
    ClassBuilder<Date>("Date",
                       "A calendar date.\n\nWherever the bindings expect a date, a [`Date`], an ISO string\n"
                       "(`\"2025-11-11\"`) or a `datetime.date` may be passed.\n\n"
                       "Arguments:\n"
                       "    year (int): The year.\n"
                       "    month (int): The month, 1 to 12.\n"
                       "    day (int): The day of the month.\n\n"
                       "Example:\n"
                       "    >>> import jorvane as jv\n"
                       "    >>> jv.Date(2024, 6, 3).add_period(\"6M\")\n"
                       "    Date('2024-12-03')\n"
                       "    >>> jv.Date.parse(\"03/06/2024\", \"%d/%m/%Y\").weekday()\n"
                       "    'Monday'")
        .constructor<&date_new>("Date(year, month, day)")
        .static_method<&date_parse>("parse(s, fmt=\"%Y-%m-%d\")",
                                    fmt::format("Parses a date string; {}\n\nArguments:\n"
                                                "    s (str): The text.\n{}",
                                                format_remark, format_argument))
        .method<&date_to_str>("to_str($self, fmt=\"%Y-%m-%d\")",
                              fmt::format("Formats the date; {}\n\nArguments:\n{}", format_remark, format_argument))
        .property<&date_year>("year", "The year.")
        .property<&date_month>("month", "The month, 1 to 12.")
        .property<&date_day>("day", "The day of the month.")
        .method<&date_weekday>("weekday($self)", "Day of the week (e.g. `\"Monday\"`).")
        .method<&date_days_in_month>("days_in_month($self)", "Number of days in this date's month.")
        .method<&date_day_of_year>("day_of_year($self)", "Day of the year (1-based).")
        .method<&date_is_leap_year>("is_leap_year($self)", "Whether the date falls in a leap year.")
        .method<&date_end_of_month>("end_of_month($self)", "Last day of this date's month.")
        .method<&date_advance>("advance($self, n, units)",
                               "Advances the date by `n` units, on calendar days (no business-day rule).\n\n"
                               "Arguments:\n"
                               "    n (int): Number of units; negative goes back.\n"
                               "    units (TimeUnit or str): Days, Weeks, Months or Years.")
        .method<&date_add_period>("add_period($self, period)",
                                  "Adds a [`Period`] (or period string like `\"6M\"`).\n\n"
                                  "Arguments:\n"
                                  "    period (Period or str): The period added.")
        .method<&date_to_datetime>("to_datetime($self)", "Converts to a Python `datetime.date`.")
        .str<&date_str>()
        .repr<&date_repr>()
        .hash<&date_hash>()
        .compare<&date_compare>()
        .binary<Py_nb_add, &date_plus>()
        .binary<Py_nb_subtract, &date_minus>();

// ---- Period ----

PyResult<Period> period_new(const Args& args) {
  // Length and unit are stored as given. Zero and negative lengths are accepted, and nothing here
  // turns 12 Months into 1 Year.
  const std::int32_t length = JV_TRY(args.i32("length"));
  const TimeUnit units = JV_TRY(conv::extract_time_unit(args["units"]));
  return Period{length, units};
}

// Reads the text form through the shared string parser, so compound periods such as "1Y6M" are
// accepted although the constructor takes a single unit.
PyResult<Ref> period_parse(const Args& args) {
  const std::string_view text = JV_TRY(args.str("s"));
  return new_instance(JV_TRY(conv::parse_str_enum<Period>(text, "period")));
}

// The period of each Frequency member, by position; OtherFrequency has none.
constexpr std::array<std::optional<Period>, 13> frequency_periods{{
    Period{0, TimeUnit::Days},
    Period{0, TimeUnit::Years},
    Period{1, TimeUnit::Years},
    Period{6, TimeUnit::Months},
    Period{4, TimeUnit::Months},
    Period{3, TimeUnit::Months},
    Period{2, TimeUnit::Months},
    Period{1, TimeUnit::Months},
    Period{4, TimeUnit::Weeks},
    Period{2, TimeUnit::Weeks},
    Period{1, TimeUnit::Weeks},
    Period{1, TimeUnit::Days},
    std::nullopt,
}};

PyResult<Ref> period_from_frequency(const Args& args) {
  const auto position = enums::position_of(EnumClass::Frequency, args["freq"]);
  // No position means that the argument is not a Frequency member, which is a TypeError; a member
  // without a period is the separate error below.
  if (!position) return std::unexpected(args.wrong_type("freq", "Frequency"));
  // Indexed by the member's position, not by its numeric value: one month stands at position 7,
  // while frequency_of reaches the same frequency through the value 12. The access has no bounds
  // check, so the table needs one entry per member, in the order of the Python enum.
  const auto& period = frequency_periods[*position];
  if (!period) return std::unexpected(JorvaneError::new_err("frequency has no period equivalent"));
  return new_instance(*period);
}

// Matches the length and unit as they stand, without converting between units: 7 Days is
// OtherFrequency although 1 Week is Weekly.
Frequency frequency_of(const Period& period) {
  // The sign is dropped, so -6 Months has the frequency of 6 Months. Widening comes first because
  // the smallest 32-bit length, -2147483648, has no positive counterpart in 32 bits.
  const std::int64_t a = std::llabs(std::int64_t{period.length});
  // Zero must be settled before the switch, where 12 % a would divide by it. The two results
  // mirror the first two table entries: 0 Years is Once, and a zero length in another unit is
  // NoFrequency.
  if (a == 0) return period.units == TimeUnit::Years ? Frequency::Once : Frequency::NoFrequency;
  switch (period.units) {
    case TimeUnit::Days: return a == 1 ? Frequency::Daily : Frequency::OtherFrequency;
    case TimeUnit::Weeks:
      // Only 1, 2 and 4 weeks have a name; 3 weeks is OtherFrequency.
      if (a == 1) return Frequency::Weekly;
      if (a == 2) return Frequency::Biweekly;
      if (a == 4) return Frequency::EveryFourthWeek;
      return Frequency::OtherFrequency;
    case TimeUnit::Months:
      // 12 / a periods a year, which names a frequency for every divisor of 12.
      if (a <= 12 && 12 % a == 0) return static_cast<Frequency>(12 / a);
      return Frequency::OtherFrequency;
    // Only a single year has a name, so 2 Years is OtherFrequency.
    case TimeUnit::Years: return a == 1 ? Frequency::Annual : Frequency::OtherFrequency;
  }
  // Each case above returns, so this is reached only by a unit value outside the four listed.
  return Frequency::OtherFrequency;
}

// Hands back the Python enum member and not a number, so the result can be passed to
// from_frequency.
PyResult<Ref> period_frequency(const Period& period) {
  return enums::member_of<EnumClass::Frequency>(frequency_of(period));
}

std::int32_t period_length(const Period& period) { return period.length; }
PyResult<Ref> period_units(const Period& period) { return enums::member_of<EnumClass::TimeUnit>(period.units); }
std::string period_str(const Period& period) { return period.to_string(); }
std::string period_repr(const Period& period) { return fmt::format("Period('{}')", period.to_string()); }

Ref period_compare(const Period& period, PyObject* other, int op) {
  const Period* that = instance_of<Period>(other);
  // Only == and != are answered. Units have no fixed order between them, a month being 28 to 31
  // days long, so < between two periods ends in Python's TypeError.
  if (that == nullptr || (op != Py_EQ && op != Py_NE)) return not_implemented();
  // compare_result expects an ordering, so equality is passed as 0 and a difference as 1. The 1
  // does not mean greater, which does no harm because the ordering operators were turned away
  // above.
  return compare_result(period == *that ? 0 : 1, op);
}

const Registered period_class =
    ClassBuilder<Period>("Period",
                         "A financial period such as `5Y`, `6M` or `1Y6M`.\n\nWherever the bindings expect a period, "
                         "a [`Period`] or its string form\nmay be passed.\n\n"
                         "Arguments:\n"
                         "    length (int): Number of units.\n"
                         "    units (TimeUnit or str): Days, Weeks, Months or Years.\n\n"
                         "Example:\n"
                         "    >>> import jorvane as jv\n"
                         "    >>> jv.Period(6, \"Months\")\n"
                         "    Period('6M')\n"
                         "    >>> jv.Period.parse(\"3M\").frequency()\n"
                         "    Frequency.Quarterly")
        .constructor<&period_new>("Period(length, units)")
        .static_method<&period_parse>("parse(s)",
                                      "Parses a period string such as `\"5Y\"`, `\"6M\"` or `\"1Y6M\"`.\n\n"
                                      "Arguments:\n"
                                      "    s (str): The text.")
        .static_method<&period_from_frequency>("from_frequency(freq)",
                                               "Builds the period equivalent to a [`Frequency`].\n\n"
                                               "Arguments:\n"
                                               "    freq (Frequency): A frequency with a period (not OtherFrequency).")
        .method<&period_frequency>("frequency($self)", "The [`Frequency`] equivalent of this period.")
        .property<&period_length>("length", "Number of units.")
        .property<&period_units>("units", "The `TimeUnit` of the period.")
        .str<&period_str>()
        .repr<&period_repr>()
        .compare<&period_compare>();

// ---- Calendar ----

PyResult<Calendar> calendar_new(const Args& args) {
  // The library decides which names exist; its refusal of an unknown name is passed on as the
  // Python error.
  auto calendar = Calendar::try_from(JV_TRY(args.str("name")));
  if (!calendar) return std::unexpected(conv::jv_err(std::move(calendar).error()));
  return std::move(*calendar);
}

std::string calendar_name(const Calendar& calendar) { return calendar.impl_name(); }
std::string calendar_repr(const Calendar& calendar) { return fmt::format("Calendar('{}')", calendar.impl_name()); }

// Following when the argument is absent or None.
PyResult<time::BusinessDayConvention> convention_or_following(const Args& args, std::string_view name) {
  PyObject* given = args.optional(name);
  if (given == nullptr) return time::BusinessDayConvention::Following;
  // An explicit value may be the enum member or its name, and a bad one is an error rather than a
  // fall back to Following.
  return conv::extract_business_day_convention(given);
}

PyResult<bool> calendar_is_business_day(const Calendar& calendar, const Args& args) {
  const Date date = JV_TRY(conv::extract_date(args["date"]));
  return JV_TRY(calendar.try_is_business_day(date));
}

// The exact opposite of is_business_day, so a plain Saturday counts as a holiday on a calendar
// that closes at weekends. holiday_list differs: it leaves weekend days out unless asked for them.
PyResult<bool> calendar_is_holiday(const Calendar& calendar, const Args& args) {
  const Date date = JV_TRY(conv::extract_date(args["date"]));
  // JV_TRY returns on failure before the negation applies, so a failed lookup is an error and is
  // not taken for a holiday.
  return !JV_TRY(calendar.try_is_business_day(date));
}

// With the default convention a closed day moves forward to the next open one: on TARGET, 25
// December 2024 gives the 27th, because the 26th is closed too.
PyResult<Ref> calendar_adjust(const Calendar& calendar, const Args& args) {
  const auto convention = JV_TRY(convention_or_following(args, "convention"));
  const Date date = JV_TRY(conv::extract_date(args["date"]));
  return new_date(JV_TRY(calendar.try_adjust(date, convention)));
}

// The flag and convention are read before the date and period, so when several arguments are wrong
// the first of them in that order is the one reported.
PyResult<Ref> calendar_advance(const Calendar& calendar, const Args& args) {
  const bool end_of_month = JV_TRY(args.boolean_or("end_of_month", false));
  const auto convention = JV_TRY(convention_or_following(args, "convention"));
  const Date date = JV_TRY(conv::extract_date(args["date"]));
  const Period period = JV_TRY(conv::extract_period(args["period"]));
  // The period is passed as its length and unit because the library counts a length in days as
  // business days; adding the period to the date directly would count calendar days.
  return new_date(JV_TRY(calendar.try_advance(date, period.length, period.units, convention, end_of_month)));
}

PyResult<std::int64_t> calendar_business_days_between(const Calendar& calendar, const Args& args) {
  // By default the count takes in the first day and leaves out the last. On TARGET, 23 to 30
  // December 2024 counts the 23rd, 24th and 27th, which makes 3; with include_last the 30th makes
  // it 4.
  const bool include_first = JV_TRY(args.boolean_or("include_first", true));
  const bool include_last = JV_TRY(args.boolean_or("include_last", false));
  const Date from = JV_TRY(conv::extract_date(args["from_"]));
  const Date to = JV_TRY(conv::extract_date(args["to"]));
  return JV_TRY(calendar.try_business_days_between(from, to, include_first, include_last));
}

PyResult<Ref> calendar_holiday_list(const Calendar& calendar, const Args& args) {
  const bool include_weekends = JV_TRY(args.boolean_or("include_weekends", false));
  const Date from = JV_TRY(conv::extract_date(args["from_"]));
  const Date to = JV_TRY(conv::extract_date(args["to"]));
  // Has to come before the library call, which builds the whole list. The bound covers every day
  // of the span, whether or not weekends are listed.
  JV_CHECK(fits_as_dates(from, to));
  return new_dates(calendar.holiday_list(from, to, include_weekends));
}

PyResult<Ref> calendar_business_day_list(const Calendar& calendar, const Args& args) {
  const Date from = JV_TRY(conv::extract_date(args["from_"]));
  const Date to = JV_TRY(conv::extract_date(args["to"]));
  // The same bound as for holidays. For 23 to 30 December 2024 it allows for 8 dates, of which
  // TARGET lists 4, both end days among them.
  JV_CHECK(fits_as_dates(from, to));
  return new_dates(calendar.business_day_list(from, to));
}

// `from` is a reserved word, which no Python signature can hold: the
// parameter is `from_`, so that inspect reads every signature.
const Registered calendar_class =
    ClassBuilder<Calendar>("Calendar",
                           "A business-day calendar.\n\nAvailable calendars: `NullCalendar`, `WeekendsOnly`, "
                           "`TARGET`,\n"
                           "`UnitedStates`, `Brazil`, `Chile`.\n\n"
                           "Arguments:\n"
                           "    name (str): One of the calendars above.\n\n"
                           "Example:\n"
                           "    >>> import jorvane as jv\n"
                           "    >>> target = jv.Calendar(\"TARGET\")\n"
                           "    >>> target.adjust(\"2024-12-25\")\n"
                           "    Date('2024-12-27')\n"
                           "    >>> target.business_days_between(\"2024-12-23\", \"2024-12-30\")\n"
                           "    3")
        .constructor<&calendar_new>("Calendar(name)")
        .method<&calendar_name>("name($self)", "Calendar name.")
        .method<&calendar_is_business_day>("is_business_day($self, date)",
                                           "Whether the date is a business day.\n\n"
                                           "Arguments:\n"
                                           "    date (Date or str): The date.")
        .method<&calendar_is_holiday>("is_holiday($self, date)",
                                      "Whether the date is a holiday (including weekends).\n\n"
                                      "Arguments:\n"
                                      "    date (Date or str): The date.")
        .method<&calendar_adjust>("adjust($self, date, convention=None)",
                                  "Adjusts a date to a business day.\n\n"
                                  "Arguments:\n"
                                  "    date (Date or str): The date.\n"
                                  "    convention (BusinessDayConvention or str): The rule. Default: Following.")
        .method<&calendar_advance>("advance($self, date, period, convention=None, end_of_month=False)",
                                   "Advances a date by a period, adjusting for business days.\n\n"
                                   "Arguments:\n"
                                   "    date (Date or str): The start date.\n"
                                   "    period (Period or str): The period; days count business days.\n"
                                   "    convention (BusinessDayConvention or str): The rule for the end date. "
                                   "Default: Following.\n"
                                   "    end_of_month (bool): Whether a month-end start stays at month ends. "
                                   "Default: False.")
        .method<&calendar_business_days_between>(
            "business_days_between($self, from_, to, include_first=True, include_last=False)",
            "Number of business days between two dates.\n\n"
            "Arguments:\n"
            "    from_ (Date or str): The first date.\n"
            "    to (Date or str): The last date.\n"
            "    include_first (bool): Whether `from_` counts. Default: True.\n"
            "    include_last (bool): Whether `to` counts. Default: False.")
        .method<&calendar_holiday_list>("holiday_list($self, from_, to, include_weekends=False)",
                                        "Holidays between two dates, both included.\n\n"
                                        "Arguments:\n"
                                        "    from_ (Date or str): The first date.\n"
                                        "    to (Date or str): The last date.\n"
                                        "    include_weekends (bool): Whether weekend days are listed. Default: False.")
        .method<&calendar_business_day_list>("business_day_list($self, from_, to)",
                                             "Business days between two dates, both included.\n\n"
                                             "Arguments:\n"
                                             "    from_ (Date or str): The first date.\n"
                                             "    to (Date or str): The last date.")
        .repr<&calendar_repr>();

}  // namespace

}  // namespace jorvane::py
