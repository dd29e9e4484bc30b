// Reading whole files with a byte limit.
#include "tui/base/file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
