// The XVA engine: everything a run needs, copied out of the pricing context
// as plain numbers when it is built (curves, resolved LGM dynamics, FX
// spots, credit and discount curves, fixings), so that the run and its
// worker threads never touch the context again. `run` values named netting
// sets of contingent claims on simulated paths.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "models/lgm/lgmresolvedparams.hpp"
#include "parallel/workerpool.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "xva/engine/curvesnapshot.hpp"
#include "xva/engine/xvaengineconfig.hpp"
#include "xva/exposure/exposureevaluator.hpp"
#include "xva/exposure/exposureresult.hpp"
#include "xva/exposure/workingset.hpp"
#include "xva/nettingset.hpp"

namespace jorvane::xva {

using models::lgm::LgmResolvedParams;
using models::lgm::VolPillar;

// One simulated curve: its snapshot and its dynamics.
struct SimulatedCurve {
  indices::MarketIndex index;
  CurveSnapshot snapshot;
  LgmResolvedParams params;
};

struct PreparedSet;

struct XvaEngine {
  std::vector<FxModelConfig> fx_configs;
  indices::MarketIndex base_index = indices::MarketIndex::Kind::SOFR;
  currencies::Currency base_currency = currencies::Currency::USD;
  // By the indices' names, whatever the configurations' order (a second
  // configuration of an index replaces the first), so that the inputs a run
  // reports come, and sum, in one order.
  std::vector<SimulatedCurve> simulated;
  std::map<currencies::Currency, double> fx_spots;  // one unit in the base currency
  // How each spot follows from the FX store's rates, so that a run reports
  // its sensitivity under those rates' own labels (as EUR/USD): the
  // store's chain and the rate of each step. A spot without one is its own
  // input, labelled as the pair it converts.
  struct FxSpotChain {
    std::vector<quotes::FxStore::ChainStep> steps;
    std::vector<double> rates;
  };
  std::map<currencies::Currency, FxSpotChain> fx_chains;
  quotes::FixingStore fixings;
  std::unordered_map<indices::MarketIndex, CreditCurveSnapshot> credit_snapshots;
  std::unordered_map<indices::MarketIndex, CurveSnapshot> discount_snapshots;
  std::uint64_t n_paths = 0;
  std::uint64_t seed = 0;
  time::Frequency frequency = time::Frequency::Quarterly;
  time::Date evaluation_date;
  // The simulation's time axis.
  time::DayCounter day_counter = time::DayCounter::Actual365;
  // Values only when false: nothing is recorded and no sensitivity reported.
  bool sensitivities = true;

  // From an initialised context (its curves bootstrapped); keeps no
  // reference to it. The first failing step's error, nothing kept.
  [[nodiscard]] static utils::Result<XvaEngine> create(const core::PricingContext& context, XvaEngineConfig config);
  // NotFound "Discount curve not found for index {}" or "Curve has no nodes".
  [[nodiscard]] static utils::Result<CurveSnapshot> snapshot_curve_data(const core::PricingContext& context,
                                                                        const indices::MarketIndex& index);

  [[nodiscard]] const SimulatedCurve* simulated_curve(const indices::MarketIndex& index) const;
  // The currency whose rates move the curve of `index`: its driver's where
  // its model has one, else its own (none for an index of no currency).
  [[nodiscard]] std::optional<currencies::Currency> factor_currency(const indices::MarketIndex& index) const;
  // The curve the claims paid in `currency` are discounted on under the
  // run's collateral (the context's CSA terms): the one the FX factor of the
  // currency drifts on, so that a foreign claim's expected value is its
  // market forward value.
  [[nodiscard]] utils::Result<indices::MarketIndex> fx_curve(currencies::Currency currency) const;
  // NotFound naming the curve an FX factor needs and what to configure.
  [[nodiscard]] utils::JVError unsimulated_fx_curve(currencies::Currency currency,
                                                    const indices::MarketIndex& curve) const;

  // The run's first step, in name order: the run's inputs and the sets'
  // CSA terms checked, then each set's claims preprocessed in place, its
  // evaluation dates and the requests of its model laid out (the claims',
  // variation margin's, the numeraire's last).
  [[nodiscard]] utils::Result<std::vector<PreparedSet>> prepare(std::map<std::string, NettingSet>& netting_sets) const;
  // Prepares the netting sets, checks what their paths need, builds their
  // CVA and FVA factories, sizes each set's working set and values the
  // sets one by one on `pool` (the process pool when none), each on as
  // many of its workers as the memory budget holds; a set that one worker
  // cannot hold is refused (ResourceExhausted) before any set is valued.
  [[nodiscard]] utils::Result<ExposureResult> run(std::map<std::string, NettingSet>& netting_sets,
                                                  parallel::WorkerPool* pool = nullptr) const;
  // The working set of each set the run simulates, by name in name order, as
  // the run sizes it on a pool of `workers`, before the budget is checked.
  [[nodiscard]] utils::Result<std::vector<std::pair<std::string, XvaWorkingSet>>> working_sets(
      std::map<std::string, NettingSet>& netting_sets, std::size_t workers) const;
};

// One netting set's run, prepared before any set is valued: its own
// requests, dates and horizon, so that its figures are those of the set
// run alone.
struct PreparedSet {
  std::string name;
  NettingSet* set = nullptr;
  // The model's, by position: each claim's from its response index on,
  // then variation margin's, then the numeraire's.
  std::vector<core::marketdatahandling::SimulationRequest> requests;
  ExposureInputs inputs;
  std::vector<double> discount_factors;  // the base curve's at the dates
  // Some claim is paid after the evaluation date: without one, nothing is
  // simulated and every figure is 0.
  bool simulated = false;
};

}  // namespace jorvane::xva
