// The sibling scripts run as the program runs them: from the build's bin
// folder, in a project folder, against a stand-in control plane on a loopback
// port, with real git repositories in a temporary folder and the fakes of
// tests/fakes first on the search path.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "standin/company.hpp"
#include "standin/server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/shop.hpp"
#include "tests/support/standin.hpp"
#include "tui/base/proc.hpp"

namespace testsupport {

// How a script ended: its exit status (-1 when it did not start or a signal
// ended it) and its standard output and error together, as its log holds them.
struct scriptRun {
  int status = -1;
  std::string output;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string_view rest = output;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      out.emplace_back(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    return out;
  }
  std::string lastLine() const {
    auto all = lines();
    return all.empty() ? std::string() : all.back();
  }
  // The first line holding `text`, or nothing.
  std::string lineWith(std::string_view text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }
};

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether two paths name the same existing file, however they are spelt.
inline bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

// git with none of the machine's configuration and a fixed identity, for the
// tests' own repositories and for the scripts they run.
inline const std::vector<std::string>& gitEnv() {
  static const std::vector<std::string> env = {
      "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1",
      "GIT_AUTHOR_NAME=Test",        "GIT_AUTHOR_EMAIL=test@example.com",
      "GIT_COMMITTER_NAME=Test",     "GIT_COMMITTER_EMAIL=test@example.com",
      "GIT_TERMINAL_PROMPT=0",
  };
  return env;
}

// Runs git in `dir`; its output with the final line break removed. A failure
// fails the test and returns what git printed.
inline std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  base::RunOptions options;
  options.env = gitEnv();
  options.mergeStderr = true;
  auto out = base::run(argv, options);
  if (!out) {
    ADD_FAILURE() << "git " << args.front() << ": " << out.error().message << ": "
                  << out.error().output;
    return out.error().output;
  }
  std::string text = std::move(*out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A task description whose "done when" paragraph names `check`.
inline std::string doneWhen(const std::string& check) {
  return "Make the feature.\n\nDone when this command succeeds:\n\n    " + check;
}

// The one task the scripts are pointed at, as the control plane will hold it.
struct scriptTask {
  std::string identifier = "TSK-1";
  std::string description;
  // Its current execution workspace; null for a task without one. The
  // fixture fills it with the worktree it makes.
  standin::json workspace;
};

// A temporary HOME, a project folder holding a git repository with one commit
// on main, a worktree of it on the branch tsk-1 holding one more commit, and
// the task TSK-1 whose workspace names that worktree. The stand-in starts
// with the first script run (or the first call of server()), so a test may
// change `task` and `options` before that.
class scriptsFixture : public testing::Test {
 public:
  void SetUp() override {
    for (const auto* dir : {&home, &project, &fakes, &tmp})
      std::filesystem::create_directories(*dir);
    git(project, {"init", "-q", "-b", "main"});
    writeFile(project / "README.md", "the project\n");
    git(project, {"add", "-A"});
    git(project, {"commit", "-q", "-m", "first"});
    git(project, {"worktree", "add", "-q", "-b", "tsk-1", worktree.string(), "main"});
    commitFile(worktree, "feature.txt", "the feature\n", "add the feature");
    task.workspace = {{"cwd", worktree.string()},
                      {"branchName", "tsk-1"},
                      {"baseRef", "main"},
                      {"strategyType", "git_worktree"}};
  }

  // Writes `name` in `dir` and commits it there.
  void commitFile(const std::filesystem::path& dir, const std::string& name,
                  const std::string& content, const std::string& message) {
    writeFile(dir / name, content);
    git(dir, {"add", "--", name});
    git(dir, {"commit", "-q", "-m", message});
  }

  // The commit `ref` names in `dir`.
  std::string commitOf(const std::filesystem::path& dir, const std::string& ref = "HEAD") {
    return git(dir, {"rev-parse", "--verify", ref + "^{commit}"});
  }

  // The company the stand-in serves: one project and the task.
  standin::Company company() const {
    standin::Company c;
    c.id = "c0ffee00-0000-4000-8000-000000000000";
    c.userId = "operator";
    c.projects.push_back(
        {"p1", "Shop", "shop", "in_progress", "TSK", nullptr, standin::json::array()});
    standin::Task t = shopTask(1, task.identifier, "in_review");
    t.description = task.description;
    t.currentExecutionWorkspace = task.workspace;
    c.tasks.push_back(std::move(t));
    return c;
  }

  standin::Server& server() {
    if (!standin_) standin_ = std::make_unique<standinFixture>(company(), options);
    return standin_->server;
  }

  // Puts the fake ocr on the scripts' search path.
  void withOcr() {
    std::filesystem::create_symlink(std::filesystem::path(HARNESS_SOURCE_DIR) / "tests/fakes/ocr",
                                    fakes / "ocr");
  }

  // The calls the fake ocr recorded: its working folder, then its arguments.
  std::vector<std::vector<std::string>> ocrCalls() const { return recordedCalls(ocrRecord); }

  // That ocr was asked once, in the worktree, to review the change since the
  // commit `base`.
  void expectOneOcrReviewSince(const std::string& base) const {
    auto calls = ocrCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_FALSE(calls[0].empty());
    EXPECT_TRUE(samePath(calls[0][0], worktree)) << calls[0][0];
    EXPECT_EQ(std::vector<std::string>(calls[0].begin() + 1, calls[0].end()),
              (std::vector<std::string>{"review", "--color", "never", "--base", base}));
  }

  // The bodies of the comments on the task, oldest first.
  std::vector<std::string> comments() {
    std::vector<std::string> bodies;
    for (const auto& c : server().store().snapshot().comments) {
      if (c.issueId == taskID(1)) bodies.push_back(c.body);
    }
    return bodies;
  }

  // The environment a script gets, before `extra`: the stand-in's address,
  // company and board key, no agent key, the temporary HOME and TMPDIR, git
  // without the machine's configuration, and the fakes folder first on a
  // search path from which any real ocr is left out.
  std::vector<std::string> scriptEnv() {
    std::string path = fakes.string();
    const char* inherited = std::getenv("PATH");
    std::string_view rest = inherited != nullptr ? inherited : "";
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string dir(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      std::error_code ignored;
      if (!dir.empty() && !std::filesystem::exists(std::filesystem::path(dir) / "ocr", ignored))
        path += ":" + dir;
    }
    std::vector<std::string> env = gitEnv();
    env.insert(env.end(), {
                              "ORVANE_API_URL=" + server().baseURL(),
                              "ORVANE_COMPANY_ID=" + server().store().companyId(),
                              "ORVANE_BOARD_KEY=" + options.boardKey,
                              "ORVANE_API_KEY=",
                              "HOME=" + home.string(),
                              "TMPDIR=" + tmp.string(),
                              "PATH=" + path,
                              "OCR_FAKE_RECORD=" + ocrRecord.string(),
                          });
    return env;
  }

  // Runs the build's bin/<script> with `args` in `dir`, as the program starts
  // it, with `extra` environment entries winning.
  scriptRun runIn(const std::filesystem::path& dir, const std::string& script,
                  const std::vector<std::string>& args,
                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {std::string(HARNESS_BIN_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return runArgv(dir, argv, extra);
  }

  // The same in the project folder, where merge and review are run.
  scriptRun run(const std::string& script, const std::vector<std::string>& args,
                const std::vector<std::string>& extra = {}) {
    return runIn(project, script, args, extra);
  }

  // Runs `bash -c commands` in the project folder with the scripts'
  // environment, BIN naming the build's bin folder and ROOT the fixture's
  // folder: for a test that starts scripts in the background and acts while
  // they run.
  scriptRun shell(const std::string& commands, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"BIN=" + std::string(HARNESS_BIN_DIR),
                                    "ROOT=" + root.path().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    return runArgv(project, {"bash", "-c", commands}, env);
  }

  scriptTask task;
  standin::Options options;

  tempFolder root{"scripts"};
  const std::filesystem::path home = root / "home";
  const std::filesystem::path project = root / "project";
  const std::filesystem::path worktree = root / "worktrees" / "TSK-1";
  const std::filesystem::path fakes = root / "fakes";
  const std::filesystem::path tmp = root / "tmp";
  const std::filesystem::path ocrRecord = root / "ocr-calls";

 private:
  scriptRun runArgv(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                    const std::vector<std::string>& extra) {
    base::RunOptions opts;
    opts.dir = dir.string();
    opts.env = scriptEnv();
    opts.env.insert(opts.env.end(), extra.begin(), extra.end());
    opts.mergeStderr = true;
    opts.deadline = std::chrono::seconds(60);
    auto out = base::run(argv, opts);
    if (out) return {0, std::move(*out)};
    const auto& e = out.error();
    if (e.kind == base::ProcError::Kind::Exit) return {e.code, e.output};
    return {-1, e.message + "\n" + e.output};
  }

  std::unique_ptr<standinFixture> standin_;
};

}  // namespace testsupport
