/*
 * Checks a currency rate store that answers for pairs it does not hold by chaining and inverting
 * stored rates. Rates are differentiable numbers, so a result can be propagated back over the tape
 * to give its sensitivity to each stored rate, or pillar. Tests that record share one tape, so
 * each stops recording and rewinds before the next starts. The rest covers replacement, refused
 * input, re-recording of pillars and reading records from JSON.
 */
#include "quotes/fxstore.hpp"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using jorvane::ad::Dual;
using jorvane::currencies::Currency;
using jorvane::quotes::FxRateRecord;
using jorvane::quotes::FxStore;
using Tape = jorvane::ad::Tape<jorvane::ad::Fwd2>;

// A number that the backward pass never reached may have no adjoint; that counts as zero
// sensitivity.
double adjoint_of(const Dual& x) {
  auto a = x.adjoint();
  return a ? jorvane::ad::plain_value(*a) : 0.0;
}

// The stored rate of each pillar, by label.
std::map<std::string, const Dual*> pillar_map(const FxStore& store) {
  // The pointers lead into the store, so they are usable only while it lives.
  std::map<std::string, const Dual*> out;
  // The result needs a name: looping over a dereferenced temporary would leave the range dangling
  // before C++23.
  const auto pillars = store.pillars();
  for (const auto& [label, rate] : *pillars) out[label] = &rate.get();
  return out;
}

TEST(FxStore, ChainedAndInvertedRatesWithTheirSensitivities) {
  const double a = 1.08;   // EURUSD
  const double b = 151.5;  // USDJPY
  const double c = 0.86;   // EURGBP
  struct Case {
    Currency base;
    Currency quote;
    double rate;
    std::map<std::string, double> sensitivities;  // d rate / d stored rate
  };
  // Each inverted step contributes a minus sign. GBP to USD is 1.08 / 0.86, about 1.2558, and its
  // sensitivity to EUR/GBP is -1.08 / 0.86², about -1.4602.
  const std::vector<Case> cases = {
      {Currency::EUR, Currency::USD, a, {{"EUR/USD", 1.0}}},
      {Currency::USD, Currency::EUR, 1.0 / a, {{"EUR/USD", -1.0 / (a * a)}}},
      {Currency::EUR, Currency::JPY, a * b, {{"EUR/USD", b}, {"USD/JPY", a}}},
      {Currency::JPY, Currency::EUR, 1.0 / b / a, {{"EUR/USD", -1.0 / (a * a * b)}, {"USD/JPY", -1.0 / (a * b * b)}}},
      // Two steps through EUR: GBP -> EUR -> USD.
      {Currency::GBP, Currency::USD, a / c, {{"EUR/USD", 1.0 / c}, {"EUR/GBP", -a / (c * c)}}},
      {Currency::USD, Currency::USD, 1.0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(jorvane::currencies::as_str(k.base)) + std::string(jorvane::currencies::as_str(k.quote)));
    // Recording must be on before the store is built, otherwise the stored rates get no nodes and
    // the backward pass has nothing to reach.
    Tape::start_recording_fwd();
    const FxStore store = *FxStore::from_records(
        {{Currency::EUR, Currency::USD, a}, {Currency::USD, Currency::JPY, b}, {Currency::EUR, Currency::GBP, c}});
    const Dual rate = *store.get_fx_rate(k.base, k.quote);
    EXPECT_NEAR(rate.value(), k.rate, 1e-13 * k.rate);
    // A currency against itself uses no pillar, so the result is a plain 1 without a node and no
    // backward pass can start from it.
    if (k.sensitivities.empty()) {
      EXPECT_FALSE(rate.has_node());
    } else {
      ASSERT_TRUE(rate.backward_to_mark());
    }
    // Every pillar is checked, including those off the path, which must show zero. For EUR to USD
    // that means USD/JPY and EUR/GBP.
    for (const auto& [label, stored] : pillar_map(store)) {
      const auto it = k.sensitivities.find(label);
      const double expected = it == k.sensitivities.end() ? 0.0 : it->second;
      // The tolerance is relative above 1 and absolute below it, so an expected zero still has a
      // usable margin.
      EXPECT_NEAR(adjoint_of(*stored), expected, 1e-12 * std::max(1.0, std::fabs(expected))) << label;
    }
    Tape::stop_recording_fwd();
    Tape::rewind_to_init_fwd();
  }
}

TEST(FxStore, StoredDirectionsAreIndependentAndLaterRatesReplace) {
  FxStore store;
  ASSERT_TRUE(store.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.1)));
  ASSERT_TRUE(store.add_fx_rate(Currency::USD, Currency::EUR, Dual::constant(0.8)));
  // A stored direction wins over inverting the opposite one: the answer is 0.8, not 1 / 1.1, about
  // 0.909.
  EXPECT_EQ(store.get_fx_rate(Currency::USD, Currency::EUR)->value(), 0.8);
  ASSERT_TRUE(store.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.2)));
  EXPECT_EQ(store.get_fx_rate(Currency::EUR, Currency::USD)->value(), 1.2);
  // Replacing EUR/USD added no third entry.
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.pillar_labels()->size(), 2u);
}

TEST(FxStore, RefusesWhatNoChainCanUse) {
  FxStore store;
  for (double bad : {0.0, -1.3, std::nan(""), HUGE_VAL}) {
    const auto r = store.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "Invalid value error: FX rate for EUR/USD needs to be finite and positive");
  }
  EXPECT_EQ(store.size(), 0u);
  // One bad record fails the whole batch, even though the record before it is good.
  EXPECT_FALSE(FxStore::from_records({{Currency::EUR, Currency::USD, 1.1}, {Currency::GBP, Currency::JPY, 0.0}}));

  EXPECT_EQ(store.get_fx_rate(Currency::EUR, Currency::USD).error().to_string(),
            "Not found error: No exchange rate path between EUR and USD");
  ASSERT_TRUE(store.add_fx_rate(Currency::EUR, Currency::USD, Dual::constant(1.1)));
  // The store now holds two separate groups, EUR with USD and GBP with JPY. No chain crosses
  // between them, so both lookups below fail although all four currencies are known.
  ASSERT_TRUE(store.add_fx_rate(Currency::GBP, Currency::JPY, Dual::constant(190.0)));
  EXPECT_EQ(store.get_fx_rate(Currency::JPY, Currency::USD).error().message(),
            "No exchange rate path between JPY and USD");
  EXPECT_EQ(store.get_fx_rate(Currency::EUR, Currency::GBP).error().message(),
            "No exchange rate path between EUR and GBP");
}

TEST(FxStore, PillarsGoOnTheTapeAfresh) {
  Tape::start_recording_fwd();
  FxStore store = *FxStore::from_records({{Currency::EUR, Currency::USD, 1.1}});
  const Dual* before = pillar_map(store)["EUR/USD"];
  // The node is copied before the pillars are recorded again, since the pointer leads into the
  // store being changed.
  const auto old_node = before->node();
  store.put_pillars_on_tape();
  const Dual* after = pillar_map(store)["EUR/USD"];
  EXPECT_NE(after->node(), old_node);
  EXPECT_EQ(after->value(), 1.1);
  Tape::stop_recording_fwd();
  // With recording off, the same call leaves the pillar without a node rather than keeping the old
  // one.
  store.put_pillars_on_tape();
  EXPECT_FALSE(pillar_map(store)["EUR/USD"]->has_node());
  Tape::rewind_to_init_fwd();
}

TEST(FxRateRecord, ReadsMapsAndPositionalLists) {
  using jorvane::utils::record::from_json_text;
  // The list form takes base, quote and rate in that order, and a whole number such as 150 is
  // accepted as a rate.
  const auto records = from_json_text<std::vector<FxRateRecord>>(
      R"([{"base": "EUR", "quote": "USD", "rate": 1.1, "source": "x"}, ["USD", "JPY", 150]])");
  ASSERT_TRUE(records) << records.error().message;
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].quote, Currency::USD);
  EXPECT_EQ((*records)[1].rate, 150.0);

  struct Bad {
    const char* text;
    const char* starts;
  };
  // The first row lacks both currencies, and base is the one reported.
  for (const Bad& b : std::vector<Bad>{{R"({"rate": 1.1})", "missing field `base`"},
                                       {R"({"base": "EUR", "rate": 1.1})", "missing field `quote`"},
                                       {R"({"base": "EUR", "base": "EUR", "quote": "USD", "rate": 1})", "duplicate field `base`"},
                                       {R"({"base": "XXX", "quote": "USD", "rate": 1})", "unknown variant `XXX`"}}) {
    const auto r = from_json_text<FxRateRecord>(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().message.find(b.starts), std::string::npos) << r.error().message;
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
