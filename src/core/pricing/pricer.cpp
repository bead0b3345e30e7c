/*
 * Supports value and sensitivity requests with the tape steps around a recording, the checks for
 * non-finite results, and the backward sweep that turns a recorded value into labelled exposures.
 * A recording must be begun, filled and ended before the sweep, which reads adjoints back as far
 * as the mark.
 */
#include "core/pricing/pricer.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "utils/json.hpp"

namespace jorvane::core {

namespace {

using Tape = ad::Tape<ad::Fwd2>;
using Holder = ad::TapeHolder<ad::Fwd2>;
using utils::JVError;
using utils::Result;

}  // namespace

namespace detail {

void begin_value_recording() {
  Holder::with_tape([](Tape& t) {
    // The mark is set before recording resumes, so the pillars and the value lie after it and the
    // sweep reaches them.
    t.set_mark();
    t.resume_recording();
  });
}

void end_value_recording() { Tape::stop_recording_fwd(); }

Result<void> check_finite(double value, Request request, std::string_view identifier) {
  if (std::isfinite(value)) return {};
  return std::unexpected(JVError::evaluation(fmt::format("Request {} for trade {} gave a non-finite value: {}",
                                                         name(request), identifier, utils::json::debug_number(value))));
}

Result<void> check_finite(const SensitivityMap& map, std::string_view identifier) {
  // Only positions that have both a label and an exposure are checked.
  const std::size_t n = std::min(map.instrument_keys.size(), map.exposure.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(map.exposure[i])) {
      return std::unexpected(JVError::evaluation(
          fmt::format("Request Sensitivities for trade {} gave a non-finite value: {} for pillar {}", identifier,
                      utils::json::debug_number(map.exposure[i]), map.instrument_keys[i])));
    }
  }
  return {};
}

}  // namespace detail

Result<SensitivityMap> sweep_sensitivities(const ad::Dual& value, std::span<const Pillars<ad::Dual>* const> objects) {
  // This must run before any adjoint is read below.
  JV_CHECK(value.backward_to_mark());
  std::vector<std::string> labels;
  std::vector<double> exposures;
  for (const Pillars<ad::Dual>* object : objects) {
    auto pillars = object->pillars();
    // An object without pillars adds no rows.
    if (!pillars) continue;
    const std::optional<std::vector<double>> swept = JV_TRY(object->swept_adjoints());
    labels.reserve(labels.size() + pillars->size());
    exposures.reserve(exposures.size() + pillars->size());
    for (std::size_t i = 0; i < pillars->size(); ++i) {
      auto& [label, number] = (*pillars)[i];
      labels.push_back(std::move(label));  // the list is this call's own copy
      // Adjoints supplied by the object are matched by position, so they must follow its pillar
      // order and cover every pillar; otherwise each pillar's own number is asked.
      exposures.push_back(swept ? (*swept)[i] : ad::plain_value(JV_TRY(number.get().adjoint())));
    }
  }
  SensitivityMap map;
  map.instrument_keys = std::move(labels);
  map.exposure = std::move(exposures);
  return std::move(map).aggregate();
}

}  // namespace jorvane::core
