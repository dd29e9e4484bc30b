// What the end-to-end tests share: a temporary folder with a home in it, a
// ready project folder, the stand-in as the control plane, the environment
// the program inherits through tmux, and the terminals it runs in.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "standin/company.hpp"
#include "standin/server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/tmux.hpp"
#include "tui/orvane/client.hpp"

namespace testsupport {

// The project file of a folder in the session `session` that names the
// control plane's project `projectID`.
inline std::string projectFile(const std::string& session, const std::string& projectID) {
  return fmt::format("session = \"{}\"\n\n[orvane]\nproject = \"{}\"\n", session, projectID);
}

// The id of the project with the url key `key` ("demo" in the demo
// company); empty when there is none.
inline std::string projectIDOf(const standin::Company& company, std::string_view key = "demo") {
  for (const auto& p : company.projects)
    if (p.urlKey == key) return p.id;
  return "";
}

// A TUIOS pane ("w-1") in the session `session` as the program started
// afterwards sees it: the fake tuios of tests/fakes first on the search
// path, recording its calls in `record`, with none of its faults set. TUIOS
// wins over the tmux the program runs in.
inline void fakeTuiosPane(const std::string& session, const std::filesystem::path& record) {
  const char* path = std::getenv("PATH");
  const std::string fakes = std::string(HARNESS_SOURCE_DIR) + "/tests/fakes";
  ::setenv("PATH", (fakes + ":" + (path ? path : "")).c_str(), 1);
  ::setenv("TUIOS_SESSION", session.c_str(), 1);
  ::setenv("TUIOS_PANE_ID", "w-1", 1);
  ::setenv("TUIOS_FAKE_RECORD", record.c_str(), 1);
  for (const char* name : {"TUIOS_FAKE_STATUS", "TUIOS_FAKE_FAIL", "TUIOS_FAKE_HANG"})
    ::unsetenv(name);
}

// A test's own temporary folder (its home at tmp/home, its project folder at
// tmp/shop unless moved), skipped when one of the tools it needs is missing.
// A fixture deriving from it calls its SetUp first and returns when skipped.
class endToEnd : public ::testing::Test {
 protected:
  explicit endToEnd(std::string_view name,
                    std::initializer_list<const char*> tools = {"tmux", "git"})
      : tmp(name), tools_(tools) {}

  void SetUp() override {
    for (const char* tool : tools_)
      if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    std::filesystem::create_directories(tmp / "home");
  }

  // The terminals (and the programs in them) go before the control plane.
  void TearDown() override {
    term = nullptr;
    terms.clear();
    client.reset();
    if (server) server->stop();
  }

  // Serves `company` on loopback, points the program at it and opens a
  // client on it with the board key.
  void serve(standin::Company company, standin::Options options = {}) {
    server = std::make_unique<standin::Server>(std::move(company), std::move(options));
    ASSERT_TRUE(server->start(0).has_value());
    ::setenv("ORVANE_API_URL", server->baseURL().c_str(), 1);
    client = std::make_unique<orvane::Client>(server->baseURL(), server->store().companyId(),
                                              std::string(standin::demoBoardKey));
  }

  // The environment tmux servers started afterwards hand the program: the
  // test's home and temporary folder, and the stand-in once it serves.
  void programEnvironment() {
    testsupport::programEnvironment(tmp / "home", tmp.path(), server ? server->baseURL() : "");
  }

  // A new terminal, which inherits the environment as it is now; `term`
  // names the last one opened.
  tmuxTerminal& terminal(const std::string& name, int width, int height) {
    terms.push_back(std::make_unique<tmuxTerminal>(name, width, height));
    term = terms.back().get();
    EXPECT_TRUE(term->started());
    return *term;
  }

  // What the last terminal opened shows, and waits on it.
  std::string screen() const { return term ? term->screen() : ""; }
  bool waitForText(const std::string& text) const { return term->waitForText(text); }
  bool waitWithout(const std::string& text) const { return term->waitWithout(text); }

  // The program on the project folder, with `options`, as a shell line.
  std::string harness(const std::string& options) const {
    return shellWord(HARNESS_BIN_DIR "/harness") + " " + options + " -folder " +
           shellWord(project.string());
  }

  // The stored task with `identifier`; the pointer holds until the next read.
  const standin::Task* stored(const std::string& identifier) {
    snapshot = server->store().snapshot();
    for (const auto& t : snapshot.tasks)
      if (t.identifier == identifier) return &t;
    return nullptr;
  }

  // The bodies of the stored comments on the task with `identifier`, oldest
  // first.
  std::vector<std::string> comments(const std::string& identifier) {
    const standin::Task* task = stored(identifier);
    std::vector<std::string> out;
    if (!task) return out;
    for (const auto& c : snapshot.comments)
      if (c.issueId == task->id) out.push_back(c.body);
    return out;
  }

  tempFolder tmp;
  std::filesystem::path project = tmp / "shop";
  std::unique_ptr<standin::Server> server;
  std::unique_ptr<orvane::Client> client;
  standin::Company snapshot;
  // Declared after the server, so the terminals go before it.
  std::vector<std::unique_ptr<tmuxTerminal>> terms;
  tmuxTerminal* term = nullptr;

 private:
  std::vector<const char*> tools_;
};

}  // namespace testsupport
