// Reading JSON files: only regular files, never blocking on a FIFO, sized
// against the memory budget before reading, stopping when asked.
#include "utils/jsonfile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "utils/budget.hpp"

namespace jorvane::utils::json {
namespace {
namespace JORVANE_THIS_FILE {

namespace fs = std::filesystem;

bool never() { return false; }

class JsonFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "jorvane-jsonfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

std::string reason(const Result<std::string>& read, ErrorKind kind = ErrorKind::InvalidValue) {
  if (read) return "read";
  EXPECT_EQ(read.error().kind(), kind);
  return read.error().message();
}

TEST_F(JsonFile, ReadsRegularFilesAndNamesWhatElseItRefuses) {
  const std::string text = " {\"a\": [1, 2.5, \"\xc3\xa9\"]}\n";
  const auto read = read_json_text(write("good.json", text), never);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, text);
  EXPECT_EQ(*read_json_text(write("empty.json", ""), never), "");

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {(dir_ / "missing.json").string(), "No such file or directory"},
      {dir_.string(), "Is a directory"},
      {(dir_ / "fifo").string(), "a FIFO, not a regular file"},  // no writer: it would block forever
      {"/dev/zero", "a character device, not a regular file"},   // endless
      {"/dev/null", "a character device, not a regular file"},
      {write("latin.json", "{\"name\": \"caf\xe9\"}"), "the file is not valid UTF-8 text"},
      {std::string("a\0b", 3), "file name contains a NUL byte"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reason(read_json_text(c.path, never)), c.reason) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
  }
}

TEST_F(JsonFile, FileBeyondTheBudgetIsRefusedBeforeReading) {
  const std::uint64_t budget = *memory_budget();
  const std::uint64_t per_byte = 1 + tree_bytes_per_text_byte;
  // Sparse: no disk space taken, and reading it would take seconds.
  const std::string path = (dir_ / "large.json").string();
  const std::uint64_t size = budget / per_byte + 1;
  { std::ofstream(path) << ""; }
  fs::resize_file(path, size);
  bool asked = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reason(read_json_text(path, [&] { return asked = true; }), ErrorKind::ResourceExhausted),
            "a JSON file of " + std::to_string(size) + " bytes would take an estimated " +
                std::to_string(size * per_byte) + " bytes, over the memory budget of " + std::to_string(budget) +
                " bytes (JORVANE_MEMORY_BUDGET)");
  EXPECT_FALSE(asked);  // nothing was read
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  fs::resize_file(path, size - 1);  // at the budget: allowed, so only check it would start reading
  EXPECT_EQ(reason(read_json_text(path, [] { return true; })), "interrupted");
}

TEST_F(JsonFile, StopsWhenTheCallerAsks) {
  const std::string path = write("long.json", "[" + std::string(300000, ' ') + "]");
  int asked = 0;
  EXPECT_EQ(reason(read_json_text(path, [&] { return ++asked == 2; })), "interrupted");
  EXPECT_EQ(asked, 2);  // once per chunk read, stopping at the second
  asked = 0;
  EXPECT_TRUE(read_json_text(path, [&] { return ++asked > 100; }));

  // Read in 49 chunks, then checked in four slices of at most a megabyte, asked after each.
  const std::string large = write("large.json", "[\"" + std::string(3 << 20, 'x') + "\"]");
  for (const int stop : {50, 53}) {
    asked = 0;
    EXPECT_EQ(reason(read_json_text(large, [&] { return ++asked == stop; })), "interrupted") << stop;
  }
  asked = 0;
  EXPECT_TRUE(read_json_text(large, [&] { return ++asked > 53; }));
  EXPECT_EQ(asked, 53);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::utils::json
