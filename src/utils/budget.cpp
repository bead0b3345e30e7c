/*
 * Turns size estimates into a yes or no against one process-wide byte limit. The limit comes from
 * the environment through parse_memory_budget and is kept by memory_budget; the checks multiply a
 * count by an item size and compare the product with it. The sizing helpers build such estimates
 * from lists and parts. Sums and products stop at the largest 64-bit value, so a huge request
 * cannot wrap round to a small one that passes.
 */
#include "utils/budget.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "utils/saturating.hpp"

namespace jorvane::utils {

Result<std::uint64_t> parse_memory_budget(const char* text) {
  if (text == nullptr) return default_memory_budget;
  const std::string_view digits(text);
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
  // from_chars stops at the first character that is not a digit, so "2GB" would give 2; comparing
  // end with the end of the text rejects it. A number too large for 64 bits is reported through
  // error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("{} must be a whole number of bytes, not '{}'", memory_budget_variable, digits)));
  }
  return bytes;
}

Result<std::uint64_t> memory_budget() {
  // A function-local static: read once, safely from any thread.
  static const Result<std::uint64_t> budget =
      parse_memory_budget(std::getenv(std::string(memory_budget_variable).c_str()));
  return budget;
}

Result<void> check_memory(std::string_view what, std::uint64_t count, std::uint64_t bytes_each) {
  return check_memory(what, count, bytes_each, JV_TRY(memory_budget()));
}

Result<void> check_memory_advising(std::string_view what, std::uint64_t count, std::uint64_t bytes_each,
                                   std::string_view advice) {
  // An invalid budget setting returns from JV_TRY here, before any advice could be attached.
  auto refused = check_memory(what, count, bytes_each, JV_TRY(memory_budget()));
  if (refused) return refused;
  return std::unexpected(JVError::resource_exhausted(fmt::format("{}; {}", refused.error().message(), advice)));
}

namespace {

std::uint64_t estimate_of(std::uint64_t count, std::uint64_t bytes_each) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Dividing first finds the overflow without causing it, and the zero test keeps the division
  // defined.
  return bytes_each != 0 && count > most / bytes_each ? most : count * bytes_each;
}

}  // namespace

bool fits_memory_budget(std::uint64_t count, std::uint64_t bytes_each) {
  const Result<std::uint64_t> budget = memory_budget();
  return budget && estimate_of(count, bytes_each) <= *budget;
}

Result<void> check_memory(std::string_view what, std::uint64_t count, std::uint64_t bytes_each,
                          std::uint64_t budget) {
  const std::uint64_t estimate = estimate_of(count, bytes_each);
  if (estimate <= budget) return {};
  return std::unexpected(JVError::resource_exhausted(
      fmt::format("{} would take an estimated {} bytes, over the memory budget of {} bytes ({})", what, estimate,
                  budget, memory_budget_variable)));
}

std::uint64_t workers_within(std::uint64_t budget, std::uint64_t shared, std::uint64_t each, std::uint64_t most) {
  // Must come before the subtraction below, which would wrap for unsigned values. With budget 100,
  // shared 40, each 25 and most 8, 60 / 25 gives 2 workers.
  if (shared > budget) return 0;
  if (each == 0) return most;
  return std::min(most, (budget - shared) / each);
}

std::uint64_t list_bytes(std::uint64_t count, std::uint64_t each) {
  return saturating_add(saturating_mul(count, each), allocation_bytes);
}

std::uint64_t grown_list_bytes(std::uint64_t count, std::uint64_t each) {
  return list_bytes(saturating_mul(count, 2), each);
}

std::uint64_t sum_bytes(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t out = 0;
  for (const std::uint64_t part : parts) out = saturating_add(out, part);
  return out;
}

std::string memory_text(std::uint64_t bytes) {
  if (bytes < 100'000) return fmt::format("{} bytes", bytes);
  if (bytes < 1'000'000'000) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
  return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
}

}  // namespace jorvane::utils
