// Market scenarios: a shock applied to the quotes whose identifiers a target
// selects, as an absolute shift or a relative scaling of each level.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quotes/scenariotype.hpp"  // IWYU pragma: export
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::quotes {

class QuoteStore;

struct Scenario {
  std::string target;  // a full identifier, or underscore-separated segments
  double shock = 0.0;  // an amount for Absolute, a fraction for Relative
  ScenarioType scenario_type = ScenarioType::Absolute;

  // Equal texts match. A target with as many segments as the identifier
  // matches only segment by segment in order; any other target matches when
  // each of its segments is a whole segment of the identifier, anywhere.
  [[nodiscard]] bool matches(std::string_view identifier) const;

  // Shifts every matching quote once, from the levels before the call, and
  // returns their number; NotFound when none matches, the store unchanged.
  [[nodiscard]] utils::Result<std::size_t> apply(QuoteStore& store) const;
};

}  // namespace jorvane::quotes

namespace jorvane::utils::record {
// {"target", "shock", "scenario_type"}; other keys are ignored.
template <>
struct Record<quotes::Scenario> {
  static ReadResult<quotes::Scenario> read(const Input& in);
};
}  // namespace jorvane::utils::record
