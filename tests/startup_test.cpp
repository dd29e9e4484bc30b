// The real binary started against an in-process stand-in, with an empty home
// folder so that no environment.d file of the machine is read.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <regex>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pty.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/flags.hpp"
#include "tui/screens/tree.hpp"

namespace {

const std::string boardKey(standin::demoBoardKey);
const std::string agentKey(standin::demoAgentKey);

const std::string warning =
    "warning: ORVANE_BOARD_KEY is not set, so replies and status changes will be refused\n";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Startup : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new standin::Server(standin::demoCompany(std::chrono::system_clock::now()), {});
    auto port = server->start(0);
    ASSERT_TRUE(port.has_value()) << port.error();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Runs the harness with standard error sent to a file of its own.
  Outcome harness(const std::vector<std::string>& args, const std::string& boardKey,
                  const std::string& apiKey = "", std::string url = "") {
    if (url.empty()) url = server->baseURL();
    std::string errFile = (home / "stderr").string();
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     prelude + "exec \"$@\" 2>\"$HARNESS_TEST_ERR\"", "sh",
                                     std::string(HARNESS_BIN_DIR) + "/harness"};
    argv.insert(argv.end(), args.begin(), args.end());
    base::RunOptions options;
    options.dir = home.path().string();
    options.env = {"HOME=" + home.path().string(), "ORVANE_API_URL=" + url,
                   "ORVANE_COMPANY_ID=",           "ORVANE_BOARD_KEY=" + boardKey,
                   "ORVANE_API_KEY=" + apiKey,     "HARNESS_TEST_ERR=" + errFile};
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    options.deadline = std::chrono::seconds(60);
    auto ran = base::run(argv, options);
    Outcome o;
    if (ran) {
      o.status = 0;
      o.out = *ran;
    } else {
      o.status = ran.error().kind == base::ProcError::Kind::Exit ? ran.error().code : -1;
      o.out = ran.error().output;
    }
    o.err = testsupport::readFile(errFile);
    return o;
  }

  static standin::Server* server;
  testsupport::tempFolder home{"startup"};
  // The harness on a terminal of its own, its standard error that terminal
  // (unless `argv` sends it elsewhere), after `prelude` when there is one.
  std::unique_ptr<testsupport::ptyProgram> onTerminal(const std::vector<std::string>& args,
                                                      const std::string& url) {
    std::vector<std::string> argv;
    if (!prelude.empty()) argv = {"/bin/sh", "-c", prelude + "exec \"$@\"", "sh"};
    argv.push_back(std::string(HARNESS_BIN_DIR) + "/harness");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {
        "HOME=" + home.path().string(), "ORVANE_API_URL=" + url, "ORVANE_COMPANY_ID=",
        "ORVANE_BOARD_KEY=" + boardKey, "ORVANE_API_KEY=",       "TERM=xterm-256color"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return std::make_unique<testsupport::ptyProgram>(argv, env, home.path().string());
  }

  std::string prelude;                // shell commands run before the harness starts
  std::vector<std::string> extraEnv;  // more "NAME=value" for the harness
};

standin::Server* Startup::server = nullptr;

TEST_F(Startup, OneLineFailuresAndTheirOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string boardKey, apiKey;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"no key, even before an unknown screen",
       {"-screen", "nonsense"},
       "",
       "",
       1,
       "no key found: set ORVANE_BOARD_KEY, or put it in ~/.config/environment.d/*.conf\n"},
      {"no flags selects the board, which needs a project",
       {},
       boardKey,
       "",
       1,
       "no project given: use -project <id or urlKey>\n"},
      {"the warning comes first",
       {},
       "",
       agentKey,
       1,
       warning + "no project given: use -project <id or urlKey>\n"},
      {"unknown project",
       {"-screen", "tree", "-project", "nope"},
       boardKey,
       "",
       1,
       "no project matches \"nope\"\n"},
      {"screen names are case-sensitive",
       {"-screen", "Board", "-project", "demo"},
       boardKey,
       "",
       1,
       "unknown screen \"Board\": use board, tree, work, log, reply, new, agents, project or "
       "repair\n"},
      {"log needs a task",
       {"-screen", "log"},
       boardKey,
       "",
       1,
       "no task given: use -issue TSK-160 or a task id\n"},
      {"no task matches an identifier",
       {"-screen", "reply", "-issue", "TSK-999"},
       boardKey,
       "",
       1,
       "no task matches \"TSK-999\"\n"},
      {"no task matches a 36-character reference",
       {"-screen", "log", "-issue", "3c9d2b71-0000-4000-8000-000000000999"},
       boardKey,
       "",
       1,
       "no task matches \"3c9d2b71-0000-4000-8000-000000000999\"\n"},
      {"positional arguments are ignored",
       {"-screen", "tree", "-project", "nope", "extra", "-x"},
       boardKey,
       "",
       1,
       "no project matches \"nope\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = harness(c.args, c.boardKey, c.apiKey);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(Startup, HelpAndFlagErrors) {
  // Asked for, the usage is the answer: standard output, status 0.
  Outcome help = harness({"-h"}, boardKey);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, tui::commandLineUsage());
  EXPECT_TRUE(help.out.starts_with("Usage of harness:\n  -agent string\n")) << help.out;
  EXPECT_EQ(help.err, "");
  for (const char* spelling : {"-help", "--help", "--h"}) {
    Outcome again = harness({spelling}, "");
    EXPECT_EQ(again.status, 0) << spelling;
    EXPECT_EQ(again.out, help.out) << spelling;
    EXPECT_EQ(again.err, "") << spelling;
  }

  // A mistake is an error: the message and the usage on standard error,
  // status 2. Flags are read before anything else, the key included.
  Outcome unknown = harness({"-x"}, "");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "flag provided but not defined: -x\n" + help.out);
  EXPECT_EQ(unknown.out, "");

  Outcome malformed = harness({"-dump=maybe"}, boardKey);
  EXPECT_EQ(malformed.status, 2);
  EXPECT_TRUE(malformed.err.starts_with(
      "invalid boolean value \"maybe\" for -dump: parse error\nUsage of harness:\n"));
  EXPECT_EQ(malformed.out, "");
}

TEST_F(Startup, VersionIsTheProjectsAndTheBuildsCommit) {
  // The version is the one project() in CMakeLists.txt gives; the commit is
  // one of this source tree's (the one it was at when the build last ran,
  // which a commit made since then has moved on from), or "unknown" when the
  // tree is no git checkout.
  std::string cmake = testsupport::readFile(std::string(HARNESS_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch version;
  ASSERT_TRUE(
      std::regex_search(cmake, version, std::regex(R"(project\(harness VERSION ([0-9.]+))")));
  base::RunOptions options;
  options.deadline = std::chrono::seconds(30);
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", HARNESS_SOURCE_DIR});
    return base::run(args, options).has_value();
  };
  bool checkout = git({"rev-parse", "--verify", "HEAD"});

  for (const char* spelling : {"-version", "--version"}) {
    SCOPED_TRACE(spelling);
    // Answered before anything else is looked at, the key included.
    Outcome o = harness({spelling, "-screen", "nonsense"}, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    std::smatch line;
    ASSERT_TRUE(std::regex_match(o.out, line, std::regex(R"(harness ([0-9.]+) \((\w+)\)\n)")))
        << o.out;
    EXPECT_EQ(line[1], version[1].str());
    if (checkout) {
      EXPECT_TRUE(git({"cat-file", "-e", line[2].str() + "^{commit}"})) << line[2];
      EXPECT_LT(line[2].length(), 40u) << "the short commit";
    } else {
      EXPECT_EQ(line[2], "unknown");
    }
  }
}

TEST_F(Startup, DumpPrintsTheTreeOnStandardOutput) {
  orvane::Client client(server->baseURL(), server->store().companyId(), boardKey);
  auto project = client.ResolveProject("demo");
  ASSERT_TRUE(project.has_value());
  auto rows = tui::loadRows(client, *project);
  ASSERT_TRUE(rows.has_value());
  std::string tree = tui::treeText(*project, *rows);
  ASSERT_TRUE(tree.starts_with("Demo shop (in_progress)\n\nTodo\n")) << tree;

  Outcome withKey = harness({"-screen", "tree", "-dump", "-project", "demo"}, boardKey);
  EXPECT_EQ(withKey.status, 0);
  EXPECT_EQ(withKey.out, tree);
  EXPECT_EQ(withKey.err, "");

  Outcome agentOnly = harness({"--screen=tree", "--project", project->ID, "-dump"}, "", agentKey);
  EXPECT_EQ(agentOnly.status, 0);
  EXPECT_EQ(agentOnly.out, tree);
  EXPECT_EQ(agentOnly.err, warning);  // and nothing of the full-screen interface
}

// Run in a folder bin/office adopted, start-up takes the project from the
// folder's harness file when -project is not given.
TEST_F(Startup, ProjectFromTheFolder) {
  orvane::Client client(server->baseURL(), server->store().companyId(), boardKey);
  auto project = client.ResolveProject("demo");
  ASSERT_TRUE(project.has_value());
  auto rows = tui::loadRows(client, *project);
  ASSERT_TRUE(rows.has_value());
  const std::string tree = tui::treeText(*project, *rows);
  const std::string adopted = "session = \"demo\"\n\n[orvane]\nproject = \"" + project->ID + "\"\n";

  struct Case {
    std::string name;
    std::string file;  // the harness file's text; "/" makes it a folder
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"the adopted folder's project", adopted, {}, 0, tree, ""},
      {"the folder -folder names", "", {"-folder", "shop"}, 0, tree, ""},
      {"-project wins over the file",
       "[orvane]\nproject = \"gone\"\n",
       {"-project", "demo"},
       0,
       tree,
       ""},
      {"a project the control plane does not know",
       "[orvane]\nproject = \"gone\"\n",
       {},
       1,
       "",
       "no project matches \"gone\"\n"},
      {"a harness file that names no project",
       "session = \"demo\"\n",
       {},
       1,
       "",
       "no project given: use -project <id or urlKey>\n"},
      {"a harness file that cannot be read",
       "/",
       {},
       1,
       "",
       "cannot read the folder's project: the project file .harness/harness.toml is a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home / ".harness");
    std::filesystem::remove_all(home / "shop");
    if (c.file == "/") {
      std::filesystem::create_directories(home / ".harness" / "harness.toml");
    } else if (!c.file.empty()) {
      testsupport::writeFile(home / ".harness" / "harness.toml", c.file);
    }
    testsupport::writeFile(home / "shop" / ".harness" / "harness.toml", adopted);
    std::vector<std::string> args = {"-screen", "tree", "-dump"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = harness(args, boardKey);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(Startup, DumpIsIgnoredByOtherScreens) {
  Outcome o = harness({"-screen", "board", "-project", "demo", "-dump"}, boardKey);
  EXPECT_NE(o.status, 0);  // no terminal to run on, or a screen still missing
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.find("Demo shop"), std::string::npos);
}

TEST_F(Startup, ThirtySixCharacterReferenceIsTriedAsIdThenMatchedInTheList) {
  std::string checkoutID;
  for (const auto& t : server->store().snapshot().tasks) {
    if (t.identifier == "TSK-10") checkoutID = t.id;
  }
  ASSERT_EQ(checkoutID.size(), 36u);
  auto before = server->stats().requestsByPath;
  server->setFaults({{"/api/issues/" + checkoutID, standin::FaultKind::status500}});
  Outcome o = harness({"-screen", "log", "-issue", checkoutID}, boardKey);
  server->setFaults({});
  auto after = server->stats().requestsByPath;
  // Resolved: start-up went on to the screen itself, which needs a terminal.
  EXPECT_EQ(o.err.find("no task"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("not a terminal"), std::string::npos) << o.err;
  auto count = [](const std::map<std::string, std::int64_t>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
  };
  std::string byID = "/api/issues/" + checkoutID;
  std::string list = "/api/companies/" + server->store().companyId() + "/issues";
  EXPECT_EQ(count(after, byID) - count(before, byID), 1);
  EXPECT_EQ(count(after, list) - count(before, list), 1);
}

// A folder removed under the shell cannot be named; the project folder is
// then ".", never "" (which later code reads as the file-system root). The
// git that reads the banner is a fake that writes down its arguments; the
// dump draws no banner, so it runs no git at all.
TEST_F(Startup, RemovedCurrentFolderIsDot) {
  const std::string fakes = (home / "fakebin").string();
  const std::string argsFile = (home / "git-args").string();
  testsupport::writeFile(fakes + "/git", "#!/bin/sh\necho \"$*\" >> \"$GIT_ARGS\"\nexit 128\n");
  std::filesystem::permissions(fakes + "/git", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  extraEnv = {"PATH=" + fakes + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
              "GIT_ARGS=" + argsFile};
  prelude = "mkdir gone && cd gone && rmdir ../gone && ";

  Outcome dumped = harness({"-screen", "tree", "-dump", "-project", "demo"}, boardKey);
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_TRUE(dumped.out.starts_with("Demo shop (in_progress)\n")) << dumped.out;
  EXPECT_EQ(dumped.err, "");
  EXPECT_FALSE(std::filesystem::exists(argsFile));

  // The screen shows the banner git's answer asks for: no repository.
  auto screen = onTerminal({"-screen", "tree", "-project", "demo"}, server->baseURL());
  ASSERT_TRUE(screen->started());
  ASSERT_TRUE(screen->readUntil("not a git repository")) << screen->out;
  ASSERT_TRUE(screen->type("q"));
  EXPECT_EQ(screen->finish(), 0);
  // The commands run at once, each writing its arguments in one line.
  std::string args = testsupport::readFile(argsFile);
  ASSERT_FALSE(args.empty());
  for (const std::string& line : base::split(args, "\n")) {
    if (!line.empty()) {
      EXPECT_TRUE(line.starts_with("-C . ")) << args;
    }
  }
}

// fc-list, a fake here that writes down that it ran, runs only when no flag
// settles the glyphs and the full screen may start: never for the dump.
TEST_F(Startup, FontsAreCountedOnlyWhenTheGlyphsAreLeftOpen) {
  const std::string fakes = (home / "fakebin").string();
  const std::string mark = (home / "fc-list-ran").string();
  testsupport::writeFile(fakes + "/fc-list", "#!/bin/sh\ntouch \"$FC_MARK\"\n");
  std::filesystem::permissions(fakes + "/fc-list", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  extraEnv = {"PATH=" + fakes + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
              "FC_MARK=" + mark};
  struct Case {
    std::vector<std::string> args;
    bool counted;
  };
  const Case cases[] = {
      {{"-screen", "nope"}, true},
      {{"-screen", "nope", "-dump"}, true},
      {{"-screen", "nope", "-ascii"}, false},
      {{"-screen", "nope", "-icons"}, false},
      {{"-screen", "tree", "-project", "demo", "-dump"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::filesystem::remove(mark);
    Outcome o = harness(c.args, boardKey);
    EXPECT_NE(o.status, -1) << o.err;
    EXPECT_EQ(std::filesystem::exists(mark), c.counted);
  }
}

TEST_F(Startup, UnreachableControlPlane) {
  standin::Server gone(standin::demoCompany(std::chrono::system_clock::now()), {});
  auto port = gone.start(0);
  ASSERT_TRUE(port.has_value());
  std::string url = gone.baseURL();
  gone.stop();
  Outcome o = harness({"-screen", "tree", "-project", "demo", "-dump"}, boardKey, "", url);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "cannot reach Orvane at " + url +
                       ": connection refused — is it running? (ORVANE_API_URL)\n");
  EXPECT_EQ(o.out, "");
}

// A control plane slow to answer start-up's lookup: after a second a line on
// the terminal says what start-up waits for, and it is taken back before
// the first frame or the error line. Off a terminal, and when the answer is
// quick, nothing is said.
TEST_F(Startup, MouseReportingOnlyWhereTheScreenAnswersTheMouse) {
  const std::string altScreen = "\x1b[?1049h", mouseOn = "\x1b[?1002h", titleSaved = "\x1b[22;0t";
  struct {
    std::vector<std::string> args;
    bool mouse, title;
  } cases[] = {
      {{"-project", "demo"}, true, true},
      {{"-screen", "tree", "-project", "demo"}, true, false},
      {{"-screen", "new", "-project", "demo"}, false, false},
  };
  for (const auto& c : cases) {
    auto screen = onTerminal(c.args, server->baseURL());
    ASSERT_TRUE(screen->started());
    ASSERT_TRUE(screen->readUntil(altScreen)) << screen->out;
    ASSERT_TRUE(screen->type("\x03"));
    EXPECT_EQ(screen->finish(), 0) << c.args[1];
    EXPECT_EQ(screen->out.find(mouseOn) != std::string::npos, c.mouse) << c.args[1];
    EXPECT_EQ(screen->out.find(titleSaved) != std::string::npos, c.title) << c.args[1];
  }
}

TEST_F(Startup, SlowLookupSaysWhatItWaitsFor) {
  standin::Options slowly;
  slowly.latencyMs = 2500;
  standin::Server slow(standin::demoCompany(std::chrono::system_clock::now()), slowly);
  ASSERT_TRUE(slow.start(0).has_value());
  const std::string waiting = "reaching Orvane at " + slow.baseURL() + "…";
  const std::string takenBack = "\r\x1b[K";
  const std::string altScreen = "\x1b[?1049h";

  // The slow lookups are independent, so they wait side by side.
  auto board = onTerminal({"-project", "demo"}, slow.baseURL());
  auto failing = onTerminal({"-screen", "tree", "-project", "nope"}, slow.baseURL());
  auto dumped = std::async(std::launch::async, [&] {
    return harness({"-screen", "tree", "-dump", "-project", "nope"}, boardKey, "", slow.baseURL());
  });
  ASSERT_TRUE(board->started());
  ASSERT_TRUE(board->readUntil(altScreen)) << board->out;
  EXPECT_TRUE(board->out.starts_with(waiting + takenBack)) << board->out;
  ASSERT_TRUE(board->type("q"));
  EXPECT_EQ(board->finish(), 0);

  EXPECT_EQ(failing->finish(), 1);
  EXPECT_EQ(failing->out, waiting + takenBack + "no project matches \"nope\"\r\n");

  auto quick = onTerminal({"-screen", "tree", "-project", "nope"}, server->baseURL());
  EXPECT_EQ(quick->finish(), 1);
  EXPECT_EQ(quick->out, "no project matches \"nope\"\r\n");

  Outcome offTerminal = dumped.get();
  EXPECT_EQ(offTerminal.status, 1);
  EXPECT_EQ(offTerminal.err, "no project matches \"nope\"\n");
  EXPECT_EQ(offTerminal.out, "");
}

}  // namespace
