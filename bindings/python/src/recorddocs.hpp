// The docstring lines of the records that several classes' records hold: a
// model with its parameter source and calibration, and a zero-rate curve.
// Each key is a line "- key (type): meaning", its continuation two spaces
// in and a nested record's keys four, as the classes' key lists are written
// (FieldTable keys, the configuration classes' "Keys:" sections).
#pragma once

#include <string>

namespace jorvane::py::docs {

// A Hull-White or LGM sigma's source: {"Fixed": {"sigma"}} or {"Calibrated": ...}.
[[nodiscard]] std::string rate_parameter_source_keys();
// {"HullWhite": ...}, {"Lgm": ...} or {"BrownianMotion": ...}.
[[nodiscard]] std::string model_keys();
// A model per index, as pricer configurations and scripts assign them.
[[nodiscard]] std::string model_entry_keys();
// The dict form of a ZeroRateTermStructure.
[[nodiscard]] std::string zero_curve_keys();

}  // namespace jorvane::py::docs
