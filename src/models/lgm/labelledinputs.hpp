// The tape inputs whose sensitivities a run reports, each with its label.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"

namespace jorvane::models::lgm {

using LabelledInputs = std::vector<std::pair<std::string, ad::Dual>>;

}  // namespace jorvane::models::lgm
