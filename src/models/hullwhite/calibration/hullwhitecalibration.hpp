// Calibration of the Hull-White sigma schedule to caplets (from a volatility
// surface) or swaptions (from a cube) at a fixed alpha: a bootstrap in expiry
// order, each sigma solved on its own piece with the earlier pieces fixed, and
// the sensitivities of the sigmas to the market volatilities by the implicit
// function theorem at the roots.
#pragma once

#include <optional>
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
// instruments of one expiry time are refused.
[[nodiscard]] utils::Result<void> calibrate_to_instruments(
    HullWhite& model, const std::vector<quotes::CalibrationInstrument>& instruments, time::Date reference_date,
    const HullWhite::Curve& curve);

// One instrument per identifier and (expiry, tenor) pillar, sorted by pillar
// date; the basket's strike rule, when given, replaces the quotes' own.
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
