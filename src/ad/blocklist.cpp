/*
 * Ends the program's rewind when the requested mark lies above the slots in use.
 */
#include "ad/blocklist.hpp"

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace jorvane::ad::detail {

void abandon_rewind_beyond(std::size_t requested, std::size_t len) {
  utils::abandon(fmt::format("mark {} exceeds len {}", requested, len));
}

}  // namespace jorvane::ad::detail
