// `cmake --install` of this build into a temporary prefix: the executable with
// its sibling scripts beside it, the manual page, the bash completion; and
// the installed programs find each other there.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.hpp"
#include "tui/base/proc.hpp"

namespace {

namespace fs = std::filesystem;

bool executable(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

TEST(Install, EverythingWhereItIsLookedFor) {
  if (!base::lookPath("cmake")) GTEST_SKIP() << "cmake is not on PATH";
  testsupport::tempFolder prefix{"install"};
  base::RunOptions options;
  options.mergeStderr = true;
  options.deadline = std::chrono::seconds(60);
  std::string build = fs::path(HARNESS_BIN_DIR).parent_path().string();
  auto installed =
      base::run({"cmake", "--install", build, "--prefix", prefix.path().string()}, options);
  ASSERT_TRUE(installed.has_value()) << installed.error().output;

  const fs::path bin = prefix.path() / "bin";
  for (const char* program : {"harness", "office", "board", "merge", "review"}) {
    EXPECT_TRUE(executable(bin / program)) << program;
  }
  for (const char* shared : {"common.bash", "change.bash", "board-tmux.bash", "toml.awk"}) {
    EXPECT_TRUE(fs::is_regular_file(bin / shared)) << shared;
  }
  EXPECT_EQ(testsupport::readFile(prefix.path() / "share/man/man1/harness.1"),
            testsupport::readFile(std::string(HARNESS_SOURCE_DIR) + "/man/harness.1"));

  // The installed harness runs, and a script finds what it sources beside it.
  auto version = base::run({(bin / "harness").string(), "--version"}, options);
  ASSERT_TRUE(version.has_value()) << version.error().output;
  EXPECT_TRUE(version->starts_with("harness ")) << *version;
  auto usage = base::run({(bin / "board").string(), "--help"}, options);
  ASSERT_TRUE(usage.has_value()) << usage.error().output;
  EXPECT_TRUE(usage->starts_with("usage: board")) << *usage;

  // The completion, loaded by name as bash-completion does, completes harness.
  auto completion =
      base::run({"bash", "-c", "source \"$1\" && complete -p harness", "bash",
                 (prefix.path() / "share/bash-completion/completions/harness").string()},
                options);
  ASSERT_TRUE(completion.has_value()) << completion.error().output;
  EXPECT_EQ(*completion, "complete -F _harness harness\n");
}

}  // namespace
