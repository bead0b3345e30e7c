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
};
template <>
struct Config<rates::bootstrapping::CreditCurveConfiguration> {
  static constexpr std::string_view name = "CreditCurveConfiguration";
  static constexpr std::string_view what = "credit curve configuration";
};
template <>
struct Config<volatility::VolatilitySurfaceConfiguration> {
  static constexpr std::string_view name = "VolatilitySurfaceConfiguration";
  static constexpr std::string_view what = "volatility surface configuration";
};
template <>
struct Config<volatility::VolatilityCubeConfiguration> {
  static constexpr std::string_view name = "VolatilityCubeConfiguration";
  static constexpr std::string_view what = "volatility cube configuration";
};
template <>
struct Config<core::PricerConfiguration> {
  static constexpr std::string_view name = "PricerConfiguration";
  static constexpr std::string_view what = "pricer configuration";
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
  static const std::string doc = fmt::format("Wrapper around the library's `Jv{}`.", Config<R>::name);
  // The readers are where a user sets what the note is about.
  static const auto with_note = [](std::string_view text) {
    std::string out(text);
    if constexpr (requires { Config<R>::note; }) out += Config<R>::note;
    return out;
  };
  static const std::string from_dict_doc = with_note("Builds a single configuration from a dict.");
  static const std::string from_dict_list_doc =
      with_note("Builds configurations from a list, single dict, or wrapped list.");
  return std::move(
      ClassBuilder<R>(Config<R>::name, doc)
          .template static_method<&config_from_dict<R>>("from_dict(obj)", from_dict_doc)
          .template static_method<&config_from_dict_list<R>>("from_dict_list(obj)", from_dict_list_doc)
          .template static_method<&config_from_json<R>>(
              "from_json(path)",
              "Loads configurations from a JSON file. Accepts a list, a\nsingle object, or an object wrapping a "
              "single list (e.g.\n`{\"curve_specs\": [...]}`). Always returns a list.")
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
