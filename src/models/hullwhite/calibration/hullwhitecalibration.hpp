// Calibration of the Hull-White sigma schedule to caplets (from a volatility
// surface) or swaptions (from a cube) at a fixed alpha: a bootstrap in expiry
// order, each sigma solved on its own piece with the earlier pieces fixed, and
// the sensitivities of the sigmas to the market volatilities and to the
// curve's node factors by the implicit function theorem at the roots, since
// model and market prices are both read on the curve.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/marketdatahandling/constructedelementstore.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "quotes/calibrationinstrument.hpp"
#include "quotes/quotestore.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "volatility/modelcalibration.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::models::hullwhite {

// How an instrument's market volatility moves with its forward and its
// strike, through the point of the smile it is read at (zero where that
// point stays put, as ATM on a moneyness grid or a fixed strike on a strike grid).
struct HwVolatilityReading {
  double by_forward = 0.0;
  double by_strike = 0.0;
};

struct HwCalibrationParams {
  double t = 0.0;      // option expiry (caplet: accrual start)
  double big_t = 0.0;  // swap end (caplet: accrual end)
  double forward_rate = 0.0;
  double effective_strike = 0.0;
  double annuity = 0.0;  // 0 for a caplet
};

// Calibrates `model` (changed only on success) to the instruments the
// configuration selects, at their market volatilities read from the source.
[[nodiscard]] utils::Result<void> calibrate_with_configuration(
    HullWhite& model, const volatility::ModelCalibrationConfiguration& configuration,
    const core::marketdatahandling::ConstructedElementStore& store, const quotes::QuoteSelector& quotes,
    const HullWhite::Curve& curve, quotes::Level level);

// The solving and storing step for instruments whose value is the market
// volatility. Instruments are taken in expiry order; sigma k holds on
// (t_{k-1}, t_k] and is stored as the entry (t_{k-1}, sigma_k), t_0 = 0. Two
// instruments of one expiry time are refused. `readings`, empty or one per
// instrument in the given order, say how each volatility moves with the
// curve; the curve sensitivities are stored when the curve is one of
// discount-factor nodes (or a plain view of one).
[[nodiscard]] utils::Result<void> calibrate_to_instruments(
    HullWhite& model, const std::vector<quotes::CalibrationInstrument>& instruments, time::Date reference_date,
    const HullWhite::Curve& curve, std::span<const HwVolatilityReading> readings = {});

// One instrument per identifier and (expiry, tenor) pillar, sorted by pillar
// date; the basket's strike rule, when given, replaces the quotes' own, and
// of a pillar's quotes the one struck at the basket's strike, when there is
// one, stands for the pillar (else its first).
[[nodiscard]] utils::Result<std::vector<quotes::CalibrationInstrument>> build_calibration_instruments(
    const std::vector<std::string>& identifiers, const quotes::QuoteSelector& quotes, quotes::Level level,
    const std::optional<volatility::Strike>& basket_strike, time::Date reference_date);

[[nodiscard]] utils::Result<HwCalibrationParams> extract_calibration_params(
    const quotes::CalibrationInstrument& instrument, time::Date reference_date, time::DayCounter day_counter,
    const HullWhite::Curve& curve);

// The market price at `vol`: the Black call on the forward (Bachelier for a
// Normal quote), times the caplet's discounted accrual or the annuity.
[[nodiscard]] utils::Result<double> calibration_market_price(const quotes::CalibrationInstrument& instrument,
                                                             time::Date reference_date, time::DayCounter day_counter,
                                                             const HullWhite::Curve& curve, double vol);

// The Hull-White price at the constant sigma (caplet as a put on the zero
// bond, swaption as a payer by Jamshidian).
[[nodiscard]] utils::Result<double> calibration_model_price(const HullWhite& model,
                                                            const quotes::CalibrationInstrument& instrument,
                                                            time::Date reference_date, time::DayCounter day_counter,
                                                            const HullWhite::Curve& curve, double sigma);

}  // namespace jorvane::models::hullwhite
