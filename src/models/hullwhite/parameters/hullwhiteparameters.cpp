/*
 * Turns a model configuration into the sigma schedule a pricer uses, and that schedule into one
 * variance per time step. A fixed sigma is ready after make_hull_white_parameters; a calibrated
 * one stays empty until resolve_calibration has fitted it, and transition_variances refuses an
 * empty schedule. The fit runs in plain numbers and leaves its Jacobians beside the schedule.
 * ad_parameters then rebuilds the sigmas as Duals and ties them to the volatility source and the
 * curve through those Jacobians, so no derivative has to pass through the fit itself.
 */
#include "models/hullwhite/parameters/hullwhiteparameters.hpp"

#include <cmath>
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "models/gaussianfactors.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "quotes/quote.hpp"
#include "rates/yieldtermstructure/primalcurve.hpp"
#include "volatility/smilereader.hpp"
#include "volatility/types/volatilitycube.hpp"
#include "volatility/types/volatilitysurface.hpp"

namespace jorvane::models::hullwhite {

using ad::Dual;
using utils::JVError;
using utils::Result;

namespace {

// Null for a fixed sigma as well as for another model, so callers test one pointer for both. The
// result points into `model` and must not outlive it.
const ModelConfiguration::HullWhite* calibrated_hull_white(const ModelConfiguration& model) {
  const auto* hw = std::get_if<ModelConfiguration::HullWhite>(&model.model);
  return hw != nullptr && hw->parameter_source.calibration() != nullptr ? hw : nullptr;
}

// Where the calibration read its row: the strike on a strike grid, its
// offset from the forward on a moneyness grid.
double parameters_reading_key(volatility::SmileGrid grid, const HullWhiteCalibrationRecord& row) {
  return volatility::reading_key(grid, volatility::Strike::absolute(row.effective_strike), row.forward_rate);
}

// sigma_k + sum_c G[k][c] (f_c - value of f_c) over the calibration curve's
// node factors f_c as the market data holds them (their pillars on the tape,
// the factors tied to them), in one statement per sigma.
Result<void> add_curve_moves(SigmaSchedule<Dual>& schedule,
                             const HullWhiteParameters<double>::CurveSensitivities& sensitivities,
                             const core::marketdatahandling::MarketData& market_data) {
  const auto* element = market_data.constructed_elements.discount_curve(sensitivities.curve);
  if (element == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format("Calibration curve not found for {}", sensitivities.curve)));
  }
  const auto curve = element->curve();
  const auto nodes = curve->nodes();
  // Each row needs one partial per node: the copy below writes a whole row into a buffer of nodes
  // plus one, so a longer row would run past its end.
  bool shaped = sensitivities.rows.size() == schedule.size();
  for (const auto& row : sensitivities.rows) shaped = shaped && row.size() == nodes.size();
  if (!shaped) return std::unexpected(JVError::unexpected("Invalid calibrated Hull-White curve Jacobian dimensions"));
  std::vector<Dual> inputs;
  inputs.reserve(nodes.size() + 1);
  // Slot 0 is the partial to the sigma itself and stays 1 for each k, because the rows are copied
  // in from slot 1 on.
  std::vector<double> partials(nodes.size() + 1, 1.0);
  for (std::size_t k = 0; k < schedule.size(); ++k) {
    inputs.clear();
    inputs.push_back(schedule[k].second);
    for (const auto& [date, factor] : nodes) inputs.push_back(factor);
    std::copy(sensitivities.rows[k].begin(), sensitivities.rows[k].end(), partials.begin() + 1);
    // The recorded value is the sigma's own, so only derivatives are added. A row (0.2, -0.1)
    // gives partials 1 to the old sigma, 0.2 to the first node factor and -0.1 to the second.
    // Having the old sigma as an input preserves the volatility terms already added to it.
    schedule[k].second = ad::record_statement(schedule[k].second.value(), inputs, partials);
  }
  return {};
}

}  // namespace

Result<HullWhiteParameters<double>> make_hull_white_parameters(ModelConfiguration model) {
  if (std::holds_alternative<ModelConfiguration::BrownianMotion>(model.model)) {
    return std::unexpected(JVError::invalid_value("BrownianMotion is not a short-rate callable-bond model"));
  }
  if (std::holds_alternative<ModelConfiguration::Lgm>(model.model)) {
    return std::unexpected(JVError::invalid_value(
        "Callable-bond lattices currently support HullWhite; Lgm support is not yet implemented"));
  }
  const auto& hw = std::get<ModelConfiguration::HullWhite>(model.model);
  HullWhiteParameters<double> out;
  out.alpha = hw.alpha;
  if (const auto* fixed = hw.parameter_source.fixed_parameters()) {
    JV_CHECK(check_sigma(*fixed));
    out.sigma_schedule = {{0.0, fixed->sigma}};
  }
  // `hw` and `fixed` refer into `model`, so it is moved only after their last use.
  out.model = std::move(model);
  return out;
}

std::optional<volatility::ModelCalibrationConfiguration> calibration_request(
    const HullWhiteParameters<double>& parameters) {
  if (const auto* hw = calibrated_hull_white(parameters.model)) return *hw->parameter_source.calibration();
  return std::nullopt;
}

Result<void> resolve_calibration(HullWhiteParameters<double>& parameters,
                                 const core::marketdatahandling::MarketData& market_data,
                                 const indices::MarketIndex& curve_index) {
  const auto* hw = calibrated_hull_white(parameters.model);
  if (hw == nullptr) return {};
  if (!market_data.calibration_quotes) {
    return std::unexpected(
        JVError::not_found("Hull-White calibration quote details were not supplied by the market-data provider"));
  }
  const auto& quotes = *market_data.calibration_quotes;
  const auto* element = market_data.constructed_elements.discount_curve(curve_index);
  if (element == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format("Calibration curve not found for {}", curve_index)));
  }
  const auto curve = element->curve();
  if (curve->reference_date() != quotes.reference_date()) {
    return std::unexpected(
        JVError::invalid_value("Calibrated Hull-White model and quotes must share the curve reference date"));
  }
  parameters.day_counter = curve->day_counter();

  const rates::PrimalCurve plain(*curve);
  HullWhite model(parameters.alpha, plain);
  JV_CHECK(calibrate_with_configuration(model, *hw->parameter_source.calibration(), market_data.constructed_elements,
                                        quotes, plain, market_data.level));
  if (!model.vol_func()) {
    return std::unexpected(JVError::unexpected("Hull-White calibration produced no sigma schedule"));
  }
  parameters.sigma_schedule = model.vol_func()->sigma_schedule;
  bool ordered = !parameters.sigma_schedule.empty();
  for (std::size_t k = 1; ordered && k < parameters.sigma_schedule.size(); ++k) {
    // Strict order is needed because in the variance sum each entry ends where the next begins.
    // Times 1, 2, 2 are refused, and so is a NaN time among several entries, since its comparison
    // is false.
    ordered = parameters.sigma_schedule[k - 1].first < parameters.sigma_schedule[k].first;
  }
  if (!ordered) {
    return std::unexpected(JVError::invalid_value(
        "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per expiry"));
  }
  if (!model.calibration_quality()) {
    return std::unexpected(JVError::unexpected("Missing Hull-White calibration quality"));
  }
  if (!model.vol_func()->sensitivities) {
    return std::unexpected(JVError::unexpected("Missing Hull-White calibration volatility sensitivities"));
  }
  parameters.calibration = {*model.calibration_quality(), *model.vol_func()->sensitivities};
  // Cleared first so that rows from an earlier calibration cannot remain when this one supplies
  // none.
  parameters.curve_sensitivities.reset();
  if (const auto& rows = model.vol_func()->curve_sensitivities) {
    parameters.curve_sensitivities = HullWhiteParameters<double>::CurveSensitivities{curve_index, *rows};
  }
  return {};
}

// A cube reading also needs a tenor, which is parsed from the row's identifier and is an error
// when absent; a surface is read by expiry and key alone.
Result<Dual> calibration_volatility(const volatility::CalibrationSource& source, const HullWhiteCalibrationRecord& row,
                                    const core::marketdatahandling::ConstructedElementStore& store) {
  const auto& index = source.market_index;
  if (source.kind == volatility::CalibrationSource::Kind::Cube) {
    const auto details = JV_TRY(quotes::QuoteDetails::parse(row.identifier, '_'));
    if (!details.tenor) {
      return std::unexpected(JVError::not_found(fmt::format("Calibration tenor not found for {}", row.identifier)));
    }
    const auto* element = store.volatility_cube(index);
    if (element == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format("Calibration cube not found for {}", index)));
    }
    const auto cube = element->cube();
    return cube->volatility_from_period(row.expiry, *details.tenor, parameters_reading_key(cube->smile_grid(), row));
  }
  const auto* element = store.volatility_surface(index);
  if (element == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format("Calibration surface not found for {}", index)));
  }
  const auto surface = element->surface();
  return surface->volatility_from_period(row.expiry, parameters_reading_key(surface->smile_grid(), row));
}

Result<HullWhiteParameters<Dual>> ad_parameters(const HullWhiteParameters<double>& parameters,
                                                const core::marketdatahandling::MarketData& market_data) {
  SigmaSchedule<Dual> schedule;
  schedule.reserve(parameters.sigma_schedule.size());
  for (const auto& [t, sigma] : parameters.sigma_schedule) schedule.emplace_back(t, Dual(sigma));

  if (parameters.calibration) {
    const auto* hw = calibrated_hull_white(parameters.model);
    if (hw == nullptr) return std::unexpected(JVError::unexpected("Missing calibrated Hull-White configuration"));
    const auto& source = hw->parameter_source.calibration()->source;
    const auto& [rows, jacobian] = *parameters.calibration;
    std::vector<Dual> moves;
    moves.reserve(rows.size());
    for (const auto& row : rows) {
      const Dual vol = JV_TRY(calibration_volatility(source, row, market_data.constructed_elements));
      // On unchanged market data this difference is zero in value, yet it keeps the derivative of
      // `vol`, which is what carries the sensitivity.
      moves.push_back(vol - Dual(row.market_vol));
    }
    bool shaped = jacobian.size() == schedule.size();
    for (const auto& line : jacobian) shaped = shaped && line.size() == rows.size();
    if (!shaped) {
      return std::unexpected(JVError::unexpected("Invalid calibrated Hull-White volatility Jacobian dimensions"));
    }
    // First-order update: sigma_k plus the sum over j of J[k][j] times move j. With sigma 0.010, J
    // = 0.05 and a volatility of 0.21 against 0.20 at calibration, the sigma becomes 0.0105; with
    // no move it keeps its value and gains the partial 0.05.
    for (std::size_t k = 0; k < schedule.size(); ++k) {
      for (std::size_t j = 0; j < rows.size(); ++j)
        schedule[k].second = schedule[k].second + Dual(jacobian[k][j]) * moves[j];
    }
  }
  std::optional<HullWhiteParameters<Dual>::CurveSensitivities> curve;
  if (const auto& sensitivities = parameters.curve_sensitivities) {
    JV_CHECK(add_curve_moves(schedule, *sensitivities, market_data));
    curve = {sensitivities->curve, sensitivities->rows};
  }
  return HullWhiteParameters<Dual>{parameters.model,     std::move(schedule),    parameters.calibration,
                                   parameters.alpha,     parameters.day_counter, std::move(curve)};
}

// Cuts [s, t] at the schedule times and adds sigma_k squared times the weight of each piece. The
// weight is given t as well as the piece's own end, since the decay counts to the end of the whole
// interval. With alpha 0 and sigmas 0.01 from 0 and 0.02 from 1, s = 0.5 and t = 2 give 0.0001 *
// 0.5 + 0.0004 * 1 = 0.00045.
template <ad::Scalar S>
S hull_white_piecewise_variance(const SigmaSchedule<S>& schedule, double alpha, double s, double t) {
  S sum(0.0);
  const std::size_t n = schedule.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double t_k = schedule[k].first;
    // The first entry starts at s even when its time is later, so its sigma covers the stretch
    // before it. A NaN time bounds nothing: that entry also starts at s, and the one before it
    // runs to t.
    const double lower = k == 0 || std::isnan(t_k) ? s : std::max(s, t_k);
    double upper = t;
    if (k + 1 < n && !std::isnan(schedule[k + 1].first)) upper = std::min(t, schedule[k + 1].first);
    // Skips entries that do not overlap [s, t]; the negated test also skips when a bound is NaN.
    if (!(lower < upper)) continue;
    sum = sum + schedule[k].second * schedule[k].second * variance_weight(alpha, lower, upper, t);
  }
  return sum;
}

template <ad::Scalar S>
Result<std::vector<S>> transition_variances(const SigmaSchedule<S>& schedule, std::size_t n, double alpha, double dt) {
  if (schedule.empty()) return std::unexpected(JVError::value_not_set("Resolved Hull-White sigma schedule"));
  // An index of 2^32 or more ends the list with an error: refuse before computing.
  if (n > (std::size_t{1} << 32)) return std::unexpected(JVError::invalid_value("Hull-White time index exceeds u32"));
  std::vector<S> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each start is computed from i, so rounding does not build up as in a running sum. With dt =
    // 0.25, step 3 covers [0.75, 1.0].
    const double start = static_cast<double>(i) * dt;
    out.push_back(hull_white_piecewise_variance(schedule, alpha, start, dt + start));
  }
  return out;
}

// The template bodies are in this source file, so another file can use a scalar type only if
// JV_SCALAR_INSTANCES lists it; otherwise the link fails.
#define JV_INSTANCES(S)                                                                         \
  template S hull_white_piecewise_variance<S>(const SigmaSchedule<S>&, double, double, double); \
  template Result<std::vector<S>> transition_variances<S>(const SigmaSchedule<S>&, std::size_t, double, double);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::models::hullwhite
