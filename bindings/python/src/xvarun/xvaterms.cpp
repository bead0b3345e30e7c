// XvaConfig and CsaTerms: immutable wrappers of the engine's configuration
// record and of one client's CSA terms, each listed once in its field table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../conv.hpp"
#include "../curves.hpp"
#include "../products/convert.hpp"
#include "../products/kinds.hpp"
#include "../recorddocs.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "toolkit/fields.hpp"
#include "utils/numbertext.hpp"
#include "xvaclasses.hpp"

namespace jorvane::py {
namespace {

// Named constants rather than literals, because `What` below is a template parameter taken by
// reference: it needs an object with static storage, and a string literal cannot be a template
// argument.
constexpr std::string_view config_what = "xva config";
constexpr std::string_view csa_what = "csa terms";

// The record read from a dict (after the normaliser) or a JSON file, then
// checked as the class requires.
template <class R>
PyResult<R> as_read(R record) {
  // The default `Check`, which accepts every record unchanged. It lets both builders below run the
  // same steps whether or not a class has rules of its own.
  return record;
}

// Three steps, each ending the call on failure: convert the dict to the record, pass it through
// `Check`, wrap it in a Python object. No object is made from a record that `Check` refused. A
// `Check` takes the record by value and returns it in a PyResult. The "obj" looked up here must
// match the parameter name in the "from_dict(obj)" signature text.
template <class R, const std::string_view& What, auto Check = &as_read<R>>
PyResult<Ref> record_from_dict(const Args& args) {
  return new_instance(JV_TRY(Check(JV_TRY(conv::from_py<R>(args["obj"], What)))));
}

// The same steps from a file: only the source of the record differs, so a class that names a
// `Check` must name it for this builder too. "path" must match the "from_json(path)" signature
// text.
template <class R, const std::string_view& What, auto Check = &as_read<R>>
PyResult<Ref> record_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return new_instance(JV_TRY(Check(JV_TRY(conv::from_json_file<R>(path, What)))));
}

// ---- XvaConfig ----

// A list of configurations, shown by its length.
template <class R>
std::string length_show(const std::vector<R>& list) {
  // Keeps the text form short: a configuration with one model entry reads "models=1" instead of
  // printing the entry.
  return std::to_string(list.size());
}
template <class I>
std::string decimal_show(const I& value) {
  // Meant for integers, which `std::to_string` writes in full and without separators, so a 64-bit
  // seed can be copied back exactly. A double would come out with six decimals, 0.5 as "0.500000".
  return std::to_string(value);
}
// Returns an owned string, built from the member's name in the Python enum.
std::string frequency_name(const time::Frequency& frequency) {
  return std::string(products::member_name<EnumClass::Frequency>(frequency));
}

// This kind and the three after it give no reader function: XvaConfig has no constructor that
// reads arguments one by one, and its records come whole from `conv`. What they supply is the type
// name for the docs and the function that writes the value as text.
const FieldKind<std::vector<xva::LgmModelConfig>> lgm_configs_kind{"list of dict", nullptr, nullptr, nullptr,
                                                                   &length_show<xva::LgmModelConfig>};
const FieldKind<std::vector<xva::FxModelConfig>> fx_configs_kind{"list of dict", nullptr, nullptr, nullptr,
                                                                 &length_show<xva::FxModelConfig>};
const FieldKind<std::uint64_t> unsigned_kind{"int", nullptr, nullptr, nullptr, &decimal_show<std::uint64_t>};
const FieldKind<time::Frequency> frequency_name_kind{"Frequency or str", nullptr, nullptr, nullptr, &frequency_name};

// An LgmModelConfig: one simulated curve.
std::string lgm_config_keys() {
  // Each line of this text ends with its own newline, because the pieces are joined with nothing
  // between them. The parameter source's keys are indented by 4 so that they read as nested under
  // their bullet; the driver bullet then returns to the outer level.
  return "- market_index (MarketIndex or str): The index whose bootstrapped curve is simulated.\n"
         "- lambda (float): LGM mean reversion, per year (0.03); also the Hull-White alpha of a calibrated\n"
         "  sigma. Required without a driver (but for a riding curve, below), refused with one.\n"
         "  Default: None.\n"
         "- parameter_source (dict): Where sigma comes from, one key of; required without a driver (but\n"
         "  for a riding curve), refused with one. Default: None.\n" +
         indent_lines(docs::rate_parameter_source_keys(), 4) +
         "- driver (MarketIndex or str): Another entry's index, a curve of this curve's own currency (one\n"
         "  without a driver), whose lambda, sigma and rate factor the curve takes; a driver of another\n"
         "  currency is refused. Default: None: the curve moves on its currency's rate factor. The curve\n"
         "  that carries that factor (the base index, or the curve the currency's FX rate drifts on) has\n"
         "  its own lambda and sigma; every other curve of the currency rides it with the carrier's\n"
         "  dynamics, so it gives no lambda and parameter_source or the carrier's, and others are\n"
         "  refused.\n";
}

// An FxModelConfig: one simulated FX rate. The sign of rho is that of the
// model's correlation matrix (LgmMarketModel::factor_correlation), where a
// rising rate factor x lowers its curve's zero bonds.
std::string fx_config_keys() {
  // The bound on the rhos follows from the matrix: only the domestic rate factor's row has entries
  // off the diagonal, so its determinant is 1 minus the sum of the squared rhos. Rhos of 0.6 and
  // 0.7 give 1 - 0.36 - 0.49 = 0.15 and are allowed; 0.8 and 0.7 give 1 - 0.64 - 0.49 = -0.13 and
  // are not, though each is a valid correlation alone.
  return "- foreign_currency (Currency or str): The currency whose FX rate against the base currency is\n"
         "  simulated; the curve its claims are discounted on must be simulated by a model_configs entry.\n"
         "- fx_vol (float): Lognormal volatility of the FX rate, a decimal a square-root year (0.1 for 10%).\n"
         "- rho (float): Correlation of the FX factor's Brownian motion with the domestic (base-currency)\n"
         "  rate factor's. The FX rate is the base-currency value of one unit of foreign_currency (EURUSD\n"
         "  for EUR against a USD base), and a rising rate factor lowers its curve's zero bonds, that is\n"
         "  raises its rates: with rho > 0 the FX rate tends to rise (the foreign currency strengthens)\n"
         "  as base-currency rates rise, with rho < 0 it tends to fall. No other correlation is set: the\n"
         "  rate factors move independently of each other, and an FX factor correlates with the domestic\n"
         "  rate factor only (not with its own currency's rates, nor with the other FX factors). The rhos\n"
         "  of all FX factors must keep the factors' correlations positive definite (their squares\n"
         "  summing to less than 1). Default: 0.0.\n";
}

using XvaCfg = xva::XvaEngineConfig;
// The single list of the record's fields, from which the class and the key lines of the
// `from_dict` text are made. It uses the kinds above and is used by the class below, so that order
// must stay: globals of one file are initialised from top to bottom. `fx_configs` alone has a
// default, an empty list, which means a run in one currency.
const FieldTable<XvaCfg> xva_config_fields{
    "XvaConfig",
    "XVA engine configuration (models, paths, seed, frequency).\n\n"
    "Credit, funding and collateral parameters are **not** part of this\n"
    "config \u2014 they are per client, see [`CsaTerms`].\n\n"
    "The rate factors move independently of each other: one for the base currency (that of the\n"
    "context's CSA index) and one for each other currency whose rates are simulated. Each FX factor\n"
    "(one per entry of `fx_configs`) correlates with the base currency's rate factor alone, by its `rho`.",
    {
        field("model_configs", &XvaCfg::model_configs, lgm_configs_kind,
              "One LGM rate model per simulated curve, each with the keys below.")
            .shown("models")
            .listed(5)
            .keys(lgm_config_keys()),
        defaulted("fx_configs", &XvaCfg::fx_configs, fx_configs_kind,
                  "One FX factor per foreign currency, each with the keys below.")
            .default_doc("[] (no FX factor)")
            .keys(fx_config_keys()),
        field("n_paths", &XvaCfg::n_paths, unsigned_kind, "Number of Monte Carlo paths.").shown(),
        field("seed", &XvaCfg::seed, unsigned_kind, "Seed of the path sampler.").shown(),
        field("frequency", &XvaCfg::frequency, frequency_name_kind,
              "Spacing of the evaluation dates, a frequency with a tenor, as \"Quarterly\"."),
    },
    TableExtras<XvaCfg>()
        .record_keys()
        .example(">>> import jorvane as jv\n"
                 ">>> jv.XvaConfig.from_dict({\"model_configs\": [{\"market_index\": \"SOFR\", \"lambda\": 0.03,\n"
                 "...     \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}], \"n_paths\": 1000, \"seed\": 42,\n"
                 "...     \"frequency\": \"Quarterly\"})\n"
                 "XvaConfig(n_paths=1000, seed=42, models=1)")};

// The `nullptr` stands where CsaTerms names its constructor function, so an XvaConfig comes from
// `from_dict` or `from_json`. Neither names a `Check`, so nothing here tests the values after
// conversion; a run hands the configuration to `XvaEngine::create`, and a failure there becomes
// the run's error.
const Registered xva_config_class =
    fields_class<XvaCfg, nullptr>(xva_config_fields)
        .static_method<&record_from_dict<XvaCfg, config_what>>(
            "from_dict(obj)", fmt::format("Builds the configuration from a dict.\n\n"
                                          "Arguments:\n"
                                          "    obj (dict): The configuration by key; other keys are refused:\n{}",
                                          xva_config_fields.key_lines()))
        .static_method<&record_from_json<XvaCfg, config_what>>("from_json(path)",
                                                               "Loads the configuration from a JSON file.\n\n"
                                                               "Arguments:\n"
                                                               "    path (str): File holding one configuration "
                                                               "object.");

// ---- CsaTerms ----

PyResult<rates::ZeroRateTermStructure<double>> read_spread_curve(const Args& args, std::string_view name) {
  // Accepts a curve object or its dict form and yields the library's curve either way, so the rest
  // of the code sees one type.
  return extract_zero_curve(args[name]);
}
// Wraps the stored curve in a new Python object, so the getter does not give back the very object,
// or the dict, that the caller passed in.
PyResult<Ref> spread_curve_get(const rates::ZeroRateTermStructure<double>& curve) { return new_instance(curve); }

// Has no text function, because `funding_part` writes the curve into the text form together with
// the other funding terms.
const FieldKind<rates::ZeroRateTermStructure<double>> spread_curve_kind{"ZeroRateTermStructure or dict",
                                                                      &read_spread_curve, &spread_curve_get};

using CsaT = xva::CsaTerms;

// Writes the index bare, without quotes or a class name: "collateral_index=SOFR".
std::string collateral_index_text(const CsaT& t) { return t.collateral_index.debug_string(); }

// The text form shows every term a run reads, so that terms that run
// differently read differently.

std::string credit_index_part(const CsaT& t) {
  // An empty string means the part is left out of the text, as in the class example, which has no
  // credit index. The flat `credit_spread` is shown by its own field in both cases, even when an
  // index replaces it.
  return t.credit_index ? fmt::format("credit_index={}", t.credit_index->debug_string()) : std::string();
}

// The flat spread, read only without an index and a curve; with both, the
// curve's spreads add to those the index implies.
std::string funding_part(const CsaT& t) {
  // The flat spread is printed only when it is the one a run reads. With an index or a curve
  // present it is left out, even if it was set, so the text does not suggest that it counts.
  if (!t.funding_index && !t.funding_spread_curve) {
    return fmt::format("funding_spread={}", utils::fixed_text(t.funding_spread));
  }
  std::string out;
  if (t.funding_index) out = fmt::format("funding_index={}", t.funding_index->debug_string());
  if (t.funding_spread_curve) {
    // The separator is added only after an index. A curve of three pillars alone gives
    // "funding_spread_curve=[3 pillars]", and with an index "funding_index=...,
    // funding_spread_curve=[3 pillars]".
    if (!out.empty()) out += ", ";
    out += fmt::format("funding_spread_curve=[{} pillars]", t.funding_spread_curve->dates().size());
  }
  return out;
}

// The thresholds and the minimum transfer act only with variation margin.
std::string margin_part(const CsaT& t) {
  // Thresholds given with the margin switched off are accepted but not shown, since they change
  // nothing in a run.
  if (!t.variation_margin) return "variation_margin=False";
  return fmt::format("variation_margin=True, counterparty_threshold={}, own_threshold={}, minimum_transfer_amount={}",
                     utils::fixed_text(t.counterparty_threshold), utils::fixed_text(t.own_threshold),
                     utils::fixed_text(t.minimum_transfer_amount));
}

// Fields made with `field` must be given, those with `valued` fall back to a value, and those with
// `optional` may be `None`. Three `shown_by` functions write the text of several fields at once,
// so a new funding or margin term that a run reads must be added to its function, or it will not
// appear in the text. The margin terms are keyword-only: three amounts in a row would be easy to
// swap by position.
const FieldTable<CsaT> csa_terms_fields{
    "CsaTerms",
    "Per-client CSA terms: collateral treatment and credit/funding parameters.\n\n"
    "Terms a run cannot rely on are refused when they are made (constructor, `from_dict`,\n"
    "`from_json`), with `JorvaneError`: the two thresholds and the minimum transfer amount\n"
    "negative or not finite, a credit spread negative or not finite, a recovery outside\n"
    "[0, 1) (at 1 the hazard s / (1 - R) is infinite), a funding spread not finite.",
    {
        field("collateral_index", &CsaT::collateral_index, products::market_index_kind,
              "Index that remunerates the collateral; claims in its currency are discounted on it.")
            .getter()
            .view(nullptr, &collateral_index_text)
            .shown(),
        field("collateral_currency", &CsaT::collateral_currency, products::currency_kind,
              "Currency of the collateral, in which the thresholds and the minimum transfer are amounts.")
            .getter()
            .shown(),
        field("credit_spread", &CsaT::credit_spread, products::number_kind,
              "The client's flat credit spread, a decimal a year (0.01 for 100bp), finite and not negative.")
            .getter()
            .shown(),
        field("recovery", &CsaT::recovery, products::number_kind,
              "Recovery on the client's default, a fraction of the exposure in [0, 1) (0.4 for 40%).")
            .getter()
            .shown(),
        valued("funding_spread", &CsaT::funding_spread, products::number_kind,
               "Flat funding spread, a decimal a year (0.005 for 50bp), finite; read without a funding index "
               "and curve.")
            .getter()
            .shown_by(&funding_part),
        // After the funding index, as the engine reads the two indices.
        optional("credit_index", &CsaT::credit_index, products::market_index_kind,
                 "A bootstrapped credit curve, e.g. MarketIndex.credit(\"Acme\"), replacing the flat spread.")
            .getter("Index of a bootstrapped credit curve, or `None`.")
            .step(4)
            .shown_by(&credit_index_part)
            .listed(3),
        optional("funding_spread_curve", &CsaT::funding_spread_curve, spread_curve_kind,
                 "Funding spreads as a zero-rate curve (0.005 for 50bp), added to the funding index's: a curve "
                 "object, or its dict form with the keys below.")
            .getter("The reusable zero-rate spread curve, or `None` when absent.")
            .step(1)
            .keys(docs::zero_curve_keys()),
        optional("funding_index", &CsaT::funding_index, products::market_index_kind,
                 "Index of a bootstrapped funding curve, whose rates over the base curve's are the spreads.")
            .getter("Index of a bootstrapped funding curve, or `None`."),
        valued("variation_margin", &CsaT::variation_margin, products::flag_kind,
               "Whether variation margin is exchanged.")
            .getter()
            .keyword_only()
            .shown_by(&margin_part),
        valued("counterparty_threshold", &CsaT::counterparty_threshold, products::number_kind,
               "Exposure the client leaves uncollateralised, an amount of the collateral currency, finite and "
               "not negative.")
            .getter()
            .keyword_only(),
        valued("own_threshold", &CsaT::own_threshold, products::number_kind,
               "Negative exposure the own side leaves uncollateralised, an amount of the collateral currency, "
               "finite and not negative.")
            .getter()
            .keyword_only(),
        valued("minimum_transfer_amount", &CsaT::minimum_transfer_amount, products::number_kind,
               "Smallest margin call, an amount of the collateral currency, finite and not negative.")
            .getter()
            .keyword_only(),
    },
    TableExtras<CsaT>().summary_first().example(
        ">>> import jorvane as jv\n"
        ">>> jv.CsaTerms(\"SOFR\", \"USD\", credit_spread=0.01, recovery=0.4)\n"
        "CsaTerms(collateral_index=SOFR, collateral_currency=USD, credit_spread=0.01, recovery=0.4, "
        "funding_spread=0, variation_margin=False)")};

// The library's checks: a run relies on every one of them (a recovery of 1
// alone makes the CVA NaN).
PyResult<CsaT> checked_terms(CsaT terms) {
  // Stops at the first failure and otherwise returns the terms as given. Taking them by value lets
  // the builders pass a fresh record straight through. With a spread of 0.01 and a recovery of 0.4
  // the hazard is 0.01 / 0.6, about 0.0167; as the recovery nears 1 the divisor goes to zero.
  JV_CHECK(terms.validate());
  return terms;
}

// The arguments are converted first and checked together afterwards, so a value of the wrong type
// is reported before one out of range.
PyResult<CsaT> csa_terms_new(const Args& args) { return checked_terms(JV_TRY(read_fields<CsaT>(args))); }

// The constructor and both builders end in `checked_terms`, which is how the refusals promised in
// the class text hold for all three. The builders must name it explicitly: without the third
// template argument they would fall back to `as_read` and accept any values that convert.
const Registered csa_terms_class =
    fields_class<CsaT, &csa_terms_new>(csa_terms_fields)
        .static_method<&record_from_dict<CsaT, csa_what, &checked_terms>>(
            "from_dict(obj)",
            "Builds CSA terms from a dict.\n\n"
            "Arguments:\n"
            "    obj (dict): The constructor's arguments by name; other keys are ignored.")
        .static_method<&record_from_json<CsaT, csa_what, &checked_terms>>(
            "from_json(path)",
            "Loads CSA terms from a JSON file.\n\n"
            "Arguments:\n"
            "    path (str): File holding one object of the constructor's arguments.");

}  // namespace
}  // namespace jorvane::py
