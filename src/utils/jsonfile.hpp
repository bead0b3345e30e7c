// Reading JSON files: regular files only, sized against the memory budget
// before a byte is read, and a read that a signal interrupts asks the caller
// whether to stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::utils::json {

// The most memory a parsed tree takes per byte of its text, measured over
// the costliest shapes (lists of one-digit numbers or of one-item lists).
inline constexpr std::uint64_t tree_bytes_per_text_byte = 32;

// The whole text of a JSON file, checked to be UTF-8. The file must be a
// regular file: a FIFO, device or socket is refused without blocking. The
// text and its tree must fit the memory budget, checked from the file's size
// before reading and again as the bytes arrive. `interrupted` is asked after
// each chunk, whenever a signal interrupts the read and after each megabyte
// of the UTF-8 check; true stops with "interrupted". Failures are InvalidValue errors whose message is the reason
// alone ("No such file or directory", "a FIFO, not a regular file", ...): the
// caller names the file.
[[nodiscard]] Result<std::string> read_json_text(std::string_view path, FunctionRef<bool()> interrupted);

}  // namespace jorvane::utils::json
