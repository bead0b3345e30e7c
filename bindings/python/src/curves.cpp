// The zero-rate curve classes: curves given directly by zero rates at dated
// or tenor pillars, in plain doubles, with their rates, discount factors and
// forwards as floats and their record form.
#include "curves.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "conv.hpp"
#include "enums.hpp"
#include "recorddocs.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace jorvane::py {

using rates::TenorBasedZeroRateTermStructure;
using ZeroCurve = rates::ZeroRateTermStructure<double>;

namespace {

// Label shared by each reader of a curve record in this code, and it ends up inside user-visible
// messages: a bad dict gives "invalid zero-rate curve: ...", a bad file "invalid zero-rate curve
// in '{path}': ...".
constexpr std::string_view curve_what = "zero-rate curve";

// Used both to register the class and to write its repr, so the two cannot drift apart. The else
// branch takes every type but ZeroCurve, so a third curve class would need a branch of its own.
template <class C>
constexpr std::string_view curve_class_name() {
  if constexpr (std::is_same_v<C, ZeroCurve>) {
    return "ZeroRateTermStructure";
  } else {
    return "TenorBasedZeroRateTermStructure";
  }
}

// This pair of overloads lets one template serve both classes: the shared members below read the
// curve through dated(c). The result is a reference, so it must not outlive the argument.
const ZeroCurve& dated(const ZeroCurve& curve) { return curve; }
const ZeroCurve& dated(const TenorBasedZeroRateTermStructure& curve) { return curve.curve(); }

// The keyword options of both constructors, read in their order.
struct CurveOptions {
  // These defaults are repeated as prose in curve_option_docs; change both together.
  rates::RateDefinition definition{time::DayCounter::Actual365, rates::Compounding::Continuous, time::Frequency::Annual};
  math::Interpolator interpolator = math::Interpolator::Linear;
  bool enable_extrapolation = false;
};

// Starts from the defaults and overwrites only what the caller gave. The first conversion that
// fails returns its error, so with both a bad day counter and a bad frequency only the day counter
// is reported.
PyResult<CurveOptions> curve_options(const Args& args) {
  CurveOptions options;
  if (PyObject* v = args.optional("day_counter")) options.definition.day_counter = JV_TRY(conv::extract_day_counter(v));
  if (PyObject* v = args.optional("compounding")) options.definition.compounding = JV_TRY(conv::extract_compounding(v));
  if (PyObject* v = args.optional("frequency")) options.definition.frequency = JV_TRY(conv::extract_frequency(v));
  const std::string_view name = JV_TRY(args.str_or("interpolator", "Linear"));
  // The name goes through the library's record reader, the counterpart of the writer
  // curve_interpolator uses. An unknown name fails as "invalid interpolator '{name}': ...".
  options.interpolator = JV_TRY(conv::parse_str_enum<math::Interpolator>(name, "interpolator"));
  return options;
}

// The argument forms are checked before any value is converted.
struct CurveInputs {
  // Owns the pillar sequence while its items are still unconverted Python objects. It has to live
  // until convert_items has finished, because the items are only borrowed from it.
  Ref pillars;
  std::vector<double> rates;
  bool enable_extrapolation = false;
};

// `pillars` is the name of the argument to read, "dates" or "tenors". Both constructors call this
// first, so an ill-formed rates argument is reported ahead of a date that does not parse.
PyResult<CurveInputs> curve_inputs(const Args& args, std::string_view pillars) {
  CurveInputs in;
  in.pillars = JV_TRY(args.sequence(pillars));
  in.rates = JV_TRY(args.f64_sequence("rates"));
  // Only the form is checked here and the text is dropped; curve_options reads it again and parses
  // the name. A value that is not a str therefore fails before the pillars are converted, a
  // misspelt name after them.
  if (args.has("interpolator")) JV_CHECK(args.str("interpolator"));
  in.enable_extrapolation = JV_TRY(args.boolean_or("enable_extrapolation", false));
  return in;
}

// Applies `convert` to each item in order and stops at the first failure, discarding what was
// converted so far. The object must really be a tuple, as the PyTuple macros do not check its
// type. An empty tuple gives an empty vector, left for the curve's create to judge.
template <class T, class Convert>
PyResult<std::vector<T>> convert_items(PyObject* tuple, Convert convert) {
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(tuple)));
  // PyTuple_GET_ITEM returns a borrowed reference, so nothing is released here and the caller must
  // keep the tuple alive throughout the loop.
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(tuple); ++i) out.push_back(JV_TRY(convert(PyTuple_GET_ITEM(tuple, i))));
  return out;
}

// Runs in a fixed order that decides which error the caller sees: argument forms, reference date,
// pillar dates, options, then the library's create, whose own failure is passed on.
PyResult<ZeroCurve> zero_curve_new(const Args& args) {
  CurveInputs in = JV_TRY(curve_inputs(args, "dates"));
  const time::Date reference_date = JV_TRY(conv::extract_date(args["reference_date"]));
  auto dates = JV_TRY(convert_items<time::Date>(in.pillars.get(), conv::extract_date));
  const CurveOptions options = JV_TRY(curve_options(args));
  // Only the rates are moved out of `in`; the extrapolation flag is a separate member and can
  // still be read in the same call.
  return JV_TRY(ZeroCurve::create(reference_date, std::move(dates), std::move(in.rates), options.definition,
                                  options.interpolator, in.enable_extrapolation));
}

// Follows the same order as zero_curve_new with periods in place of dates. The tenors are handed
// over unresolved, and the library type works out the pillar dates from the reference date.
PyResult<TenorBasedZeroRateTermStructure> tenor_curve_new(const Args& args) {
  CurveInputs in = JV_TRY(curve_inputs(args, "tenors"));
  const time::Date reference_date = JV_TRY(conv::extract_date(args["reference_date"]));
  auto tenors = JV_TRY(convert_items<time::Period>(in.pillars.get(), conv::extract_period));
  const CurveOptions options = JV_TRY(curve_options(args));
  return JV_TRY(TenorBasedZeroRateTermStructure::create(reference_date, std::move(tenors), std::move(in.rates),
                                                        options.definition, options.interpolator,
                                                        in.enable_extrapolation));
}

// ---- members of both classes ----

template <class C>
PyResult<Ref> curve_reference_date(const C& c) {
  return new_instance(dated(c).reference_date());
}

// These two give the item conversions a plain name and a PyResult<Ref> return, so new_list can
// take them as its per-item function.
PyResult<Ref> new_curve_date(const time::Date& date) { return new_instance(date); }
PyResult<Ref> new_float(double value) { return into_py(value); }

// For a tenor curve these are the resolved dates: tenors 1Y and 5Y from 2024-06-03 read back as
// 2025-06-03 and 2029-06-03.
template <class C>
PyResult<Ref> curve_dates(const C& c) {
  return new_list(dated(c).dates(), new_curve_date);
}

template <class C>
PyResult<Ref> curve_rates(const C& c) {
  return new_list(dated(c).rates(), new_float);
}

// Hands back the enumeration member whichever form the constructor was given, so a curve built
// with the text "Actual365" still answers with the DayCounter member. Compounding and frequency
// work the same way.
template <class C>
PyResult<Ref> curve_day_counter(const C& c) {
  return enums::member_of<EnumClass::DayCounter>(dated(c).rate_definition().day_counter);
}
template <class C>
PyResult<Ref> curve_compounding(const C& c) {
  return enums::member_of<EnumClass::Compounding>(dated(c).rate_definition().compounding);
}
template <class C>
PyResult<Ref> curve_frequency(const C& c) {
  return enums::member_of<EnumClass::Frequency>(dated(c).rate_definition().frequency);
}
template <class C>
std::string curve_interpolator(const C& c) {
  // Unlike the day counter, the interpolator is shown to Python as plain text. as_string relies on
  // the record writer giving a JSON string for this type.
  return utils::record::write(dated(c).interpolator()).as_string();
}
template <class C>
bool curve_enable_extrapolation(const C& c) {
  return dated(c).enable_extrapolation();
}

// A time in years as the message names it.
std::string time_text(double t) { return fmt::format("time {}", utils::json::debug_number(t)); }

// Turns the date into a time and then takes the same path as zero_rate_from_time. With reference
// date 2024-06-03 and Actual365, 2025-06-03 is 365 days away, so t = 365/365 = 1.0.
template <class C>
PyResult<double> curve_zero_rate(const C& c, const Args& args) {
  const ZeroCurve& curve = dated(c);
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  // The curve's own day counter must be used, or the time would not be on the scale of the
  // pillars. The count itself can fail, and that error is returned before any rate is read.
  const double t = JV_TRY(curve.day_counter().try_year_fraction(curve.reference_date(), date));
  return conv::finite_curve_value(JV_TRY(curve.zero_rate_from_time(t)), "Zero rate", date.to_string());
}

// The time is passed on as given, with no range check here. A library failure is returned first;
// only a value that did come back is tested for being finite.
template <class C>
PyResult<double> curve_zero_rate_from_time(const C& c, const Args& args) {
  const double t = JV_TRY(args.f64("time"));
  return conv::finite_curve_value(JV_TRY(dated(c).zero_rate_from_time(t)), "Zero rate", time_text(t));
}

// Here the library turns the date into a time itself. For the curve in the class example, a 5%
// continuous rate over one year gives exp(-0.05 * 1) = 0.951229.
template <class C>
PyResult<double> curve_discount_factor(const C& c, const Args& args) {
  const time::Date date = JV_TRY(conv::extract_date(args["date"]));
  return conv::finite_curve_value(JV_TRY(dated(c).discount_factor(date)), "Discount factor", date.to_string());
}

template <class C>
PyResult<double> curve_discount_factor_from_time(const C& c, const Args& args) {
  const double t = JV_TRY(args.f64("time"));
  return conv::finite_curve_value(JV_TRY(dated(c).discount_factor_from_time(t)), "Discount factor", time_text(t));
}

// Compounding and frequency can be overridden for the result, but the day counter cannot: it stays
// the curve's, as the method's help text promises.
template <class C>
PyResult<double> curve_forward_rate(const C& c, const Args& args) {
  const ZeroCurve& curve = dated(c);
  const time::Date start = JV_TRY(conv::extract_date(args["start_date"]));
  const time::Date end = JV_TRY(conv::extract_date(args["end_date"]));
  // A copy, so the overrides last for this call only and leave the curve unchanged. With neither
  // given, the rate comes in the curve's own definition.
  rates::RateDefinition definition = curve.rate_definition();
  if (PyObject* v = args.optional("compounding")) definition.compounding = JV_TRY(conv::extract_compounding(v));
  if (PyObject* v = args.optional("frequency")) definition.frequency = JV_TRY(conv::extract_frequency(v));
  // The period is named by both ends, as in "Forward rate at 2025-06-03 to 2029-06-03 is not
  // finite".
  return conv::finite_curve_value(JV_TRY(curve.forward_rate(start, end, definition)), "Forward rate",
                                  fmt::format("{} to {}", start, end));
}

// Takes no overrides, so the result is in the curve's own definition, unlike the version between
// dates.
template <class C>
PyResult<double> curve_forward_rate_from_time(const C& c, const Args& args) {
  const double start = JV_TRY(args.f64("start"));
  const double end = JV_TRY(args.f64("end"));
  return conv::finite_curve_value(JV_TRY(dated(c).forward_rate_from_time(start, end)), "Forward rate",
                                  fmt::format("{} to {}", time_text(start), time_text(end)));
}

// Writes the dated curve for both classes. A tenor curve therefore exports its resolved dates and
// loses its tenors, and the dict loads back as a ZeroRateTermStructure.
template <class C>
PyResult<Ref> curve_to_dict(const C& c) {
  return conv::write_py(dated(c));
}

// For the class example this reads ZeroRateTermStructure(reference_date=2024-06-03, pillars=2);
// the pillars are counted, not listed.
template <class C>
std::string curve_repr(const C& c) {
  return fmt::format("{}(reference_date={}, pillars={})", curve_class_name<C>(), dated(c).reference_date().to_string(),
                     dated(c).dates().size());
}

// The members both classes share, after their own constructor.
template <class C>
ClassBuilder<C> curve_class(std::string_view doc) {
  // Returns the builder unfinished so that each class can add its constructor and own members. The
  // parameter names in the signature texts are the keys the handlers look up in args, so rename
  // them in both places. The template keyword is required because the builder's type depends on C.
  return ClassBuilder<C>(curve_class_name<C>(), doc)
      .template property<&curve_reference_date<C>>("reference_date", "Date at time zero of the curve.")
      .template property<&curve_dates<C>>("dates", "Pillar dates, in order (tenor pillars as dates from the reference date).")
      .template property<&curve_rates<C>>("rates", "Zero rates at the pillars, as decimals.")
      .template property<&curve_day_counter<C>>("day_counter", "Day count of the rates' times.")
      .template property<&curve_compounding<C>>("compounding", "Compounding of the zero rates.")
      .template property<&curve_frequency<C>>("frequency", "Compounding frequency of the zero rates.")
      .template property<&curve_interpolator<C>>("interpolator", "Interpolation of the zero rates between pillars.")
      .template property<&curve_enable_extrapolation<C>>("enable_extrapolation",
                                                          "Whether the curve is read past its last pillar.")
      .template method<&curve_zero_rate<C>>("zero_rate($self, date)",
                                            "The zero rate to a date, in the curve's rate definition.\n\n"
                                            "Arguments:\n"
                                            "    date (Date or str): The date the rate runs to.")
      .template method<&curve_zero_rate_from_time<C>>("zero_rate_from_time($self, time)",
                                                      "The zero rate to a time, in the curve's rate definition.\n\n"
                                                      "Arguments:\n"
                                                      "    time (float): Years from the reference date.")
      .template method<&curve_discount_factor<C>>("discount_factor($self, date)",
                                                  "The discount factor to a date.\n\n"
                                                  "Arguments:\n"
                                                  "    date (Date or str): The date discounted to.")
      .template method<&curve_discount_factor_from_time<C>>("discount_factor_from_time($self, time)",
                                                            "The discount factor to a time.\n\n"
                                                            "Arguments:\n"
                                                            "    time (float): Years from the reference date.")
      .template method<&curve_forward_rate<C>>(
          "forward_rate($self, start_date, end_date, compounding=None, frequency=None)",
          "The forward rate between two dates, on the curve's day count.\n\n"
          "Arguments:\n"
          "    start_date (Date or str): Start of the forward period.\n"
          "    end_date (Date or str): End of the forward period.\n"
          "    compounding (Compounding or str): Compounding of the result. Default: the curve's own.\n"
          "    frequency (Frequency or str): Compounding frequency of the result. Default: the curve's own.")
      .template method<&curve_forward_rate_from_time<C>>(
          "forward_rate_from_time($self, start, end)",
          "The forward rate between two times, in the curve's rate definition.\n\n"
          "Arguments:\n"
          "    start (float): Start of the period, in years from the reference date.\n"
          "    end (float): End of the period, in years from the reference date.")
      .template method<&curve_to_dict<C>>("to_dict($self)", "Exports the equivalent dated curve.")
      .template repr<&curve_repr<C>>();
}

// What both constructors take after their pillars.
constexpr std::string_view curve_option_docs =
    "    rates (list of float): Zero rates at the pillars, as decimals (0.05 is 5%).\n"
    "    day_counter (DayCounter or str): Day count of the rates' times. Default: Actual365.\n"
    "    compounding (Compounding or str): Compounding of the rates. Default: Continuous.\n"
    "    frequency (Frequency or str): Compounding frequency. Default: Annual.\n"
    "    interpolator (str): Linear, LogLinear or CubicSpline interpolation of the rates. Default: Linear.\n"
    "    enable_extrapolation (bool): Whether the curve is read past its last pillar. Default: False.\n\n";

// ---- ZeroRateTermStructure ----

PyResult<Ref> zero_curve_from_dict(const Args& args) {
  return new_instance(JV_TRY(conv::from_py<ZeroCurve>(args["obj"], curve_what)));
}

PyResult<Ref> zero_curve_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return new_instance(JV_TRY(conv::from_json_file<ZeroCurve>(path, curve_what)));
}

// Must stay above zero_curve_class: objects at namespace scope in one source file are initialized
// in the order they are defined, and the registration reads this text. It is a format string, so a
// literal brace added to it has to be doubled.
const std::string zero_curve_doc = fmt::format(
    "A zero-rate curve with dated pillars.\n\n"
    "Arguments:\n"
    "    reference_date (Date or str): Date at time zero.\n"
    "    dates (list of Date or str): Pillar dates, increasing.\n"
    "{}"
    "Example:\n"
    "    >>> import jorvane as jv\n"
    "    >>> curve = jv.ZeroRateTermStructure(\"2024-06-03\", [\"2025-06-03\", \"2029-06-03\"], [0.05, 0.04])\n"
    "    >>> round(curve.discount_factor(\"2025-06-03\"), 6)\n"
    "    0.951229",
    curve_option_docs);

const Registered zero_curve_class =
    curve_class<ZeroCurve>(zero_curve_doc)
        .constructor<&zero_curve_new>(
            "ZeroRateTermStructure(reference_date, dates, rates, *, day_counter=None, compounding=None, "
            "frequency=None, interpolator=\"Linear\", enable_extrapolation=False)")
        .static_method<&zero_curve_from_dict>("from_dict(obj)",
                                              "Builds a curve from its dict form, as `to_dict` writes it.\n\n"
                                              "Arguments:\n"
                                              "    obj (dict): The curve's record; other keys are ignored:\n" +
                                                  indent_lines(docs::zero_curve_keys(), 8))
        .static_method<&zero_curve_from_json>("from_json(path)",
                                              "Loads a curve from a JSON file holding its record.\n\n"
                                              "Arguments:\n"
                                              "    path (str): Path of the file.");

// ---- TenorBasedZeroRateTermStructure ----

PyResult<Ref> tenor_curve_tenors(const TenorBasedZeroRateTermStructure& c) {
  // Reads the tenor curve directly instead of through dated, which would give only the resolved
  // dates.
  return new_list(c.tenors(), [](const time::Period& p) { return new_instance(p); });
}

const std::string tenor_curve_doc = fmt::format(
    "A zero-rate curve with tenor pillars.\n\n"
    "Arguments:\n"
    "    reference_date (Date or str): Date at time zero; the tenors run from it.\n"
    "    tenors (list of Period or str): Pillar tenors, increasing, e.g. [\"1Y\", \"5Y\"].\n"
    "{}"
    "Example:\n"
    "    >>> import jorvane as jv\n"
    "    >>> curve = jv.TenorBasedZeroRateTermStructure(\"2024-06-03\", [\"1Y\", \"5Y\"], [0.05, 0.04])\n"
    "    >>> [str(d) for d in curve.dates]\n"
    "    ['2025-06-03', '2029-06-03']",
    curve_option_docs);

// Adds no from_dict or from_json, since the exported record is that of the dated curve; such
// records are loaded through ZeroRateTermStructure.
const Registered tenor_curve_class =
    curve_class<TenorBasedZeroRateTermStructure>(tenor_curve_doc)
        .constructor<&tenor_curve_new>(
            "TenorBasedZeroRateTermStructure(reference_date, tenors, rates, *, day_counter=None, "
            "compounding=None, frequency=None, interpolator=\"Linear\", enable_extrapolation=False)")
        .property<&tenor_curve_tenors>("tenors", "Pillar tenors, in order.");

}  // namespace

// Accepts either curve class or anything the record reader takes, such as a dict. Instances are
// tried first and spare the normalizing and reading of a record. The result is returned by value,
// so the caller's curve does not depend on the Python object staying alive.
PyResult<ZeroCurve> extract_zero_curve(PyObject* object) {
  if (const auto* curve = instance_of<ZeroCurve>(object)) return *curve;
  if (const auto* curve = instance_of<TenorBasedZeroRateTermStructure>(object)) return curve->curve();
  return conv::from_py<ZeroCurve>(object, curve_what);
}

}  // namespace jorvane::py
