#include "tui/local/harnessfile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include "tests/support/files.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class HarnessFileOnDisk : public ::testing::Test {
 protected:
  fs::path harnessFile() const { return root / ".harness" / "harness.toml"; }
  void writeHarness(const std::string& content) const { writeFile(harnessFile(), content); }

  // Files left in .harness besides harness.toml (a leftover temporary file).
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root / ".harness")) {
      if (e.path().filename() != "harness.toml") out.push_back(e.path().filename());
    }
    return out;
  }

  testsupport::tempFolder tempDir{"harnessfile-test"};
  const fs::path root = tempDir.path();
};

struct keysCase {
  const char* what;
  std::string content;
  tui::harnessKeys want;
};

TEST(HarnessFile, ReadsTheLineSubset) {
  const std::vector<keysCase> cases = {
      {"comment and blanks around =",
       "# the project\n  watching   =   \"TSK-160\"  \nsession = orvane-web\n",
       {{"watching", "TSK-160"}, {"session", "orvane-web"}}},
      {"single quotes stripped", "watching = 'TSK-160'\n", {{"watching", "TSK-160"}}},
      {"sections, bare and quoted values",
       "[machine]\nhost = box\nfolder = \"/srv/p\"\n[orvane]\nproject = \"p-1\"\n",
       {{"machine.host", "box"}, {"machine.folder", "/srv/p"}, {"orvane.project", "p-1"}}},
      {"nothing after = is interpreted",
       "key = \"a\" # note\nurl = a=b\n",
       {{"key", "a\" # note"}, {"url", "a=b"}}},
      {"[[x]] names x, [] returns to the top",
       "[[x]]\na = 1\n[]\nb = 2\n",
       {{"x.a", "1"}, {"b", "2"}}},
      {"carriage returns, lines without =, repeats",
       "a = 1\r\nnot a pair\r\na = 2\r\n",
       {{"a", "2"}}},
      {"watching after the last section",
       "[orvane]\nproject = p\n\nwatching = \"TSK-1\"\n",
       {{"orvane.project", "p"}, {"orvane.watching", "TSK-1"}}},
      {"empty", "", {}},
      {"escape sequences and controls dropped, tabs as spaces",
       "\x1b[31msession\x1b[0m\t= \"demo\x1b]2;PWNED\x07\"\nhost = box\x1b[2J\x07\xc2\x9b\n",
       {{"session", "demo"}, {"host", "box"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tui::parseHarnessFile(c.content), c.want) << c.what;
  }
}

TEST(HarnessFile, WatchingLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"# note\nwatching = \"TSK-160\"\n", "TSK-160"},
      {"watching = 'TSK-160'\n", "'TSK-160'"},
      {"watching\nwatching_since = \"TSK-2\"\nwatching = \"TSK-3\"\n", "TSK-2"},
      {"[orvane]\n  watching=\"TSK-4\"", "TSK-4"},
      {"watching = 'TSK-5'\nwatching = \"TSK-6\"\n", "'TSK-5'"},
      {"session = s\n", ""},
      {"watching = \"TSK-7\x1b]2;PWNED\x07\"\n", "TSK-7"},
  };
  for (const auto& [content, want] : cases) {
    EXPECT_EQ(tui::parseWatching(content), want) << content;
  }
}

TEST(HarnessFile, RegistryBlocks) {
  const std::string content =
      "name = \"before any block\"\nfolder = /nowhere\n"
      "[projects.web]\nname = \"Web\"\nfolder = \"/srv/web\"\nhost = box\nsession = web\n"
      "[projects.nofolder]\nname = x\n"
      "[projects.emptyfolder]\nfolder = \"\"\n"
      "[projects.\"web.app\"]\n[other]\nfolder = /srv/app\nname = App\n"
      "[projects.'api']\nfolder = '/srv/api'\n";
  auto rows = tui::parseRegistry(content);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "web");
  EXPECT_EQ(rows[0].name, "Web");
  EXPECT_EQ(rows[0].folder, "/srv/web");
  EXPECT_EQ(rows[0].host, "box");
  EXPECT_EQ(rows[0].session, "web");
  // A stray header does not end the block it stands in.
  EXPECT_EQ(rows[1].id, "web.app");
  EXPECT_EQ(rows[1].folder, "/srv/app");
  EXPECT_EQ(rows[1].name, "App");
  EXPECT_EQ(rows[2].id, "api");
  EXPECT_EQ(rows[2].folder, "/srv/api");
  EXPECT_EQ(rows[2].host, "");
}

TEST(HarnessFile, RegistryTextsAreCleaned) {
  auto rows = tui::parseRegistry(
      "[projects.w\x1b[2Jeb]\nname = \"Web\x1b]2;PWNED\x07\"\nfolder = /srv/web\x07\n"
      "host = box\xc2\x9b\nsession = w\teb\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "web");
  EXPECT_EQ(rows[0].name, "Web");
  EXPECT_EQ(rows[0].folder, "/srv/web");
  EXPECT_EQ(rows[0].host, "box");
  EXPECT_EQ(rows[0].session, "w eb");
}

TEST_F(HarnessFileOnDisk, ReadsFilesFromDisk) {
  auto missing = tui::readHarnessFile(root.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "no .harness/harness.toml in " + root.string() + ": run bin/office first");
  EXPECT_EQ(tui::watchedTask(root.string()), "");
  EXPECT_TRUE(tui::readRegistry(root.string()).empty());

  writeHarness("session = s\nwatching = \"TSK-9\"\n");
  auto keys = tui::readHarnessFile(root.string());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->at("session"), "s");
  EXPECT_EQ(tui::watchedTask(root.string()), "TSK-9");

  writeFile(root / ".config/orvane-harness/projects.toml", "[projects.a]\nfolder = /a\n");
  auto rows = tui::readRegistry(root.string());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folder, "/a");

  EXPECT_FALSE(tui::hasVerifyScript(root.string()));
  writeFile(root / ".harness/verify.sh", "true\n");
  EXPECT_TRUE(tui::hasVerifyScript(root.string()));
}

TEST_F(HarnessFileOnDisk, RegistryComesFromHome) {
  testsupport::scopedEnv home("HOME", root.string());
  writeFile(root / ".config/orvane-harness/projects.toml", "[projects.b]\nfolder = /b\n");
  auto rows = tui::readRegistry();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "b");
}

struct rememberCase {
  const char* what;
  std::string before;
  std::string identifier;
  std::string after;
  std::string watched;  // what watchedTask reads back
};

TEST_F(HarnessFileOnDisk, RememberTaskRewritesOrAppends) {
  const std::vector<rememberCase> cases = {
      {"empty value replaced in place", "session = s\nwatching = \"\"\n[orvane]\nproject = p\n",
       "TSK-160", "session = s\nwatching = \"TSK-160\"\n[orvane]\nproject = p\n", "TSK-160"},
      {"two lines both replaced", "watching = \"A\"\nx = 1\nwatching=\"B\"\n", "TSK-2",
       "watching = \"TSK-2\"\nx = 1\nwatching = \"TSK-2\"\n", "TSK-2"},
      {"text after the quote stays", "watching = \"A\" # old\n", "TSK-3",
       "watching = \"TSK-3\" # old\n", "TSK-3\" # old"},
      {"single quotes are not recognised", "watching = 'TSK-160'\n", "TSK-4",
       "watching = 'TSK-160'\n\nwatching = \"TSK-4\"\n", "'TSK-160'"},
      {"appended after the last section", "[orvane]\nproject = p\n", "TSK-5",
       "[orvane]\nproject = p\n\nwatching = \"TSK-5\"\n", "TSK-5"},
      {"quotes and backslashes escaped and kept literal", "watching = \"A\"\n", "a\"b\\1",
       "watching = \"a\\\"b\\\\1\"\n", "a\\\"b\\\\1"},
  };
  for (const auto& c : cases) {
    writeHarness(c.before);
    auto done = tui::rememberTask(root.string(), c.identifier);
    ASSERT_TRUE(done) << c.what << ": " << done.error();
    EXPECT_EQ(readFile(harnessFile()), c.after) << c.what;
    EXPECT_EQ(tui::watchedTask(root.string()), c.watched) << c.what;
  }
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
  // Appended below a section, the key lands there for the key reader.
  writeHarness("[orvane]\nproject = p\n");
  ASSERT_TRUE(tui::rememberTask(root.string(), "TSK-6"));
  auto keys = tui::readHarnessFile(root.string());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->count("watching"), 0u);
  EXPECT_EQ(keys->at("orvane.watching"), "TSK-6");
}

TEST_F(HarnessFileOnDisk, RememberTaskNeverCreatesTheFile) {
  auto none = tui::rememberTask(root.string(), "TSK-1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "cannot remember the choice: open " + harnessFile().string() +
                              ": no such file or directory");
  EXPECT_FALSE(fs::exists(root / ".harness"));

  fs::create_directories(root / ".harness");
  EXPECT_FALSE(tui::rememberTask(root.string(), "TSK-1"));
  EXPECT_FALSE(fs::exists(harnessFile()));
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
}

// A FIFO would wait for a writer and a device may never end: both are refused
// at once, and left as they are.
TEST_F(HarnessFileOnDisk, OnlyARegularFileIsReadOrRewritten) {
  fs::create_directories(root / ".harness");
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    fs::remove(harnessFile());
    if (std::string_view(kind) == "fifo") {
      ASSERT_EQ(mkfifo(harnessFile().c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", harnessFile());
    }
    auto remembered = tui::rememberTask(root.string(), "TSK-1");
    ASSERT_FALSE(remembered);
    EXPECT_EQ(remembered.error(), "cannot remember the choice: read " + harnessFile().string() +
                                      ": not a regular file");
    EXPECT_FALSE(tui::readHarnessFile(root.string()));
    EXPECT_EQ(tui::watchedTask(root.string()), "");
    EXPECT_FALSE(fs::is_regular_file(harnessFile())) << "not replaced by a file";
    EXPECT_THAT(strayFiles(), ::testing::ElementsAre()) << "no temporary file left";
  }
}

TEST_F(HarnessFileOnDisk, RememberTaskKeepsPermissionBits) {
  writeHarness("watching = \"A\"\n");
  ASSERT_EQ(chmod(harnessFile().c_str(), 0600), 0);
  ASSERT_TRUE(tui::rememberTask(root.string(), "TSK-7"));
  struct stat st {};
  ASSERT_EQ(stat(harnessFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(harnessFile()), "watching = \"TSK-7\"\n");
}

TEST_F(HarnessFileOnDisk, FailedWriteLeavesTheOldFileWhole) {
  const std::string old = "session = s\n" + std::string(200, '#') + "\nwatching = \"A\"\n";
  writeHarness(old);

  // A file size limit below the new content makes the write itself fail
  // part-way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto done = tui::rememberTask(root.string(), "TSK-8");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "write " + harnessFile().string() + ": file too large");
  EXPECT_EQ(readFile(harnessFile()), old);
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
}

TEST_F(HarnessFileOnDisk, UnwritableFolderWritesInPlaceOrLeavesTheFileWhole) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // A writable file in a read-only folder is rewritten in place.
  writeHarness("watching = \"A\"\n");
  ASSERT_EQ(chmod((root / ".harness").c_str(), 0555), 0);
  auto done = tui::rememberTask(root.string(), "TSK-9");
  // A read-only file in it stays as it was.
  ASSERT_EQ(chmod(harnessFile().c_str(), 0444), 0);
  auto refused = tui::rememberTask(root.string(), "TSK-10");
  chmod(harnessFile().c_str(), 0644);
  chmod((root / ".harness").c_str(), 0755);
  ASSERT_TRUE(done) << done.error();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "write " + harnessFile().string() + ": permission denied");
  EXPECT_EQ(readFile(harnessFile()), "watching = \"TSK-9\"\n");
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
}

// When no temporary file can be made beside the project file, the file is
// rewritten in place rather than left unchanged. Root makes files in any
// folder, so the temporary file is refused by its name instead: the project
// file links to a file whose name leaves no room for the temporary suffix.
TEST_F(HarnessFileOnDisk, NoRoomForATemporaryFileWritesInPlace) {
  const fs::path real = root / std::string(250, 'n');
  writeFile(real, "session = s\nwatching = \"A\"\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_directories(root / ".harness");
  fs::create_symlink(real, harnessFile());

  auto done = tui::rememberTask(root.string(), "TSK-11");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(readFile(real), "session = s\nwatching = \"TSK-11\"\n");
  EXPECT_TRUE(fs::is_symlink(harnessFile()));
  EXPECT_EQ(tui::watchedTask(root.string()), "TSK-11");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(".harness", real.filename().string()));
}

}  // namespace
