// Reading whole files with a byte limit.
#include "tui/base/file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/files.hpp"

namespace {

using ::testing::HasSubstr;

TEST(ReadFile, ALimitRefusesAFileOfMoreBytesHoweverLargeItSaysItIs) {
  testsupport::tempFolder tmp{"file-test"};
  const std::string path = (tmp / "f").string();
  testsupport::writeFile(path, std::string(16, 'x'));
  EXPECT_EQ(base::readFile(path, 16), std::string(16, 'x'));
  auto over = base::readFile(path, 15);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "read " + path + ": larger than 15 bytes");

  // A file that claims no size at all, as the kernel's own do, is cut off
  // as it is read.
  const std::string status = "/proc/self/status";
  auto whole = base::readFile(status);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_GT(whole->size(), 16u);
  auto cut = base::readFile(status, 16);
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error(), HasSubstr("larger than 16 bytes"));
}

// A log is the operator's alone: new or left by an earlier run, it is empty
// and 0600 after the open; a link in its place is not followed.
TEST(PrivateLog, OnlyItsOwnerMayReadIt) {
  testsupport::tempFolder tmp{"file-test"};
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  const std::string fresh = (tmp / "fresh.log").string();
  EXPECT_TRUE(base::openPrivateLog(fresh));
  EXPECT_EQ(modeOf(fresh), 0600u);

  const std::string old = (tmp / "old.log").string();
  testsupport::writeFile(old, "an earlier run's lines\n");
  ASSERT_EQ(::chmod(old.c_str(), 0666), 0);
  EXPECT_TRUE(base::openPrivateLog(old));
  EXPECT_EQ(modeOf(old), 0600u);
  EXPECT_EQ(testsupport::readFile(old), "");

  const std::string target = (tmp / "elsewhere").string();
  testsupport::writeFile(target, "kept\n");
  const std::string link = (tmp / "link.log").string();
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(base::openPrivateLog(link));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(testsupport::readFile(target), "kept\n");
}

}  // namespace
