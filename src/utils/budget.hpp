// The library-wide memory budget. An operation that can size its result
// from its inputs before allocating asks here first, so that a short input
// cannot make the library take more memory than the process allows it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "utils/errors.hpp"

namespace jorvane::utils {

inline constexpr std::uint64_t default_memory_budget = std::uint64_t{2} << 30;  // 2 GiB
inline constexpr std::string_view memory_budget_variable = "JORVANE_MEMORY_BUDGET";

// The budget a value of JORVANE_MEMORY_BUDGET sets: a whole number of bytes in
// plain decimal digits; null text leaves the default. InvalidValue otherwise.
[[nodiscard]] Result<std::uint64_t> parse_memory_budget(const char* text);

// The process's budget, read from the environment once, at first use.
[[nodiscard]] Result<std::uint64_t> memory_budget();

// Refuses `count` items of `bytes_each` bytes (the product saturates) when it
// exceeds the budget: ResourceExhausted "{what} would take an estimated {}
// bytes, over the memory budget of {} bytes (JORVANE_MEMORY_BUDGET)".
[[nodiscard]] Result<void> check_memory(std::string_view what, std::uint64_t count, std::uint64_t bytes_each);
// Whether `count` items of `bytes_each` bytes fit the budget (not when the
// budget setting is invalid): a caller on a busy road describes what it
// checks only when this says no.
[[nodiscard]] bool fits_memory_budget(std::uint64_t count, std::uint64_t bytes_each);
// The same against a given budget.
[[nodiscard]] Result<void> check_memory(std::string_view what, std::uint64_t count, std::uint64_t bytes_each,
                                        std::uint64_t budget);
// As check_memory, the refusal followed by what the caller can change:
// "{refusal}; {advice}". An invalid budget setting fails as it is.
[[nodiscard]] Result<void> check_memory_advising(std::string_view what, std::uint64_t count,
                                                 std::uint64_t bytes_each, std::string_view advice);

// How many of `most` workers fit the budget together, each holding
// `each` bytes beside the `shared` bytes they all read: none where one does
// not.
[[nodiscard]] std::uint64_t workers_within(std::uint64_t budget, std::uint64_t shared, std::uint64_t each,
                                           std::uint64_t most);

// What a structure holds, for the bytes_for(...) beside its constructor:
// the allocator's own bytes beside each block it hands out; a list of
// `count` items of `each` bytes sized once, and one grown by doubling (up to
// twice the items); and parts added up. Each saturates.
inline constexpr std::uint64_t allocation_bytes = 16;
[[nodiscard]] std::uint64_t list_bytes(std::uint64_t count, std::uint64_t each);
[[nodiscard]] std::uint64_t grown_list_bytes(std::uint64_t count, std::uint64_t each);
[[nodiscard]] std::uint64_t sum_bytes(std::initializer_list<std::uint64_t> parts);
// Bytes as a reader takes them in: "512 bytes", "3.4 MB", "2.15 GB"
// (decimal units).
[[nodiscard]] std::string memory_text(std::uint64_t bytes);

}  // namespace jorvane::utils
