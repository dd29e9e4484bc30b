// The skills and extensions of an agent: the operator's folders read from a
// temporary home, the command wrapper written, read back and run by a real
// shell, and the loads and toggles run against an in-process stand-in.
#include "tui/local/agentkit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fuzz/wrapper_fuzz.cpp"
#include "tests/support/files.hpp"
#include "tests/support/standin.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"

namespace fs = std::filesystem;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using json = nlohmann::json;
using testsupport::readFile;
using testsupport::writeFile;

// The one agent the in-process server holds in PickerOnline; its wrapper file is named a1.sh.
const std::string agentID = "a1";

// Reduces rows to their names, so ElementsAre checks both which rows came and their order.
std::vector<std::string> namesOf(const std::vector<tui::extensionItem>& items) {
  std::vector<std::string> out;
  for (const auto& e : items) out.push_back(e.name);
  return out;
}

// Permission bits, set-id and sticky included, following links; 0 when stat fails, so a missing
// file never passes a check for 0755.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A skill folder: its SKILL.md names it.
void makeSkill(const fs::path& folder) {
  // The heading repeats the folder's name, which the copy test reads back as "# local-only\n";
  // writeFile is relied on to create the folder.
  writeFile(folder / "SKILL.md", "# " + folder.filename().string() + "\n");
}

// The operator's home: the folders the picker reads, in a temporary folder.
class Home : public ::testing::Test {
 protected:
  fs::path skills() const { return home / ".agents" / "skills"; }
  fs::path exts() const { return home / ".agents" / "extensions"; }
  std::string homeText() const { return home.string(); }

  // Declared before home, so the temporary folder exists when home takes its path; each test gets
  // a fresh one.
  testsupport::tempFolder temp{"picker-test"};
  fs::path home = temp.path();
  // The board key is set for every test here, because writes without it are refused; tests that
  // check the refusal unset it in a narrower scope.
  testsupport::scopedEnv key{"ORVANE_BOARD_KEY", std::string(standin::demoBoardKey)};
};

TEST_F(Home, FoldersLieUnderTheHome) {
  // Pure path arithmetic on the home string: "/h" need not exist.
  EXPECT_EQ(tui::skillsFolder("/h"), "/h/.agents/skills");
  EXPECT_EQ(tui::extensionsFolder("/h"), "/h/.agents/extensions");
  EXPECT_EQ(tui::managedSkillsDir("c-1", "/h"), "/h/.orvane/instances/default/skills/c-1");
  EXPECT_EQ(tui::wrapperPath("a-1", "/h"), "/h/.local/share/orvane-harness/wrappers/a-1.sh");
}

TEST_F(Home, LocalSkillsAreFoldersJudgedByTheirOwnType) {
  // A skills folder that is not there yet gives an empty list, not an error.
  EXPECT_THAT(tui::localSkills(homeText()), IsEmpty()) << "no folder yet";
  for (const char* name : {"zeta", "alpha", "caf\xc3\xa9", ".cache", "node_modules", "esc\x1b[31m",
                           "bad\xff", "tab\tname", "line\nbreak", "bell\x07"}) {
    makeSkill(skills() / name);
  }
  writeFile(skills() / "notes.md", "a file is no skill\n");
  fs::create_directories(home / "elsewhere");
  fs::create_directory_symlink(home / "elsewhere", skills() / "linked");
  // Left out: hidden folders, node_modules, names holding escape or other control bytes or invalid
  // UTF-8, plain files and links to folders. The rest come sorted, including the accented name,
  // which is valid UTF-8.
  EXPECT_THAT(tui::localSkills(homeText()), ElementsAre("alpha", "caf\xc3\xa9", "zeta"));
}

TEST_F(Home, LocalExtensionsAreTsFilesAndFoldersWithAnIndex) {
  writeFile(exts() / "a.ts", "export {}\n");
  writeFile(exts() / "b" / "index.ts", "export {}\n");
  fs::create_directories(exts() / "c");
  writeFile(exts() / "package.json", "{}\n");
  writeFile(exts() / "notes.md", "notes\n");
  auto items = tui::localExtensions(homeText());
  // A .ts file is named without its suffix and points at itself; a folder counts only with an
  // index.ts, and is named after the folder with its path pointing at that index. The folder
  // without an index and the non-.ts files are dropped.
  ASSERT_THAT(namesOf(items), ElementsAre("a", "b"));
  EXPECT_EQ(items[0].path, (exts() / "a.ts").string());
  EXPECT_EQ(items[1].path, (exts() / "b" / "index.ts").string());
  // Nothing is on while no wrapper names the extensions.
  EXPECT_FALSE(items[0].on || items[1].on);
}

TEST_F(Home, LocalExtensionsJudgeEntriesByTheirOwnType) {
  fs::create_directories(home / "shared" / "tool");
  writeFile(home / "shared" / "tool" / "index.ts", "export {}\n");
  writeFile(home / "shared" / "x.ts", "export {}\n");
  fs::create_directories(exts());
  // A link named like a file counts as one, even dangling; a link to a
  // folder is neither a folder nor a file.
  fs::create_symlink(home / "shared" / "x.ts", exts() / "linked.ts");
  fs::create_symlink(home / "shared" / "gone.ts", exts() / "dangling.ts");
  fs::create_directory_symlink(home / "shared" / "tool", exts() / "tool");
  ASSERT_EQ(::mkfifo((exts() / "pipe.ts").c_str(), 0644), 0);
  fs::create_directories(exts() / "d.ts");  // a folder without an index
  writeFile(exts() / "node_modules" / "index.ts", "");
  writeFile(exts() / ".hidden.ts", "");
  writeFile(exts() / "index.ts", "");
  writeFile(exts() / "v1.tsx-helper.ts", "");
  writeFile(exts() / "e.ts" / "index.ts", "");
  writeFile(exts() / "esc\x1b]2;x\x07.ts", "");
  writeFile(exts() / "line\nbreak.ts", "");
  writeFile(exts() / "not\xffutf8.ts", "");
  // Kept: the live and the dangling link named .ts, the folder e.ts with an index (whose name
  // keeps its .ts), and v1.tsx-helper, where only the final .ts is cut. Dropped: the link to a
  // folder, the FIFO, the folder without an index, node_modules, the hidden file, a top-level
  // index.ts, and names holding controls or invalid UTF-8.
  EXPECT_THAT(namesOf(tui::localExtensions(homeText())),
              ElementsAre("dangling", "e.ts", "linked", "v1.tsx-helper"));
}

TEST_F(Home, AHomeHoldingALineBreakOffersNoExtensions) {
  fs::path odd = home / "odd\nhome";
  writeFile(odd / ".agents" / "extensions" / "a.ts", "");
  // a.ts exists under that home, yet the list must be empty.
  EXPECT_THAT(tui::localExtensions(odd.string()), IsEmpty());
}

TEST(Wrapper, ExactText) {
  std::vector<tui::extensionItem> chosen = {{"b", "/h/.agents/extensions/b/index.ts", true},
                                            {"a", "/h/.agents/extensions/a.ts", true}};
  // Paths keep the order they are given, b before a, each on its own continued line; the caller's
  // arguments follow last through "$@".
  EXPECT_EQ(tui::wrapperText(chosen),
            "#!/bin/sh\n"
            "# Written by the harness picker. Orvane appends its own arguments,\n"
            "# so this adds extensions and then hands over to pi unchanged.\n"
            "exec pi \\\n"
            "  --extension /h/.agents/extensions/b/index.ts \\\n"
            "  --extension /h/.agents/extensions/a.ts \\\n"
            "  \"$@\"\n");
}

TEST(Wrapper, PathsThatAreNotPlainAreSingleQuoted) {
  struct quoteCase {
    std::string path;
    std::string line;
  };
  // Letters, digits and / _ - + @ % : , = . stay bare. Any other byte, non-ASCII included, puts
  // the whole path in single quotes, and a single quote inside becomes '\'' (close, escaped quote,
  // reopen).
  const std::vector<quoteCase> cases = {
      {"/h/x_y-1+2@3%4:5,6=7.ts", "  --extension /h/x_y-1+2@3%4:5,6=7.ts \\"},
      {"/h/my ext.ts", "  --extension '/h/my ext.ts' \\"},
      {"/h/$HOME.ts", "  --extension '/h/$HOME.ts' \\"},
      {"/h/it's.ts", "  --extension '/h/it'\\''s.ts' \\"},
      {"/h/a;b`c`\"d\".ts", "  --extension '/h/a;b`c`\"d\".ts' \\"},
      {"/h/~x*.ts", "  --extension '/h/~x*.ts' \\"},
      {"/h/caf\xc3\xa9.ts", "  --extension '/h/caf\xc3\xa9.ts' \\"},
  };
  for (const auto& c : cases) {
    std::string text = tui::wrapperText({{"x", c.path, true}});
    // Only the path's own line is checked, not the whole text.
    EXPECT_THAT(base::split(text, "\n"), ::testing::Contains(c.line)) << c.path;
  }
}

TEST(Wrapper, ReadBack) {
  struct readCase {
    const char* what;
    std::string text;
    std::set<std::string> want;
  };
  // A name comes from the last part of its path: index.ts or index.js names its folder, a trailing
  // .ts or .tsx is cut, and any other suffix stays. Quotes are undone, blanks, tabs and a carriage
  // return are allowed, and duplicates collapse in the set. The flag must be exactly --extension,
  // uncommented and followed by a path. A path with no name part, or a name holding control bytes
  // or invalid UTF-8, gives nothing.
  const std::vector<readCase> cases = {
      {"plain", "exec pi \\\n  --extension /h/e/a.ts \\\n  \"$@\"\n", {"a"}},
      {"an index.ts names its folder", "  --extension /h/e/b/index.ts \\\n", {"b"}},
      {"index.js as well", "--extension /h/e/c/index.js", {"c"}},
      {"double quotes, hand-written", "  --extension \"/h/e/y/index.ts\" \\\n", {"y"}},
      {"single quotes with a quote inside",
       "  --extension '/h/e/it'\\''s here.ts' \\\n",
       {"it's here"}},
      {"single quotes around a folder", "  --extension '/h/my e/z z/index.ts' \\\n", {"z z"}},
      {"a file name holding .ts", "  --extension /h/e/v1.tsx-helper.ts \\\n", {"v1.tsx-helper"}},
      {"a hand-written path not ending in .ts", "  --extension /h/e/tool.tsx \\\n", {"tool"}},
      {"other files keep their name", "  --extension /h/e/tool.js \\\n", {"tool.js"}},
      {"tabs, blanks and a carriage return", "\t--extension   /h/e/d.ts  \\\r\n", {"d"}},
      {"several, twice",
       "--extension /e/a.ts\n--extension /e/b.ts \\\n--extension /e/a.ts\n",
       {"a", "b"}},
      {"not the flag", "--extensions /e/x.ts\n# --extension /e/y.ts\n--extension\n", {}},
      {"no name in the path",
       "--extension ''\n--extension /\n--extension /index.ts\n--extension index.ts\n"
       "--extension \"\"\n--extension ..\n",
       {}},
      {"names that cannot be drawn as they are",
       "--extension /e/\x1b[2Jx.ts\n--extension '/e/tab\there.ts'\n--extension /e/bad\xff.ts\n",
       {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tui::extensionsInWrapper(c.text), c.want) << c.what;
  }
}

// What the stand-in holds and what was sent: an agent picker that records.
struct recordingPicker {
  // record is what the read callback returns; a set rawError or updateError makes that callback
  // fail with its text; sent keeps, in order, each body the write callback accepted.
  json record = json::object();
  std::optional<std::string> rawError, updateError;
  std::vector<json> sent;

  tui::agentPicker picker() {
    // Both callbacks capture this, so the recordingPicker must outlive the picker it returns; the
    // first callback reads the agent, the second sends an update.
    return {[this](std::string_view) -> orvane::Result<json> {
              if (rawError) return std::unexpected(orvane::Error{*rawError});
              return record;
            },
            [this](std::string_view, const json& body) -> orvane::Result<void> {
              if (updateError) return std::unexpected(orvane::Error{*updateError});
              sent.push_back(body);
              return {};
            }};
  }
};

TEST(Wrapper, SetCommandSendsTheWholeAdapterConfig) {
  struct commandCase {
    const char* what;
    json record;
    json body;
  };
  // The body holds only adapterConfig. The record's other members, such as its name, are left out;
  // the config's own members are kept with command replaced; a missing or non-object config
  // becomes one holding only the command.
  const std::vector<commandCase> cases = {
      {"other members kept",
       {{"name", "Builder"},
        {"adapterConfig", {{"command", "pi"}, {"model", "m1"}, {"env", {{"X", "1"}}}}}},
       {{"adapterConfig", {{"command", "/w/a1.sh"}, {"model", "m1"}, {"env", {{"X", "1"}}}}}}},
      {"no adapterConfig", {{"name", "Builder"}}, {{"adapterConfig", {{"command", "/w/a1.sh"}}}}},
      {"adapterConfig not an object",
       {{"adapterConfig", "pi"}},
       {{"adapterConfig", {{"command", "/w/a1.sh"}}}}},
  };
  for (const auto& c : cases) {
    // A fresh recordingPicker per case keeps each case's sent list apart.
    recordingPicker r;
    r.record = c.record;
    ASSERT_TRUE(r.picker().setCommand(agentID, "/w/a1.sh")) << c.what;
    EXPECT_THAT(r.sent, ElementsAre(c.body)) << c.what;
  }

  recordingPicker unread;
  unread.rawError = "GET /api/agents/a1 returned 500: down";
  auto failed = unread.picker().setCommand(agentID, "pi");
  ASSERT_FALSE(failed);
  // A failed read passes its error through unchanged, and nothing is sent.
  EXPECT_EQ(failed.error(), "GET /api/agents/a1 returned 500: down");
  EXPECT_THAT(unread.sent, IsEmpty());

  recordingPicker refused;
  refused.updateError = std::string(orvane::writeRefusal);
  // A refused update comes back as the write-refusal text itself.
  EXPECT_EQ(refused.picker().setCommand(agentID, "pi").error(), orvane::writeRefusal);
}

TEST_F(Home, WrapperWrittenWholeWithItsBitsThenRemoved) {
  recordingPicker r;
  r.record = {{"adapterConfig", {{"command", "pi"}, {"model", "m1"}}}};
  const fs::path wrapper = tui::wrapperPath(agentID, homeText());
  std::vector<tui::extensionItem> chosen = {{"a", "/e/a.ts", true}};

  // The bits are the wrapper's own, whatever the umask, and stay on a rewrite.
  mode_t oldMask = ::umask(077);
  // The umask 077 set just above would strip the group and other bits from a new file; the wrapper
  // must still end up 0755.
  auto first = tui::writeWrapper(r.picker(), agentID, chosen, homeText());
  ::chmod(wrapper.c_str(), 0600);
  // The file was set to 0600 just above, so the second write has to restore 0755 rather than keep
  // the mode it finds.
  chosen.push_back({"b", "/e/b.ts", true});
  auto second = tui::writeWrapper(r.picker(), agentID, chosen, homeText());
  ::umask(oldMask);
  // The umask was restored before these ASSERTs, because a failing ASSERT returns at once and
  // would leave it at 077 for the tests that follow.
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(readFile(wrapper), tui::wrapperText(chosen));
  // Both the umask and the 0600 are overridden: the mode comes from the writer, not from the file
  // or the process.
  EXPECT_EQ(modeOf(wrapper), 0755u);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(wrapper.parent_path())) {
    beside.push_back(e.path().filename());
  }
  // Only a1.sh is left in the folder, so the file used during the rewrite is gone.
  EXPECT_THAT(beside, ElementsAre("a1.sh")) << "no temporary file left";
  EXPECT_EQ(tui::wrapperExtensions(agentID, homeText()), (std::set<std::string>{"a", "b"}));

  // An empty choice removes the wrapper, and reading it back then gives no names.
  ASSERT_TRUE(tui::writeWrapper(r.picker(), agentID, {}, homeText()));
  EXPECT_FALSE(fs::exists(wrapper));
  EXPECT_THAT(tui::wrapperExtensions(agentID, homeText()), IsEmpty());
  // Removing a wrapper that is not there is no error.
  ASSERT_TRUE(tui::writeWrapper(r.picker(), agentID, {}, homeText()));
  // Each writeWrapper call sends one update, including the removal of a missing wrapper: four in
  // all. The second points the command at the wrapper and keeps model m1; the last, after removal,
  // sets the command back to its plain name.
  ASSERT_EQ(r.sent.size(), 4u);
  EXPECT_EQ(r.sent[1], json({{"adapterConfig", {{"command", wrapper.string()}, {"model", "m1"}}}}));
  EXPECT_EQ(r.sent[3], json({{"adapterConfig", {{"command", "pi"}, {"model", "m1"}}}}));
}

// When no temporary file can be made beside the wrapper, it is rewritten in
// place and still gets its bits. Root makes files in any folder, so the
// temporary file is refused by its name: the wrapper links to a file whose
// name leaves no room for the temporary suffix.
TEST_F(Home, WrapperRewrittenInPlaceKeepsItsBits) {
  // A 250-byte name: a temporary name made by adding a suffix to it would pass the usual 255-byte
  // limit for one name, so creating it fails even as root.
  const fs::path real = home / std::string(250, 'w');
  writeFile(real, "old\n");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  const fs::path wrapper = tui::wrapperPath(agentID, homeText());
  fs::create_directories(wrapper.parent_path());
  fs::create_symlink(real, wrapper);
  recordingPicker r;
  std::vector<tui::extensionItem> chosen = {{"a", "/e/a.ts", true}};
  auto done = tui::writeWrapper(r.picker(), agentID, chosen, homeText());
  ASSERT_TRUE(done) << done.error();
  // The link itself stays; its target gets the new text, with 0755 in place of 0600.
  EXPECT_TRUE(fs::is_symlink(wrapper));
  EXPECT_EQ(readFile(real), tui::wrapperText(chosen));
  EXPECT_EQ(modeOf(real), 0755u);
}

TEST_F(Home, WrapperFailures) {
  recordingPicker r;
  std::vector<tui::extensionItem> chosen = {{"a", "/e/a.ts", true}};

  // An id that would name a file outside the wrappers folder.
  for (const char* id : {"../a1", "", "..", "a/b"}) {
    // Empty ids, ids holding a slash and ids that are .. are refused before anything is created,
    // so no .local folder appears.
    auto refused = tui::writeWrapper(r.picker(), id, chosen, homeText());
    ASSERT_FALSE(refused) << id;
    EXPECT_THAT(refused.error(), HasSubstr("no wrapper can be named after the agent id")) << id;
  }
  EXPECT_FALSE(fs::exists(home / ".local"));

  // A file where the wrappers folder belongs.
  writeFile(home / ".local" / "share" / "orvane-harness" / "wrappers", "in the way\n");
  // A file in the wrappers folder's place makes the mkdir fail with the path in the error; the
  // file step comes first, so no update is sent.
  auto blocked = tui::writeWrapper(r.picker(), agentID, chosen, homeText());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "mkdir " + (home / ".local/share/orvane-harness/wrappers").string() +
                                 ": not a directory");
  EXPECT_THAT(r.sent, IsEmpty()) << "the command is not changed";

  // A folder in the wrapper's place is not taken for one.
  fs::remove(home / ".local" / "share" / "orvane-harness" / "wrappers");
  // wrapperPath gives a string, so /x can be appended; a non-empty folder named a1.sh then stands
  // where the wrapper goes.
  fs::create_directories(tui::wrapperPath(agentID, homeText()) + "/x");
  // Removal refuses a path that is not a regular file instead of deleting it.
  auto kept = tui::writeWrapper(r.picker(), agentID, {}, homeText());
  ASSERT_FALSE(kept);
  EXPECT_THAT(kept.error(),
              HasSubstr(tui::wrapperPath(agentID, homeText()) + ": not a regular file"));
}

// A command the control plane refuses leaves the wrapper as it was, whether
// it was being written, rewritten or removed; without the operator's key no
// file is touched at all.
TEST_F(Home, ARefusedCommandPutsTheWrapperBack) {
  const fs::path wrapper = tui::wrapperPath(agentID, homeText());
  const std::vector<tui::extensionItem> one = {{"a", "/e/a.ts", true}};
  const std::vector<tui::extensionItem> two = {{"a", "/e/a.ts", true}, {"b", "/e/b.ts", true}};
  recordingPicker r;
  // Every update fails from here on, so each write below must undo its file step.
  r.updateError = "PATCH /api/agents/a1 returned 500: down";

  auto fresh = tui::writeWrapper(r.picker(), agentID, one, homeText());
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), *r.updateError);
  // No wrapper existed before, so undoing means removing the new file.
  EXPECT_FALSE(fs::exists(wrapper)) << "a new wrapper is taken away again";

  writeFile(wrapper, "#!/bin/sh\n# by hand\nexec pi \"$@\"\n");
  ASSERT_EQ(::chmod(wrapper.c_str(), 0750), 0);
  // Both a rewrite with two extensions and a removal are tried; the hand-written text and its 0750
  // must survive each.
  for (const auto& chosen : {two, std::vector<tui::extensionItem>{}}) {
    auto refused = tui::writeWrapper(r.picker(), agentID, chosen, homeText());
    ASSERT_FALSE(refused) << chosen.size();
    EXPECT_EQ(readFile(wrapper), "#!/bin/sh\n# by hand\nexec pi \"$@\"\n") << chosen.size();
    EXPECT_EQ(modeOf(wrapper), 0750u) << chosen.size();
  }
  // Empty because the failing callback returns before it records anything.
  EXPECT_THAT(r.sent, IsEmpty());

  // With updates allowed again, anything sent would now be recorded, so an empty list shows that
  // the missing key stopped the call first.
  r.updateError.reset();
  testsupport::scopedEnv noKey{"ORVANE_BOARD_KEY", std::nullopt};
  auto unkeyed = tui::writeWrapper(r.picker(), agentID, two, homeText());
  ASSERT_FALSE(unkeyed);
  EXPECT_EQ(unkeyed.error(), orvane::writeRefusal);
  EXPECT_EQ(readFile(wrapper), "#!/bin/sh\n# by hand\nexec pi \"$@\"\n");
  EXPECT_THAT(r.sent, IsEmpty()) << "nothing was asked of the control plane";
}

// Extension paths that a shell would split or run, under a home that holds a
// blank, a quote and a "$": the wrapper reads back to the same names, and
// run by /bin/sh it hands pi each path as one argument, then Orvane's own.
TEST(WrapperInAShell, EveryPathReachesPiAsOneArgument) {
  testsupport::scopedEnv key{"ORVANE_BOARD_KEY", std::string(standin::demoBoardKey)};
  testsupport::tempFolder temp{"picker-shell"};
  // The home holds a blank, a single quote and a literal $HOME, and the file names hold shell
  // metacharacters, so every path must be quoted to reach the command intact.
  const fs::path home = temp / "ho me's $HOME";
  const fs::path exts = home / ".agents" / "extensions";
  const std::vector<std::string> files = {"plain",      "sp ace",     "dollar$HOME", "it's",
                                          "semi;colon", "back`tick`", "quote\"d",    "glob*"};
  for (const auto& name : files) writeFile(exts / (name + ".ts"), "export {}\n");
  writeFile(exts / "my dir" / "index.ts", "export {}\n");

  auto items = tui::localExtensions(home.string());
  // One item per .ts file, plus the folder "my dir" with its index.
  ASSERT_EQ(items.size(), files.size() + 1);
  for (auto& e : items) e.on = true;
  recordingPicker r;
  // All rows are turned on; reading the wrapper back must give the same names.
  ASSERT_TRUE(tui::writeWrapper(r.picker(), agentID, items, home.string()));

  std::set<std::string> want;
  for (const auto& e : items) want.insert(e.name);
  EXPECT_EQ(tui::wrapperExtensions(agentID, home.string()), want);

  const fs::path bin = temp / "bin";
  // A script under bin, named as the command the wrapper execs, prints each argument on its own
  // line, so the output shows how the shell split them; owner_all makes it executable.
  writeFile(bin / "pi", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
  fs::permissions(bin / "pi", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  // bin comes first on PATH, so exec finds this script; with no PATH set, a common default
  // follows. The wrapper runs under /bin/sh with arguments that hold a blank and a literal $HOME.
  auto out = base::run(
      {"/bin/sh", tui::wrapperPath(agentID, home.string()), "--mode", "two words", "$HOME"},
      {.env = {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
       .deadline = std::chrono::seconds(30)});
  ASSERT_TRUE(out) << out.error().message << "\n" << out.error().output;
  std::vector<std::string> args;
  for (const auto& e : items) {
    args.push_back("--extension");
    args.push_back(e.path);
  }
  for (const char* a : {"--mode", "two words", "$HOME"}) args.push_back(a);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  // Expected output: a --extension line and the exact path for each row, in items order, then the
  // three caller arguments unchanged.
  EXPECT_EQ(*out, expected);
}

TEST_F(Home, MemoryLineFromTheWrapperTheRecordAndTheSettings) {
  const fs::path settings = home / ".pi" / "agent" / "settings.json";
  const std::string wrapperDir = home.string() + "/.local/share/orvane-harness/wrappers/";
  struct lineCase {
    const char* what;
    std::optional<std::string> wrapper;   // the wrapper's text, when there is one
    json record;                          // the agent's raw record
    std::optional<std::string> settings;  // the settings file, when there is one
    std::string want;
  };
  const json piCommand = {{"adapterConfig", {{"command", "pi"}, {"model", "m"}}}};
  // Wrapper names come sorted, or "the global set" when there is no wrapper. A command other than
  // the plain default shows as its last path part, trailing slashes trimmed; an empty or non-text
  // command shows nothing. Settings that are not an object, a packages value that is not a list,
  // or unreadable JSON give no memory part; a missing packages key gives the none text.
  const std::vector<lineCase> cases = {
      {"extensions sorted, pi no command, memory packages",
       "--extension /e/b.ts \\\n--extension /e/a/index.ts \\\n", piCommand,
       R"({"packages": ["npm:pi-memctx", {"source": "npm:engram-mem"}]})",
       "extensions: a, b  \xc2\xb7  memory: pi-memctx, npm:engram-mem"},
      {"a wrapper command, no settings file",
       std::nullopt,
       {{"adapterConfig", {{"command", wrapperDir + "x.sh"}}}},
       std::nullopt,
       "extensions: the global set  \xc2\xb7  command: x.sh"},
      {"settings not an object", std::nullopt, piCommand, "[1, 2]", "extensions: the global set"},
      {"packages not a list", std::nullopt, piCommand, R"({"packages": "npm:pi-memctx"})",
       "extensions: the global set"},
      {"unreadable settings", std::nullopt, piCommand, "{\"packages\": [",
       "extensions: the global set"},
      {"no packages", std::nullopt, piCommand, "{}",
       "extensions: the global set  \xc2\xb7  memory: none in the global pi settings"},
      {"only memory packages collected", std::nullopt, json(nullptr),
       R"({"packages": [{"source": "npm:pi-memctx"}, "npm:headroom-x", {"source": "git:headroom"},
           42, "other", "npm:npm:engram", {"source": 7}, null]})",
       "extensions: the global set  \xc2\xb7  memory: headroom-x, git:headroom, npm:engram"},
      {"commands: trailing slashes, empty, not text",
       std::nullopt,
       {{"adapterConfig", {{"command", "/opt/tools/runner/"}}}},
       std::nullopt,
       "extensions: the global set  \xc2\xb7  command: runner"},
      {"an empty command",
       std::nullopt,
       {{"adapterConfig", {{"command", ""}}}},
       std::nullopt,
       "extensions: the global set"},
      {"a command that is no text",
       std::nullopt,
       {{"adapterConfig", {{"command", 7}}}},
       std::nullopt,
       "extensions: the global set"},
      {"a command holding an escape sequence",
       std::nullopt,
       {{"adapterConfig", {{"command", "/x/\x1b[31mrun\x07ner"}}}},
       std::nullopt,
       "extensions: the global set  \xc2\xb7  command: runner"},
      {"memory names holding controls", std::nullopt, piCommand,
       "{\"packages\": [\"npm:engram\\u001b[2J-x\", \"\\u001b]0;engram\\u0007\"]}",
       "extensions: the global set  \xc2\xb7  memory: engram-x"},
  };
  for (const auto& c : cases) {
    // Both folders are cleared each round, so one case's wrapper or settings file cannot reach the
    // next.
    fs::remove_all(home / ".local");
    fs::remove_all(home / ".pi");
    if (c.wrapper) writeFile(wrapperDir + agentID + ".sh", *c.wrapper);
    // Which package entries count, and how their names are cut, is fixed by the expected lines.
    // Numbers, nulls, a non-text source and unrelated names never appear; control sequences are
    // stripped, and a name left empty is dropped.
    if (c.settings) writeFile(settings, *c.settings);
    EXPECT_EQ(tui::memoryLine(tui::wrapperExtensions(agentID, homeText()), c.record,
                              tui::piMemoryPackages(homeText())),
              c.want)
        << c.what;
  }
}

TEST_F(Home, SettingsThatAreNoFileGiveNoMemoryPart) {
  const fs::path settings = home / ".pi" / "agent" / "settings.json";
  fs::create_directories(settings.parent_path());
  ASSERT_EQ(::mkfifo(settings.c_str(), 0644), 0);
  // A FIFO in the settings file's place gives no result, instead of blocking on a read that no
  // writer would end.
  EXPECT_EQ(tui::piMemoryPackages(homeText()), std::nullopt) << "a FIFO is not waited on";
}

TEST_F(Home, CopyTreeCopiesFoldersAndFilesWithTheirBits) {
  const fs::path from = home / "from", to = home / "to";
  writeFile(from / "SKILL.md", "new skill\n");
  writeFile(from / "scripts" / "run.sh", "#!/bin/sh\n");
  writeFile(from / "deep" / "er" / "notes.txt", "deep\n");
  ::chmod((from / "scripts" / "run.sh").c_str(), 0700);
  ::chmod((from / "SKILL.md").c_str(), 0640);
  writeFile(to / "SKILL.md", "old skill\n");
  writeFile(to / "extra.txt", "only in the target\n");

  // The copy overwrites files already in the target, makes nested folders, leaves files only the
  // target has, and carries over each file's permission bits.
  ASSERT_TRUE(tui::copyTree(from.string(), to.string()));
  EXPECT_EQ(readFile(to / "SKILL.md"), "new skill\n");
  EXPECT_EQ(readFile(to / "scripts" / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(readFile(to / "deep" / "er" / "notes.txt"), "deep\n");
  EXPECT_EQ(readFile(to / "extra.txt"), "only in the target\n");
  EXPECT_EQ(modeOf(to / "scripts" / "run.sh"), 0700u);
  EXPECT_EQ(modeOf(to / "SKILL.md"), 0640u);
}

TEST_F(Home, CopyTreeNeverWritesThroughALinkInTheTarget) {
  const fs::path from = home / "from", to = home / "to";
  writeFile(from / "SKILL.md", "skill\n");
  writeFile(from / "scripts" / "run.sh", "#!/bin/sh\n");
  writeFile(home / "outside.md", "not the picker's\n");
  fs::create_directories(home / "outside");
  fs::create_directories(to);
  fs::create_symlink(home / "outside.md", to / "SKILL.md");
  fs::create_directory_symlink(home / "outside", to / "scripts");
  // Links already in the target are replaced, not followed: the file and folder they pointed to
  // stay as they were.
  ASSERT_TRUE(tui::copyTree(from.string(), to.string()));
  EXPECT_EQ(readFile(home / "outside.md"), "not the picker's\n");
  EXPECT_TRUE(fs::is_empty(home / "outside"));
  EXPECT_FALSE(fs::is_symlink(to / "SKILL.md") || fs::is_symlink(to / "scripts"));
  EXPECT_EQ(readFile(to / "SKILL.md"), "skill\n");
  EXPECT_EQ(readFile(to / "scripts" / "run.sh"), "#!/bin/sh\n");
}

// Anything but a folder or a regular file stops the copy: a link could lead
// out of the skill, a FIFO would never end. The copy says which entry.
TEST_F(Home, CopyTreeRefusesWhatIsNeitherFolderNorFile) {
  const fs::path from = home / "from";
  writeFile(from / "a.md", "first\n");
  writeFile(home / "secret", "not to be copied\n");
  struct refusal {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<refusal> cases = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(home / "secret", p); }},
      {"link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(home, p); }},
  };
  // Each case puts one odd entry beside a.md and starts from an empty target; the copy must stop
  // at that entry with an error naming it, a.md already copied and nothing created for the odd
  // entry.
  for (const auto& c : cases) {
    const fs::path odd = from / "b-odd", to = home / "to";
    fs::remove_all(to);
    c.make(odd);
    auto copied = tui::copyTree(from.string(), to.string());
    ASSERT_FALSE(copied) << c.what;
    EXPECT_EQ(copied.error(), "copy " + odd.string() + ": not a folder or a regular file")
        << c.what;
    EXPECT_EQ(readFile(to / "a.md"), "first\n") << c.what << ": what came first is copied";
    EXPECT_FALSE(fs::exists(to / "b-odd")) << c.what;
    // Removing the odd entry lets the next case make its own under the same name.
    fs::remove(odd);
  }
  // A missing source fails at its first lstat, with the path in the error.
  auto missing = tui::copyTree((home / "none").string(), (home / "to2").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "lstat " + (home / "none").string() + ": no such file or directory");
}

// The loads and actions against the stand-in: a library of four skills (the
// first slug twice, the later key winning), an agent holding two of them.
class PickerOnline : public Home {
 protected:
  // old/alpha and lib/alpha share the slug alpha, and the tests expect lib/alpha, the later key,
  // in the rows; the agent holds lib/alpha and lib/delta.
  static standin::Company company() {
    standin::Company c;
    c.id = "c-1";
    c.userId = "u1";
    c.agents.push_back({{"id", agentID},
                        {"name", "Builder"},
                        {"status", "idle"},
                        {"adapterConfig", {{"command", "pi"}, {"model", "m1"}, {"cwd", "/w"}}}});
    c.skills = {{"old/alpha", "alpha", "Alpha", "bundled"},
                {"lib/gamma", "gamma", "Gamma", "bundled"},
                {"lib/alpha", "alpha", "Alpha", "bundled"},
                {"lib/beta", "beta", "Beta", "github"},
                {"lib/delta", "delta", "Delta", "github"}};
    c.agentSkills[agentID] = {"lib/alpha", "lib/delta"};
    return c;
  }

  std::optional<orvane::Agent> agent() const {
    return orvane::Agent{.ID = agentID, .Name = "Builder"};
  }
  json storedAgent() {
    // Reads the server's stored copy, so checks see what an update actually changed; null when the
    // agent is missing.
    for (const json& a : served.server.store().snapshot().agents) {
      if (a["id"] == agentID) return a;
    }
    return nullptr;
  }
  std::vector<std::string> storedSkills() {
    return served.server.store().snapshot().agentSkills[agentID];
  }
  std::int64_t requests(const std::string& path) {
    // Request counts by exact path; 0 for a path never asked.
    auto byPath = served.server.stats().requestsByPath;
    auto it = byPath.find(path);
    return it == byPath.end() ? 0 : it->second;
  }

  // served is declared before client, so the reference binds to a fixture already built.
  testsupport::standinFixture served{company()};
  const orvane::Client& client = served.client;
};

// Flattens a skill row into comparable fields; == is defaulted.
struct skillRow {
  std::string slug, key;
  bool onAgent, inCompany;
  bool operator==(const skillRow&) const = default;
};

std::vector<skillRow> rowsOf(const std::vector<tui::skillItem>& items) {
  std::vector<skillRow> out;
  for (const auto& s : items) out.push_back({s.slug, s.key, s.onAgent, s.inCompany});
  return out;
}

TEST_F(PickerOnline, LoadListsLocalSkillsThenTheLibrarysOthers) {
  for (const char* name : {"zeta", "alpha", "beta", ".cache", "node_modules"}) {
    makeSkill(skills() / name);
  }
  writeFile(exts() / "a.ts", "");
  writeFile(exts() / "b" / "index.ts", "");
  writeFile(tui::wrapperPath(agentID, homeText()), tui::wrapperText({{"b", "/x/b/index.ts"}}));

  auto msg = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_FALSE(msg.err) << *msg.err;
  EXPECT_EQ(msg.note, "");
  ASSERT_TRUE(msg.skills && msg.exts);
  // Local skills come first, sorted: alpha and beta match library slugs and take their keys and
  // flags, while zeta has no key and is in no library. The library's other skills follow in
  // library order, without old/alpha.
  EXPECT_THAT(rowsOf(*msg.skills), ElementsAre(skillRow{"alpha", "lib/alpha", true, true},
                                               skillRow{"beta", "lib/beta", false, true},
                                               skillRow{"zeta", "", false, false},
                                               skillRow{"gamma", "lib/gamma", false, true},
                                               skillRow{"delta", "lib/delta", true, true}));
  ASSERT_THAT(namesOf(*msg.exts), ElementsAre("a", "b"));
  EXPECT_FALSE((*msg.exts)[0].on);
  // b is on because the wrapper written directly above names it.
  EXPECT_TRUE((*msg.exts)[1].on);
}

TEST_F(PickerOnline, LoadFailures) {
  auto none = tui::loadAgentKit(client, std::nullopt, homeText());
  EXPECT_EQ(none.err, "no agent chosen");
  // Without an agent nothing is loaded, and the error says why.
  EXPECT_FALSE(none.skills || none.exts);

  // Folders that are files are named as such; the library's rows still come.
  writeFile(skills(), "not a folder\n");
  writeFile(exts(), "not a folder\n");
  // Folders that are files each give a problem text, yet the library rows still load; a folder
  // that is absent gives no problem.
  auto files = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(files.skills && files.exts);
  EXPECT_EQ(files.skills->size(), 5u);
  EXPECT_THAT(*files.exts, IsEmpty());
  EXPECT_EQ(files.skillsProblem, "~/.agents/skills is a file, not a folder");
  EXPECT_EQ(files.extsProblem, "~/.agents/extensions is a file, not a folder");
  fs::remove(skills());
  auto missing = tui::loadAgentKit(client, agent(), homeText());
  EXPECT_EQ(missing.skillsProblem, "") << "a folder not there is only empty";

  for (const char* path : {"/api/companies/*/skills", "/api/agents/*/skills"}) {
    // A 500 from either the library listing or the agent's skills fails the whole load, with no
    // rows and no note; the * in the fault path matches the id.
    served.server.setFaults({{path, standin::FaultKind::status500}});
    auto failed = tui::loadAgentKit(client, agent(), homeText());
    ASSERT_TRUE(failed.err) << path;
    EXPECT_THAT(*failed.err, HasSubstr("returned 500")) << path;
    EXPECT_FALSE(failed.skills || failed.exts) << path;
    EXPECT_EQ(failed.note, "") << path;
  }
}

TEST_F(PickerOnline, ALocalOnlySkillIsCopiedImportedAndAdded) {
  makeSkill(skills() / "local-only");
  writeFile(skills() / "local-only" / "scripts" / "go.sh", "#!/bin/sh\n");
  ::chmod((skills() / "local-only" / "scripts" / "go.sh").c_str(), 0755);
  auto rows = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(rows.skills);
  ASSERT_EQ((*rows.skills)[0].slug, "local-only");

  // Turning on a skill the library lacks copies its folder under the company's managed skills
  // folder, bits kept, then imports it and adds the key local/local-only after the agent's
  // existing keys.
  auto msg = tui::toggleSkill(client, agent(), (*rows.skills)[0], homeText());
  EXPECT_EQ(msg.note, "local-only added");
  EXPECT_FALSE(msg.err) << *msg.err;
  EXPECT_FALSE(msg.skills || msg.exts);
  const fs::path copy = fs::path(tui::managedSkillsDir("c-1", homeText())) / "local-only";
  EXPECT_EQ(readFile(copy / "SKILL.md"), "# local-only\n");
  EXPECT_EQ(modeOf(copy / "scripts" / "go.sh"), 0755u);
  EXPECT_THAT(storedSkills(), ElementsAre("lib/alpha", "lib/delta", "local/local-only"));

  // Read again, the row is on the agent and in the library: turned off, it
  // is removed, and turned on again it is added without a second import.
  auto again = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(again.skills);
  EXPECT_EQ(rowsOf(*again.skills)[0], (skillRow{"local-only", "local/local-only", true, true}));
  // Read again, the row carries its library key, so turning it off removes it and turning it on
  // adds it back, still with only one import request.
  auto off = tui::toggleSkill(client, agent(), (*again.skills)[0], homeText());
  EXPECT_EQ(off.note, "local-only removed");
  EXPECT_THAT(storedSkills(), ElementsAre("lib/alpha", "lib/delta"));
  auto offRows = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(offRows.skills);
  auto on = tui::toggleSkill(client, agent(), (*offRows.skills)[0], homeText());
  EXPECT_EQ(on.note, "local-only added");
  EXPECT_EQ(requests("/api/companies/c-1/skills/import"), 1);
  EXPECT_THAT(storedSkills(), ElementsAre("lib/alpha", "lib/delta", "local/local-only"));
}

TEST_F(PickerOnline, ALocalSkillTheLibraryHasIsNeverImported) {
  makeSkill(skills() / "beta");
  auto rows = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(rows.skills);
  // A local skill whose slug the library already has is added by the library's key, with no copy
  // and no import.
  auto msg = tui::toggleSkill(client, agent(), (*rows.skills)[0], homeText());
  EXPECT_EQ(msg.note, "beta added");
  EXPECT_EQ(requests("/api/companies/c-1/skills/import"), 0);
  EXPECT_FALSE(fs::exists(tui::managedSkillsDir("c-1", homeText())));
  EXPECT_THAT(storedSkills(), ElementsAre("lib/alpha", "lib/delta", "lib/beta"));
}

TEST_F(PickerOnline, SkillFailuresGiveTheirNotes) {
  makeSkill(skills() / "piped");
  ASSERT_EQ(::mkfifo((skills() / "piped" / "stream").c_str(), 0644), 0);
  makeSkill(skills() / "fresh");

  struct failure {
    const char* what;
    std::optional<orvane::Agent> agent;
    tui::skillItem item;
    std::vector<standin::Fault> faults;
    std::string note;
    std::string err;  // a part of the error
  };
  // Each case stops at a different step: no agent, a refused removal, a copy that meets a FIFO, a
  // missing folder or the slug .., a refused import, and an add of a key the library lacks, which
  // the server answers with 404.
  const std::vector<failure> cases = {
      {"no agent", std::nullopt, {.slug = "beta", .key = "lib/beta"}, {}, "", "no agent chosen"},
      {"remove refused",
       agent(),
       {.slug = "alpha", .key = "lib/alpha", .onAgent = true, .inCompany = true},
       {{"/api/agents/*/skills/sync", standin::FaultKind::status500}},
       "could not remove alpha",
       "returned 500"},
      {"copy stops at a FIFO",
       agent(),
       {.slug = "piped"},
       {},
       "could not copy piped",
       "not a folder or a regular file"},
      {"copy of a folder that is gone",
       agent(),
       {.slug = "gone"},
       {},
       "could not copy gone",
       "no such file or directory"},
      {"a slug naming another folder",
       agent(),
       {.slug = ".."},
       {},
       "could not copy ..",
       "not a skill folder's name"},
      {"import refused",
       agent(),
       {.slug = "fresh"},
       {{"/api/companies/*/skills/import", standin::FaultKind::status500}},
       "could not import fresh",
       "returned 500"},
      {"add of a key the library lacks",
       agent(),
       {.slug = "ghost", .key = "lib/ghost"},
       {},
       "could not add ghost",
       "returned 404"},
  };
  for (const auto& c : cases) {
    // Each case sets its own faults, and an empty list clears the previous case's.
    served.server.setFaults(c.faults);
    auto msg = tui::toggleSkill(client, c.agent, c.item, homeText());
    EXPECT_EQ(msg.note, c.note) << c.what;
    ASSERT_TRUE(msg.err) << c.what;
    EXPECT_THAT(*msg.err, HasSubstr(c.err)) << c.what;
    // A failure never returns rows.
    EXPECT_FALSE(msg.skills || msg.exts) << c.what;
  }
  served.server.setFaults({});
  // The agent's skills are unchanged, and only the fresh case reached the import endpoint.
  EXPECT_THAT(storedSkills(), ElementsAre("lib/alpha", "lib/delta")) << "nothing changed";
  EXPECT_EQ(requests("/api/companies/c-1/skills/import"), 1) << "only the refused one";

  // Without the operator's key nothing is written.
  testsupport::scopedEnv noKey{"ORVANE_BOARD_KEY", std::nullopt};
  // Without the board key the add is refused with the write-refusal text.
  auto refused = tui::toggleSkill(client, agent(), {.slug = "beta", .key = "lib/beta"}, homeText());
  EXPECT_EQ(refused.note, "could not add beta");
  EXPECT_EQ(refused.err, orvane::writeRefusal);
}

TEST_F(PickerOnline, TogglingTheOnlyExtensionWritesThenRemovesTheWrapper) {
  writeFile(exts() / "a.ts", "");
  const std::string wrapper = tui::wrapperPath(agentID, homeText());
  auto rows = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(rows.exts);
  ASSERT_EQ(rows.exts->size(), 1u);

  // Turning the only extension on writes a wrapper naming it and points the stored command at the
  // wrapper, keeping the config's other members; pickerFor(client) reaches the in-process server.
  auto on = tui::toggleExtension(tui::pickerFor(client), agent(), *rows.exts, 0, homeText());
  EXPECT_EQ(on.note, "a added");
  EXPECT_FALSE(on.err) << *on.err;
  EXPECT_EQ(readFile(wrapper), tui::wrapperText({{"a", (exts() / "a.ts").string(), true}}));
  EXPECT_EQ(storedAgent()["adapterConfig"],
            json({{"command", wrapper}, {"model", "m1"}, {"cwd", "/w"}}));

  auto read = tui::loadAgentKit(client, agent(), homeText());
  ASSERT_TRUE(read.exts);
  ASSERT_TRUE((*read.exts)[0].on);
  // Turning it off again removes the wrapper and restores the plain command.
  auto off = tui::toggleExtension(tui::pickerFor(client), agent(), *read.exts, 0, homeText());
  EXPECT_EQ(off.note, "a removed");
  EXPECT_FALSE(off.err);
  EXPECT_FALSE(fs::exists(wrapper));
  EXPECT_EQ(storedAgent()["adapterConfig"],
            json({{"command", "pi"}, {"model", "m1"}, {"cwd", "/w"}}));
}

TEST_F(PickerOnline, ExtensionToggleOutsideTheRowsOrWithoutAnAgentDoesNothing) {
  writeFile(exts() / "a.ts", "");
  auto rows = tui::localExtensions(homeText());
  // An index below 0, an index one past the single row, and a missing agent each return an empty
  // message.
  for (auto [who, i] : {std::pair{agent(), -1}, std::pair{agent(), 1},
                        std::pair{std::optional<orvane::Agent>(), 0}}) {
    auto msg = tui::toggleExtension(tui::pickerFor(client), who, rows, i, homeText());
    EXPECT_EQ(msg.note, "") << i;
    EXPECT_FALSE(msg.err || msg.skills || msg.exts) << i;
  }
  EXPECT_FALSE(fs::exists(tui::wrapperPath(agentID, homeText())));
  // The agent record was never requested, so nothing was read or changed.
  EXPECT_EQ(requests("/api/agents/a1"), 0);
}

TEST_F(PickerOnline, ExtensionToggleFailureKeepsTheCommand) {
  writeFile(exts() / "a.ts", "");
  auto rows = tui::localExtensions(homeText());
  testsupport::scopedEnv noKey{"ORVANE_BOARD_KEY", std::nullopt};
  // Without the key the wrapper is not written, and the stored command stays as it was.
  auto msg = tui::toggleExtension(tui::pickerFor(client), agent(), rows, 0, homeText());
  EXPECT_EQ(msg.note, "could not write the wrapper");
  EXPECT_EQ(msg.err, orvane::writeRefusal);
  EXPECT_EQ(storedAgent()["adapterConfig"]["command"], "pi");
}

// The fuzz target's rules, shown failing on what breaks them.
TEST(WrapperFuzzRules, NamesPackagesAndRoundTrips) {
  // A name passes when it is not empty, holds no slash and no control byte (reported in hex), and
  // is valid UTF-8.
  EXPECT_EQ(wrapperfuzz::namesProblem({"a", "caf\xc3\xa9", "it's"}), "");
  EXPECT_THAT(wrapperfuzz::namesProblem({""}), HasSubstr("empty"));
  EXPECT_THAT(wrapperfuzz::namesProblem({"a/b"}), HasSubstr("holds /"));
  EXPECT_THAT(wrapperfuzz::namesProblem({"a\nb"}), HasSubstr("control byte 0x0a"));
  EXPECT_THAT(wrapperfuzz::namesProblem({"bad\xff"}), HasSubstr("not valid UTF-8"));
  // No packages is no problem; an empty package is reported by its zero-based index.
  EXPECT_EQ(wrapperfuzz::packagesProblem(std::nullopt), "");
  EXPECT_THAT(wrapperfuzz::packagesProblem(std::vector<std::string>{"engram", ""}),
              HasSubstr("memory package 1 is empty"));
  EXPECT_THAT(wrapperfuzz::packagesProblem(std::vector<std::string>{"engram\x1b[1m"}),
              HasSubstr("control byte 0x1b"));

  // Names a folder could not offer are not generated; the others are files
  // and folders by turns.
  auto items = wrapperfuzz::extensionsOf(
      {"/h/ho me's", "a", "b c", "index", "index", ".hidden", "x/y", "bell\x07"});
  // Empty, duplicate, hidden, slashed and control-holding names are not generated; a becomes a
  // file, while "b c" and index become folders with an index.ts.
  ASSERT_THAT(namesOf(items), ElementsAre("a", "b c", "index"));
  EXPECT_EQ(items[0].path, "/h/ho me's/a.ts");
  EXPECT_EQ(items[1].path, "/h/ho me's/b c/index.ts");
  EXPECT_EQ(items[2].path, "/h/ho me's/index/index.ts");
  // These items read back to their own names.
  EXPECT_EQ(wrapperfuzz::roundTripProblem(items), "");
  // A file named index would read back as its folder's name.
  EXPECT_THAT(wrapperfuzz::roundTripProblem({{"index", "/h/e/index.ts", true}}),
              HasSubstr("reads back as [\"e\" ] for [\"index\" ]"));
}

}  // namespace
