// One resolved calibration quote: the quote, the instrument it stands for,
// its value at the level read, and the pillar date it is solved at.
#pragma once

#include <string>

#include "quotes/calibrationinstrumenttype.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"

namespace jorvane::quotes {

struct CalibrationInstrument {
  Quote quote;
  CalibrationInstrumentType instrument_type;
  double value;
  time::Date pillar_date;
  Level level;

  // The whole identifier: the label of the curve pillar and of its sensitivity.
  [[nodiscard]] std::string pillar_label() const { return quote.identifier(); }
};

}  // namespace jorvane::quotes
