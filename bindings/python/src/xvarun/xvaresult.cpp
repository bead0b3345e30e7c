// XvaResult and ExposureProfile: read-only views of one engine run,
// presented as lists and pandas tables.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../conv.hpp"
#include "toolkit/classes.hpp"
#include "xvaclasses.hpp"

namespace jorvane::py {

// Copies a library result into plain strings and doubles, so the Python object keeps no cube. Each
// cube gives one profile, in cube order, and the two optional parts of the result become empty
// vectors when absent, so the tables built from them have no rows rather than failing. The
// sensitivities are the one part put in a new order.
XvaResultData XvaResultData::from_jv(const xva::ExposureResult& result) {
  XvaResultData data;
  for (const xva::NpvCube& cube : result.cubes) {
    ExposureProfileData profile;
    profile.netting_set = cube.netting_set;
    // ISO text such as "2026-12-14", pushed in the cube's own order: entry i of the dates belongs
    // to entry i of each amount vector, so neither may be sorted alone.
    for (const time::Date& date : cube.dates) profile.dates.push_back(date.to_str("%Y-%m-%d"));
    // The result is const, but `auto` makes a local value here, so the three vectors can be moved
    // out of it without touching the cube.
    auto profiles = cube.forward_profiles();
    profile.epe = std::move(profiles.epe);
    profile.ene = std::move(profiles.ene);
    profile.ee = std::move(profiles.ee);
    // A cube the evaluation did not discount holds zeros there, as one without paths.
    auto discounted = cube.discounted.value_or(xva::NpvCube::Profiles{std::vector<double>(cube.dates.size(), 0.0),
                                                                      std::vector<double>(cube.dates.size(), 0.0),
                                                                      std::vector<double>(cube.dates.size(), 0.0)});
    // `value_or` on the const cube returned a copy, so these moves empty that copy alone.
    profile.discounted_epe = std::move(discounted.epe);
    profile.discounted_ene = std::move(discounted.ene);
    profile.discounted_ee = std::move(discounted.ee);
    data.exposures.push_back(std::move(profile));
  }
  // Tested before the dereference, since reading an empty optional is undefined behaviour; an
  // absent part leaves the vector empty.
  if (result.xva_values) data.xva_values = *result.xva_values;
  if (result.sensitivities) data.sensitivities = *result.sensitivities;
  // std::string compares as unsigned bytes.
  std::ranges::stable_sort(data.sensitivities, {}, &std::pair<std::string, double>::first);
  return data;
}

namespace {

// Turns one field of every row into a Python list: `get` picks the field and `into_py` converts it
// by its C++ type. Columns made from the same rows therefore have equal lengths and line up row by
// row.
template <class Row, class Get>
PyResult<Ref> column(const std::vector<Row>& rows, Get get) {
  return new_list(rows, [&](const Row& r) { return into_py(get(r)); });
}

// The run both classes' examples start from.
constexpr std::string_view run_example =
        "    >>> import jorvane as jv\n"
        "    >>> quotes = jv.QuoteStore.from_dict({\"reference_date\": \"2026-12-14\", \"quotes\": [\n"
        "    ...     {\"identifier\": \"OIS_USD_SOFR_1Y\", \"mid\": 0.04}, {\"identifier\": \"OIS_USD_SOFR_5Y\", \"mid\": 0.035}]})\n"
        "    >>> curves = jv.CurveConfiguration.from_dict_list({\"market_index\": \"SOFR\",\n"
        "    ...     \"quotes\": [\"OIS_USD_SOFR_1Y\", \"OIS_USD_SOFR_5Y\"]})\n"
        "    >>> config = jv.XvaConfig.from_dict({\"model_configs\": [{\"market_index\": \"SOFR\", \"lambda\": 0.03,\n"
        "    ...     \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}], \"n_paths\": 64, \"seed\": 42,\n"
        "    ...     \"frequency\": \"Annual\"})\n"
        "    >>> swap = jv.Swap(\"S\", \"2026-12-16\", \"2029-12-16\", 1e6, 0.035, \"USD\", \"SOFR\")\n"
        "    >>> client = jv.NettingSet(\"clientA\", [jv.Trade(swap, \"2026-12-14\")],\n"
        "    ...                        jv.CsaTerms(\"SOFR\", \"USD\", 0.01, 0.4))\n"
        "    >>> with jv.PricingContext(quotes, curves) as context:\n"
        "    ...     result = context.run_xva(config, [client])\n";

// Defined above the class that uses it, because globals of one source file are initialised in
// order of definition. The example holds dict braces, which is fine only because it is passed as
// an argument: fmt reads braces in the format string alone.
const std::string result_doc = fmt::format(
    "Result of an XVA engine run.\n\nExample:\n{}    >>> result\n    XvaResult(xva_values=2, exposures=1)",
    run_example);
// The sums start at i = 1 because each term needs the date before it. By the CVA formula, R = 0.4,
// a discounted_epe of 1000 and a survival falling from 1 to 0.99 give 0.6 * 1000 * 0.01 = 6.
const std::string profile_doc = fmt::format(
    "Per-netting-set exposure profile (EPE / ENE / EE by date).\n\n"
    "The discounted profile is what the figures sum: the means over the paths of the exposure (after\n"
    "variation margin, where the set has it), its positive and negative parts, each divided by the\n"
    "path's numeraire N(t) and multiplied by today's: E[max(V(t), 0) / N(t)] N(0) and alike.\n"
    "`epe`, `ene` and `ee` are the same exposure in the money of each date t: the discounted profile\n"
    "over the base curve's discount factor P(0, t), the expected exposure under the t-forward measure,\n"
    "which depends on no numeraire and, at zero volatility, is the forward value of the remaining\n"
    "claims. With the dates d_i, the survival S and the funding spread s\n"
    "CVA = (1 - R) sum_i discounted_epe_i (S(d_(i-1)) - S(d_i)) and\n"
    "FVA = sum_i discounted_ee_i s_i yf(d_(i-1), d_i) (Actual365), over i >= 1.\n\nExample:\n{}"
    "    >>> result.exposures[0]\n    ExposureProfile(netting_set='clientA', dates=5)",
    run_example);

// Long form: one row per value, so a netting set with two measures takes two rows. A column that
// fails to convert ends the call with its error, before any table is made.
PyResult<Ref> xva_values_frame(const std::vector<xva::XvaValue>& values) {
  const std::pair<std::string, Ref> columns[] = {
      {"netting_set", JV_TRY(column(values, [](const xva::XvaValue& v) { return v.netting_set; }))},
      {"measure", JV_TRY(column(values, [](const xva::XvaValue& v) { return v.measure; }))},
      {"value", JV_TRY(column(values, [](const xva::XvaValue& v) { return v.value; }))}};
  return conv::dataframe(columns);
}

// The rows keep the order `from_jv` gave them, by label bytes, so capitals come before small
// letters and "clientA..." before "clientB...".
PyResult<Ref> xva_sensitivities_frame(const std::vector<std::pair<std::string, double>>& sensitivities) {
  using Pair = std::pair<std::string, double>;
  const std::pair<std::string, Ref> columns[] = {
      {"parameter", JV_TRY(column(sensitivities, [](const Pair& p) { return p.first; }))},
      {"value", JV_TRY(column(sensitivities, [](const Pair& p) { return p.second; }))}};
  return conv::dataframe(columns);
}

// Wraps each payload in its own ExposureProfile object, in cube order.
PyResult<Ref> profiles_of(const std::vector<ExposureProfileData>& profiles) {
  return new_list(profiles, [](const ExposureProfileData& p) { return new_instance(p); });
}

// Gives counts only, and leaves the sensitivities out. The example in `result_doc` quotes this
// text, so the two must change together.
std::string result_repr(const XvaResultData& r) {
  return fmt::format("XvaResult(xva_values={}, exposures={})", r.xva_values.size(), r.exposures.size());
}

using RunResult = XvaResultData;
// The payload holds C++ vectors of records, so each member names the function that turns its
// vector into a DataFrame or a list.
const Registered xva_result_class =
    ClassBuilder<RunResult>("XvaResult", result_doc)
        .member<&RunResult::xva_values, &xva_values_frame>(
            "xva_values", "XVA values as a DataFrame with columns netting_set/measure/value.")
        .member<&RunResult::sensitivities, &xva_sensitivities_frame>(
            "sensitivities",
            "Sensitivities as a DataFrame with columns parameter/value.\n"
            "Aggregator parameters are prefixed with the netting-set name\n"
            "(e.g. `\"clientA.CVA.credit_spread\"`).")
        .member<&RunResult::exposures, &profiles_of>("exposures", "Per-netting-set exposure profiles.")
        .repr<&result_repr>();

PyResult<Ref> numbers_of(const std::vector<double>& values) {
  return new_list(values, [](double v) { return into_py(v); });
}

// pandas refuses columns of unequal length, which is why the zeros `from_jv` puts in for a missing
// discounted profile are as many as the dates. The date column holds text, not datetime values.
PyResult<Ref> profile_to_dataframe(const ExposureProfileData& p) {
  const std::pair<std::string, Ref> columns[] = {
      {"date", JV_TRY(new_list(p.dates, [](const std::string& d) { return into_py(d); }))},
      {"epe", JV_TRY(numbers_of(p.epe))},
      {"ene", JV_TRY(numbers_of(p.ene))},
      {"ee", JV_TRY(numbers_of(p.ee))},
      {"discounted_epe", JV_TRY(numbers_of(p.discounted_epe))},
      {"discounted_ene", JV_TRY(numbers_of(p.discounted_ene))},
      {"discounted_ee", JV_TRY(numbers_of(p.discounted_ee))}};
  return conv::dataframe(columns);
}

std::string profile_repr(const ExposureProfileData& p) {
  return fmt::format("ExposureProfile(netting_set='{}', dates={})", p.netting_set, p.dates.size());
}

using ProfileData = ExposureProfileData;
// The discounted vectors are members of their own; `epe`, `ene`, `ee` and the dates are reached
// through `to_dataframe`.
const Registered exposure_profile_class =
    ClassBuilder<ProfileData>("ExposureProfile", profile_doc)
        .member<&ProfileData::netting_set>("netting_set", "Name of the netting set.")
        .member<&ProfileData::discounted_epe>("discounted_epe",
                                          "E[max(V(t), 0) / N(t)] N(0) per date, after variation margin.")
        .member<&ProfileData::discounted_ene>("discounted_ene",
                                          "E[min(V(t), 0) / N(t)] N(0) per date, after variation margin.")
        .member<&ProfileData::discounted_ee>("discounted_ee", "E[V(t) / N(t)] N(0) per date, after variation margin.")
        .method<&profile_to_dataframe>("to_dataframe($self)",
                                       "Exposure profile as a DataFrame with columns date/epe/ene/ee and\n"
                                       "discounted_epe/discounted_ene/discounted_ee.")
        .repr<&profile_repr>();

}  // namespace
}  // namespace jorvane::py
