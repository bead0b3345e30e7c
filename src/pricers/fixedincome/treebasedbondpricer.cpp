/*
 * Values stepped-coupon bonds on a Hull-White lattice, or by plain discounting when the model is
 * empty. The prepare step makes the model and gives it a fresh cache; ad_model then lifts its
 * parameters to Dual for sensitivities. Both value overloads meet in lattice_valuation, which
 * sizes the grid, checks memory, places the bond's events on the steps and reads the discount
 * factors. From there the plain path reuses the cached lattice where it can, and the Dual path
 * builds its own and records the result with its partials.
 */
#include "pricers/fixedincome/treebasedbondpricer.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "ad/node.hpp"
#include "models/hullwhite/hullwhitelattice.hpp"
#include "pricers/fixedincome/bondevents.hpp"
#include "utils/budget.hpp"

namespace jorvane::pricers::fixedincome {

namespace detail {

// A lattice and its drifts with the inputs they were built from; immutable
// once made, so a valuation holds one while another replaces it.
struct FittedLattice {
  // The variances, `alpha` and `dt` together identify the lattice, and the discount factors in
  // addition identify the drifts. fitted_lattice compares against these fields, so any new input
  // to either build must be kept here too.
  std::vector<double> variances;
  double alpha = 0.0;
  double dt = 0.0;
  // Shared, so that an entry with new drifts can point at the transitions of the entry it
  // replaces.
  std::shared_ptr<const Lattice> lattice;
  std::vector<double> discount_factors;
  std::vector<double> drifts;
};

// Holds one entry, the most recent. The mutex guards only the pointer, since the entry behind it
// does not change once stored.
struct FittedLatticeCache {
  std::mutex mutex;
  std::shared_ptr<const FittedLattice> last;
};

}  // namespace detail

using ad::Dual;
using core::marketdatahandling::MarketData;
using utils::JVError;
using utils::Result;

namespace {

// Per node and step: the branching, the reachability flag, and the state
// price and value the reverse pass reads.
constexpr std::uint64_t kLatticeBytesPerNode = sizeof(std::int32_t) + sizeof(std::array<double, 3>) + 1 + 2 * sizeof(double);

// Nodes the Dual valuation records per step: its variance and discount
// factor (a few statements each), and one parent of the valuation statement
// per variance, discount factor and cashflow.
constexpr std::uint64_t kLatticeStatementsPerStep = 12;
constexpr std::uint64_t kLatticeParentsPerStep = 3;

Result<void> check_tape(std::uint64_t steps, std::uint64_t flows) {
  using Node = ad::TapeNode<ad::Fwd2>;
  // With 100 steps and 8 cashflows this counts 12 * 100 + 8 + 1 = 1209 nodes, each with a pointer
  // to it, and 3 * 100 + 2 = 302 parent links. The link count matches the 3n + 2 leaves reserved
  // in lattice_valuation.
  const std::uint64_t bytes = (kLatticeStatementsPerStep * steps + flows + 1) * (sizeof(Node) + sizeof(Node*)) +
                              (kLatticeParentsPerStep * steps + 2) * sizeof(std::pair<Node*, ad::Fwd2>);
  return utils::check_memory("Bond lattice valuation tape", bytes, 1);
}

template <ad::Scalar U>
std::vector<double> plain_of(const std::vector<U>& xs) {
  std::vector<double> out;
  out.reserve(xs.size());
  for (const U& x : xs) out.push_back(ad::value(x));
  return out;
}

// The lattice of these variances with drifts fitted to these discount
// factors: the cache's where its inputs are the same, built (and kept) where
// not. Without a cache, built afresh.
Result<std::shared_ptr<const detail::FittedLattice>> fitted_lattice(detail::FittedLatticeCache* cache,
                                                                    std::vector<double> variances, double alpha,
                                                                    double dt, std::vector<double> dfs) {
  // The lock covers just the copy of the pointer, and building happens outside it. Two valuations
  // that miss at the same time may both build, and the later store stays.
  std::shared_ptr<const detail::FittedLattice> last;
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    last = cache->last;
  }
  // The comparison is exact, with no tolerance, so the smallest change of a sigma that alters a
  // variance leads to a rebuild.
  const bool same_lattice = last && last->variances == variances && last->alpha == alpha && last->dt == dt;
  if (same_lattice && last->discount_factors == dfs) return last;
  auto fitted = std::make_shared<detail::FittedLattice>();
  // When only the discount factors moved, the transitions are kept and just the drifts are fitted
  // again. The arguments are moved into the entry after both builds, which still read them.
  fitted->lattice = same_lattice ? last->lattice
                                 : std::make_shared<const detail::Lattice>(
                                       JV_TRY(detail::lattice_transitions(variances, alpha, dt)));
  fitted->drifts = JV_TRY(detail::lattice_drifts(*fitted->lattice, dfs));
  fitted->variances = std::move(variances);
  fitted->alpha = alpha;
  fitted->dt = dt;
  fitted->discount_factors = std::move(dfs);
  if (cache != nullptr) {
    const std::scoped_lock lock(cache->mutex);
    // Reached only when both builds succeeded, so a failure leaves the previous entry in place.
    cache->last = fitted;
  }
  return fitted;
}

// One body serves both scalar types. The grid, events and discount factors are computed alike, and
// the branch at the end decides between the cached plain value and the recorded Dual one.
template <ad::Scalar U>
Result<U> lattice_valuation(const CallableBondModel<U>& model, const BondPricingInputs<U>& inputs, const U& spread,
                            detail::FittedLatticeCache* cache) {
  namespace hw = models::hullwhite;
  const rates::InterestRatesTermStructure<U>& curve = inputs.curve.get();
  // P(i dt) is the discount factor of the step's date only when the grid
  // counts time as the curve does.
  core::TimeGridConfiguration grid = model.time_grid;
  grid.day_counter = curve.day_counter();
  const time::Date settlement = inputs.valuation_date;
  const std::span<const ResolvedCashflow<U>> flows(inputs.cashflows);
  // The horizon is the date of the last element, so the cashflows must come in date order.
  const std::optional<time::Date> last = flows.empty() ? std::nullopt : std::optional<time::Date>(flows.back().date);
  const auto [maturity, n] = JV_TRY(event_grid_size(last, settlement, grid));
  // Dividing the whole span by the step count puts step n exactly on the horizon: 5 years in 60
  // steps gives dt = 1/12.
  const double dt = maturity / static_cast<double>(n);
  const double alpha = model.parameters.alpha;
  if constexpr (std::is_same_v<U, Dual>) JV_CHECK(check_tape(n, flows.size()));

  // Sized from the plain sigmas before anything is recorded.
  hw::SigmaSchedule<double> plain_schedule;
  for (const auto& [t, sigma] : model.parameters.sigma_schedule) plain_schedule.emplace_back(t, ad::value(sigma));
  {
    // A plain pass finds the node count, so that an oversized lattice is refused before its arrays
    // are allocated. The variances are computed again below in U, where a Dual keeps its link to
    // the sigmas.
    const std::vector<double> v = JV_TRY(hw::transition_variances(plain_schedule, n, alpha, dt));
    const std::size_t nodes = JV_TRY(detail::lattice_node_count(v, alpha, dt));
    JV_CHECK(utils::check_memory("Bond lattice", nodes, kLatticeBytesPerNode));
  }

  const BondEventGrid<U> events =
      JV_TRY(bond_event_grid<U>(inputs.units, inputs.leg.get(), inputs.call_schedule, flows, settlement, grid));
  const std::vector<U> variances = JV_TRY(hw::transition_variances(model.parameters.sigma_schedule, n, alpha, dt));

  // Discount factors from settlement, on the curve's own time axis.
  const double t0 = curve.day_counter().year_fraction(curve.reference_date(), settlement);
  // Set only when settlement differs from the curve's reference date. Each factor is then divided
  // by it: 0.99 at settlement and 0.97 at a step give 0.97 / 0.99 = 0.9798.
  std::optional<U> d0;
  if (t0 != 0.0) {
    d0 = JV_TRY(curve.discount_factor_from_time(t0));
    // Written as a negated comparison so that NaN is refused as well.
    if (!(ad::value(*d0) > 0.0)) {
      return std::unexpected(JVError::invalid_value("Bond lattice requires positive discount factors"));
    }
  }
  std::vector<U> dfs;
  dfs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Entry i belongs to the end of step i, at (i + 1) dt from settlement, so settlement itself
    // has no entry.
    U p = JV_TRY(curve.discount_factor_from_time(t0 + static_cast<double>(i + 1) * dt));
    if (d0) p = p / *d0;
    dfs.push_back(std::move(p));
  }

  const std::vector<double> plain_flows = plain_of(events.cashflows);
  if constexpr (std::is_same_v<U, double>) {
    // Holding `fitted` keeps the lattice and drifts alive through the valuation even if another
    // thread replaces the cache entry meanwhile.
    const auto fitted = JV_TRY(fitted_lattice(cache, variances, alpha, dt, dfs));
    const detail::LatticeInputs in{fitted->discount_factors, plain_flows, events.call_prices, spread};
    return detail::lattice_value(*fitted->lattice, fitted->drifts, in);
  } else {
    const detail::Lattice lattice = JV_TRY(detail::lattice_transitions(plain_of(variances), alpha, dt));
    const std::vector<double> plain_dfs = plain_of(dfs);
    const detail::LatticeInputs in{plain_dfs, plain_flows, events.call_prices, ad::value(spread)};
    // The gradient covers variances, discount factors, cashflows and spread. `alpha`, `dt` and the
    // call prices enter as plain numbers and get no partials.
    const auto [value, g] = JV_TRY(detail::lattice_value_and_gradient(lattice, in));
    std::vector<Dual> leaves;
    std::vector<double> partials;
    leaves.reserve(3 * n + 2);
    partials.reserve(3 * n + 2);
    // Leaves and partials are matched by position, so each group must be appended to both lists in
    // the same order and with equal lengths.
    auto add = [&](const std::vector<Dual>& xs, const std::vector<double>& ps) {
      leaves.insert(leaves.end(), xs.begin(), xs.end());
      partials.insert(partials.end(), ps.begin(), ps.end());
    };
    add(variances, g.variances);
    add(dfs, g.discount_factors);
    add(events.cashflows, g.cashflows);
    leaves.push_back(spread);
    partials.push_back(g.spread);
    // The variances and discount factors are results on the tape themselves, so the reverse sweep
    // carries these partials on to the sigmas and the curve's inputs.
    return ad::record_statement(value, leaves, partials);
  }
}

}  // namespace

Result<std::pair<MarketData, TreeBasedBondPricer::Model>> TreeBasedBondPricer::prepare(
    const Trade& trade, const indices::MarketIndex& discount_index,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  auto setup = JV_TRY(callablebond::engine_setup<core::PricerImplementation::TreeBased>(
      trade, discount_index, provider, "TreeBasedBondPricer", "TreeBased"));
  if (!setup.callable) return std::pair{std::move(setup.data), Model{}};
  Model model{std::move(setup.callable->first)};
  // Created once per prepared model. A Model made in another way has a null cache, and each of its
  // valuations builds the lattice afresh.
  model.lattice_cache = std::make_shared<detail::FittedLatticeCache>();
  return std::pair{std::move(setup.data), std::move(model)};
}

Result<double> TreeBasedBondPricer::value(const Model& model, const BondPricingInputs<double>& inputs,
                                          double spread) const {
  if (!model) return discounted_value(inputs, spread);
  return lattice_valuation(*model, inputs, spread, model.lattice_cache.get());
}

Result<Dual> TreeBasedBondPricer::value(const ADModel& model, const BondPricingInputs<Dual>& inputs,
                                        const Dual& spread) const {
  if (!model) return discounted_value(inputs, spread);
  // No cache is passed because the Dual branch builds its own lattice.
  return lattice_valuation(*model, inputs, spread, nullptr);
}

// The time grid is carried over unchanged, so the Dual valuation derives its steps from the same
// settings as the plain one.
Result<TreeBasedBondPricer::ADModel> TreeBasedBondPricer::ad_model(const Model& model, const MarketData& data) const {
  if (!model) return ADModel{};
  return ADModel{CallableBondModel<Dual>{JV_TRY(models::hullwhite::ad_parameters(model->parameters, data)),
                                         model->time_grid}};
}

}  // namespace jorvane::pricers::fixedincome
