// The EvaluationResults class: identifier, evaluation date, six optional
// figures, pillar sensitivities and cashflow rows, built by the context from a
// library result or by a Python pricer from its arguments, and read as
// objects or as pandas DataFrames.
#include "results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conv.hpp"
#include "products/frame.hpp"
#include "products/kinds.hpp"
#include "time/date.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "utils/record.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::py {

namespace {

// One cashflow with its date and currency held as text, the form shared by rows read from Python
// dicts and rows converted from the library's table. rows_of fills it by position, so the order of
// the members matters.
struct CashflowRow {
  std::string payment_date;
  std::string type;
  double amount = 0.0;
  std::optional<double> fixing;
  double accrual_period = 0.0;
  std::string currency;
  std::optional<double> caplet_strike;
  std::optional<double> floorlet_strike;
  std::uint32_t leg_index = 0;
};

using Sensitivities = std::vector<std::pair<std::string, double>>;

// An absent list and an empty one are different states: the first reads as None, the second as an
// empty table. The order of the members matters, because results_from_jv fills them by position
// and the six figures share one type; swapping two would still compile and exchange their values.
struct Results {
  std::optional<double> price;
  std::optional<double> yield_to_maturity;
  std::optional<double> modified_duration;
  std::optional<double> z_spread;
  std::optional<double> oas;
  std::optional<double> fair_rate;
  std::string identifier;
  std::optional<Sensitivities> sensitivities;
  std::optional<std::vector<CashflowRow>> cashflows;
  time::Date evaluation_date;
};

}  // namespace
}  // namespace jorvane::py

namespace jorvane::utils::record {

// One cashflow dict; "cashflow_type" is another name of "type", so giving
// both is a duplicate. Unknown keys are skipped.
using py::CashflowRow;
// A row has to give payment_date, type, amount and currency. The payment date is taken as text, so
// this table does not check that it is a date.
constexpr auto cashflow_row_fields =
    RecordFields{"struct CashflowInput",
                 field("payment_date", &CashflowRow::payment_date),
                 field("type", &CashflowRow::type).alias("cashflow_type"),
                 field("amount", &CashflowRow::amount),
                 optional_field("fixing", &CashflowRow::fixing),
                 optional_field("accrual_period", &CashflowRow::accrual_period),
                 field("currency", &CashflowRow::currency),
                 optional_field("caplet_strike", &CashflowRow::caplet_strike),
                 optional_field("floorlet_strike", &CashflowRow::floorlet_strike),
                 optional_field("leg_index", &CashflowRow::leg_index)}
        .ignoring_unknown();

// A specialisation must be declared in a namespace that encloses its template, so the py namespace
// is closed before it and opened again after. It also has to precede the first use that would
// instantiate the template for this type.
template <>
struct Record<CashflowRow> {
  static ReadResult<CashflowRow> read(const Input& in) { return cashflow_row_fields.read(in); }
};

}  // namespace jorvane::utils::record

namespace jorvane::py {

namespace {

// ---- number text ----

// The shortest text that reads back as the same double, with a digit after
// the point, in exponent form below 1e-4 and from 1e16 on: 100.0, 1e-5, 1.5e16.
std::string number_text(double x) {
  // NaN and the infinities are written without an exponent, so the split at the letter e below
  // would not work for them.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Both zeros compare equal to 0.0, and only the sign bit tells them apart. Left to the code
  // below, zero would fall under the small-number limit and come out as 0e0.
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  std::array<char, 64> buffer{};
  // Without a precision, to_chars writes the fewest digits that read back as the same double:
  // 1250.0 becomes 1.25e+03. The longest such text has 24 characters, so the buffer is large
  // enough and the error code need not be read.
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific).ptr;
  const std::string_view text(buffer.data(), end);
  const std::size_t e_at = text.find('e');
  const bool negative = text.front() == '-';
  std::string digits;
  // Collects the significant digits without sign or point, so 1.25e+03 gives 125. The second
  // argument of substr is a length, which is why the sign's one character is also taken off it.
  for (char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e_at + 1);
  // from_chars reads a minus sign but refuses a plus, so +03 has to become 03 first.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  const double magnitude = std::fabs(x);
  // The lower limit itself is written in full, as 0.0001, while the upper one already takes the
  // exponent form. For 1.5e16 the digits 15 and exponent 16 give 1.5e16; a single digit gets no
  // point, as in 1e-5.
  if (magnitude < 1e-4 || magnitude >= 1e16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + fmt::format("e{}", exponent);
  }
  // For 0.05 the digits are 5 and the exponent is -2, so one zero goes between the point and the
  // digits.
  if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // The count of digits before the point. The exponent is between 0 and 15 here, since larger and
  // smaller magnitudes have returned already, so the cast cannot wrap.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // For 1250.0 the digits 125 fall one short of the four needed, so one zero is filled in and .0
  // added.
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0') + ".0";
  // For 12.5 the digits are 125 and two of them are whole, giving 12, the point and 5.
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// ---- construction ----

PendingError sensitivities_error() {
  // One message for the malformed shapes, so a wrong container, a wrong pair and a wrong element
  // read the same to the user.
  return JorvaneError::new_err("sensitivities must be a mapping or an iterable of (pillar, value) pairs");
}

// A float or an int (bool included, as the interpreter counts it).
std::optional<double> number_of(PyObject* value) {
  if (!PyFloat_Check(value) && !PyLong_Check(value)) return std::nullopt;
  const double number = PyFloat_AsDouble(value);
  // PyFloat_AsDouble returns -1.0 both for a real -1 and on failure, so the error state has to be
  // asked as well. An int beyond the range of a double, such as 10**400, fails this way and counts
  // as no number.
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return number;
}

// A pillar's text; none when it is not a str.
PyResult<std::optional<std::string>> optional_text_of(PyObject* value) {
  // Two kinds of failure are kept apart: an object that is not a str gives an empty optional for
  // the caller to report, while a str whose text cannot be read returns its own error.
  if (!PyUnicode_Check(value)) return std::nullopt;
  return std::string(JV_TRY(unicode_text(value, "pillar")));
}

// One (pillar, value) 2-tuple: a sequence item, or a dict's (key, value) item.
PyResult<std::pair<std::string, double>> sensitivity_of(PyObject* item) {
  // Only tuples pass, subclasses such as named tuples included. The pair ("5Y", 1.0) is taken, the
  // list ["5Y", 1.0] is refused.
  if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) return std::unexpected(sensitivities_error());
  auto pillar = JV_TRY(optional_text_of(PyTuple_GET_ITEM(item, 0)));
  auto number = number_of(PyTuple_GET_ITEM(item, 1));
  if (!pillar || !number) return std::unexpected(sensitivities_error());
  return std::pair{std::move(*pillar), *number};
}

// Pairs in the order given, or a dict's entries sorted by key bytes.
PyResult<Sensitivities> extract_sensitivities(PyObject* value) {
  // A str is itself a sequence, and an empty one would otherwise be taken as an empty list of
  // pairs.
  if (PyUnicode_Check(value)) return std::unexpected(sensitivities_error());
  Sensitivities out;
  if (PySequence_Check(value) && !PyDict_Check(value)) {
    // Lists, tuples and other sequences all become one tuple, so the unchecked size and item
    // macros below apply to each of them.
    Ref items = Ref::steal(PySequence_Tuple(value));
    if (!items) {
      // An exception raised while the sequence is walked is dropped in favour of the common
      // message.
      PyErr_Clear();
      return std::unexpected(sensitivities_error());
    }
    const Py_ssize_t count = PyTuple_GET_SIZE(items.get());
    out.reserve(static_cast<std::size_t>(count));
    // Repeated pillars are kept as separate pairs here; they are added up only when the DataFrame
    // is made. The first bad pair ends the whole read.
    for (Py_ssize_t i = 0; i < count; ++i) out.push_back(JV_TRY(sensitivity_of(PyTuple_GET_ITEM(items.get(), i))));
    return out;
  }
  if (!PyDict_Check(value)) return std::unexpected(sensitivities_error());
  // PyDict_Items gives a list of (key, value) tuples, so sensitivity_of checks a dict's entries by
  // the same rules as a sequence's pairs.
  Ref items = JV_TRY(own(PyDict_Items(value)));
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) out.push_back(JV_TRY(sensitivity_of(PyList_GET_ITEM(items.get(), i))));
  // Byte order is not tenor order: with keys 2Y and 10Y, 10Y comes first because the character 1
  // sorts before 2.
  std::ranges::stable_sort(out, {}, &std::pair<std::string, double>::first);
  return out;
}

// ---- from the library ----

PyResult<std::vector<CashflowRow>> rows_of(const core::CashflowsTable& table) {
  // The table is stored by column and is turned into rows here. The payment dates set the number
  // of rows that the other columns have to match.
  const std::size_t n = table.payment_date.size();
  const std::array<std::size_t, 8> lengths{table.type.size(),           table.amount.size(),
                                           table.fixing.size(),         table.accrual_period.size(),
                                           table.currency.size(),       table.caplet_strike.size(),
                                           table.floorlet_strike.size(), table.leg_index.size()};
  // Checked before the loop because it indexes each column without a bounds check, and a shorter
  // one would be read past its end.
  if (std::ranges::any_of(lengths, [n](std::size_t length) { return length != n; })) {
    return std::unexpected(JorvaneError::new_err("cashflow table columns differ in length"));
  }
  std::vector<CashflowRow> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The values are given by position and must follow the order of CashflowRow's members.
    // Adjacent members of the same type, such as the two strikes, would change places unnoticed.
    rows.push_back(CashflowRow{table.payment_date[i].to_string(), table.type[i], table.amount[i], table.fixing[i],
                               table.accrual_period[i], std::string(currencies::as_str(table.currency[i])),
                               table.caplet_strike[i], table.floorlet_strike[i], table.leg_index[i]});
  }
  return rows;
}

// ---- the field table ----

PyResult<Ref> raw_sensitivities(const Results& r) {
  // None says that there are no sensitivities at all; an empty list stays an empty list.
  if (!r.sensitivities) return none();
  return new_list(*r.sensitivities, [](const std::pair<std::string, double>& pair) -> PyResult<Ref> {
    Ref pillar = JV_TRY(into_py(pair.first));
    Ref value = JV_TRY(into_py(pair.second));
    // PyTuple_Pack takes references of its own, so pillar and value may be released when the
    // lambda returns.
    return own(PyTuple_Pack(2, pillar.get(), value.get()));
  });
}

PyResult<Ref> sensitivities_frame(const Results& r) {
  if (!r.sensitivities) return none();
  // The map does both the sorting and the summing, since a new key starts at 0.0. The pairs (5Y,
  // 1.0), (2Y, 2.0), (5Y, 3.0) become 2Y with 2.0 and 5Y with 4.0.
  std::map<std::string, double> sums;
  for (const auto& [pillar, value] : *r.sensitivities) sums[pillar] += value;
  using Sum = std::pair<const std::string, double>;
  // Both columns walk the same unchanged map, so entry i of one belongs to entry i of the other.
  const std::pair<std::string, Ref> columns[] = {
      {"pillar", JV_TRY(new_list(sums, [](const Sum& sum) { return into_py(sum.first); }))},
      {"value", JV_TRY(new_list(sums, [](const Sum& sum) { return into_py(sum.second); }))}};
  return conv::dataframe(columns);
}

PyResult<Ref> cashflows_frame(const Results& r) {
  if (!r.cashflows) return none();
  // Makes one Python list from one member of each row. The lists all follow the order of the rows,
  // so they have equal lengths and line up; a failure in any column returns before the frame is
  // made.
  auto column = [&](auto read) { return new_list(*r.cashflows, read); };
  const std::pair<std::string, Ref> columns[] = {
      {"payment_date", JV_TRY(column([](const CashflowRow& c) { return into_py(c.payment_date); }))},
      {"type", JV_TRY(column([](const CashflowRow& c) { return into_py(c.type); }))},
      {"amount", JV_TRY(column([](const CashflowRow& c) { return into_py(c.amount); }))},
      {"fixing", JV_TRY(column([](const CashflowRow& c) { return into_py(c.fixing); }))},
      {"accrual_period", JV_TRY(column([](const CashflowRow& c) { return into_py(c.accrual_period); }))},
      {"currency", JV_TRY(column([](const CashflowRow& c) { return into_py(c.currency); }))},
      {"caplet_strike", JV_TRY(column([](const CashflowRow& c) { return into_py(c.caplet_strike); }))},
      {"floorlet_strike", JV_TRY(column([](const CashflowRow& c) { return into_py(c.floorlet_strike); }))},
      {"leg_index", JV_TRY(column([](const CashflowRow& c) { return into_py(c.leg_index); }))}};
  return conv::dataframe(columns);
}

// The lists show whether they are present, an empty one included.
std::string sensitivities_shown(const Results& r) { return r.sensitivities ? "true" : "false"; }
std::string cashflows_shown(const Results& r) { return r.cashflows ? "true" : "false"; }

PyResult<time::Date> read_evaluation_date(const Args& args, std::string_view name) {
  return conv::extract_date(args[name]);
}
PyResult<Ref> evaluation_date_get(const time::Date& date) { return new_instance(date); }
std::string evaluation_date_show(const time::Date& date) { return fmt::format("'{}'", date.to_string()); }
const FieldKind<time::Date> evaluation_date_kind{"Date or str", &read_evaluation_date, &evaluation_date_get,
                                                 nullptr, &evaluation_date_show};

// A figure reads as a number and shows as Some(100.0) (None when absent).
PyResult<double> read_figure(const Args& args, std::string_view name) { return products::number_arg(args, name); }
PyResult<Ref> figure_get(const double& value) { return into_py(value); }
std::string figure_show(const double& value) { return fmt::format("Some({})", number_text(value)); }
const FieldKind<double> figure_kind{"float", &read_figure, &figure_get, nullptr, &figure_show, true};

PyResult<Sensitivities> read_sensitivities(const Args& args, std::string_view name) {
  return extract_sensitivities(args[name]);
}
// Gives only a reader. What Python gets back is set by the field's view in the table below: the
// summed frame, with the raw pairs under a second name.
const FieldKind<Sensitivities> sensitivities_kind{"list of tuple", &read_sensitivities};

PyResult<std::vector<CashflowRow>> read_cashflows(const Args& args, std::string_view name) {
  // The name given here labels the argument in errors. The rows become C++ values at once, so
  // later changes to the caller's dicts do not reach the result.
  return conv::from_py<std::vector<CashflowRow>>(args[name], "cashflows");
}
const FieldKind<std::vector<CashflowRow>> cashflows_kind{"list of dict", &read_cashflows};

// The figures and the identifier are read as primitives, then the two
// lists, then the date.
const FieldTable<Results> results_fields{
    "EvaluationResults",
    "Results of evaluating a trade: each figure is None unless it was requested and the pricer\n"
    "gives it. A Python pricer builds one to return.",
    {
        field("evaluation_date", &Results::evaluation_date, evaluation_date_kind, "Reference date of the evaluation.")
            .getter("Reference or as-of date of the evaluation.")
            .shown()
            .listed(1),
        field("identifier", &Results::identifier, products::text_kind, "Identifier of the evaluated instrument.")
            .getter("Evaluated instrument identifier.")
            .shown()
            .listed(0),
        optional("price", &Results::price, figure_kind,
                 "Net present value in the trade's currency, or in the collateral's where the CSA "
                 "discounts it on a collateral curve (a EUR swap under USD collateral: in USD).")
            .getter("Net present value, if `\"Value\"` was requested: in the currency of the collateral\n"
                    "where the context's CSA discounts the trade on a collateral curve, else in the\n"
                    "trade's currency.")
            .shown()
            .keyword_only(),
        optional("yield_to_maturity", &Results::yield_to_maturity, figure_kind, "Yield to maturity, as a decimal.")
            .getter("Yield to maturity, if requested and supported by the pricer.")
            .also("ytm", "Alias for `yield_to_maturity`.")
            .keyword_only(),
        optional("modified_duration", &Results::modified_duration, figure_kind, "Modified duration, in years.")
            .getter("Modified duration, if requested and supported by the pricer.")
            .keyword_only(),
        optional("z_spread", &Results::z_spread, figure_kind, "Z-spread, as a decimal.")
            .getter("Z-spread, if requested and supported by the pricer.")
            .shown()
            .keyword_only(),
        optional("oas", &Results::oas, figure_kind, "Option-adjusted spread, as a decimal.")
            .getter("OAS, if requested and supported by the pricer.")
            .shown("OAS")
            .keyword_only(),
        optional("fair_rate", &Results::fair_rate, figure_kind, "Fair (par) rate, as a decimal.")
            .getter("Fair (par) rate, if `\"FairRate\"` was requested.")
            .shown()
            .keyword_only(),
        optional("sensitivities", &Results::sensitivities, sensitivities_kind, "`(pillar_label, exposure)` pairs.")
            .getter("Sensitivities as a DataFrame with columns pillar/value (duplicated\n"
                    "pillars summed, sorted by pillar), if `\"Sensitivities\"` was requested.\n"
                    "Each is the derivative of the value by the pillar's quote with every\n"
                    "curve, credit curve and calibration built from that quote rebuilt.")
            .view(&sensitivities_frame, &sensitivities_shown)
            .also("raw_sensitivities", "Raw sensitivities as an ordered list of `(pillar_label, exposure)` tuples.",
                  &raw_sensitivities)
            .shown()
            .keyword_only()
            .step(1),
        optional("cashflows", &Results::cashflows, cashflows_kind, "Cashflow rows.")
            .getter("Cashflow table as a DataFrame, if `\"Cashflows\"` was requested.")
            .view(&cashflows_frame, &cashflows_shown)
            .shown()
            .keyword_only()
            .step(1),
    },
    TableExtras<Results>().summary_first().example(
        ">>> import jorvane as jv\n"
        ">>> results = jv.EvaluationResults(\"2024-06-03\", \"IRS\", price=1250.0,\n"
        "...                                sensitivities=[(\"OIS_USD_SOFR_5Y\", -4.2e6)])\n"
        ">>> results.price, results.raw_sensitivities\n"
        "(1250.0, [('OIS_USD_SOFR_5Y', -4200000.0)])")};

// Must stay below results_fields, which has to be initialised before it is handed over here.
const Registered results_class = fields_class(results_fields).subclassable();

}  // namespace

// The values follow the order of the members of Results. The two empty optionals hold the places
// of the sensitivities and the cashflows, which are filled afterwards only if the library gave
// them.
PyResult<Ref> results_from_jv(const core::EvaluationResults& results) {
  Results r{results.price,
            results.yield_to_maturity,
            results.modified_duration,
            results.z_spread,
            results.oas,
            results.fair_rate,
            results.identifier,
            std::nullopt,
            std::nullopt,
            results.evaluation_date};
  if (const auto& map = results.sensitivities) {
    // Keys and exposures are parallel arrays, and only positions present in both become pairs:
    // three keys with two exposures give two pairs.
    const std::size_t n = std::min(map->instrument_keys.size(), map->exposure.size());
    Sensitivities pairs;
    pairs.reserve(n);
    // The library's order and any repeated keys are kept, so the raw list shows each entry
    // separately.
    for (std::size_t i = 0; i < n; ++i) pairs.emplace_back(map->instrument_keys[i], map->exposure[i]);
    r.sensitivities = std::move(pairs);
  }
  // Columns of unequal length fail the whole conversion, so no result with partial cashflows is
  // handed out.
  if (results.cashflows) r.cashflows = JV_TRY(rows_of(*results.cashflows));
  return new_instance(std::move(r));
}

// Results is local to this source file, so this is how call_pricer can test what a pricer returned
// without knowing the type.
bool is_results(PyObject* object) { return instance_of<Results>(object) != nullptr; }

}  // namespace jorvane::py
