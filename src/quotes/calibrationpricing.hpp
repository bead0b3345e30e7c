// The two ways calibration instruments are priced and measured: one at a
// time (a price and its derivative with respect to the quote), and a whole
// list into one residual per instrument. The curve bootstrapper's step
// evaluation satisfies both; they are checked at compile time, so the
// solvers that use them keep static dispatch.
#pragma once

#include <concepts>
#include <span>
#include <vector>

#include "quotes/calibrationinstrument.hpp"
#include "utils/errors.hpp"

namespace jorvane::quotes {

template <class P>
concept CalibrationInstrumentPricer = requires(const P& pricer, const CalibrationInstrument& instrument) {
  { pricer.price(instrument) } -> std::same_as<utils::Result<double>>;
  { pricer.sensitivity(instrument) } -> std::same_as<utils::Result<double>>;
};

// One value per instrument in list order; the first failure comes back in the
// context "pricing calibration instrument '{}'".
template <class P>
concept CalibrationProcess = requires(const P& process, std::span<const CalibrationInstrument> instruments) {
  { process.residual(instruments) } -> std::same_as<utils::Result<std::vector<double>>>;
};

}  // namespace jorvane::quotes
