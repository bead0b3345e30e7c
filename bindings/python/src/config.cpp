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
#include "recorddocs.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "utils/record.hpp"
#include "volatility/volatilityconfiguration.hpp"

namespace jorvane::py {

namespace {

// What distinguishes one class of the family: its name and the noun that
// names its record in messages.
template <class R>
struct Config;

// Gives six configuration records the same Python interface from one set of templates. A Config
// specialization supplies what differs per record: the class name, the noun for error messages,
// the docstring and, for one of them, an extra note. config_class combines these with the shared
// functions into a class builder, and the constants at the end register the results. Input from a
// dict, a list or a file is converted to native records first and only then wrapped as Python
// objects; to_dict and repr write the records back. Another record type needs a Config
// specialization and a registration line.
template <>
struct Config<rates::bootstrapping::CurveConfiguration> {
  // Used twice: as the name of the Python class and as the prefix of its repr.
  static constexpr std::string_view name = "CurveConfiguration";
  // Passed to the converters as the name of the record, for use in their messages.
  static constexpr std::string_view what = "curve configuration";
  // A function and not a constant because some of the specializations put their text together at
  // run time; config_class calls all of them the same way.
  static std::string doc() {
    // This text is documentation only. The record's reader decides which keys and defaults apply,
    // so a change there has to be repeated here by hand.
    return "How one curve is bootstrapped: the index it discounts or projects and the quotes it is solved to.\n"
           "`from_dict` reads and `to_dict` writes the keys below; others are refused.\n\n"
           "Keys:\n"
           "    - market_index (MarketIndex, str or dict): Index of the curve, e.g. \"SOFR\" or a collateral index.\n"
           "    - quotes (list of str): Identifiers of the pillars' quotes (their values as the QuoteStore\n"
           "      holds them), ordered by pillar date. Default: [].\n"
           "    - day_counter (str): Day count of the curve's times. Default: Actual360.\n"
           "    - interpolator (str): Linear, LogLinear or CubicSpline interpolation of the discount factors.\n"
           "      Default: LogLinear.\n"
           "    - enable_extrapolation (bool): Whether the curve is read past its last pillar. Default: True.\n\n"
           "Example:\n"
           "    >>> import jorvane as jv\n"
           "    >>> [c] = jv.CurveConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"quotes\": "
           "[\"OIS_USD_SOFR_1Y\"]})\n"
           "    >>> c.to_dict()[\"interpolator\"]\n"
           "    'LogLinear'";
  }
};
// The handling of unknown keys differs within the family: this docstring says they are ignored,
// while the one for CurveConfiguration says they are refused. Keep that sentence in step with the
// reader when copying a specialization.
template <>
struct Config<rates::bootstrapping::CreditCurveConfiguration> {
  static constexpr std::string_view name = "CreditCurveConfiguration";
  static constexpr std::string_view what = "credit curve configuration";
  static std::string doc() {
    // In the example the quote identifier repeats the record's own fields: Cds_NAME_CCY_TENOR with
    // Acme, USD and 5Y gives Cds_Acme_USD_5Y, next to the entity Acme and the currency USD.
    return "How one credit curve is stripped from CDS par spreads. Keys other than these are ignored.\n\n"
           "Keys:\n"
           "    - market_index (MarketIndex or dict): The reference entity, e.g. {\"Credit\": \"Acme\"}.\n"
           "    - currency (str): Currency of the CDS quotes.\n"
           "    - discount_index (MarketIndex or str): Index whose curve discounts both CDS legs.\n"
           "    - recovery (float): Recovery rate, a fraction of notional in [0, 1) (0.4 for 40%).\n"
           "    - quotes (list of str): `Cds_NAME_CCY_TENOR` identifiers, whose values are par spreads as\n"
           "      decimals (0.01 for 100bp). Default: [].\n"
           "    - day_counter (str): Day count of the premium accruals and of both curves' times.\n"
           "      Default: Actual360.\n"
           "    - premium_frequency (str): Premium frequency, one with a tenor. Default: Quarterly.\n"
           "    - interpolator (str): Interpolation of the survival curve; only LogLinear (a hazard rate flat\n"
           "      between pillars) is accepted. Default: LogLinear.\n"
           "    - enable_extrapolation (bool): Whether the curve is read past its last pillar. Default: True.\n\n"
           "Example:\n"
           "    >>> import jorvane as jv\n"
           "    >>> [c] = jv.CreditCurveConfiguration.from_dict_list({\"market_index\": {\"Credit\": \"Acme\"}, "
           "\"currency\": \"USD\",\n"
           "    ...     \"discount_index\": \"SOFR\", \"recovery\": 0.4, \"quotes\": [\"Cds_Acme_USD_5Y\"]})\n"
           "    >>> c.to_dict()[\"premium_frequency\"]\n"
           "    'Quarterly'";
  }
};

// What the surface and the cube share after their index and quotes.
constexpr std::string_view volatility_setting_keys =
    "    - volatility_type (str): Black (lognormal, a decimal: 0.2 for 20%) or Normal (a rate, a\n"
    "      decimal: 0.01 for 100bp): how the quotes' values read; a quote that states a type must state\n"
    "      this one. Default: Black.\n"
    "    - smile_type (str): Strike, Delta or LogMoneyness: the smile coordinate recorded with the\n"
    "      surface (its grid follows the quotes). Default: Strike.\n"
    "    - extrapolation_policy (str): Reject (a read outside the quoted grid fails) or Flat (it takes\n"
    "      the nearest edge). Default: Reject.\n";

// Takes the settings it has in common with the cube from volatility_setting_keys, so an edit to
// that block changes both docstrings.
template <>
struct Config<volatility::VolatilitySurfaceConfiguration> {
  static constexpr std::string_view name = "VolatilitySurfaceConfiguration";
  static constexpr std::string_view what = "volatility surface configuration";
  static std::string doc() {
    // The text passes through fmt, so the braces of the Python dict in the example are doubled and
    // come out single; the lone {} takes the shared settings. That block ends with a newline of
    // its own, and the \n after {} therefore makes the blank line before the example. An undoubled
    // brace added here would be read as a format field.
    return fmt::format(
        "A volatility surface (expiry by smile coordinate) built from option quotes. Keys other than\n"
        "these are refused.\n\n"
        "Keys:\n"
        "    - market_index (MarketIndex, str or dict): Underlying: a rate index, an FX pair or an equity.\n"
        "    - quotes (list of str): CapletFloorlet, FxCall/FxPut or EquityCall/EquityPut identifiers,\n"
        "      whose values are volatilities.\n"
        "{}\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> [s] = jv.VolatilitySurfaceConfiguration.from_dict_list({{\"market_index\": \"EURIBOR6m\", "
        "\"quotes\": []}})\n"
        "    >>> s.to_dict()[\"volatility_type\"]\n"
        "    'Black'",
        volatility_setting_keys);
  }
};
// Differs from the surface in its own keys and in the example, which shows the default of
// smile_type where the surface shows that of volatility_type.
template <>
struct Config<volatility::VolatilityCubeConfiguration> {
  static constexpr std::string_view name = "VolatilityCubeConfiguration";
  static constexpr std::string_view what = "volatility cube configuration";
  static std::string doc() {
    // The same brace rule holds as for the surface: literal braces are doubled, and the single {}
    // is filled with the shared block.
    return fmt::format(
        "A swaption volatility cube (expiry by swap tenor by smile coordinate) built from Swaption quotes.\n"
        "Keys other than these are refused.\n\n"
        "Keys:\n"
        "    - market_index (MarketIndex or str): Index of the underlying swaps.\n"
        "    - quotes (list of str): `Swaption_...` identifiers, whose values are volatilities.\n"
        "{}\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> [c] = jv.VolatilityCubeConfiguration.from_dict_list({{\"market_index\": \"SOFR\", \"quotes\": []}})\n"
        "    >>> c.to_dict()[\"smile_type\"]\n"
        "    'Strike'",
        volatility_setting_keys);
  }
};
// The only specialization with a `note` member, which config_class detects and adds to the
// docstrings of two of the readers.
template <>
struct Config<core::PricerConfiguration> {
  static constexpr std::string_view name = "PricerConfiguration";
  static constexpr std::string_view what = "pricer configuration";
  static std::string doc() {
    // The text is joined with + and does not go through fmt, so its braces stay single, unlike in
    // the volatility docstrings. The description of a model entry comes from
    // docs::model_entry_keys and is indented by 8 to nest under the `models` item, which starts at
    // column 4. The literals before the first + are merged by the language into one, so only the
    // parts around the call are joined at run time.
    return "How one instrument type is valued: the pricer and the models it reads. Keys other than these\n"
           "are refused.\n\n"
           "Keys:\n"
           "    - instrument_type (str): FixedRateBond, SteppedCouponBond, FloatingRateNote, FixedRateDeposit,\n"
           "      Swap, OIS, BasisSwap, FloatFloatCrossCurrencySwap, FixFloatCrossCurrencySwap, FxForward,\n"
           "      FxEuropeanOption, EquityEuropeanOption, CreditDefaultSwap, CapFloor, CapletFloorlet,\n"
           "      EuropeanSwaption or RateFutures.\n"
           "    - pricer (str or dict): The pricer by name, or {name: settings} for the two grid pricers:\n"
           "      Bond (fixed-rate bonds); TreeBased or BackwardFourierEvolution (stepped-coupon bonds);\n"
           "      DiscountedCashflow (notes, deposits, swaps); FxForward; BlackClosedForm, BlackMonteCarlo or\n"
           "      HullWhiteClosedForm (FX and equity options, caps, caplets); BlackClosedForm or\n"
           "      HullWhiteClosedForm (swaptions); CreditDefaultSwap; RateFutures.\n"
           "        - TreeBased (dict): The Hull-White trinomial lattice:\n"
           "            - time_grid (dict): Its time steps. Default: the defaults below.\n"
           "                - steps_per_year (int): Steps a year. Default: 48.\n"
           "                - max_steps (int): Steps in all at most; the cap wins (see `from_dict`).\n"
           "                  Default: 2048.\n"
           "                - day_counter (str): Day count of the grid's times. Default: Actual365.\n"
           "        - BackwardFourierEvolution (dict): The Fourier roll-back:\n"
           "            - time_grid (dict): Its time steps, as for TreeBased.\n"
           "            - fourier_grid (dict): Its grid of the state. Default: the defaults below.\n"
           "                - points (int): Grid points, a power of two, at least 8. Default: 1024.\n"
           "                - standard_deviations (float): Half-width of the grid, in standard deviations\n"
           "                  of the state. Default: 10.\n"
           "    - models (list of dict): The model of each index the pricer reads, one entry per index.\n"
           "      Default: [].\n" +
           indent_lines(docs::model_entry_keys(), 8) +
           "\n"
           "Example:\n"
           "    >>> import jorvane as jv\n"
           "    >>> hw = {\"HullWhite\": {\"alpha\": 0.03, \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}}\n"
           "    >>> [p] = jv.PricerConfiguration.from_dict_list({\"instrument_type\": \"EuropeanSwaption\",\n"
           "    ...     \"pricer\": \"HullWhiteClosedForm\", \"models\": [{\"market_index\": \"SOFR\", \"model\": "
           "hw}]})\n"
           "    >>> p.to_dict()[\"pricer\"]\n"
           "    'HullWhiteClosedForm'";
  }
  // Begins with two newlines because it is appended directly to a finished docstring and needs a
  // blank line in between. The `max_steps` entry above points readers to `from_dict` for this
  // text, so the note has to stay attached to that method.
  static constexpr std::string_view note =
      "\n\nThe lattice and Fourier engines lay a uniform grid of `time_grid.steps_per_year`\n"
      "(48 by default) steps a year, capped at `time_grid.max_steps` (2048 by default)\n"
      "steps in all: a 30Y bond on the default cap gets about 68 steps a year whatever\n"
      "`steps_per_year` asks. Raise `max_steps` for a finer grid on a long bond.";
};
// Holds one model for one index, so market_index is a key of the record itself. In a pricer
// configuration each entry of `models` carries its own.
template <>
struct Config<models::SimulationConfiguration> {
  static constexpr std::string_view name = "SimulationConfiguration";
  static constexpr std::string_view what = "simulation configuration";
  static std::string doc() {
    // Uses docs::model_keys, the keys of a bare model, where the pricer text uses
    // docs::model_entry_keys. The indent of 8 places them under the `model` item, and the literal
    // after the call continues the list at column 4, so the inserted text has to end with a
    // newline.
    return "A Monte Carlo simulation the context builds on initialization. Keys other than these are\n"
           "ignored.\n\n"
           "Keys:\n"
           "    - market_index (MarketIndex or str): Index whose curve the model is fitted to.\n"
           "    - model (dict): The model, one key of:\n" +
           indent_lines(docs::model_keys(), 8) +
           "    - n_paths (int): Number of paths. Default: 1000.\n"
           "    - seed (int): Seed of the generator. Default: 42.\n"
           "    - horizon (str): Last simulated date as a period from the reference date, e.g. \"3Y\".\n"
           "    - frequency (str): Spacing of the simulated dates, e.g. Semiannual. Default: Monthly.\n"
           "    - day_counter (str): Day count of the simulation's times. Default: Actual365.\n\n"
           "Example:\n"
           "    >>> import jorvane as jv\n"
           "    >>> hw = {\"HullWhite\": {\"alpha\": 0.03, \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}}\n"
           "    >>> [s] = jv.SimulationConfiguration.from_dict_list({\"market_index\": \"SOFR\", \"model\": hw,\n"
           "    ...     \"horizon\": \"3Y\", \"frequency\": \"Semiannual\", \"n_paths\": 100})\n"
           "    >>> s.to_dict()[\"seed\"]\n"
           "    42";
  }
};

// Every object of a list is made before the list is handed out: a failing
// element leaves nothing behind.
template <class R>
PyResult<Ref> new_objects(std::vector<R> records) {
  // The vector was taken by value and belongs to this function, so the callback takes each record
  // by non-const reference and moves it into its Python object instead of copying it.
  return new_list(records, [](R& record) { return new_instance(std::move(record)); });
}

// Reads `obj` directly as one record and returns one object, not a list. The wrapped and list
// forms are handled by config_from_dict_list.
template <class R>
PyResult<Ref> config_from_dict(const Args& args) {
  return new_instance(JV_TRY(conv::from_py<R>(args["obj"], Config<R>::what)));
}

// Works in two steps: the Python object becomes a generic JSON value, then list_from_value turns
// that value into records. All records are converted before new_objects makes the first Python
// object, so a bad record is reported before any wrapping starts.
template <class R>
PyResult<Ref> config_from_dict_list(const Args& args) {
  // A generic value is read first because the outer shape is not known yet: it may be a list, one
  // record or an object around a list.
  const auto value = JV_TRY(conv::from_py<utils::json::Value>(args["obj"], Config<R>::what));
  return new_objects(JV_TRY(conv::list_from_value<R>(value, Config<R>::what)));
}

// After the file is parsed, this follows the same path as config_from_dict_list, so both accept
// the same shapes. A file holding {"curve_specs": [a, b]} gives a list of two objects, and one
// holding a single record gives a list of one.
template <class R>
PyResult<Ref> config_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  // A file that cannot be read or parsed returns its error here, before any record is looked at.
  const auto value = JV_TRY(conv::from_json_file<utils::json::Value>(path, Config<R>::what));
  return new_objects(JV_TRY(conv::list_from_value<R>(value, Config<R>::what)));
}

// The records' writers cannot fail; only building the Python objects can.
template <class R>
PyResult<Ref> config_to_dict(const R& record) {
  return conv::write_py(record);
}

// Prints the class name with the record's JSON in parentheses. JSON spells booleans true and
// false, so the text is not generally a valid Python expression.
template <class R>
std::string config_repr(const R& record) {
  return fmt::format("{}({})", Config<R>::name, utils::record::to_json_text(record));
}

// Instantiated once per record type, so the static strings below exist separately for each R and a
// note on one record does not reach the docstrings of another.
template <class R>
ClassBuilder<R> config_class() {
  // The readers are where a user sets what the note is about.
  static const auto with_note = [](std::string_view text) {
    // The requires expression is tested when the template is instantiated for R, and the append is
    // dropped for a record without a `note`. Those specializations therefore need no empty
    // placeholder.
    std::string out(text);
    if constexpr (requires { Config<R>::note; }) out += Config<R>::note;
    return out;
  };
  // Static storage keeps the assembled text alive after this function returns, and it is built
  // only on the first call for each R.
  static const std::string from_dict_doc =
      with_note("Builds a single configuration from a dict.\n\nArguments:\n    obj (dict): The record, its keys as above.");
  // Gets the note as well, since settings can be given through either dict reader; the from_json
  // text below is a plain literal and does not carry it.
  static const std::string from_dict_list_doc =
      with_note("Builds configurations from a list, single dict, or wrapped list.\n\n"
                "Arguments:\n    obj (list or dict): The records, one record, or an object wrapping one list.");
  // The chain starts from a temporary builder that lives until the end of this return statement,
  // so its contents can be moved into the result. The word `template` before each call is required
  // because the builder's type depends on R; without it the < would be parsed as a comparison.
  return std::move(
      ClassBuilder<R>(Config<R>::name, Config<R>::doc())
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

// These definitions stand last because each one instantiates the templates above, and a Config
// specialization has to be declared before the first use that needs it.
const Registered curve_configuration_class = config_class<rates::bootstrapping::CurveConfiguration>();
const Registered credit_curve_configuration_class = config_class<rates::bootstrapping::CreditCurveConfiguration>();
const Registered volatility_surface_configuration_class = config_class<volatility::VolatilitySurfaceConfiguration>();
const Registered volatility_cube_configuration_class = config_class<volatility::VolatilityCubeConfiguration>();
// Building this docstring, like the simulation one below, calls into docs:: while static objects
// are being initialized. The order between source files is not fixed at that stage, so those
// functions must not depend on a global that another file initializes at run time.
const Registered pricer_configuration_class = config_class<core::PricerConfiguration>();
const Registered simulation_configuration_class = config_class<models::SimulationConfiguration>();

}  // namespace

}  // namespace jorvane::py
