"""The Date, Period and Calendar classes, checked against the interpreter's own
datetime arithmetic and an independent Easter computation."""

import datetime
import inspect
import os
import struct
import subprocess
import sys

import pytest

import jorvane as jv
from jorvane import Calendar, Date, Frequency, JorvaneError, Period, TimeUnit
from siphash import siphash13

EPOCH = datetime.date(1970, 1, 1)


def as_date(d: datetime.date) -> Date:
    return Date(d.year, d.month, d.day)


def days_from(start: datetime.date, n: int, step: int):
    return [start + datetime.timedelta(days=k) for k in range(0, n, step)]


# Pure-Python twins of the constructors and methods, for the interpreter's own
# argument errors.
class TwinDate:
    def __new__(cls, year, month, day):
        pass


class TwinCalendar:
    def advance(self, date, period, convention=None, end_of_month=False):
        pass

    def business_days_between(self, from_, to, include_first=True, include_last=False):
        pass


def type_error(call):
    with pytest.raises(TypeError) as e:
        call()
    return str(e.value)


# ---- Date ----


def test_constructor_and_text_forms():
    d = Date(2025, 1, 2)
    assert str(d) == "2025-01-02" and repr(d) == "Date('2025-01-02')"
    assert (d.year, d.month, d.day) == (2025, 1, 2)
    assert str(Date(2024, 2, 29)) == "2024-02-29"
    assert str(Date(-1, 12, 31)) == "-0001-12-31" and str(Date(0, 1, 1)) == "0000-01-01"
    assert str(Date(10000, 1, 1)) == "+10000-01-01"
    assert str(Date(262142, 12, 31)) == "+262142-12-31" and str(Date(-262143, 1, 1)) == "-262143-01-01"
    assert type(Date).__name__ == "type" and Date.__module__ == "jorvane"


@pytest.mark.parametrize("year, month, day", [(2023, 2, 29), (2024, 13, 1), (2024, 0, 10), (2024, 4, 31),
                                              (262143, 1, 1), (-262144, 12, 31), (2024, 4294967295, 1)])
def test_constructor_refuses_days_that_do_not_exist(year, month, day):
    with pytest.raises(JorvaneError) as e:
        Date(year, month, day)
    assert str(e.value) == f"invalid date: {year}-{month}-{day}"


def test_constructor_argument_errors():
    for args, kwargs in [((), {}), ((2024, 1), {}), ((2024, 1, 1, 1), {}), ((2024, 1), {"month": 2}),
                         ((2024,), {"month": 1, "days": 2})]:
        mine = type_error(lambda: Date(*args, **kwargs))
        assert mine == type_error(lambda: TwinDate(*args, **kwargs)).replace("TwinDate", "Date")
    assert type_error(lambda: Date("2024", 1, 1)) == "Date.__new__() argument 'year' must be int, not str"
    assert type_error(lambda: Date(2024, 1.0, 1)) == "Date.__new__() argument 'month' must be int, not float"
    with pytest.raises(OverflowError, match="'day'"):
        Date(2024, 1, -1)
    with pytest.raises(OverflowError, match="'year'"):
        Date(2**31, 1, 1)


def test_fields_agree_with_datetime():
    for d in days_from(datetime.date(1899, 12, 25), 365 * 130, 17) + [datetime.date(2000, 2, 29)]:
        x = as_date(d)
        assert x.weekday() == d.strftime("%A")
        assert x.day_of_year() == d.timetuple().tm_yday
        nxt = (d.replace(day=1) + datetime.timedelta(days=32)).replace(day=1)
        assert x.days_in_month() == (nxt - d.replace(day=1)).days
        assert x.end_of_month() == as_date(nxt - datetime.timedelta(days=1))
        assert x.is_leap_year() == (d.year % 4 == 0 and (d.year % 100 != 0 or d.year % 400 == 0))
        assert x.to_datetime() == d and type(x.to_datetime()) is datetime.date
    assert Date(2025, 11, 11).weekday() == "Tuesday"


def test_arithmetic_agrees_with_datetime():
    base = datetime.date(2024, 2, 29)
    for n in (-100000, -366, -1, 0, 1, 28, 365, 3000, 700000):
        assert as_date(base) + n == as_date(base + datetime.timedelta(days=n))
        assert as_date(base) - n == as_date(base - datetime.timedelta(days=n))
        assert as_date(base + datetime.timedelta(days=n)) - as_date(base) == n
    assert Date(2025, 1, 31) + 1 == Date(2025, 2, 1)
    assert Date(2025, 3, 1) - Date(2025, 2, 1) == 28 and Date(2025, 2, 1) - Date(2025, 3, 1) == -28
    assert type(Date(2025, 3, 1) - Date(2025, 2, 1)) is int
    assert Date(2025, 1, 1) + True == Date(2025, 1, 2)  # an int for the interpreter


@pytest.mark.parametrize(
    "start, period, end",
    [("2025-01-31", "1M", "2025-02-28"), ("2024-01-31", "1M", "2024-02-29"), ("2024-02-29", "1Y", "2025-02-28"),
     ("2024-03-31", "-1M", "2024-02-29"), ("2025-01-01", "2W", "2025-01-15"), ("2025-01-01", "1Y6M", "2026-07-01"),
     ("2025-01-10", "-10D", "2024-12-31"), ("2025-01-01", "0D", "2025-01-01")],
)
def test_period_steps(start, period, end):
    d = Date.parse(start)
    assert d + period == Date.parse(end)
    assert d + Period.parse(period) == Date.parse(end)
    assert d.add_period(period) == Date.parse(end) == d.add_period(Period.parse(period))
    assert Date.parse(end) - Period.parse(period) == Date.parse(end).add_period(
        Period(-Period.parse(period).length, Period.parse(period).units))


def test_advance_by_units():
    d = Date(2024, 1, 31)
    assert d.advance(1, TimeUnit.Months) == Date(2024, 2, 29)
    assert d.advance(2, "weeks") == Date(2024, 2, 14)
    assert d.advance(-1, "YEARS") == Date(2023, 1, 31)
    assert d.advance(n=10, units="Days") == Date(2024, 2, 10)
    with pytest.raises(JorvaneError, match=r"^invalid TimeUnit 'Y' \(expected one of: Days, Weeks, Months, Years\)$"):
        d.advance(1, "Y")
    with pytest.raises(JorvaneError, match="^invalid time unit: expected a time unit enum or string, got Frequency$"):
        d.advance(1, Frequency.Annual)


def test_operators_refuse_other_forms():
    d = Date(2025, 1, 1)
    with pytest.raises(JorvaneError, match=r"^invalid period: expected a Period or string like '5Y', got float$"):
        d + 1.5
    with pytest.raises(JorvaneError, match=r"^invalid period '1X': Period operation error"):
        d - "1X"
    with pytest.raises(JorvaneError, match="got date$"):
        d - datetime.date(2025, 1, 1)
    with pytest.raises(TypeError):
        1 + d
    with pytest.raises(TypeError):
        "1M" + d
    with pytest.raises(JorvaneError, match="got int$"):
        d + 2**70  # beyond 64 bits: not a day count


def test_comparisons_and_hash():
    a, b = Date(2024, 5, 1), Date(2024, 5, 2)
    assert a < b <= b and b > a >= a and a != b and a == Date(2024, 5, 1)
    assert Date(-5, 1, 1) < Date(0, 1, 1) < Date(10000, 1, 1)
    assert (a == "2024-05-01") is False and a != "2024-05-01"
    with pytest.raises(TypeError):
        a < "2024-05-02"  # noqa: B015
    for d in [datetime.date(1970, 1, 1), datetime.date(1969, 12, 31), datetime.date(2025, 11, 11)]:
        serial = (d - EPOCH).days
        assert hash(as_date(d)) == siphash13(struct.pack("<i", serial))
    assert len({Date(2024, 1, 1), Date.parse("2024-01-01"), Date(2024, 1, 2)}) == 2


def test_parse_and_format():
    assert Date.parse("2024-03-05") == Date(2024, 3, 5)
    assert Date.parse("05/03/2024", "%d/%m/%Y") == Date(2024, 3, 5)
    assert Date.parse(s="2024.3.5", fmt="%Y.%m.%d") == Date(2024, 3, 5)
    assert Date(2024, 3, 5).to_str() == "2024-03-05"
    assert Date(2024, 3, 5).to_str("%d %B %Y") == "05 March 2024"
    assert Date(2024, 3, 5).to_str(fmt="%j") == "065"
    with pytest.raises(JorvaneError, match="^Date parsing error: input contains invalid characters: 'x' given as s$"):
        Date.parse("x")
    with pytest.raises(JorvaneError, match="^Date parsing error: input is out of range: '2024-02-30' given as s$"):
        Date.parse("2024-02-30")
    with pytest.raises(JorvaneError, match="^date format cannot be rendered"):
        Date(2024, 3, 5).to_str("%Q")
    assert type_error(lambda: Date.parse(20240305)) == "Date.parse() argument 's' must be str, not int"
    assert type_error(lambda: Date(2024, 1, 1).to_str(None)) == "Date.to_str() argument 'fmt' must be str, not NoneType"


def test_range_ends_raise_instead_of_stopping():
    top, bottom = Date(262142, 12, 31), Date(-262143, 1, 2)
    for call in [lambda: top + 1, lambda: bottom - 2, lambda: top + "1M", lambda: top.advance(1, "Years"),
                 lambda: bottom - Period(1, "Years"), lambda: Date(2000, 1, 1) + 10**18,
                 lambda: Date(2000, 1, 1).advance(2**31 - 1, "Years"), lambda: Date(2000, 1, 1) - (-(2**63))]:
        with pytest.raises(JorvaneError):
            call()
    with pytest.raises(ValueError):
        Date(-5, 1, 1).to_datetime()  # the interpreter's own refusal


def test_docstrings_and_signatures():
    assert Date.__doc__.startswith("A calendar date.\n\nWherever the bindings expect a date, a [`Date`], an ISO "
                                   "string\n(`\"2025-11-11\"`) or a `datetime.date` may be passed.\n")
    assert str(inspect.signature(Date)) == "(year, month, day)"
    assert str(inspect.signature(Date.parse)) == "(s, fmt='%Y-%m-%d')"
    assert str(inspect.signature(Date.to_str)) == "(self, /, fmt='%Y-%m-%d')"
    assert str(inspect.signature(Date.advance)) == "(self, /, n, units)"
    assert Date.parse.__doc__.startswith("Parses a date string; `fmt` follows the `strftime` syntax")
    assert Date.to_str.__doc__.startswith("Formats the date; `fmt` follows the `strftime` syntax")
    assert Date.weekday.__doc__ == 'Day of the week (e.g. `"Monday"`).'
    assert Date.add_period.__doc__.startswith('Adds a [`Period`] (or period string like `"6M"`).\n')
    assert Date.year.__doc__ == "The year."
    with pytest.raises(AttributeError):
        Date(2024, 1, 1).year = 2025


# ---- Period ----


def test_period_constructor_parse_and_text():
    p = Period.parse("1Y6M")
    assert (p.length, p.units) == (18, TimeUnit.Months)
    assert str(p) == "18M" and repr(p) == "Period('18M')"
    assert str(Period(0, "days")) == "0D" and str(Period(-3, TimeUnit.Months)) == "-3M"
    assert str(Period(length=-2**31, units="Weeks")) == "-2147483648W"
    assert Period.parse("-1Y6M") == Period(-18, "Months")
    with pytest.raises(JorvaneError) as e:
        Period.parse("6X")
    assert str(e.value).startswith("invalid period '6X': ")
    with pytest.raises(JorvaneError, match="^invalid TimeUnit"):
        Period(1, "Y")
    assert type_error(lambda: Period.parse(6)) == "Period.parse() argument 's' must be str, not int"
    assert str(inspect.signature(Period)) == "(length, units)"


def test_period_equality_only():
    assert Period.parse("12M") != Period.parse("1Y")
    assert Period(6, "Months") == Period.parse("6M")
    assert (Period.parse("6M") == "6M") is False
    with pytest.raises(TypeError):
        hash(Period.parse("6M"))
    with pytest.raises(TypeError):
        Period.parse("6M") < Period.parse("1Y")  # noqa: B015


FREQUENCY_PERIODS = [
    ("NoFrequency", "0D"), ("Once", "0Y"), ("Annual", "1Y"), ("Semiannual", "6M"), ("EveryFourthMonth", "4M"),
    ("Quarterly", "3M"), ("Bimonthly", "2M"), ("Monthly", "1M"), ("EveryFourthWeek", "4W"), ("Biweekly", "2W"),
    ("Weekly", "1W"), ("Daily", "1D"),
]


@pytest.mark.parametrize("frequency, period", FREQUENCY_PERIODS)
def test_period_of_every_frequency_and_back(frequency, period):
    f = getattr(Frequency, frequency)
    assert Period.from_frequency(f) == Period.parse(period)
    assert Period.from_frequency(freq=f).frequency() is f


@pytest.mark.parametrize(
    "period, frequency",
    [("3M", "Quarterly"), ("4M", "EveryFourthMonth"), ("-6M", "Semiannual"), ("5M", "OtherFrequency"),
     ("3W", "OtherFrequency"), ("0Y", "Once"), ("0M", "NoFrequency"), ("0W", "NoFrequency"), ("12M", "Annual"),
     ("24M", "OtherFrequency"), ("2Y", "OtherFrequency"), ("-1D", "Daily"), ("7D", "OtherFrequency"),
     ("-4W", "EveryFourthWeek")],
)
def test_frequency_of_periods(period, frequency):
    assert Period.parse(period).frequency() is getattr(Frequency, frequency)


def test_frequency_of_extreme_lengths():
    assert Period(-2**31, "Months").frequency() is Frequency.OtherFrequency


def test_from_frequency_refusals():
    with pytest.raises(JorvaneError) as e:
        Period.from_frequency(Frequency.OtherFrequency)
    assert str(e.value) == "frequency has no period equivalent"
    assert type_error(lambda: Period.from_frequency("Annual")) == \
        "Period.from_frequency() argument 'freq' must be Frequency, not str"
    assert type_error(lambda: Period.from_frequency(jv.TimeUnit.Days)).endswith("must be Frequency, not TimeUnit")


# ---- Calendar ----


def easter_sunday(year: int) -> datetime.date:
    """The anonymous Gregorian algorithm (Meeus/Jones/Butcher)."""
    a, b, c = year % 19, year // 100, year % 100
    d, e = b // 4, b % 4
    f = (b + 8) // 25
    g = (b - f + 1) // 3
    h = (19 * a + b - d - g + 15) % 30
    i, k = c // 4, c % 4
    ll = (32 + 2 * e + 2 * i - h - k) % 7
    m = (a + 11 * h + 22 * ll) // 451
    month = (h + ll - 7 * m + 114) // 31
    day = (h + ll - 7 * m + 114) % 31 + 1
    return datetime.date(year, month, day)


@pytest.mark.parametrize("year", [2000, 2008, 2019, 2024, 2025, 2038, 2100])
def test_target_holidays_are_the_published_rule(year):
    easter = easter_sunday(year)
    expected = {datetime.date(year, 1, 1), easter - datetime.timedelta(days=2), easter + datetime.timedelta(days=1),
                datetime.date(year, 5, 1), datetime.date(year, 12, 25), datetime.date(year, 12, 26)}
    target = Calendar("TARGET")
    listed = target.holiday_list(f"{year}-01-01", datetime.date(year, 12, 31))
    assert {d.to_datetime() for d in listed} == {d for d in expected if d.weekday() < 5}
    assert listed == sorted(listed)
    with_weekends = target.holiday_list(Date(year, 1, 1), Date(year, 12, 31), include_weekends=True)
    weekends = {d for d in days_from(datetime.date(year, 1, 1), 366, 1) if d.year == year and d.weekday() >= 5}
    assert {d.to_datetime() for d in with_weekends} == {d for d in expected | weekends}
    business = target.business_day_list(Date(year, 1, 1), Date(year, 12, 31))
    assert len(business) + len(with_weekends) == (Date(year, 12, 31) - Date(year, 1, 1)) + 1
    assert all(target.is_business_day(d) and not target.is_holiday(d) for d in business)


def test_target_before_its_holidays_began():
    target = Calendar("TARGET")
    assert target.is_business_day("1999-04-02") and target.is_business_day("1998-05-01")
    assert target.is_holiday("1999-12-31") and target.is_holiday("2000-12-26")


def test_weekends_are_holidays_and_following_moves_past_them():
    target = Calendar("TARGET")
    for d in days_from(datetime.date(2025, 3, 1), 60, 1):
        if d.weekday() >= 5:
            assert target.is_holiday(d) and not target.is_business_day(d)
            monday = as_date(d + datetime.timedelta(days=7 - d.weekday()))
            if monday == Date(2025, 4, 21):  # Easter Monday
                monday = Date(2025, 4, 22)
            assert target.adjust(d) == monday == target.adjust(d, None) == target.adjust(d, "following")
    assert target.adjust("2025-05-31", jv.BusinessDayConvention.ModifiedFollowing) == Date(2025, 5, 30)
    assert target.adjust("2025-05-31", "Preceding") == Date(2025, 5, 30)
    assert target.adjust("2025-05-31", "unadjusted") == Date(2025, 5, 31)
    assert target.adjust(datetime.date(2025, 5, 31), "HalfMonthModifiedFollowing") == Date(2025, 5, 30)


def test_advance_and_counts():
    target = Calendar("TARGET")
    assert target.advance("2025-12-24", "1D") == Date(2025, 12, 29)
    assert target.advance("2025-01-31", "1M", "ModifiedFollowing") == Date(2025, 2, 28)
    assert target.advance("2025-02-28", "1M", end_of_month=True) == Date(2025, 3, 31)
    assert target.advance(date="2025-04-17", period=Period(1, "Days")) == Date(2025, 4, 22)  # Easter
    assert target.business_days_between("2025-12-22", "2025-12-29") == 3
    assert target.business_days_between("2025-12-22", "2025-12-29", False, True) == 3
    assert target.business_days_between("2025-12-29", "2025-12-22") == -3
    assert target.business_days_between(Date(2025, 1, 6), Date(2025, 1, 13), include_last=True) == 6
    assert type(target.business_days_between("2025-01-01", "2025-02-01")) is int
    null = Calendar("NullCalendar")
    assert null.business_days_between("2025-01-01", "2026-01-01") == 365
    assert null.holiday_list("2025-01-01", "2025-12-31", True) == []


@pytest.mark.parametrize("name, date, business_day", [
    ("UnitedStates(Settlement)", "2023-11-10", False),  # Veterans Day on a Saturday, observed on the Friday
    ("UnitedStates(FederalReserve)", "2023-11-10", True),
    ("UnitedStates(GovernmentBond)", "2021-04-02", True),  # an employment-report Good Friday
    ("UnitedStates(Sofr)", "2021-04-02", False),
    ("UnitedStates(Nyse)", "1994-04-27", False),
    ("Brazil(Exchange)", "2023-11-20", True),
    ("Brazil(Exchange)", "2024-07-09", True),
    ("Chile(SSE)", "2024-06-20", False),  # the June solstice in Santiago
    ("Chile(SSE)", "2024-06-21", True),
])
def test_market_holidays_of_recent_years(name, date, business_day):
    assert Calendar(name).is_business_day(date) is business_day


def test_names_and_refusals():
    for name in ["NullCalendar", "WeekendsOnly", "TARGET", "UnitedStates(Sofr)", "Brazil(Exchange)", "Chile(SSE)",
                 "JointCalendar(JoinHolidays,TARGET,UnitedStates(Sofr))"]:
        c = Calendar(name)
        assert c.name() == name and repr(c) == f"Calendar('{name}')"
    with pytest.raises(JorvaneError, match=r"^Invalid value error: Invalid calendar: target$"):
        Calendar("target")
    assert type_error(lambda: Calendar(5)) == "Calendar.__new__() argument 'name' must be str, not int"
    c = Calendar("TARGET")
    assert c != Calendar("TARGET") and c == c  # identity only
    assert isinstance(hash(c), int)


def test_conversion_order_decides_the_error():
    t = Calendar("TARGET")
    # adjust: the convention before the date.
    with pytest.raises(JorvaneError, match="^invalid BusinessDayConvention 'x'"):
        t.adjust(5, "x")
    # advance: end_of_month, convention, date, period.
    assert type_error(lambda: t.advance(5, 6, "x", 1)) == \
        "Calendar.advance() argument 'end_of_month' must be bool, not int"
    with pytest.raises(JorvaneError, match="^invalid business day convention: expected .*, got int$"):
        t.advance(5, 6, 7)
    with pytest.raises(JorvaneError, match="^invalid date: .*, got int$"):
        t.advance(5, 6)
    with pytest.raises(JorvaneError, match="^invalid period: .*, got int$"):
        t.advance("2025-01-01", 6)
    # business_days_between: the two flags, then from, then to.
    assert type_error(lambda: t.business_days_between(1, 2, None)).endswith(
        "'include_first' must be bool, not NoneType")
    assert type_error(lambda: t.business_days_between(1, 2, True, 1)).endswith("'include_last' must be bool, not int")
    with pytest.raises(JorvaneError, match="got int$"):
        t.business_days_between(1, "2025-01-01")
    with pytest.raises(JorvaneError, match="got float$"):
        t.business_days_between("2025-01-01", 2.0)
    assert type_error(lambda: t.holiday_list(1, 2, 0)).endswith("'include_weekends' must be bool, not int")


def test_argument_binding_matches_python():
    t, twin = Calendar("TARGET"), TwinCalendar()
    for name, args, kwargs in [
        ("advance", (), {}), ("advance", ("2025-01-01",), {}), ("advance", (1, 2, 3, False, 5), {}),
        ("advance", ("2025-01-01",), {"date": 1}), ("advance", ("2025-01-01", "1D"), {"eom": True}),
        ("business_days_between", ("2025-01-01",), {}), ("business_days_between", (), {"to": 1}),
    ]:
        mine = type_error(lambda: getattr(t, name)(*args, **kwargs))
        assert mine == type_error(lambda: getattr(twin, name)(*args, **kwargs)).replace("TwinCalendar", "Calendar")


def test_calendar_docs_and_signatures():
    assert Calendar.__doc__.startswith("A business-day calendar.\n\nAvailable calendars: `NullCalendar`, "
                                       "`WeekendsOnly`, `TARGET`,\n`UnitedStates`, `Brazil`, `Chile`.\n")
    assert str(inspect.signature(Calendar.advance)) == "(self, /, date, period, convention=None, end_of_month=False)"
    assert str(inspect.signature(Calendar.business_days_between)) == \
        "(self, /, from_, to, include_first=True, include_last=False)"
    assert "convention (BusinessDayConvention or str): The rule. Default: Following." in Calendar.adjust.__doc__
    for name in ["name", "is_business_day", "is_holiday", "adjust", "advance", "business_days_between",
                 "holiday_list", "business_day_list"]:
        inspect.signature(getattr(Calendar, name))


def test_calendar_refusals_raise_instead_of_stopping():
    t = Calendar("TARGET")
    for call in [lambda: t.is_business_day("2500-01-03"), lambda: t.adjust(Date(-262143, 1, 1)),
                 lambda: t.holiday_list("1800-01-01", "1800-12-31"),
                 lambda: Calendar("Brazil(Settlement)").advance("2300-01-01", "1M"),
                 lambda: Calendar("UnitedStates(Sofr)").is_holiday("1850-11-25"),
                 lambda: t.advance(Date(262142, 12, 30), "1M")]:
        with pytest.raises(JorvaneError):
            call()


# Compact formats read back what they write, years with a sign included.
@pytest.mark.parametrize("fmt", ["%Y%m%d", "%Y%j", "%C%y%m%d", "%d%m%Y", "%Y%e%m", "%Y-%m-%d"])
@pytest.mark.parametrize("day", [Date(10000, 1, 1), Date(-1, 12, 31), Date(-262143, 1, 1), Date(262142, 12, 31),
                                 Date(9999, 10, 1), Date(123456, 7, 8), Date(0, 1, 5)])
def test_formatted_dates_read_back(day, fmt):
    assert Date.parse(day.to_str(fmt), fmt) == day


def test_signed_years_before_digits_take_all_six():
    assert Date(10000, 1, 1).to_str("%Y%m%d") == "+0100000101"
    assert str(Date(10000, 1, 1)) == "+10000-01-01"


WIDE_JOINT = "JointCalendar(JoinHolidays" + ",TARGET,Japan" * 500 + ")"


# Short inputs whose answer is known at once: refused before any walk or
# allocation, where they once took minutes or gigabytes.
@pytest.mark.parametrize("call, message", [
    (lambda: Calendar("NullCalendar").business_day_list("-262143-01-01", "+262142-12-31"),
     "Resource exhausted error: a list of dates would take an estimated 5361762812 bytes, over the memory budget of "
     "2147483648 bytes (JORVANE_MEMORY_BUDGET)"),
    (lambda: Calendar("WeekendsOnly").holiday_list("-262143-01-01", "+262142-12-31", True),
     "Resource exhausted error: a list of dates would take an estimated 5361762812 bytes, over the memory budget of "
     "2147483648 bytes (JORVANE_MEMORY_BUDGET)"),
    (lambda: Calendar(WIDE_JOINT).advance("2024-06-14", Period(2**31 - 1, "Days")),
     "date out of range when adding days"),
    (lambda: Calendar(WIDE_JOINT).advance("2024-06-14", Period(-2**31, "Days")),
     "date out of range when subtracting days"),
])
def test_unbounded_calendar_work_is_refused_at_once(call, message):
    with pytest.raises(JorvaneError) as raised:
        call()
    assert str(raised.value) == message


def test_memory_budget_comes_from_the_environment():
    script = ("import jorvane as jv\n"
              "c = jv.Calendar('TARGET')\n"
              "print(len(c.business_day_list('2024-01-01', '2024-01-31')))\n"
              "try:\n"
              "    c.business_day_list('2024-01-01', '2024-03-31')\n"
              "except jv.JorvaneError as e:\n"
              "    print(type(e).__name__)\n"
              "    print(e)\n")
    run = lambda budget: subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                        env={**os.environ, "JORVANE_MEMORY_BUDGET": budget})
    small = run("2000")
    assert small.returncode == 0, small.stderr
    # Work too large for the budget is a JorvaneError of its own class, told apart from bad input.
    assert small.stdout.splitlines() == [
        "22", "MemoryBudgetError", "Resource exhausted error: a list of dates would take an estimated 2548 bytes, over the memory budget of "
        "2000 bytes (JORVANE_MEMORY_BUDGET)"]
    bad = run("2GiB")
    assert bad.returncode != 0 and bad.stderr.splitlines()[-1] == \
        "jorvane.JorvaneError: Invalid value error: JORVANE_MEMORY_BUDGET must be a whole number of bytes, not '2GiB'"


@pytest.mark.parametrize("cls", [Date, Period, Calendar])
def test_every_method_has_a_signature(cls):
    inspect.signature(cls)
    for name in vars(cls):
        if not name.startswith("__") and callable(getattr(cls, name)):
            inspect.signature(getattr(cls, name))
