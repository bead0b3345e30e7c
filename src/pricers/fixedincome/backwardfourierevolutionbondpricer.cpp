/*
 * Values callable bonds by rolling a row of values backward in time with Fourier transforms, and
 * bonds without a callable model by plain discounting. Preparation gathers the market data and the
 * model, ad_model lifts the parameters to Dual, and the value overloads choose the path. The
 * callable path checks the size of the work, lays the bond's events on a time grid, derives
 * variances and discount factors per step and passes them to backward_fourier_value. The rollback
 * runs in plain doubles for both number types; for Dual its gradient is recorded as one tape
 * statement.
 */
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "ad/node.hpp"
#include "math/complex.hpp"
#include "math/fft.hpp"
#include "math/ifft.hpp"
#include "models/hullwhite/fourierrollback.hpp"
#include "models/hullwhite/parameters/hullwhiteparameters.hpp"
#include "pricers/fixedincome/bondevents.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"

namespace jorvane::pricers::fixedincome {

using ad::Dual;
using core::marketdatahandling::MarketData;
using math::Complex;
using utils::JVError;
using utils::Result;

namespace {

// Largest step count accepted, tested both when the grid is built and in backward_fourier_value,
// which can be called on its own.
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

// The Dual valuation records a few statements per step for its variance,
// discount factor and drift, then one statement with three parents per step
// (variance, drift, cashflow); the adjoint keeps a spectrum and a re-sample
// per step and grid point.
constexpr std::uint64_t kStatementsPerStep = 16;
constexpr std::uint64_t kParentsPerStep = 3;
// Per step, the plain valuation keeps a cashflow and call price of the event
// grid, a variance, a discount factor and a drift (each in both number types).
constexpr std::uint64_t kGridBytesPerStep = sizeof(std::optional<double>) + 4 * sizeof(ad::Dual);

using utils::saturating_add;
using utils::saturating_mul;

// Per grid point, the plain rollback keeps its re-sample weights, squared
// frequencies, abscissas, four value rows and a complex transform row.
constexpr std::uint64_t kPlainBytesPerPoint = 3 * sizeof(double) + 2 * sizeof(double) + 4 * sizeof(double) +
                                              sizeof(Complex<double>);
// Transform operations (points x log2 points, once per step) a valuation may
// take: some seconds of work; a larger grid is a configuration slip.
constexpr std::uint64_t kWorkBound = std::uint64_t{1} << 31;

// Adds the tape's share, which grows with the steps, to the adjoint's share, which grows with
// steps times points. 100 steps count as 1604 statements and 303 parent links. The saturating
// arithmetic pins a huge grid at the largest number, so it fails the memory check and does not
// wrap round to a small size.
std::uint64_t sensitivity_bytes(std::uint64_t steps, std::uint64_t points) {
  using Node = ad::TapeNode<ad::Fwd2>;
  const std::uint64_t tape =
      saturating_add(saturating_mul(saturating_add(saturating_mul(kStatementsPerStep, steps), 4),
                                        sizeof(Node) + sizeof(Node*)),
                     saturating_mul(saturating_add(saturating_mul(kParentsPerStep, steps), 3),
                                        sizeof(std::pair<Node*, ad::Fwd2>)));
  const std::uint64_t adjoint =
      saturating_mul(saturating_mul(steps, points), detail::fourier_adjoint_bytes_per_node);
  return saturating_add(adjoint, tape);
}

// Repeated just before the adjoint rollback, because a direct call of backward_fourier_value does
// not pass through check_rollback_size.
Result<void> check_sensitivity_memory(std::uint64_t steps, std::uint64_t points) {
  return utils::check_memory("Backward Fourier evolution sensitivities", sensitivity_bytes(steps, points), 1);
}

// Either number type's valuation is followed by the other's (a value is
// always recorded with its sensitivities), so both are sized as one, before
// the plain valuation starts: a refusal costs nothing.
Result<void> check_rollback_size(std::uint64_t steps, std::uint64_t points) {
  const std::string request =
      fmt::format("Backward Fourier evolution of a value and its sensitivities on {} grid points over {} time steps",
                  points, steps);
  const std::uint64_t grid = saturating_add(saturating_mul(steps + 1, kGridBytesPerStep),
                                            saturating_mul(points, kPlainBytesPerPoint));
  JV_CHECK(utils::check_memory(request, saturating_add(grid, sensitivity_bytes(steps, points)), 1));
  // For a power of two, bit_width less one is the base-2 logarithm: 1024 points give 11 - 1 = 10,
  // and over 250 steps the work is 1024 x 10 x 250 = 2,560,000.
  const std::uint64_t work =
      saturating_mul(saturating_mul(points, static_cast<std::uint64_t>(std::bit_width(points) - 1)), steps);
  if (work <= kWorkBound) return {};
  return std::unexpected(JVError::invalid_value(
      fmt::format("{} would take an estimated {} transform operations (points x log2 points x steps), over the "
                  "work bound of {}",
                  request, work, kWorkBound)));
}

// Drops the derivatives and keeps the values. The double instance copies too, so both number types
// feed the rollback the same kind of vector.
template <ad::Scalar S>
std::vector<double> plain(std::span<const S> xs) {
  std::vector<double> out;
  out.reserve(xs.size());
  for (const S& x : xs) out.push_back(ad::value(x));
  return out;
}

// Builds the rollback's inputs in a fixed order: size checks first, then the event grid, which
// settles the step count and dt, then the variances and discount factors that depend on those two.
template <ad::Scalar U>
Result<U> fourier_valuation(const FourierEngineModel<U>& model, const BondPricingInputs<U>& inputs, const U& spread) {
  namespace hw = models::hullwhite;
  const CallableBondModel<U>& callable = *model.callable;
  const rates::InterestRatesTermStructure<U>& curve = inputs.curve.get();
  // P(i dt) is the discount factor of the step's date only when the grid
  // counts time as the curve does.
  core::TimeGridConfiguration time_grid = callable.time_grid;
  time_grid.day_counter = curve.day_counter();
  const time::Date settlement = inputs.valuation_date;
  const std::span<const ResolvedCashflow<U>> flows(inputs.cashflows);
  // Sized before the grid's vectors are made and anything is recorded.
  {
    // The last entry sets the horizon, so the cashflows have to be in date order.
    const std::optional<time::Date> last =
        flows.empty() ? std::nullopt : std::optional<time::Date>(flows.back().date);
    const EventGridSize size = JV_TRY(event_grid_size(last, settlement, time_grid));
    JV_CHECK(model.grid.validate());
    JV_CHECK(check_rollback_size(size.steps, model.grid.points));
  }
  const BondEventGrid<U> events =
      JV_TRY(bond_event_grid<U>(inputs.units, inputs.leg.get(), inputs.call_schedule, flows, settlement, time_grid));
  const std::size_t n = events.steps;
  if (n > kU32) return std::unexpected(JVError::invalid_value("Fourier time-step count exceeds u32"));
  // A maturity of 5 years in 250 steps gives dt = 0.02.
  const double dt = events.maturity / static_cast<double>(n);
  const double alpha = callable.parameters.alpha;
  const std::vector<U> variances = JV_TRY(hw::transition_variances(callable.parameters.sigma_schedule, n, alpha, dt));

  // Discount factors from settlement, on the curve's own time axis.
  const double t0 = curve.day_counter().year_fraction(curve.reference_date(), settlement);
  auto positive = [](const U& p) -> Result<void> {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(ad::value(p) > 0.0)) {
      return std::unexpected(JVError::invalid_value("Backward Fourier evolution requires positive discount factors"));
    }
    return {};
  };
  std::optional<U> d0;
  // When settlement is the curve's reference date, d0 stays empty and no needless division is
  // recorded.
  if (t0 != 0.0) {
    d0 = JV_TRY(curve.discount_factor_from_time(t0));
    JV_CHECK(positive(*d0));
  }
  std::vector<U> dfs;
  dfs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Entry i belongs to the end of step i, so the first one is at t0 + dt and the factor of 1 at
    // settlement is not stored.
    U p = JV_TRY(curve.discount_factor_from_time(t0 + static_cast<double>(i + 1) * dt));
    JV_CHECK(positive(p));
    // Rebases the factor to settlement: 0.931 on the curve with 0.98 at settlement becomes 0.95.
    if (d0) p = p / *d0;
    dfs.push_back(std::move(p));
  }
  // The length of variances becomes the step count on the other side, so it has to agree with dfs
  // and the event grid.
  return backward_fourier_value<U>(variances, dfs, events.cashflows, events.call_prices, alpha, dt, spread,
                                   model.grid);
}

}  // namespace

// Linear interpolation on evenly spaced nodes, flat beyond both ends. With x0 = 0, dx = 0.5 and x
// = 0.8, u is 1.6, so the result is 0.4 of node 1 plus 0.6 of node 2. The values must not be
// empty, since last is size() - 1.
template <ad::Scalar S>
S interpolate_uniform(std::span<const S> values, const S& x0, const S& dx, const S& x) {
  const std::size_t last = values.size() - 1;
  const S u = S((x - x0) / dx);
  const double uv = ad::value(u);
  // Outside the grid the end node is returned as it is, so x, x0 and dx get no derivative there.
  if (uv <= 0.0) return values.front();
  if (uv >= static_cast<double>(last)) return values.back();
  // A NaN u lands here with i = 0; the upper neighbour is clamped so that a
  // single value is never read past.
  const double fl = std::isnan(uv) ? 0.0 : std::floor(uv);
  const auto i = static_cast<std::size_t>(fl);
  const std::size_t up = i + 1 > last ? last : i + 1;
  // Only the cell number is a constant; w keeps the derivatives of x, x0 and dx. A NaN u passes
  // through w into the result.
  const S w = S(u - fl);
  return S((1.0 - w) * values[i] + w * values[up]);
}

// Smooths the row with a Gaussian of the given variance: transform, damp each frequency, transform
// back. The discrete transform treats the row as periodic, so the grid must be wide against the
// standard deviation or values from one end spill into the other.
template <ad::Scalar S>
Result<std::vector<S>> gaussian_fourier_evolution(std::span<const S> values, const S& variance, const S& dx) {
  using std::exp;
  const std::size_t n = values.size();
  std::vector<Complex<S>> c;
  c.reserve(n);
  for (const S& v : values) c.push_back({v, S{}});
  JV_CHECK(math::fft_core<S>(c, true));
  for (std::size_t m = 0; m < n; ++m) {
    const S k = S(detail::two_pi * detail::fourier_frequency_index(m, n) / (static_cast<double>(n) * dx));
    // Frequency zero keeps a multiplier of 1, which preserves the row's mean. A variance of 0.04
    // at k = 5 gives exp(-0.5), about 0.61.
    const S multiplier = S(exp(-0.5 * variance * k * k));
    c[m].re *= multiplier;
    c[m].im *= multiplier;
  }
  JV_CHECK(math::ifft<S>(c));
  std::vector<S> w;
  w.reserve(n);
  // The input is real and the multiplier depends on k squared, so the imaginary parts hold only
  // rounding noise.
  for (Complex<S>& z : c) w.push_back(std::move(z.re));
  return w;
}

// The half width and the drifts are computed in S before the values are stripped, so with Dual
// they sit on the tape and tie the final statement back to the variances and discount factors.
template <ad::Scalar S>
Result<S> backward_fourier_value(std::span<const S> variances, std::span<const S> discount_factors,
                                 std::span<const S> cashflows, std::span<const std::optional<double>> call_prices,
                                 double alpha, double dt, const S& spread,
                                 const core::FourierGridConfiguration& grid) {
  const std::size_t n = variances.size();
  if (n > kU32) return std::unexpected(JVError::invalid_value("Fourier time-step count exceeds u32"));
  const double decay = std::exp(-alpha * dt);
  const S h = detail::fourier_half_width<S>(variances, decay, grid.standard_deviations);
  // The discount factors are not among the rollback's inputs; they act on the price only through
  // these drifts, and so do their sensitivities.
  const std::vector<S> drifts = JV_TRY(detail::fourier_drifts<S>(variances, decay, dt, discount_factors));
  const std::vector<double> plain_variances = plain(variances);
  const std::vector<double> plain_drifts = plain<S>(drifts);
  const std::vector<double> plain_flows = plain(cashflows);
  const detail::FourierRollbackInputs in{plain_variances, plain_drifts,         plain_flows,
                                         call_prices,     decay,                dt,
                                         ad::value(h),    ad::value(spread),    static_cast<std::size_t>(grid.points)};
  if constexpr (std::is_same_v<S, double>) {
    const detail::FourierRollback r = JV_TRY(detail::fourier_rollback(in, false));
    return r.value;
  } else {
    JV_CHECK(check_sensitivity_memory(n, grid.points));
    detail::FourierRollback r = JV_TRY(detail::fourier_rollback(in, true));
    const detail::FourierRollbackGradient& g = *r.gradient;
    std::vector<Dual> leaves;
    std::vector<double> partials;
    // Room for the same parent count that the memory estimate uses: 303 entries for 100 steps.
    leaves.reserve(3 * n + 3);
    partials.reserve(3 * n + 3);
    // Leaves and partials are matched by position, so each group must be added to both lists in
    // the same order and length.
    auto add = [&](std::span<const Dual> xs, const std::vector<double>& ps) {
      leaves.insert(leaves.end(), xs.begin(), xs.end());
      partials.insert(partials.end(), ps.begin(), ps.end());
    };
    add(variances, g.variances);
    add(drifts, g.drifts);
    add(cashflows, g.cashflows);
    leaves.push_back(h);
    partials.push_back(g.half_width);
    leaves.push_back(spread);
    partials.push_back(g.spread);
    // The adjoint has already carried the chain rule through the grid, so the tape gains one
    // statement here however many points there are.
    return ad::record_statement(r.value, leaves, partials);
  }
}

#define JV_INSTANCES(S)                                                                                             \
  template S interpolate_uniform<S>(std::span<const S>, const S&, const S&, const S&);                              \
  template Result<std::vector<S>> gaussian_fourier_evolution<S>(std::span<const S>, const S&, const S&);            \
  template Result<S> backward_fourier_value<S>(std::span<const S>, std::span<const S>, std::span<const S>,          \
                                               std::span<const std::optional<double>>, double, double, const S&,    \
                                               const core::FourierGridConfiguration&);
// The template bodies are visible only in this source, so a number type needs an instance here
// before other sources can link against it.
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

Result<std::pair<MarketData, BackwardFourierEvolutionBondPricer::Model>> BackwardFourierEvolutionBondPricer::prepare(
    const Trade& trade, const indices::MarketIndex& discount_index,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  auto setup = JV_TRY(callablebond::engine_setup<core::PricerImplementation::BackwardFourierEvolution>(
      trade, discount_index, provider, "BackwardFourierEvolutionBondPricer", "BackwardFourierEvolution"));
  // An empty callable member is the mark that the value overloads and ad_model test to choose
  // plain discounting.
  if (!setup.callable) return std::pair{std::move(setup.data), Model{}};
  auto& [model, fourier] = *setup.callable;
  return std::pair{std::move(setup.data), Model{std::move(model), fourier.fourier_grid}};
}

Result<double> BackwardFourierEvolutionBondPricer::value(const Model& model, const BondPricingInputs<double>& inputs,
                                                         double spread) const {
  // Without a callable model, none of the Fourier size limits apply.
  if (!model.callable) return discounted_value(inputs, spread);
  return fourier_valuation(model, inputs, spread);
}

Result<Dual> BackwardFourierEvolutionBondPricer::value(const ADModel& model, const BondPricingInputs<Dual>& inputs,
                                                       const Dual& spread) const {
  // Branches as the plain overload does, so a price and its sensitivities come from the same
  // method.
  if (!model.callable) return discounted_value(inputs, spread);
  return fourier_valuation(model, inputs, spread);
}

// Only the model parameters become Dual. The time grid and the Fourier grid are carried over
// unchanged, so the plain and the Dual valuation run on the same settings.
Result<BackwardFourierEvolutionBondPricer::ADModel> BackwardFourierEvolutionBondPricer::ad_model(
    const Model& model, const MarketData& data) const {
  if (!model.callable) return ADModel{std::nullopt, model.grid};
  return ADModel{CallableBondModel<Dual>{JV_TRY(models::hullwhite::ad_parameters(model.callable->parameters, data)),
                                         model.callable->time_grid},
                 model.grid};
}

}  // namespace jorvane::pricers::fixedincome
