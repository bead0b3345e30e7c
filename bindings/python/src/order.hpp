// The order in which the module adds its classes.
#pragma once

#include <span>
#include <string_view>

namespace jorvane::py {

// Every class the module declares, in the module's fixed order; a new class
// takes its place here, and start-up fails while a declared class is missing
// or a listed one is not declared.
[[nodiscard]] std::span<const std::string_view> class_order();

}  // namespace jorvane::py
