// XvaConfig and CsaTerms: immutable wrappers of the engine's configuration
// record and of one client's CSA terms.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "../conv.hpp"
#include "../curves.hpp"
#include "../enums.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classes.hpp"
#include "utils/numbertext.hpp"
#include "xvaclasses.hpp"

namespace jorvane::py {
namespace {

constexpr std::string_view config_what = "xva config";
constexpr std::string_view csa_what = "csa terms";

// ---- XvaConfig ----

PyResult<Ref> config_from_dict(const Args& args) {
  return new_instance(JV_TRY(conv::from_py<xva::XvaEngineConfig>(args["obj"], config_what)));
}

PyResult<Ref> config_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return new_instance(JV_TRY(conv::from_json_file<xva::XvaEngineConfig>(path, config_what)));
}

std::string config_repr(const xva::XvaEngineConfig& config) {
  return fmt::format("XvaConfig(n_paths={}, seed={}, models={})", config.n_paths, config.seed,
                     config.model_configs.size());
}

const Registered xva_config_class =
    ClassBuilder<xva::XvaEngineConfig>(
        "XvaConfig",
        "XVA engine configuration (models, paths, seed, frequency).\n\n"
        "Credit, funding and collateral parameters are **not** part of this\n"
        "config \u2014 they are per client, see [`CsaTerms`].\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> jv.XvaConfig.from_dict({\"model_configs\": [{\"market_index\": \"SOFR\", \"lambda\": 0.03,\n"
        "    ...     \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}}], \"n_paths\": 1000, \"seed\": 42,\n"
        "    ...     \"frequency\": \"Quarterly\"})\n"
        "    XvaConfig(n_paths=1000, seed=42, models=1)")
        .static_method<&config_from_dict>(
            "from_dict(obj)",
            "Builds the configuration from a dict.\n\n"
            "Arguments:\n"
            "    obj (dict): model_configs (one LGM model per simulated curve), fx_configs (optional),\n"
            "        n_paths, seed and frequency; other keys are refused.")
        .static_method<&config_from_json>("from_json(path)",
                                          "Loads the configuration from a JSON file.\n\n"
                                          "Arguments:\n"
                                          "    path (str): File holding one configuration object.")
        .repr<&config_repr>();

// ---- CsaTerms ----

// The library's checks: a run relies on every one of them (a recovery of 1
// alone makes the CVA NaN).
PyResult<Ref> validated(xva::CsaTerms terms) {
  JV_CHECK(terms.validate());
  return new_instance(std::move(terms));
}

PyResult<xva::CsaTerms> csa_new(const Args& args) {
  xva::CsaTerms terms;
  terms.credit_spread = JV_TRY(args.f64("credit_spread"));
  terms.recovery = JV_TRY(args.f64("recovery"));
  terms.funding_spread = JV_TRY(args.f64_or("funding_spread", 0.0));
  terms.variation_margin = JV_TRY(args.boolean_or("variation_margin", false));
  terms.counterparty_threshold = JV_TRY(args.f64_or("counterparty_threshold", 0.0));
  terms.own_threshold = JV_TRY(args.f64_or("own_threshold", 0.0));
  terms.minimum_transfer_amount = JV_TRY(args.f64_or("minimum_transfer_amount", 0.0));
  if (PyObject* curve = args.optional("funding_spread_curve")) terms.funding_spread_curve = JV_TRY(extract_zero_curve(curve));
  terms.collateral_index = JV_TRY(conv::extract_market_index(args["collateral_index"]));
  terms.collateral_currency = JV_TRY(conv::extract_currency(args["collateral_currency"]));
  if (PyObject* index = args.optional("funding_index")) terms.funding_index = JV_TRY(conv::extract_market_index(index));
  if (PyObject* index = args.optional("credit_index")) terms.credit_index = JV_TRY(conv::extract_market_index(index));
  JV_CHECK(terms.validate());
  return terms;
}

PyResult<Ref> csa_from_dict(const Args& args) {
  return validated(JV_TRY(conv::from_py<xva::CsaTerms>(args["obj"], csa_what)));
}

PyResult<Ref> csa_from_json(const Args& args) {
  const std::string_view path = JV_TRY(args.str("path"));
  return validated(JV_TRY(conv::from_json_file<xva::CsaTerms>(path, csa_what)));
}

bool csa_variation_margin(const xva::CsaTerms& t) { return t.variation_margin; }
double csa_counterparty_threshold(const xva::CsaTerms& t) { return t.counterparty_threshold; }
double csa_own_threshold(const xva::CsaTerms& t) { return t.own_threshold; }
double csa_minimum_transfer_amount(const xva::CsaTerms& t) { return t.minimum_transfer_amount; }
PyResult<Ref> csa_collateral_index(const xva::CsaTerms& t) { return new_instance(t.collateral_index); }
PyResult<Ref> csa_collateral_currency(const xva::CsaTerms& t) {
  return enums::member_of<EnumClass::Currency>(t.collateral_currency);
}
double csa_credit_spread(const xva::CsaTerms& t) { return t.credit_spread; }
double csa_recovery(const xva::CsaTerms& t) { return t.recovery; }
double csa_funding_spread(const xva::CsaTerms& t) { return t.funding_spread; }
PyResult<Ref> csa_funding_spread_curve(const xva::CsaTerms& t) {
  if (!t.funding_spread_curve) return none();
  return new_instance(*t.funding_spread_curve);
}
PyResult<Ref> optional_index(const std::optional<indices::MarketIndex>& index) {
  if (!index) return none();
  return new_instance(*index);
}
PyResult<Ref> csa_funding_index(const xva::CsaTerms& t) { return optional_index(t.funding_index); }
PyResult<Ref> csa_credit_index(const xva::CsaTerms& t) { return optional_index(t.credit_index); }

std::string csa_repr(const xva::CsaTerms& t) {
  std::string funding;
  if (t.funding_index) {
    funding = fmt::format("funding_index={}", t.funding_index->debug_string());
  } else if (!t.funding_spread_curve) {
    funding = fmt::format("funding_spread={}", utils::fixed_text(t.funding_spread));
  } else {
    funding = fmt::format("funding_spread_curve=[{} pillars]", t.funding_spread_curve->dates().size());
  }
  return fmt::format("CsaTerms(collateral_index={}, collateral_currency={}, credit_spread={}, recovery={}, {})",
                     t.collateral_index.debug_string(), currencies::as_str(t.collateral_currency),
                     utils::fixed_text(t.credit_spread), utils::fixed_text(t.recovery), funding);
}

const Registered csa_terms_class =
    ClassBuilder<xva::CsaTerms>(
        "CsaTerms",
        "Per-client CSA terms: collateral treatment and credit/funding parameters.\n\n"
        "Arguments:\n"
        "    collateral_index (MarketIndex or str): Index that remunerates the collateral.\n"
        "    collateral_currency (Currency or str): Currency of the collateral.\n"
        "    credit_spread (float): The client's flat credit spread, finite and not negative.\n"
        "    recovery (float): Recovery on the client's default, in [0, 1).\n"
        "    funding_spread (float): Flat funding spread. Default: 0.0.\n"
        "    credit_index (MarketIndex or str): A bootstrapped credit curve replacing the flat spread. Default: None.\n"
        "    funding_spread_curve (ZeroRateTermStructure or dict): Funding spread as a curve. Default: None.\n"
        "    funding_index (MarketIndex or str): Index of a bootstrapped funding curve. Default: None.\n"
        "    variation_margin (bool): Whether variation margin is exchanged. Default: False.\n"
        "    counterparty_threshold (float): Exposure the client leaves uncollateralised. Default: 0.0.\n"
        "    own_threshold (float): Exposure the own side leaves uncollateralised. Default: 0.0.\n"
        "    minimum_transfer_amount (float): Smallest margin call. Default: 0.0.\n\n"
        "Example:\n"
        "    >>> import jorvane as jv\n"
        "    >>> jv.CsaTerms(\"SOFR\", \"USD\", credit_spread=0.01, recovery=0.4)\n"
        "    CsaTerms(collateral_index=SOFR, collateral_currency=USD, credit_spread=0.01, recovery=0.4, "
        "funding_spread=0)")
        .constructor<&csa_new>(
            "CsaTerms(collateral_index, collateral_currency, credit_spread, recovery, funding_spread=0.0, "
            "credit_index=None, funding_spread_curve=None, funding_index=None, *, variation_margin=False, "
            "counterparty_threshold=0.0, own_threshold=0.0, minimum_transfer_amount=0.0)")
        .static_method<&csa_from_dict>("from_dict(obj)",
                                       "Builds CSA terms from a dict.\n\n"
                                       "Arguments:\n"
                                       "    obj (dict): The constructor's arguments by name; other keys are ignored.")
        .static_method<&csa_from_json>("from_json(path)",
                                       "Loads CSA terms from a JSON file.\n\n"
                                       "Arguments:\n"
                                       "    path (str): File holding one object of the constructor's arguments.")
        .property<&csa_variation_margin>("variation_margin", "Whether variation margin is exchanged.")
        .property<&csa_counterparty_threshold>("counterparty_threshold", "Exposure the client leaves uncollateralised.")
        .property<&csa_own_threshold>("own_threshold", "Exposure the own side leaves uncollateralised.")
        .property<&csa_minimum_transfer_amount>("minimum_transfer_amount", "Smallest margin call.")
        .property<&csa_collateral_index>("collateral_index", "Index that remunerates the collateral.")
        .property<&csa_collateral_currency>("collateral_currency", "Currency of the collateral.")
        .property<&csa_credit_spread>("credit_spread", "The client's flat credit spread.")
        .property<&csa_recovery>("recovery", "Recovery on the client's default.")
        .property<&csa_funding_spread>("funding_spread", "Flat funding spread.")
        .property<&csa_funding_spread_curve>("funding_spread_curve",
                                             "The reusable zero-rate spread curve, or `None` when absent.")
        .property<&csa_funding_index>("funding_index", "Index of a bootstrapped funding curve, or `None`.")
        .property<&csa_credit_index>("credit_index", "Index of a bootstrapped credit curve, or `None`.")
        .repr<&csa_repr>();

}  // namespace
}  // namespace jorvane::py
