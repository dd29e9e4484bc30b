/*
 * Tests the harness-file functions: pure parsers of key lines, the watching line, project registry
 * blocks and the start-up project choice, plus on-disk reads, checks and rewrites of
 * .harness/harness.toml. Parser tests run tables of text against expected results. Disk tests use
 * the HarnessFileOnDisk fixture, which gives each test its own temporary root. Rewrites are
 * checked both by reading the raw file and by reading it back through watchedTask or
 * readHarnessFile, and by making sure no temporary file stays in .harness, whether the rewrite
 * succeeded or failed.
 */
#include "tui/local/harnessfile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // directory_iterator throws when .harness is missing, so callers only use this after the
    // folder exists.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root / ".harness")) {
      if (e.path().filename() != "harness.toml") out.push_back(e.path().filename());
    }
    return out;
  }

  // tempDir is declared before root, so it is built first and root can copy its path.
  testsupport::tempFolder tempDir{"harnessfile-test"};
  const fs::path root = tempDir.path();
};

// One parser case: what labels a failure, content is the file text, and want is the whole key map
// expected back.
struct keysCase {
  const char* what;
  std::string content;
  tui::harnessKeys want;
};

// The cases pin the rules: spaces around key and value are trimmed, a section header prefixes keys
// as "section.key", [] returns to top level, a repeated key keeps its last value, lines without =
// are skipped, and escape sequences and control bytes are dropped while tabs become spaces.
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
  // Comparing whole maps means an extra or missing key fails the case, not just a wrong value.
  for (const auto& c : cases) {
    EXPECT_EQ(tui::parseHarnessFile(c.content), c.want) << c.what;
  }
}

// parseWatching differs from the key reader: it keeps single quotes, ignores sections, takes the
// first matching line, and returns "" when no line matches.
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

// Only [projects.id] blocks with a non-empty folder become rows, in file order; here five headers
// yield three rows. Keys before the first block are ignored, and quotes around an id are removed.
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
  // The folder and name come from lines after [other], so they still belong to web.app.
  EXPECT_EQ(rows[1].folder, "/srv/app");
  EXPECT_EQ(rows[1].name, "App");
  EXPECT_EQ(rows[2].id, "api");
  EXPECT_EQ(rows[2].folder, "/srv/api");
  // A field the block never sets comes back empty.
  EXPECT_EQ(rows[2].host, "");
}

TEST(HarnessFile, RegistryTextsAreCleaned) {
  // Control bytes inside the header id are dropped as well, so "w\x1b[2Jeb" becomes the id web.
  auto rows = tui::parseRegistry(
      "[projects.w\x1b[2Jeb]\nname = \"Web\x1b]2;PWNED\x07\"\nfolder = /srv/web\x07\n"
      "host = box\xc2\x9b\nsession = w\teb\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "web");
  EXPECT_EQ(rows[0].name, "Web");
  EXPECT_EQ(rows[0].folder, "/srv/web");
  EXPECT_EQ(rows[0].host, "box");
  // The tab inside the session value becomes a space.
  EXPECT_EQ(rows[0].session, "w eb");
}

// Start-up's choice: the flag, else the folder's own project; a file that is
// there but unreadable says so rather than "no project given".
TEST(HarnessFile, ProjectToResolve) {
  using fileRead = std::expected<std::optional<std::string>, std::string>;
  // Names p-1 only under [orvane]; the top-level session line does not count as a project.
  const std::string adopted = "session = \"s\"\n\n[orvane]\nproject = \"p-1\"\n";
  const fileRead isFolder =
      std::unexpected(std::string("the project file .harness/harness.toml is a folder"));
  struct Case {
    const char* what;
    std::string flag;
    fileRead file;
    std::expected<std::string, std::string> want;
  };
  // A non-empty flag is returned unchanged even when the file is an error. With an empty flag, a
  // missing file or a file without [orvane] project gives "", and a read error is prefixed with
  // "cannot read the folder's project: " and cleaned of control bytes.
  const Case cases[] = {
      {"the flag wins over the file", "demo", adopted, "demo"},
      {"the flag needs no readable file", "demo", isFolder, "demo"},
      {"the folder's project", "", adopted, "p-1"},
      {"no project file", "", std::nullopt, ""},
      {"a file that names no project", "", std::string("session = \"s\"\n"), ""},
      {"only [orvane] project counts", "", std::string("project = \"top\"\n[other]\nproject = x\n"),
       ""},
      {"an unreadable file names itself", "", isFolder,
       std::unexpected(std::string("cannot read the folder's project: the project file "
                                   ".harness/harness.toml is a folder"))},
      {"its reason is cleaned", "", std::unexpected(std::string("open /s\x1b]2;X\x07hop: denied")),
       std::unexpected(std::string("cannot read the folder's project: open /shop: denied"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tui::projectToResolve(c.flag, c.file), c.want) << c.what;
  }
}

TEST_F(HarnessFileOnDisk, ReadsFilesFromDisk) {
  // A missing file is an error for the key reader, but watchedTask gives "" and readRegistry gives
  // no rows.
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

  // readRegistry with a folder argument reads .config/orvane-harness/projects.toml under that
  // folder.
  writeFile(root / ".config/orvane-harness/projects.toml", "[projects.a]\nfolder = /a\n");
  auto rows = tui::readRegistry(root.string());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folder, "/a");

  EXPECT_FALSE(tui::hasVerifyScript(root.string()));
  // hasVerifyScript reports whether .harness/verify.sh exists; its content here is irrelevant.
  writeFile(root / ".harness/verify.sh", "true\n");
  EXPECT_TRUE(tui::hasVerifyScript(root.string()));
}

TEST_F(HarnessFileOnDisk, RegistryComesFromHome) {
  testsupport::scopedEnv home("HOME", root.string());
  writeFile(root / ".config/orvane-harness/projects.toml", "[projects.b]\nfolder = /b\n");
  // With no argument, the registry is found under the HOME variable set just above.
  auto rows = tui::readRegistry();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "b");
}

struct rememberCase {
  const char* what;
  std::string before;
  std::string identifier;
  std::string after;
  // This can differ from identifier, because watchedTask returns the raw text between the first
  // quote and the last.
  std::string watched;  // what watchedTask reads back
};

TEST_F(HarnessFileOnDisk, RememberTaskRewritesOrAppends) {
  // rememberTask replaces the quoted text on every watching line that uses double quotes. When
  // there is none, it appends a blank line and a new watching line at the end, and the escaped
  // form of the identifier is written.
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
  // Checked once after all cases, since every case rewrites the same file.
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
  // Appended below a section, the key lands there for the key reader.
  writeHarness("[orvane]\nproject = p\n");
  ASSERT_TRUE(tui::rememberTask(root.string(), "TSK-6"));
  auto keys = tui::readHarnessFile(root.string());
  ASSERT_TRUE(keys);
  // The appended line sits after [orvane]project, so the key reader files it as orvane.watching
  // and no top-level watching key appears.
  EXPECT_EQ(keys->count("watching"), 0u);
  EXPECT_EQ(keys->at("orvane.watching"), "TSK-6");
}

TEST_F(HarnessFileOnDisk, RememberTaskNeverCreatesTheFile) {
  // With no .harness folder, the error names the open that failed, and the folder is not created.
  auto none = tui::rememberTask(root.string(), "TSK-1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "cannot remember the choice: open " + harnessFile().string() +
                              ": no such file or directory");
  EXPECT_FALSE(fs::exists(root / ".harness"));

  fs::create_directories(root / ".harness");
  // Even with the folder present, a missing file is not created.
  EXPECT_FALSE(tui::rememberTask(root.string(), "TSK-1"));
  EXPECT_FALSE(fs::exists(harnessFile()));
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
}

// What stands in the project file's place is named, never waited on and
// never replaced: a FIFO would wait for a writer, a device may never end, and
// a file past 1 MiB is refused unread. Exactly 1 MiB is still read.
TEST_F(HarnessFileOnDisk, OnlyARegularFileOfAtMostOneMiBIsReadOrRewritten) {
  // This line is 19 bytes, so fileOf(100) is 19 + "#" + 79 x's + "\n" = 100 bytes.
  const std::string watching = "watching = \"TSK-1\"\n";
  // A file of `size` bytes that watches TSK-1, padded with a comment.
  auto fileOf = [&](std::size_t size) {
    // Subtracting 2 leaves room for the "#" and the final newline, so the result is exactly size
    // bytes.
    return watching + "#" + std::string(size - watching.size() - 2, 'x') + "\n";
  };
  struct kindCase {
    std::string kind;
    std::function<void()> place;
    std::string err;  // "" when the file is read
  };
  const std::string is = "the project file .harness/harness.toml is ";
  const std::vector<kindCase> cases = {
      {"exactly 1 MiB", [&] { writeHarness(fileOf(tui::harnessFileLimit)); }, ""},
      {"1 MiB and a byte", [&] { writeHarness(fileOf(tui::harnessFileLimit + 1)); },
       is + "larger than 1 MiB"},
      {"a folder", [&] { fs::create_directories(harnessFile()); }, is + "a folder"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(harnessFile().c_str(), 0644), 0); }, is + "a FIFO"},
      {"a link to itself", [&] { fs::create_symlink(harnessFile(), harnessFile()); },
       is + "a link that loops"},
      {"a device", [&] { fs::create_symlink("/dev/zero", harnessFile()); },
       is + "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each case starts from an empty .harness, so what one case placed cannot leak into the next.
    fs::remove_all(root / ".harness");
    fs::create_directories(root / ".harness");
    c.place();
    // The type is recorded before the calls so the test can show afterwards that nothing replaced
    // it.
    const fs::file_type placed = fs::symlink_status(harnessFile()).type();
    auto keys = tui::readHarnessFile(root.string());
    auto watched = tui::watchedTask(root.string());
    // rememberTask runs in every case, so error cases also prove that no rewrite happens.
    auto remembered = tui::rememberTask(root.string(), "TSK-2");
    if (c.err.empty()) {
      ASSERT_TRUE(keys) << keys.error();
      EXPECT_EQ(keys->at("watching"), "TSK-1");
      EXPECT_EQ(watched, "TSK-1");
      ASSERT_TRUE(remembered) << remembered.error();
      // TSK-1 and TSK-2 have the same length, so the file stays exactly at the limit and can still
      // be read back.
      EXPECT_EQ(tui::watchedTask(root.string()), "TSK-2");
      // One byte more would make a file it could not read back.
      auto longer = tui::rememberTask(root.string(), "TSK-10");
      ASSERT_FALSE(longer);
      EXPECT_EQ(longer.error(),
                "cannot remember the choice: the project file .harness/harness.toml would be "
                "larger than 1 MiB");
      EXPECT_EQ(tui::watchedTask(root.string()), "TSK-2");
      continue;
    }
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), c.err);
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error(), c.err);
    ASSERT_FALSE(remembered);
    EXPECT_EQ(remembered.error(), "cannot remember the choice: " + c.err);
    EXPECT_EQ(fs::symlink_status(harnessFile()).type(), placed) << "left as it was";
    if (placed == fs::file_type::regular) {
      // The oversized regular file keeps its full size, proving it was neither truncated nor
      // rewritten.
      EXPECT_EQ(fs::file_size(harnessFile()), tui::harnessFileLimit + 1);
    }
    EXPECT_THAT(strayFiles(), ::testing::ElementsAre()) << "no temporary file left";
  }
}

TEST_F(HarnessFileOnDisk, RememberTaskKeepsPermissionBits) {
  // 15 bytes of content, rewritten to a value of the same shape, so only the mode bits are under
  // test.
  writeHarness("watching = \"A\"\n");
  ASSERT_EQ(chmod(harnessFile().c_str(), 0600), 0);
  ASSERT_TRUE(tui::rememberTask(root.string(), "TSK-7"));
  struct stat st {};
  ASSERT_EQ(stat(harnessFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(harnessFile()), "watching = \"TSK-7\"\n");
}

TEST_F(HarnessFileOnDisk, FailedWriteLeavesTheOldFileWhole) {
  // 12 + 200 + 1 + 15 = 228 bytes, well above the 64-byte limit set below, so the new content
  // cannot be written whole.
  const std::string old = "session = s\n" + std::string(200, '#') + "\nwatching = \"A\"\n";
  writeHarness(old);

  // A file size limit below the new content makes the write itself fail
  // part-way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that going over the limit fails the write with "file too large" instead
  // of killing the test process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto done = tui::rememberTask(root.string(), "TSK-8");
  // The limit and the handler are restored before any assertion, so a failing ASSERT cannot leave
  // them in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "write " + harnessFile().string() + ": file too large");
  EXPECT_EQ(readFile(harnessFile()), old);
  EXPECT_THAT(strayFiles(), ::testing::IsEmpty());
}

TEST_F(HarnessFileOnDisk, UnwritableFolderWritesInPlaceOrLeavesTheFileWhole) {
  // Root can create files in a read-only folder, which would defeat the folder's 0555 mode.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // A writable file in a read-only folder is rewritten in place.
  writeHarness("watching = \"A\"\n");
  // A 0555 folder forbids creating a temporary file, so the first rewrite has to go in place.
  ASSERT_EQ(chmod((root / ".harness").c_str(), 0555), 0);
  auto done = tui::rememberTask(root.string(), "TSK-9");
  // A read-only file in it stays as it was.
  ASSERT_EQ(chmod(harnessFile().c_str(), 0444), 0);
  auto refused = tui::rememberTask(root.string(), "TSK-10");
  // Permissions are restored before the assertions, so the temporary folder can still be removed
  // if one fails.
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
  // A 250-character name plus any temporary suffix goes past the usual file-name length limit, so
  // no temporary file can be made beside the target.
  const fs::path real = root / std::string(250, 'n');
  writeFile(real, "session = s\nwatching = \"A\"\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_directories(root / ".harness");
  fs::create_symlink(real, harnessFile());

  auto done = tui::rememberTask(root.string(), "TSK-11");
  ASSERT_TRUE(done) << done.error();
  // The rewrite reaches the link's target while the link itself stays a link.
  EXPECT_EQ(readFile(real), "session = s\nwatching = \"TSK-11\"\n");
  EXPECT_TRUE(fs::is_symlink(harnessFile()));
  EXPECT_EQ(tui::watchedTask(root.string()), "TSK-11");
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
  // Only .harness and the target are in root, so no temporary file was made or left beside the
  // target.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(".harness", real.filename().string()));
}

}  // namespace
