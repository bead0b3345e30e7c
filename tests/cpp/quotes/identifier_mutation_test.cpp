// Mutated identifiers must parse or fail as values: never read out of bounds,
// never stop the library. A modest seeded sweep; sanitizer builds run it too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "instruments/rates/oisconventions.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "quotes/scenario.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using namespace jorvane::quotes;

// Each round copies a seed, makes one to four byte edits and parses the result. Up to 200
// identifiers that parse then go through loading and a relative shock at two reference dates.
// Refusal is a valid outcome for parsing and loading, but not for the shock.
TEST(IdentifierMutation, MutatedIdentifiersNeverCrash) {
  const std::vector<std::string> seeds = {
      "OIS_USD_SOFR_1Y_Annual_Annual_2_2_Actual360_UnitedStates(Sofr)____Following_Backward_true_1M_2030-01-15_"
      "2034-07-15_Compound_2_0_true_false_CustomDate(2030-06-15)",
      "OIS_GBP_SONIA_5Y", "OIS_EUR_ESTR_10Y_Quarterly", "OIS_JPY_TONAR_2Y",
      "Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", "BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Annual",
      "FixFloatCrossCurrencySwap_USD_SOFR_JPY_5Y_Annual_Quarterly", "FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_10Y",
      "Future_USD_SOFR_H5", "ConvexityAdjustment_USD_SOFR_M6", "FixedRateDeposit_USD_SOFR_3M",
      "FixedRateBond_EUR_ESTR_7Y_Annual_0.03_AnchorYield", "Cds_Acme_USD_5Y", "FxPut_EURUSD_1Y_Absolute_1.1",
      "FxCall_USDJPY_6M_ATM_", "FxForward_EURUSD_3M_AnchorForwardPoints", "EquityCall_USD_ACME_1Y_Relative_0.1",
      "CapFloor_USD_SOFR_5Y_Quarterly_ATM_Normal", "Swaption_USD_SOFR_5Y_10Y_Annual_Annual_Relative_0.01_Normal",
      "CapletFloorlet_USD_TermSOFR3m_3M_1Y_Absolute_0.04_Straddle_Normal",
  };
  // Picks take single bytes, so those above 0x7f can land without their neighbours and leave
  // invalid UTF-8.
  const std::string alphabet = "_0123456789-+.eYMWDAQHZ()\xc3\xa9\xe2\x82\xac\xff";
  // The seed fixes the engine's output, but the distribution's algorithm is left to each standard
  // library, so identifiers may differ between platforms.
  std::mt19937_64 rng(20261215);
  // The count must not be zero, because n - 1 would wrap around.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

  std::size_t parsed = 0;
  std::vector<QuoteRecord> survivors;
  for (int round = 0; round < 20000; ++round) {
    std::string id = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(4));
    // Truncating at 0 or erasing the last byte empties the identifier, which ends the edits early
    // and keeps the next pick in range.
    for (int e = 0; e < edits && !id.empty(); ++e) {
      const std::size_t at = pick(id.size());
      switch (pick(5)) {
        case 0: id.erase(at, 1); break;                                 // drop a byte
        case 1: id.insert(at, 1, alphabet[pick(alphabet.size())]); break;  // insert a byte
        case 2: id[at] = alphabet[pick(alphabet.size())]; break;         // replace a byte
        case 3: id.resize(at); break;                                   // truncate
        case 4: id.insert(at, "_"); break;                              // add an empty segment
      }
    }
    const auto r = QuoteDetails::parse(id, '_');
    if (!r) {
      EXPECT_FALSE(r.error().to_string().empty());
      continue;
    }
    ++parsed;
    EXPECT_EQ(r->identifier, id);
    // An OIS identifier that parses must also yield its conventions.
    if (r->instrument == QuoteInstrument::OIS) {
      EXPECT_TRUE(r->ois_conventions()) << id;
    }
    // The cap limits the second phase to 400 stores, 200 for each date.
    if (survivors.size() < 200) survivors.push_back({id, 0.01, 0.009, 0.011});
  }
  // Without this, a parser that refused everything would pass the sweep.
  EXPECT_GT(parsed, 0u);
  // Loading and shocking what parsed stays within values too.
  for (const time::Date reference : {time::Date(2026, 12, 15), time::Date(2199, 6, 30)}) {
    for (const QuoteRecord& q : survivors) {
      // Each record gets its own store, so one refusal does not hide the others.
      auto store = QuoteStore::try_from({reference, {q}});
      if (!store) continue;
      EXPECT_TRUE((Scenario{q.identifier, 0.1, ScenarioType::Relative}).apply(*store));
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
