// The configuration classes: one family of immutable wrappers, each holding
// one library configuration record, made from dicts and configuration files
// (a list of records, an object wrapping one list, or a single record) and
// written back as dicts and compact JSON.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "conv.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "models/modelconfiguration/simulationconfiguration.hpp"
#include "rates/bootstrapping/creditcurveconfiguration.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "utils/record.hpp"
#include "volatility/volatilityconfiguration.hpp"

namespace jorvane::py {

namespace {

// What distinguishes one class of the family: its name and the noun that
// names its record in messages.
template <class R>
struct Config;

template <>
struct Config<rates::bootstrapping::CurveConfiguration> {
  static constexpr std::string_view name = "CurveConfiguration";
  static constexpr std::string_view what = "curve configuration";
  static constexpr std::string_view doc =
      "How one curve is bootstrapped: the index it discounts or projects and the quotes it is solved to.\n\n"
      "Keys (as `from_dict` reads them and `to_dict` writes them):\n"
      "    market_index (MarketIndex, str or dict): Index of the curve, e.g. \"SOFR\" or a collateral index.\n"
      "    quotes (list of str): Quote identifiers of the pillars, in order.\n"
      "    day_counter (str): Day count of the curve's times. Default: Actual360.\n"
      "    interpolator (str): Interpolation of the discount factors. Default: LogLinear.\n"
      "    enable_extrapolation (bool): Whether the curve is read past its last pillar. Default: True.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> [c] = jv.CurveConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"quotes\": [\"OIS_USD_SOFR_1Y\"]})\n"
      "    >>> c.to_dict()[\"interpolator\"]\n"
      "    'LogLinear'";
};
template <>
struct Config<rates::bootstrapping::CreditCurveConfiguration> {
  static constexpr std::string_view name = "CreditCurveConfiguration";
  static constexpr std::string_view what = "credit curve configuration";
  static constexpr std::string_view doc =
      "How one credit curve is stripped from CDS par spreads.\n\n"
      "Keys:\n"
      "    market_index (MarketIndex or dict): The reference entity, e.g. {\"Credit\": \"Acme\"}.\n"
      "    currency (str): Currency of the CDS quotes.\n"
      "    discount_index (str): Index whose curve discounts the CDS legs.\n"
      "    recovery (float): Recovery rate, a fraction of notional in [0, 1). Required.\n"
      "    quotes (list of str): `Cds_NAME_CCY_TENOR` identifiers.\n"
      "    day_counter (str): Day count of the premium leg. Default: Actual360.\n"
      "    premium_frequency (str): Premium frequency. Default: Quarterly.\n"
      "    interpolator (str): Interpolation of the survival curve. Default: LogLinear.\n"
      "    enable_extrapolation (bool): Whether the curve is read past its last pillar. Default: True.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> [c] = jv.CreditCurveConfiguration.from_dict_list({\"market_index\": {\"Credit\": \"Acme\"}, "
      "\"currency\": \"USD\",\n"
      "    ...     \"discount_index\": \"SOFR\", \"recovery\": 0.4, \"quotes\": [\"Cds_Acme_USD_5Y\"]})\n"
      "    >>> c.to_dict()[\"premium_frequency\"]\n"
      "    'Quarterly'";
};
template <>
struct Config<volatility::VolatilitySurfaceConfiguration> {
  static constexpr std::string_view name = "VolatilitySurfaceConfiguration";
  static constexpr std::string_view what = "volatility surface configuration";
  static constexpr std::string_view doc =
      "A volatility surface (expiry by smile coordinate) built from option quotes.\n\n"
      "Keys:\n"
      "    market_index (MarketIndex, str or dict): Underlying: a rate index, an FX pair or an equity.\n"
      "    quotes (list of str): CapletFloorlet, FxCall/FxPut or EquityCall/EquityPut identifiers.\n"
      "    volatility_type (str): Black, Normal or ShiftedBlack; a quote that states a type must state this one. "
      "Default: Black.\n"
      "    smile_type (str): Strike or Moneyness coordinates. Default: Strike.\n"
      "    extrapolation_policy (str): Reject reads only inside the quoted grid. Default: Reject.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> [s] = jv.VolatilitySurfaceConfiguration.from_dict_list({\"market_index\": \"EURIBOR6m\", \"quotes\": []})\n"
      "    >>> s.to_dict()[\"volatility_type\"]\n"
      "    'Black'";
};
template <>
struct Config<volatility::VolatilityCubeConfiguration> {
  static constexpr std::string_view name = "VolatilityCubeConfiguration";
  static constexpr std::string_view what = "volatility cube configuration";
  static constexpr std::string_view doc =
      "A swaption volatility cube (expiry by swap tenor by smile coordinate) built from Swaption quotes.\n\n"
      "Keys:\n"
      "    market_index (MarketIndex or str): Index of the underlying swaps.\n"
      "    quotes (list of str): `Swaption_...` identifiers.\n"
      "    volatility_type (str): Black, Normal or ShiftedBlack. Default: Black.\n"
      "    smile_type (str): Strike or Moneyness coordinates. Default: Strike.\n"
      "    extrapolation_policy (str): Reject reads only inside the quoted grid. Default: Reject.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> [c] = jv.VolatilityCubeConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"quotes\": []})\n"
      "    >>> c.to_dict()[\"smile_type\"]\n"
      "    'Strike'";
};
template <>
struct Config<core::PricerConfiguration> {
  static constexpr std::string_view name = "PricerConfiguration";
  static constexpr std::string_view what = "pricer configuration";
  static constexpr std::string_view doc =
      "How one instrument type is valued: the pricer and the models it reads.\n\n"
      "Keys:\n"
      "    instrument_type (str): e.g. EuropeanSwaption, SteppedCouponBond.\n"
      "    pricer (str or dict): A pricer name (HullWhiteClosedForm), or {name: settings} for a grid pricer, e.g.\n"
      "        {\"TreeBased\": {\"time_grid\": {\"steps_per_year\": 48}}}.\n"
      "    models (list of dict): One {\"market_index\": ..., \"model\": ...} per index; a model is\n"
      "        {\"HullWhite\": {\"alpha\": mean reversion, \"parameter_source\": {\"Fixed\": {\"sigma\": ...}} or "
      "{\"Calibrated\": ...}}}.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> hw = {\"HullWhite\": {\"alpha\": 0.03, \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}}\n"
      "    >>> [p] = jv.PricerConfiguration.from_dict_list({\"instrument_type\": \"EuropeanSwaption\",\n"
      "    ...     \"pricer\": \"HullWhiteClosedForm\", \"models\": [{\"market_index\": \"SOFR\", \"model\": hw}]})\n"
      "    >>> p.to_dict()[\"pricer\"]\n"
      "    'HullWhiteClosedForm'";
  static constexpr std::string_view note =
      "\n\nThe lattice and Fourier engines lay a uniform grid of `time_grid.steps_per_year`\n"
      "(48 by default) steps a year, capped at `time_grid.max_steps` (2048 by default)\n"
      "steps in all: a 30Y bond on the default cap gets about 68 steps a year whatever\n"
      "`steps_per_year` asks. Raise `max_steps` for a finer grid on a long bond.";
};
template <>
struct Config<models::SimulationConfiguration> {
  static constexpr std::string_view name = "SimulationConfiguration";
  static constexpr std::string_view what = "simulation configuration";
  static constexpr std::string_view doc =
      "A Monte Carlo simulation the context builds on initialization.\n\n"
      "Keys:\n"
      "    market_index (MarketIndex or str): Index whose curve the model is fitted to.\n"
      "    model (dict): {\"HullWhite\": ...}, {\"Lgm\": {\"lambda\": ..., \"parameter_source\": ...}} or a lognormal model.\n"
      "    horizon (str): Last simulated date as a period from the reference date, e.g. \"3Y\".\n"
      "    frequency (str): Spacing of the simulated dates, e.g. Semiannual.\n"
      "    n_paths (int): Number of paths.\n"
      "    seed (int): Seed of the generator. Default: 42.\n"
      "    day_counter (str): Day count of the simulation's times. Default: Actual365.\n\n"
      "Example:\n"
      "    >>> import jorvane as jv\n"
      "    >>> hw = {\"HullWhite\": {\"alpha\": 0.03, \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}}\n"
      "    >>> [s] = jv.SimulationConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"model\": hw,\n"
      "    ...     \"horizon\": \"3Y\", \"frequency\": \"Semiannual\", \"n_paths\": 100})\n"
      "    >>> s.to_dict()[\"seed\"]\n"
      "    42";
};

// Every object of a list is made before the list is handed out: a failing
// element leaves nothing behind.
template <class R>
PyResult<Ref> new_objects(std::vector<R> records) {
  return new_list(records, [](R& record) { return new_instance(std::move(record)); });
}

template <class R>
PyResult<Ref> config_from_dict(const Args& args) {
  return new_instance(JV_TRY(conv::from_py<R>(args["obj"], Config<R>::what)));
}

template <class R>
PyResult<Ref> config_from_dict_list(const Args& args) {
  const auto value = JV_TRY(conv::from_py<utils::json::Value>(args["obj"], Config<R>::what));
  return new_objects(JV_TRY(conv::list_from_value<R>(value, Config<R>::what)));
}

template <class R>
PyResult<Ref> config_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  const auto value = JV_TRY(conv::from_json_file<utils::json::Value>(path, Config<R>::what));
  return new_objects(JV_TRY(conv::list_from_value<R>(value, Config<R>::what)));
}

// The records' writers cannot fail; only building the Python objects can.
template <class R>
PyResult<Ref> config_to_dict(const R& record) {
  return conv::write_py(record);
}

template <class R>
std::string config_repr(const R& record) {
  return fmt::format("{}({})", Config<R>::name, utils::record::to_json_text(record));
}

template <class R>
ClassBuilder<R> config_class() {
  // The readers are where a user sets what the note is about.
  static const auto with_note = [](std::string_view text) {
    std::string out(text);
    if constexpr (requires { Config<R>::note; }) out += Config<R>::note;
    return out;
  };
  static const std::string from_dict_doc =
      with_note("Builds a single configuration from a dict.\n\nArguments:\n    obj (dict): The record, its keys as above.");
  static const std::string from_dict_list_doc =
      with_note("Builds configurations from a list, single dict, or wrapped list.\n\n"
                "Arguments:\n    obj (list or dict): The records, one record, or an object wrapping one list.");
  return std::move(
      ClassBuilder<R>(Config<R>::name, Config<R>::doc)
          .template static_method<&config_from_dict<R>>("from_dict(obj)", from_dict_doc)
          .template static_method<&config_from_dict_list<R>>("from_dict_list(obj)", from_dict_list_doc)
          .template static_method<&config_from_json<R>>(
              "from_json(path)",
              "Loads configurations from a JSON file. Accepts a list, a\nsingle object, or an object wrapping a "
              "single list (e.g.\n`{\"curve_specs\": [...]}`). Always returns a list.\n\n"
              "Arguments:\n    path (str): Path of the file.")
          .template method<&config_to_dict<R>>("to_dict($self)", "Returns the configuration as a dict.")
          .template repr<&config_repr<R>>());
}

const Registered curve_configuration_class = config_class<rates::bootstrapping::CurveConfiguration>();
const Registered credit_curve_configuration_class = config_class<rates::bootstrapping::CreditCurveConfiguration>();
const Registered volatility_surface_configuration_class = config_class<volatility::VolatilitySurfaceConfiguration>();
const Registered volatility_cube_configuration_class = config_class<volatility::VolatilityCubeConfiguration>();
const Registered pricer_configuration_class = config_class<core::PricerConfiguration>();
const Registered simulation_configuration_class = config_class<models::SimulationConfiguration>();

}  // namespace

}  // namespace jorvane::py
