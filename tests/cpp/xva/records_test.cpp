// The engine configuration and CSA records read from JSON text: defaults,
// nulls, the first failing key, the array form, and the CSA checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "utils/json.hpp"
#include "utils/record.hpp"
#include "xva/csa/csaterms.hpp"
#include "xva/engine/xvaengineconfig.hpp"

namespace jorvane::xva {
namespace {
namespace JORVANE_THIS_FILE {

using utils::record::from_json_text;

// The message of a failed read, or "ok".
template <class T>
std::string read_error(const std::string& text) {
  auto read = from_json_text<T>(text);
  return read ? std::string("ok") : read.error().message;
}

// The four keys that have no default, without the outer braces, so that a case can put keys before
// or after them. `fx_configs` is left out, to be read as an empty list.
const std::string engine_body = R"("model_configs": [], "n_paths": 1000, "seed": 42, "frequency": "Quarterly")";

TEST(XvaEngineConfigRecord, ReadsWithDefaults) {
  auto config = from_json_text<XvaEngineConfig>("{" + engine_body + "}");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_TRUE(config->model_configs.empty());
  EXPECT_TRUE(config->fx_configs.empty());
  EXPECT_EQ(config->n_paths, 1000u);
  EXPECT_EQ(config->seed, 42u);
  EXPECT_EQ(config->frequency, time::Frequency::Quarterly);

  // Every key is given here. The path count is 2^64 - 1, the largest a 64-bit unsigned integer
  // holds; read by way of a double it would round up to 2^64 and no longer fit. The second model
  // names a driver and no lambda, which stays empty rather than becoming zero.
  auto full = from_json_text<XvaEngineConfig>(
      R"({"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
                            {"market_index": "ESTR", "driver": "SOFR"}],
          "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": -0.2}],
          "n_paths": 18446744073709551615, "seed": 0, "frequency": "Monthly"})");
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_EQ(full->model_configs.size(), 2u);
  EXPECT_EQ(full->model_configs[0].lambda, 0.03);
  ASSERT_TRUE(full->model_configs[0].parameter_source.has_value());
  EXPECT_EQ(full->model_configs[1].driver, indices::MarketIndex(indices::MarketIndex::Kind::SOFR));
  EXPECT_FALSE(full->model_configs[1].lambda.has_value());
  EXPECT_EQ(full->fx_configs[0].foreign_currency, currencies::Currency::EUR);
  EXPECT_EQ(full->fx_configs[0].rho, -0.2);
  EXPECT_EQ(full->n_paths, std::numeric_limits<std::uint64_t>::max());
}

// For an optional field a null reads the same as an absent key: `lambda` is null here, the other
// two are missing, and all three end up empty.
TEST(XvaEngineConfigRecord, OptionalFieldsAndNulls) {
  auto lgm = from_json_text<LgmModelConfig>(R"({"market_index": "SOFR", "lambda": null})");
  ASSERT_TRUE(lgm) << lgm.error().message;
  EXPECT_FALSE(lgm->lambda || lgm->parameter_source || lgm->driver);
  auto fx = from_json_text<FxModelConfig>(R"({"foreign_currency": "EUR", "fx_vol": 0.1})");
  ASSERT_TRUE(fx) << fx.error().message;
  EXPECT_EQ(fx->rho, 0.0);
  // The array form gives the values in field order. A trailing field with a default may be left
  // off, so two values fill the currency and the volatility and `rho` falls back to 0.
  auto pair = from_json_text<FxModelConfig>(R"(["EUR", 0.12])");
  ASSERT_TRUE(pair) << pair.error().message;
  EXPECT_EQ(pair->fx_vol, 0.12);
  EXPECT_EQ(pair->rho, 0.0);
}

// One text that must not be read. Only the start of the message is compared, because the position
// in the text follows it; an empty start matches whatever message comes.
struct Refusal {
  const char* name;
  std::string text;
  std::string message_start;
};

TEST(XvaEngineConfigRecord, Refusals) {
  // A default covers an absent key only, so a null `fx_configs` is refused. Keys are
  // case-sensitive, and an unknown one is reported ahead of the missing ones. With both
  // `model_configs` and `seed` absent, the first in field order is named. The length reported for
  // a short array is the index of the first element that is needed and not there: `[[]]` fills
  // index 0, index 1 has a default, and `n_paths` at index 2 gives "invalid length 2".
  const Refusal cases[] = {
      {"null list", R"({"fx_configs": null, )" + engine_body + "}", "invalid type: null"},
      {"wrong case key", R"({"N_paths": 1})",
       "unknown field `N_paths`, expected one of `model_configs`, `fx_configs`, `n_paths`, `seed`, `frequency` at "},
      {"first missing", R"({"n_paths": 1, "frequency": "Quarterly"})", "missing field `model_configs`"},
      {"duplicate", "{" + engine_body + R"(, "seed": 7})", "duplicate field `seed`"},
      {"short array", R"([[]])", "invalid length 2, expected struct XvaEngineConfig with 5 elements"},
      {"negative seed", R"({"model_configs": [], "n_paths": 1, "seed": -1, "frequency": "Quarterly"})", "invalid"},
      {"fractional paths", R"({"model_configs": [], "n_paths": 1.5, "seed": 1, "frequency": "Quarterly"})",
       "invalid"},
      {"not a record", R"("config")", "invalid type: string \"config\", expected struct XvaEngineConfig"},
  };
  for (const auto& c : cases) {
    const std::string message = read_error<XvaEngineConfig>(c.text);
    EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << c.name << ": " << message;
    // The message must also tell where in the text the read failed. A text read by mistake gives
    // "ok", which fails both checks.
    EXPECT_NE(message.find(" at line "), std::string::npos) << c.name << ": " << message;
  }
  EXPECT_TRUE(read_error<FxModelConfig>("{}").starts_with("missing field `foreign_currency` at"));
  // `fx_vol` at index 1 is the first value missing, hence length 1 although the record has 3
  // elements.
  EXPECT_TRUE(read_error<FxModelConfig>(R"(["EUR"])")
                  .starts_with("invalid length 1, expected struct FxModelConfig with 3 elements at"));
  // An array with more values than the record has fields is refused, not cut short.
  EXPECT_NE(read_error<FxModelConfig>(R"(["EUR", 0.1, 0.0, 1])"), "ok");
  // Currency codes are matched by case: "usd" is not USD.
  EXPECT_NE(read_error<FxModelConfig>(R"({"foreign_currency": "usd", "fx_vol": 0.1})"), "ok");
}

// The four CSA keys without a default, again without braces for the cases to extend.
const std::string csa_body = R"("collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4)";

// Unlike the engine configuration, which refuses an unknown key, the CSA record skips one together
// with its nested value.
TEST(CsaTermsRecord, ReadsWithDefaultsAndIgnoresUnknownKeys) {
  for (const std::string& text : {"{" + csa_body + "}", "{" + csa_body + R"(, "unknown": {"any": [1, null]}})"}) {
    auto csa = from_json_text<CsaTerms>(text);
    ASSERT_TRUE(csa) << csa.error().message;
    EXPECT_FALSE(csa->variation_margin);
    EXPECT_EQ(csa->counterparty_threshold, 0.0);
    EXPECT_EQ(csa->own_threshold, 0.0);
    EXPECT_EQ(csa->minimum_transfer_amount, 0.0);
    EXPECT_EQ(csa->funding_spread, 0.0);
    EXPECT_EQ(csa->credit_spread, 0.01);
    EXPECT_EQ(csa->recovery, 0.4);
    EXPECT_FALSE(csa->funding_spread_curve || csa->funding_index || csa->credit_index);
  }
  // Eight values reach exactly as far as `recovery`, the last field that is required; the four
  // optional ones after it may be left off. The 3 at index 5 is the minimum transfer amount.
  auto eight = from_json_text<CsaTerms>(R"(["ESTR", "EUR", true, 1, 2, 3, 0.01, 0.4])");
  ASSERT_TRUE(eight) << eight.error().message;
  EXPECT_TRUE(eight->variation_margin);
  EXPECT_EQ(eight->minimum_transfer_amount, 3.0);
  auto curve = from_json_text<CsaTerms>("{" + csa_body + R"(, "funding_spread_curve": {"reference_date": "2025-01-02",
      "dates": ["2026-01-02", "2027-01-02"], "rates": [0.01, 0.012],
      "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
      "interpolator": "Linear", "enable_extrapolation": true}})");
  ASSERT_TRUE(curve) << curve.error().message;
  ASSERT_TRUE(curve->funding_spread_curve.has_value());
  EXPECT_EQ(curve->funding_spread_curve->rates().size(), 2u);
}

TEST(CsaTermsRecord, Refusals) {
  // Seven values stop just before `recovery` at index 7, hence length 7. Two values give length 6,
  // since indices 2 to 5 have defaults and `credit_spread` at index 6 is the first one needed. The
  // flag may be absent but not null. The bad curve differs from the one read above in its second
  // date, which comes before its first, so the curve is checked while it is read.
  const Refusal cases[] = {
      {"first missing", R"({"collateral_index": "SOFR", "credit_spread": 0.01})", "missing field `collateral_currency`"},
      {"seven values", R"(["SOFR", "USD", false, 0, 0, 0, 0.01])",
       "invalid length 7, expected struct CsaTerms with 12 elements"},
      {"two values", R"(["SOFR", "USD"])", "invalid length 6, expected struct CsaTerms with 12 elements"},
      {"string flag", "{" + csa_body + R"(, "variation_margin": "no"})", "invalid type"},
      {"null flag", "{" + csa_body + R"(, "variation_margin": null})", "invalid type"},
      {"duplicate", "{" + csa_body + R"(, "recovery": 0.5})", "duplicate field `recovery`"},
      {"bad curve", "{" + csa_body + R"(, "funding_spread_curve": {"reference_date": "2025-01-02",
          "dates": ["2026-01-02", "2025-06-02"], "rates": [0.01, 0.012],
          "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
          "interpolator": "Linear", "enable_extrapolation": true}})", ""},
  };
  for (const auto& c : cases) {
    const std::string message = read_error<CsaTerms>(c.text);
    // Needed beside the prefix check: the bad curve expects an empty start, which "ok" would match
    // too.
    EXPECT_NE(message, "ok") << c.name;
    EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << c.name << ": " << message;
  }
}

TEST(CsaTerms, ValidateNamesTheFirstFailingField) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest change to default terms that passes validation, so a refusal below comes from the
  // case's own edit.
  const auto terms = [] {
    CsaTerms t;
    t.credit_spread = 0.01;
    t.recovery = 0.4;
    return t;
  };
  std::vector<std::pair<std::string, std::pair<CsaTerms, std::string>>> cases;
  // `edit` is `auto` because each lambda has its own type. It works on fresh terms, so no case
  // sees another's change; an empty message means the terms must pass.
  const auto add = [&](std::string name, auto edit, std::string message) {
    CsaTerms t = terms();
    edit(t);
    cases.push_back({std::move(name), {t, std::move(message)}});
  };
  add("plain", [](CsaTerms&) {}, "");
  add("own negative", [](CsaTerms& t) { t.own_threshold = -1; }, "CSA own_threshold must be finite and non-negative");
  // With both thresholds wrong the counterparty's is named, so it is checked before the own one.
  add("both negative", [](CsaTerms& t) { t.own_threshold = -1; t.counterparty_threshold = -1; },
      "CSA counterparty_threshold must be finite and non-negative");
  // Negative zero is not less than zero, so it counts as non-negative.
  add("negative zero", [](CsaTerms& t) { t.minimum_transfer_amount = -0.0; }, "");
  // A NaN compares false with everything, so a bare test for less than zero would let it through.
  add("nan transfer", [nan](CsaTerms& t) { t.minimum_transfer_amount = nan; },
      "CSA minimum_transfer_amount must be finite and non-negative");
  add("infinite transfer", [inf](CsaTerms& t) { t.minimum_transfer_amount = inf; },
      "CSA minimum_transfer_amount must be finite and non-negative");
  add("negative spread", [](CsaTerms& t) { t.credit_spread = -0.01; }, "CSA credit_spread must be finite and non-negative");
  add("nan spread", [nan](CsaTerms& t) { t.credit_spread = nan; }, "CSA credit_spread must be finite and non-negative");
  // The range is half open: a recovery of 1 is refused, while 0 passes below.
  add("recovery one", [](CsaTerms& t) { t.recovery = 1.0; }, "CSA recovery must be in [0, 1), got 1");
  add("recovery high", [](CsaTerms& t) { t.recovery = 1.5; }, "CSA recovery must be in [0, 1), got 1.5");
  add("recovery negative", [](CsaTerms& t) { t.recovery = -0.1; }, "CSA recovery must be in [0, 1), got -0.1");
  add("recovery nan", [nan](CsaTerms& t) { t.recovery = nan; }, "CSA recovery must be in [0, 1), got NaN");
  add("recovery zero", [](CsaTerms& t) { t.recovery = 0.0; }, "");
  // A funding spread may be negative, unlike the credit spread; it only has to be finite.
  add("funding negative", [](CsaTerms& t) { t.funding_spread = -0.01; }, "");
  add("funding infinite", [inf](CsaTerms& t) { t.funding_spread = inf; }, "CSA funding_spread must be finite");
  for (const auto& [name, c] : cases) {
    const auto& [t, message] = c;
    auto checked = t.validate();
    if (message.empty()) {
      EXPECT_TRUE(checked) << name;
      continue;
    }
    // Stops the test here, because a successful result has no error for the next lines to read.
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().kind(), utils::ErrorKind::InvalidValue) << name;
    EXPECT_EQ(checked.error().message(), message) << name;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::xva
