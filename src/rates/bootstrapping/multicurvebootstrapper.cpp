/*
 * Builds discount curves one at a time, in an order where each curve comes after those it reads.
 * For each curve a Newton solve finds the discount factors that reprice its instruments, and the
 * Jacobian at the solution is reused to get the factors' sensitivities to its own quotes, to the
 * pillars of curves solved earlier and to FX rates. A solved curve goes into a shared map, where
 * later solves read its plain factors and chain through its sensitivities. Once every curve is
 * solved, each is repackaged as a term structure of dual numbers. The first failure ends the whole
 * run, and its message may gain notes on quote units.
 */
#include "rates/bootstrapping/multicurvebootstrapper.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "math/linalg.hpp"
#include "math/vectornewton.hpp"
#include "rates/bootstrapping/bootstrapcalibrationinstrument.hpp"
#include "rates/bootstrapping/bootstrapobjective.hpp"
#include "rates/bootstrapping/bootstraputils.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::rates::bootstrapping {

using indices::MarketIndex;
using quotes::CalibrationInstrument;
using utils::JVError;
using Row = std::vector<double>;

namespace {

// |r_i| <= 1e-12 max(1, |q_i|): quotes in the thousands converge too.
constexpr double kTolerance = 1e-12;
// At the step cap the last point stands only this close to the quotes.
constexpr double kCapSlack = 1e4;
// Sensitivities below this are dropped from the emitted dependence.
constexpr double kNegligible = 1e-16;

// -J^-1 B, all columns in one solve.
std::vector<Row> minus_solve(const math::LuFactor& lu, const math::Matrix& b, std::size_t n) {
  // The column count comes from the first row, so an empty `b` gives n rows of zero width, which
  // later loops pass over without effect.
  const std::size_t m = b.empty() ? 0 : b.front().size();
  std::vector<Row> out(n, Row(m, 0.0));
  if (m == 0) return out;
  const math::Matrix y = lu.solve(b);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < m; ++c) {
      // Entries not above the cutoff stay at the exact 0.0 they were initialised with, and
      // `any_set` and the chaining loop rely on that when they compare with zero.
      if (std::fabs(y[i][c]) > kNegligible) out[i][c] = -y[i][c];
    }
  }
  return out;
}

// An exact comparison is enough because `minus_solve` leaves dropped entries at 0.0; a block for
// which this is false adds no pillars to the curve.
bool any_set(const std::vector<Row>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const Row& r) { return std::any_of(r.begin(), r.end(), [](double v) { return v != 0.0; }); });
}

// Two quotes on one date would put two unknown factors at the same time. Only neighbours are
// compared, so equal dates are found when they stand next to each other, as in a list sorted by
// pillar date.
utils::Result<void> check_distinct_pillars(const MarketIndex& index,
                                           std::span<const CalibrationInstrument> instruments) {
  for (std::size_t i = 1; i < instruments.size(); ++i) {
    if (instruments[i].pillar_date == instruments[i - 1].pillar_date) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Curve {}: quotes '{}' and '{}' share the pillar date {}", index,
                      instruments[i - 1].pillar_label(), instruments[i].pillar_label(), instruments[i].pillar_date)));
    }
  }
  return {};
}

// Cross-currency swaps sized from their own pair: the domestic notional is
// worth the foreign one at the spot the residual converts with, whatever
// currency the curve is in and in whichever order the store holds the pair.
bool is_cross_currency(const CalibrationInstrument& instrument) {
  using Kind = quotes::CalibrationInstrumentType::Kind;
  const Kind kind = instrument.instrument_type.kind();
  return kind == Kind::FixFloatCrossCurrencySwap || kind == Kind::FloatFloatCrossCurrencySwap;
}

utils::Result<std::vector<CalibrationInstrument>> with_own_notionals(std::span<const CalibrationInstrument> instruments,
                                                                     time::Date reference, const quotes::FxStore& fx) {
  // The configuration is const here, so the resizing is done on a copy, which the caller has to
  // keep alive for as long as it views the instruments.
  std::vector<CalibrationInstrument> out(instruments.begin(), instruments.end());
  for (CalibrationInstrument& instrument : out) {
    if (!is_cross_currency(instrument)) continue;
    const auto [domestic, foreign] = cross_currency_pair(instrument.instrument_type);
    const auto in_context = [&](JVError e) {
      return std::move(e).context(fmt::format("sizing the notionals of '{}'", instrument.pillar_label()));
    };
    // The rate is asked for as domestic units per unit of foreign currency; a missing rate ends
    // the curve with an error that names the instrument.
    const auto spot = fx.get_fx_rate(foreign, domestic);
    if (!spot) return std::unexpected(in_context(spot.error()));
    auto rebuilt = instrument.quote.build_instrument(reference, instrument.level, spot->value());
    if (!rebuilt) return std::unexpected(in_context(std::move(rebuilt).error()));
    // Only the instrument is replaced: the quote value, level and pillar date stay, so the pillar
    // grid is the same before and after resizing.
    instrument.instrument_type = std::move(*rebuilt);
  }
  return out;
}

// Where the Newton solve starts: a curve quoted in rates alone starts at the
// quotes read as zero rates, which saves a step or two; any other curve, and
// a solve that fails from there, starts flat.
constexpr double kFlatStart = 0.99;

// Gives one starting factor per instrument. `times` must have one entry more than `instruments`,
// since its first entry is the reference date at 0.
std::vector<double> start_point(std::span<const CalibrationInstrument> instruments, std::span<const double> times) {
  using Kind = quotes::CalibrationInstrumentType::Kind;
  std::vector<double> x(instruments.size(), kFlatStart);
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    double rate = instruments[i].value;
    switch (instruments[i].instrument_type.kind()) {
      case Kind::OIS:
      case Kind::Swap:
      case Kind::FixedRateDeposit: break;
      // A futures price of 97 is read as the rate (100 - 97) / 100 = 0.03.
      case Kind::RateFutures: rate = (100.0 - rate) / 100.0; break;
      // One instrument of another kind sends the whole curve to the flat start, not just its own
      // pillar, so a new rate-quoted kind has to be listed above to get the better start.
      default: return std::vector<double>(instruments.size(), kFlatStart);
    }
    // For a rate of 0.03 at two years the start is exp(-0.06), about 0.942. The index is i + 1
    // because times[0] belongs to the reference date.
    x[i] = std::exp(-rate * times[i + 1]);
    // Extreme quotes can push the exponential to 0 or infinity: a rate of 400 at two years gives
    // exp(-800), which underflows to 0. The negated test also catches NaN.
    if (!(std::isfinite(x[i]) && x[i] > 0.0)) return std::vector<double>(instruments.size(), kFlatStart);
  }
  return x;
}

// Rates and spreads are quoted as decimals; futures, bonds and FX forwards
// are quoted as prices, which stand above 1.
bool quoted_as_decimal(const CalibrationInstrument& instrument) {
  using Kind = quotes::CalibrationInstrumentType::Kind;
  // A kind that falls to the default is never named in the percent hint, whatever the size of its
  // quote.
  switch (instrument.instrument_type.kind()) {
    case Kind::FixedRateDeposit:
    case Kind::OIS:
    case Kind::Swap:
    case Kind::BasisSwap:
    case Kind::FixFloatCrossCurrencySwap:
    case Kind::FloatFloatCrossCurrencySwap: return true;
    default: return false;
  }
}

// A failed solve's note goes after the solver's own text, inside the
// contexts that name the curve; other failures pass unchanged.
JVError with_solver_note(JVError error, const std::string& note) {
  // Peels the contexts from the outside in until it reaches the innermost error. `inner` points
  // into `error`, so `error` must stay untouched while the messages are read.
  std::vector<std::string> contexts;
  const JVError* inner = &error;
  for (; inner->kind() == utils::ErrorKind::Context && inner->inner() != nullptr; inner = inner->inner()) {
    contexts.push_back(inner->message());
  }
  if (inner->kind() != utils::ErrorKind::SolverFailure) return error;
  JVError noted = JVError::solver(fmt::format("{}; {}", inner->message(), note));
  // The contexts were gathered outermost first, so they go back in reverse: for A around B around
  // the solver text, B is wrapped first and then A, which restores the nesting.
  for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) noted = std::move(noted).context(*it);
  return noted;
}

// A solve that fails on quotes given in percent (3.54 for 3.54%) says so:
// the quotes above 1 in size among those of the curves solved so far and
// the one that failed.
JVError with_percent_hint(JVError error, std::span<const MarketIndex> curves,
                          const std::unordered_map<MarketIndex, CurveConfiguration>& resolved) {
  std::string above;
  for (const MarketIndex& index : curves) {
    const auto& instruments = resolved.at(index).instruments();
    if (!instruments) continue;
    for (const CalibrationInstrument& instrument : *instruments) {
      // A quote of 3.54 is listed and 0.0354 is not; exactly 1 is not listed either, and negative
      // quotes count by their size.
      if (!quoted_as_decimal(instrument) || !(std::fabs(instrument.value) > 1.0)) continue;
      if (!above.empty()) above += ", ";
      above += fmt::format("'{}' ({})", instrument.pillar_label(), utils::fixed_text(instrument.value));
    }
  }
  if (above.empty()) return error;
  return with_solver_note(std::move(error),
                          fmt::format("quotes are decimals (e.g. 0.0354 for 3.54%), and these are above 1: {}", above));
}

// FX forwards are quoted as points in price units (0.0043 for 43 pips) or
// as the outright itself; points entered in pips still solve, to factors in
// the hundreds. The outright (spot plus points, or the price) must be
// positive; one implying a rate difference |ln(F/S)| / T beyond 100% a year
// is doubted, not refused: such markets exist, rarely.
constexpr double kDoubtfulRateDifference = 1.0;
// The refusal, the warnings and the solver note all use these two texts, so the units are
// described in the same words wherever they appear.
constexpr std::string_view kPointsUnit = "points are in price units (0.0043 for 43 pips)";
constexpr std::string_view kOutrightUnit =
    "outright prices are the forward rate itself, units of the quote currency per unit of the base (1.0985 for "
    "EURUSD)";

// Ten significant digits keep binary rounding tails out of the messages, for instance in a sum
// such as spot plus points.
std::string points_text(double value) { return fmt::format("{:.10g}", value); }

// Null for an instrument of any other kind, which the callers use to skip it.
const quotes::FxForwardCalibration* fx_forward_of(const CalibrationInstrument& instrument) {
  return instrument.instrument_type.get_if<quotes::CalibrationInstrumentType::Kind::FxForward>();
}

bool quoted_as_points(const quotes::FxForwardCalibration& held) {
  return held.strategy == quotes::FxForwardCalibrationStrategy::AnchorForwardPoints;
}

// Doubtful FX forwards, each as "'identifier' (points p: r% a year)" or
// "'identifier' (outright F over spot S: r% a year)".
struct FxForwardDoubts {
  std::vector<std::string> points;
  std::vector<std::string> outrights;
};

// Runs on a resolved configuration before any curve is solved. An outright that is not positive is
// an error at once, while doubtful ones are added to `doubts`, which gathers them over all
// configurations.
utils::Result<void> check_fx_forwards(const CurveConfiguration& resolved, const quotes::FxStore& fx,
                                      FxForwardDoubts& doubts) {
  if (!resolved.instruments()) return {};
  const time::Date reference = JV_TRY(resolved.reference_date());
  for (const CalibrationInstrument& instrument : *resolved.instruments()) {
    const quotes::FxForwardCalibration* held = fx_forward_of(instrument);
    if (held == nullptr) continue;
    const bool points = quoted_as_points(*held);
    // Without a spot the residual reports the missing rate.
    const auto rate = fx.get_fx_rate(held->forward.base_currency(), held->forward.quote_currency());
    // Points mean nothing without a spot to add them to. An outright price needs no spot for the
    // sign check below, so it goes on and stops only before the rate comparison.
    if (points && !rate) continue;
    // With spot 1.0985, points of 0.0043 give 1.1028, while 43 entered in pips gives 44.0985.
    const double outright = points ? rate->value() + instrument.value : instrument.value;
    // This has to come before the logarithm below, which needs a positive ratio.
    if (outright <= 0.0) {
      const std::string how = points ? fmt::format("spot {} plus points {} = outright {}", points_text(rate->value()),
                                                   points_text(instrument.value), points_text(outright))
                                     : fmt::format("outright {}", points_text(outright));
      return std::unexpected(JVError::invalid_value(
          fmt::format("Curve {}: FX forward '{}' has {}, which is not positive; {}", resolved.market_index,
                      instrument.pillar_label(), how, points ? kPointsUnit : kOutrightUnit)));
    }
    if (!rate) continue;
    const double spot = rate->value();
    const double t = resolved.day_counter.year_fraction(reference, held->forward.delivery_date());
    // A delivery on or before the reference date has no yearly rate, and the division below would
    // fail at zero; the negated form drops NaN as well.
    if (!(t > 0.0)) continue;
    // For the outright 44.0985 over spot 1.0985 at a quarter of a year, ln(40.14) is about 3.69,
    // and divided by 0.25 it gives about 14.8, reported as some 1477% a year.
    const double per_year = std::fabs(std::log(outright / spot)) / t;
    if (!(per_year > kDoubtfulRateDifference)) continue;
    if (points) {
      doubts.points.push_back(fmt::format("'{}' (points {}: {:.0f}% a year)", instrument.pillar_label(),
                                          points_text(instrument.value), 100.0 * per_year));
    } else {
      doubts.outrights.push_back(fmt::format("'{}' (outright {} over spot {}: {:.0f}% a year)",
                                             instrument.pillar_label(), points_text(outright), points_text(spot),
                                             100.0 * per_year));
    }
  }
  return {};
}

// Gives at most two warnings, one for points and one for outrights, each listing all its quotes;
// with no doubts the list is empty.
std::vector<std::string> fx_forward_warnings(const FxForwardDoubts& doubts) {
  std::vector<std::string> warnings;
  if (!doubts.points.empty()) {
    warnings.push_back(
        fmt::format("FX forward points imply rate differences beyond 100% a year (|ln(F/S)| / T, the outright F "
                    "being spot S plus points): {}; {}; the curves are built on them as given",
                    fmt::join(doubts.points, ", "), kPointsUnit));
  }
  if (!doubts.outrights.empty()) {
    warnings.push_back(
        fmt::format("FX outright prices imply rate differences beyond 100% a year (|ln(F/S)| / T, F the outright "
                    "price and S the spot): {}; {}; the curves are built on them as given",
                    fmt::join(doubts.outrights, ", "), kOutrightUnit));
  }
  return warnings;
}

// Of the curves taken so far, in solve order, the last (the one that
// failed) and those it reads, through the curves they read: each reads only
// curves before it.
std::vector<MarketIndex> read_by_last(std::span<const MarketIndex> taken,
                                      const std::unordered_map<MarketIndex, CurveConfiguration>& resolved,
                                      const BootstrapDiscountPolicy& policy) {
  // One backward pass is enough because each curve reads only earlier ones. With the order A, B,
  // C, D, where D reads B and B reads A, the walk keeps D, skips C, keeps B, then A.
  std::unordered_set<MarketIndex> read;
  if (!taken.empty()) read.insert(taken.back());
  std::vector<MarketIndex> out;
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (!read.contains(*it)) continue;
    out.push_back(*it);
    // If the dependencies cannot be worked out the curve itself is still listed, but nothing is
    // followed through it; this path only builds an error message and must not fail itself.
    if (const auto dependencies = resolved.at(*it).dependencies(policy)) {
      read.insert(dependencies->begin(), dependencies->end());
    }
  }
  // The walk gathered the failing curve first, so the list is turned back into solve order.
  std::reverse(out.begin(), out.end());
  return out;
}

// A solve that fails on curves built from FX forwards names those quotes,
// their levels and units: points in pips can solve the curve they quote and
// leave the curves discounted on it unsolvable.
JVError with_fx_forward_note(JVError error, std::span<const MarketIndex> curves,
                             const std::unordered_map<MarketIndex, CurveConfiguration>& resolved) {
  std::vector<std::string> named;
  bool any_points = false;
  bool any_outrights = false;
  for (const MarketIndex& index : curves) {
    const auto& instruments = resolved.at(index).instruments();
    if (!instruments) continue;
    for (const CalibrationInstrument& instrument : *instruments) {
      const quotes::FxForwardCalibration* held = fx_forward_of(instrument);
      if (held == nullptr) continue;
      const bool points = quoted_as_points(*held);
      (points ? any_points : any_outrights) = true;
      named.push_back(fmt::format("'{}' ({} {})", instrument.pillar_label(), points ? "points" : "outright",
                                  points_text(instrument.value)));
    }
  }
  if (named.empty()) return error;
  // Only the units of the quote styles present are explained, so a curve set quoted in points
  // alone says nothing of outrights.
  std::vector<std::string_view> units;
  if (any_points) units.push_back(kPointsUnit);
  if (any_outrights) units.push_back(kOutrightUnit);
  return with_solver_note(std::move(error), fmt::format("it stands on FX forward quotes {}; {}", fmt::join(named, ", "),
                                                        fmt::join(units, "; ")));
}

}  // namespace

// Needs a resolved configuration, and `solved_curves` must already hold the curves this one reads.
// It works in four stages: solve for the factors, differentiate the residuals at the solution,
// chain those derivatives to pillars, and attach the result to the curve.
utils::Result<BootstrappedCurve> MultiCurveBootstrapper::bootstrap_next_curve(
    const MarketIndex& market_index, const CurveConfiguration& configuration,
    const std::unordered_map<MarketIndex, BootstrappedCurve>& solved_curves) const {
  const auto reference = configuration.reference_date();
  if (!reference) {
    return std::unexpected(JVError::value_not_set(fmt::format("Curve {} configuration not resolved", market_index)));
  }
  if (!configuration.instruments()) {
    return std::unexpected(
        JVError::value_not_set(fmt::format("Calibration instruments of curve {} not constructed.", market_index)));
  }
  std::span<const CalibrationInstrument> instruments(*configuration.instruments());
  // Declared outside the branch because `instruments` is only a view: once repointed at this
  // vector, it is read until the end of the solve.
  std::vector<CalibrationInstrument> resized;
  if (std::any_of(instruments.begin(), instruments.end(), is_cross_currency)) {
    resized = JV_TRY(with_own_notionals(instruments, *reference, fx_store));
    instruments = resized;
  }
  JV_CHECK(check_distinct_pillars(market_index, instruments));
  const std::size_t n = instruments.size();

  // The grid starts at the reference date, where the factor is fixed at 1, so n instruments leave
  // n unknowns and the Jacobian is square.
  std::vector<double> times{0.0};
  std::vector<double> scales;
  std::vector<double> quotes;
  for (const CalibrationInstrument& instrument : instruments) {
    times.push_back(configuration.day_counter.year_fraction(*reference, instrument.pillar_date));
    quotes.push_back(instrument.value);
    // The scale turns the tolerance into a relative one for large quotes: a futures price of 97 is
    // scaled by 97, a rate of 0.03 by 1.
    scales.push_back(std::max(1.0, std::fabs(instrument.value)));
  }

  auto objective = JV_TRY(BootstrapObjectiveFunc::create(BootstrapObjectiveFunc::Inputs{
      market_index, *reference, configuration.interpolator, configuration.day_counter, times, instruments,
      solved_curves, discount_policy, fx_store, fixing_store ? &*fixing_store : nullptr}));
  const auto in_curve = [&](JVError e) { return std::move(e).context(fmt::format("solving curve {}", market_index)); };

  const std::vector<double> start = start_point(instruments, times);
  auto solution = math::VectorNewton::solve(*objective, start, scales);
  // The flat retry is made only when the first start was not flat already, since the same start
  // would fail the same way. If both fail, the error reported is the retry's.
  if (!solution && std::any_of(start.begin(), start.end(), [](double v) { return v != kFlatStart; })) {
    solution = math::VectorNewton::solve(*objective, std::vector<double>(n, kFlatStart), scales);
  }
  if (!solution) return std::unexpected(in_curve(std::move(solution).error()));
  const std::vector<double> x = std::move(solution->root);
  if (!solution->matrix) return std::unexpected(JVError::solver("Newton solver did not return a Jacobian"));

  // Reaching the step cap is not a failure in itself. The last point is accepted when its worst
  // scaled residual is within 1e4 × 1e-12 = 1e-8, which for a quote of 97 allows 9.7e-7.
  if (solution->max_iterations_reached) {
    const std::vector<double> r = JV_TRY(objective->call(x));
    std::size_t worst = 0;
    for (std::size_t i = 1; i < n; ++i) {
      // Residuals are compared after scaling, so the quote named in the error is the one furthest
      // out relative to its size.
      if (std::fabs(r[i]) / scales[i] > std::fabs(r[worst]) / scales[worst]) worst = i;
    }
    if (n > 0 && std::fabs(r[worst]) > kCapSlack * kTolerance * scales[worst]) {
      return std::unexpected(
          JVError::solver(fmt::format("Curve {} did not converge: quote '{}' keeps the residual {:.3e}", market_index,
                                      instruments[worst].pillar_label(), r[worst])));
    }
  }
  // A start point that already reprices the quotes takes no Newton step, so
  // its Jacobian is checked here.
  const std::optional<math::LuFactor> lu = math::LuFactor::create(*solution->matrix);
  if (!lu) return std::unexpected(in_curve(JVError::solver("Singular Jacobian")));

  // Own quotes: dx/dq = -J^-1 diag(dr/dq).
  const std::vector<double> s = JV_TRY(objective->quote_sensitivities(x));
  math::Matrix diagonal(n, Row(n, 0.0));
  for (std::size_t j = 0; j < n; ++j) diagonal[j][j] = s[j];
  std::vector<Row> sensitivities = minus_solve(*lu, diagonal, n);

  // Upstream blocks: the solved curves, then the FX rates the residuals read.
  std::vector<CrossCurveDep> deps;
  // The map's iteration order decides the order of the blocks. Values, labels and rows are all
  // built from `deps` afterwards, so they agree with each other whatever that order is.
  for (const auto& [index, upstream] : solved_curves) {
    if (!upstream.ift_sensitivities()) continue;
    // Column c must stand for the same upstream factor as row c of that curve's own sensitivities,
    // because the chaining below pairs them by position.
    const math::Matrix d = JV_TRY(objective->upstream_derivatives(index, x));
    std::vector<Row> c = minus_solve(*lu, d, n);
    // A solved curve that these residuals do not read directly gives no block; what it does
    // through another curve arrives with that curve's pillars.
    if (!any_set(c)) continue;
    std::vector<double> values;
    if (const auto pillars = upstream.pillar_values()) {
      for (const ad::Dual& v : *pillars) values.push_back(v.value());
    }
    // Without labels each value gets an empty one, which keeps labels and values equal in number.
    std::vector<std::string> labels =
        upstream.pillar_labels() ? *upstream.pillar_labels() : std::vector<std::string>(values.size());
    deps.push_back({std::move(c), *upstream.ift_sensitivities(), std::move(values), std::move(labels)});
  }
  if (objective->reads_fx()) {
    const math::Matrix d = JV_TRY(objective->fx_derivatives(x));
    const auto entries = fx_store.entries();
    const auto labels = fx_store.pillar_labels().value_or(std::vector<std::string>{});
    const std::vector<Row> c = minus_solve(*lu, d, n);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      std::vector<Row> column(n, Row(1, 0.0));
      // Each FX rate becomes a one-column block whose upstream sensitivity is the 1×1 identity, so
      // the chaining loop handles it like a curve with a single pillar. Entry k, label k and
      // column k must refer to the same rate.
      for (std::size_t i = 0; i < n; ++i) column[i][0] = c[i][k];
      if (!any_set(column)) continue;
      deps.push_back({std::move(column), {Row{1.0}}, {entries[k].second}, {labels[k]}});
    }
  }

  // Pillar values and labels: own quotes, then each block's.
  std::vector<double> plain_values = quotes;
  std::vector<std::string> labels = configuration.pillar_labels();
  for (const CrossCurveDep& dep : deps) {
    plain_values.insert(plain_values.end(), dep.upstream_values.begin(), dep.upstream_values.end());
    labels.insert(labels.end(), dep.upstream_labels.begin(), dep.upstream_labels.end());
  }
  std::vector<ad::Dual> pillar_values = bootstrap_next_curve_leaves(quotes);
  for (const CrossCurveDep& dep : deps) {
    // New duals are made from the plain upstream values rather than taken from the upstream curve,
    // so each emitted curve is differentiated against its own pillars.
    std::vector<ad::Dual> fresh = bootstrap_next_curve_leaves(dep.upstream_values);
    pillar_values.insert(pillar_values.end(), fresh.begin(), fresh.end());
  }

  // Rows: d x_i / d pillar, chained through each block.
  for (std::size_t i = 0; i < n; ++i) {
    // The row starts n wide for the own quotes and grows by one block per dependence.
    Row& row = sensitivities[i];
    for (const CrossCurveDep& dep : deps) {
      const std::size_t width = dep.upstream_values.size();
      Row chained(width, 0.0);
      for (std::size_t c = 0; c < dep.curve_sensitivities[i].size(); ++c) {
        // Weight w on an upstream factor times that factor's row gives its share: w = 0.5 and the
        // row [-2, 0] add [-1, 0].
        const double w = dep.curve_sensitivities[i][c];
        if (w == 0.0) continue;
        const Row& upstream_row = dep.upstream_sensitivities[c];
        for (std::size_t b = 0; b < width && b < upstream_row.size(); ++b) {
          chained[b] = std::fma(w, upstream_row[b], chained[b]);
        }
      }
      row.insert(row.end(), chained.begin(), chained.end());
    }
  }

  // Factors tied to the pillar values with the sensitivities as weights.
  std::vector<ad::Dual> outputs;
  outputs.reserve(n + 1);
  // The reference date's factor is the constant 1 and has no row in the sensitivities, so
  // outputs[i + 1] belongs to row i.
  outputs.emplace_back(1.0);
  for (std::size_t i = 0; i < n; ++i) {
    ad::Dual factor(x[i]);
    for (std::size_t j = 0; j < pillar_values.size(); ++j) {
      const double w = sensitivities[i][j];
      if (std::fabs(w) <= kNegligible) continue;
      // Each pillar minus its own plain value is zero, so the factor keeps the value x[i] while
      // its derivative with respect to that pillar becomes w.
      factor = ad::Dual(factor + w * (pillar_values[j] - ad::Dual::constant(plain_values[j])));
    }
    outputs.push_back(std::move(factor));
  }

  // These plain factors are what later curves read when they are solved; the dual `outputs` carry
  // the same values with derivatives for the emitted curve.
  std::vector<double> factors{1.0};
  factors.insert(factors.end(), x.begin(), x.end());
  BootstrappedCurve curve =
      JV_TRY(BootstrappedCurve::create(market_index, *reference, std::move(times), std::move(factors),
                                       configuration.interpolator, configuration.day_counter));
  return std::move(curve)
      .with_pillar_values(std::move(pillar_values))
      .with_pillar_labels(std::move(labels))
      .with_output_discount_factors(std::move(outputs))
      .with_ift_sensitivities(std::move(sensitivities));
}

// Either every curve is built or an error is returned; curves solved before a failure are not
// handed out, and neither are the FX warnings.
utils::Result<MultiCurveBootstrapper::Bootstrapped> MultiCurveBootstrapper::bootstrap(
    const quotes::QuoteSelector& quotes, quotes::Level level) const {
  std::unordered_map<MarketIndex, CurveConfiguration> resolved;
  FxForwardDoubts doubts;
  for (const CurveConfiguration& configuration : curve_configurations) {
    // Resolving changes the configuration, so it is done on a copy and the bootstrapper can be run
    // again with other quotes or another level.
    CurveConfiguration copy = configuration;
    std::optional<double> fx_spot;
    if (const auto pair = copy.market_index.collateral_currencies()) {
      // Units of the curve's currency per unit of the collateral currency.
      if (auto rate = fx_store.get_fx_rate(pair->second, pair->first)) fx_spot = rate->value();
    }
    JV_CHECK(copy.resolve(quotes, level, fx_spot));
    JV_CHECK(check_fx_forwards(copy, fx_store, doubts));
    // When two configurations share an index, the later one replaces the earlier.
    resolved.insert_or_assign(copy.market_index, std::move(copy));
  }

  const std::vector<MarketIndex> order = JV_TRY(dependency_order(resolved, discount_policy));

  std::unordered_map<MarketIndex, BootstrappedCurve> solved;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const MarketIndex& index = order[k];
    const auto it = resolved.find(index);
    if (it == resolved.end())
      return std::unexpected(JVError::not_found(fmt::format("Missing resolved spec for {}", index)));
    auto curve = bootstrap_next_curve(index, it->second, solved);
    if (!curve) {
      // The range includes the failing curve as its last element, which is where `read_by_last`
      // starts its walk.
      const auto attempted = std::span<const MarketIndex>(order).first(k + 1);
      // Both notes can end up on one error: the first puts a new solver error in place of the old
      // one, so the second still finds one to extend. Other kinds of failure pass through both
      // unchanged.
      JVError error = with_percent_hint(std::move(curve).error(), attempted, resolved);
      return std::unexpected(
          with_fx_forward_note(std::move(error), read_by_last(attempted, resolved, discount_policy), resolved));
    }
    solved.insert_or_assign(index, std::move(*curve));
  }

  Bootstrapped out;
  out.warnings = fx_forward_warnings(doubts);
  for (const MarketIndex& index : order) {
    const BootstrappedCurve& curve = solved.at(index);
    const CurveConfiguration& configuration = resolved.at(index);
    // The reference date goes first to match the leading factor of 1, so dates and output factors
    // have the same length and order.
    std::vector<time::Date> dates{JV_TRY(configuration.reference_date())};
    for (time::Date d : configuration.pillar_dates()) dates.push_back(d);
    // bootstrap_next_curve attaches every part the emitted curve is made of.
    const auto factors = JV_TRY(curve.output_discount_factors());
    const auto values = JV_TRY(curve.pillar_values());
    auto term = JV_TRY(DiscountTermStructure<ad::Dual>::create(
        std::move(dates), std::vector<ad::Dual>(factors.begin(), factors.end()), configuration.day_counter,
        configuration.interpolator, configuration.enable_extrapolation));
    term = JV_TRY(std::move(term).with_pillar_values(std::vector<ad::Dual>(values.begin(), values.end())));
    term = JV_TRY(std::move(term).with_pillar_labels(*curve.pillar_labels()));
    term = std::move(term).with_ift_sensitivities(*curve.ift_sensitivities());
    out.curves.insert_or_assign(index, core::elements::DiscountCurveElement(
                                           index, std::make_unique<DiscountTermStructure<ad::Dual>>(std::move(term))));
  }
  return out;
}

}  // namespace jorvane::rates::bootstrapping
