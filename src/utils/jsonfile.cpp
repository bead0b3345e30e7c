#include "utils/jsonfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "utils/budget.hpp"
#include "utils/utf8.hpp"

namespace jorvane::utils::json {
namespace {

constexpr std::uint64_t bytes_per_text_byte = 1 + tree_bytes_per_text_byte;

std::unexpected<JVError> refusal(std::string reason) { return std::unexpected(JVError::invalid_value(std::move(reason))); }

std::string_view file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

Result<void> fits(std::uint64_t text_bytes) {
  return check_memory(fmt::format("a JSON file of {} bytes", text_bytes), text_bytes, bytes_per_text_byte);
}

struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

// Checking takes about 3 ms a megabyte: the caller is asked between slices.
constexpr std::size_t utf8_slice_bytes = std::size_t{1} << 20;

}  // namespace

Result<std::string> read_json_text(std::string_view path, FunctionRef<bool()> interrupted) {
  const std::string name(path);
  if (name.find('\0') != std::string::npos) return refusal("file name contains a NUL byte");
  // Without O_NONBLOCK, opening a FIFO waits for a writer; with it the open
  // returns at once and the type check below refuses it.
  int fd = -1;
  for (;;) {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) break;
    if (errno != EINTR) return refusal(std::strerror(errno));
    if (interrupted()) return refusal("interrupted");
  }
  const Descriptor file{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refusal(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return refusal(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return refusal(fmt::format("{}, not a regular file", file_kind(info.st_mode)));

  const auto size = static_cast<std::uint64_t>(info.st_size);
  JV_CHECK(fits(size));
  // A file can grow while it is read, or report no size at all (as the
  // kernel's own files do): the budget is checked again past the size seen.
  std::string text;
  text.reserve(size);
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno != EINTR) return refusal(std::strerror(errno));
      if (interrupted()) return refusal("interrupted");
      continue;
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (text.size() > size) JV_CHECK(fits(text.size()));
    if (interrupted()) return refusal("interrupted");
  }
  for (std::size_t at = 0; at < text.size();) {
    // A slice ends before a lead byte, so it cuts no sequence.
    std::size_t end = std::min(text.size(), at + utf8_slice_bytes);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (!is_utf8(std::string_view(text).substr(at, end - at))) return refusal("the file is not valid UTF-8 text");
    if (interrupted()) return refusal("interrupted");
    at = end;
  }
  return text;
}

}  // namespace jorvane::utils::json
