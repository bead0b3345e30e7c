/*
 * Turns each configuration into a date grid, a curve and a model, and then into paths wrapped as a
 * market-data element. SimulationBuilder::build calls build_one per configuration, which gathers
 * what the model step needs in BuildInputs and picks one of three simulate functions by the
 * model's type. All three end in generate_paths, the one place where random numbers are drawn.
 * Errors travel back up as Result values, so a failure at any step ends the whole build.
 */
#include "simulations/simulationbuilder.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ad/dual.hpp"
#include "models/brownianmotion/brownianmotionmodel.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "simulations/chacha12rng.hpp"
#include "simulations/generatedsimulation.hpp"
#include "time/schedule.hpp"
#include "utils/budget.hpp"
#include "utils/cancellation.hpp"
#include "utils/json.hpp"
#include "utils/saturating.hpp"
#include "volatility/volatilitysource.hpp"

namespace jorvane::simulations {

namespace {

using core::elements::MonteCarloSimulationElement;
using core::marketdatahandling::ConstructedElementStore;
using models::ModelConfiguration;
using utils::JVError;
using utils::Result;

// Paths x times values of `bytes_each` each, with each path's own header.
Result<void> check_path_memory(std::uint64_t n_paths, std::uint64_t n_times, std::uint64_t bytes_each) {
  // Saturating arithmetic keeps a huge product at the maximum, where the budget check can refuse
  // it, instead of letting it wrap to a small number. With 8-byte values, 120 dates come to 960
  // bytes plus the vector header per path.
  const std::uint64_t path_bytes =
      utils::saturating_add(utils::saturating_mul(n_times, bytes_each), sizeof(std::vector<double>));
  return utils::check_memory(fmt::format("{} paths of {} dates", n_paths, n_times), n_paths, path_bytes);
}

// NaN and both infinities fail the first test; negative zero passes, as it is not below zero.
bool finite_non_negative(double x) { return std::isfinite(x) && !(x < 0.0); }

// What the model step leaves: the paths and, for a calibrated Hull-White
// model, its calibration rows.
struct SimulatedModel {
  std::vector<std::vector<double>> paths;
  std::optional<models::hullwhite::HullWhiteCalibrationQuality> quality;
};

// Mostly references, some to locals of build_one such as the times and the curve, so it must not
// outlive that call.
struct BuildInputs {
  const models::SimulationConfiguration& configuration;
  const ConstructedElementStore& store;
  const quotes::QuoteSelector& quotes;
  const quotes::FixingStore& fixings;
  quotes::Level level;
  time::Date evaluation_date;
  const std::vector<double>& times;
  const rates::DiscountTermStructure<double>& curve;
  const LgmPathGeneratorFactory& lgm_factory;
};

Result<SimulatedModel> simulate_hull_white(const BuildInputs& in, const ModelConfiguration::HullWhite& hw) {
  JV_CHECK(models::check_finite_hull_white_alpha(hw.alpha));
  models::hullwhite::HullWhite model(hw.alpha, in.curve);
  // A null pointer is taken to mean that the source holds a calibration, which the other branch
  // then dereferences without a test.
  if (const auto* fixed = hw.parameter_source.fixed_parameters()) {
    JV_CHECK(models::check_sigma(*fixed));
    model = std::move(model).with_constant_volatility(fixed->sigma);
  } else {
    JV_CHECK(models::hullwhite::calibrate_with_configuration(model, *hw.parameter_source.calibration(), in.store,
                                                             in.quotes, in.curve, in.level));
  }
  const auto& c = in.configuration;
  SimulatedModel out{JV_TRY(generate_paths(model, in.times, c.n_paths, c.seed)), model.calibration_quality()};
  return out;
}

Result<SimulatedModel> simulate_brownian_motion(const BuildInputs& in, const ModelConfiguration::BrownianMotion& bm) {
  const auto& c = in.configuration;
  const double spot = JV_TRY(in.fixings.fixing(c.market_index, in.evaluation_date));
  // The 1.0 only keeps the division below defined for empty times; build_one refuses an empty grid
  // before coming here.
  const double horizon = in.times.empty() ? 1.0 : in.times.back();
  // The model takes one flat, continuously compounded rate, chosen to match the curve's discount
  // factor at the last time. A factor of 0.90 at 2 years gives -ln(0.90) / 2, about 0.0527.
  const double rate = -std::log(JV_TRY(in.curve.discount_factor_from_time(horizon))) / horizon;

  std::unique_ptr<models::TimeDependentVolatility<double>> volatility;
  if (const auto* fixed = bm.parameter_source.fixed_parameters()) {
    if (!finite_non_negative(fixed->volatility)) {
      return std::unexpected(
          JVError::invalid_value(fmt::format("Lognormal volatility must be finite and non-negative, got {}",
                                             utils::json::debug_number(fixed->volatility))));
    }
    volatility = std::make_unique<volatility::ConstantVolatility>(fixed->volatility);
  } else {
    volatility =
        std::make_unique<volatility::PiecewiseConstantVolatility>(JV_TRY(volatility::bootstrap_black_term_volatility(
            *bm.parameter_source.calibration(), in.store, in.evaluation_date, c.day_counter)));
  }
  const models::brownianmotion::BrownianMotion<double> model(bm.dividend_rate, std::move(volatility), spot, rate);
  return SimulatedModel{JV_TRY(generate_paths(model, in.times, c.n_paths, c.seed)), std::nullopt};
}

Result<SimulatedModel> simulate_lgm(const BuildInputs& in) {
  // Calling an empty std::function would throw, so a builder without a factory answers with an
  // error value instead.
  if (!in.lgm_factory) return std::unexpected(JVError::not_implemented("Lgm simulations are not supported yet"));
  const auto& c = in.configuration;
  // The generator may keep a reference to the curve, which build_one holds until the paths are
  // made.
  const auto model = JV_TRY(in.lgm_factory(c.model, in.curve, in.store, in.quotes, in.level));
  return SimulatedModel{JV_TRY(generate_paths(*model, in.times, c.n_paths, c.seed)), std::nullopt};
}

Result<MonteCarloSimulationElement> build_one(const models::SimulationConfiguration& c,
                                              const ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
                                              const quotes::FixingStore& fixings, quotes::Level level,
                                              const LgmPathGeneratorFactory& lgm_factory) {
  const time::Date evaluation_date = quotes.reference_date();
  const time::Date end = evaluation_date.add_period(c.horizon);
  const auto schedule = JV_TRY(time::MakeSchedule(evaluation_date, end).with_frequency(c.frequency).build());

  std::vector<time::Date> grid;
  for (time::Date d : schedule.dates()) {
    // The evaluation date itself is dropped, so the first simulated value lies after it.
    if (d > evaluation_date) grid.push_back(d);
  }
  // Beyond this point the grid has at least one date, which times.back() and the division for dt
  // below rely on.
  if (grid.empty()) {
    return std::unexpected(
        JVError::invalid_value(fmt::format("Simulation for {} has an empty date grid", c.market_index)));
  }
  std::vector<double> times;
  times.reserve(grid.size());
  // Times are measured from the evaluation date, not from the previous grid date.
  for (time::Date d : grid) times.push_back(c.day_counter.year_fraction(evaluation_date, d));

  const auto* curve_element = store.discount_curve(c.market_index);
  if (curve_element == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format("Discount curve not found for index {}", c.market_index)));
  }
  // A local that the models refer to through BuildInputs, so it has to stay alive until the visit
  // below has returned.
  const auto curve = JV_TRY(curve_element->to_f64_term_structure(c.day_counter));

  // The stored paths hold a sensitivity number beside each plain value.
  JV_CHECK(check_path_memory(c.n_paths, times.size(), sizeof(double) + sizeof(ad::Dual)));

  const BuildInputs in{c, store, quotes, fixings, level, evaluation_date, times, curve, lgm_factory};
  auto simulated = JV_TRY(std::visit(
      [&](const auto& model) -> Result<SimulatedModel> {
        using M = std::decay_t<decltype(model)>;
        // The choice is made at compile time for each alternative; a model that is neither
        // Hull-White nor Brownian motion goes to the LGM branch.
        if constexpr (std::is_same_v<M, ModelConfiguration::HullWhite>) {
          return simulate_hull_white(in, model);
        } else if constexpr (std::is_same_v<M, ModelConfiguration::BrownianMotion>) {
          return simulate_brownian_motion(in, model);
        } else {
          return simulate_lgm(in);
        }
      },
      c.model.model));

  // Average step from the evaluation date to the last grid date: 60 dates ending at 5.0 years give
  // about 0.083. It is computed before the grid is moved away below.
  const double dt = times.back() / static_cast<double>(grid.size());
  // The plain paths are copied, not moved, so both forms exist at once; the memory check above
  // counts both sizes for that reason.
  auto simulation =
      std::make_unique<GeneratedMonteCarloSimulation>(std::move(grid), simulated.paths, c.market_index, dt);
  return MonteCarloSimulationElement(c.market_index, std::move(simulation), std::move(simulated.quality));
}

}  // namespace

Result<std::vector<std::vector<double>>> generate_paths(const models::PathGenerator<double>& generator,
                                                        std::span<const double> times, std::uint64_t n_paths,
                                                        std::uint64_t seed) {
  // Checked here as well because this function can be called on its own; only the plain values
  // count at this point.
  JV_CHECK(check_path_memory(n_paths, times.size(), sizeof(double)));
  // One stream runs through all paths, each starting where the one before stopped. Raising n_paths
  // therefore leaves the earlier paths unchanged, while changing the number of times shifts the
  // draws of every path after the first.
  ChaCha12Rng rng(seed);
  std::vector<std::vector<double>> paths;
  paths.reserve(n_paths);
  constexpr double two_pi = 6.283185307179586;
  std::vector<double> draws(times.size());
  for (std::uint64_t p = 0; p < n_paths; ++p) {
    // Polled once per path, so a cancelled run stops before the next path starts.
    JV_CHECK(utils::poll_cancellation());
    for (double& draw : draws) {
      // The lower bound of 2^-52 keeps the logarithm finite and limits a draw to about 8.49 in
      // size. The order of these two draws is part of what a seed means: swapping them would
      // change every path.
      const double u1 = rng.uniform(0x1p-52, 1.0);
      const double u2 = rng.uniform(0.0, two_pi);
      draw = std::sqrt(-2.0 * std::log(u1)) * std::cos(u2);
    }
    // The draws buffer is reused, but this one is made anew because it is moved into the result.
    std::vector<double> out(times.size());
    JV_CHECK(generator.generate(times, draws, out));
    // A model the checks let through may still overflow on a long horizon:
    // a path that is not finite is never handed on as a simulation.
    for (std::size_t t = 0; t < out.size(); ++t) {
      if (!std::isfinite(out[t])) {
        return std::unexpected(JVError::invalid_value(
            fmt::format("Simulated path {} is not finite at time {}", p, utils::json::debug_number(times[t]))));
      }
    }
    paths.push_back(std::move(out));
  }
  return paths;
}

Result<SimulationElements> SimulationBuilder::build(const ConstructedElementStore& store,
                                                    const quotes::QuoteSelector& quotes,
                                                    const quotes::FixingStore& fixings, quotes::Level level) const {
  SimulationElements out;
  for (const auto& c : configurations_) {
    // Each configuration starts its own stream, so two configurations with the same seed draw from
    // the same sequence.
    out.insert_or_assign(c.market_index, JV_TRY(build_one(c, store, quotes, fixings, level, lgm_factory_)));
  }
  return out;
}

}  // namespace jorvane::simulations
