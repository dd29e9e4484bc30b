// What the scripts say when something around them fails: the control plane
// answering with an error, or a command they need missing from the search
// path. Each names the real cause, once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "standin/faults.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scripts.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::contains;

class ScriptFaults : public testsupport::scriptsFixture {
 protected:
  void SetUp() override {
    scriptsFixture::SetUp();
    fs::create_symlink(fs::path(HARNESS_SOURCE_DIR) / "tests/fakes/tuios", fakes / "tuios");
    fs::create_directories(project / ".harness");
    testsupport::writeFile(project / ".harness/harness.toml", "session = \"shop\"\n");
    testsupport::writeFile(tmp / "workspaces.json", R"({"workspaces": []})");
  }

  // A search path holding every command of the scripts' own, the fakes
  // first, but `tool`: a folder of links to them.
  std::string pathWithout(const std::string& tool) {
    const fs::path dir = root / ("path-without-" + tool);
    fs::create_directories(dir);
    std::vector<std::string> dirs = {fakes.string()};
    std::string_view rest = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      dirs.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    for (const auto& from : dirs) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(from, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == tool || fs::exists(fs::symlink_status(dir / name))) continue;
        if (::access(entry.path().c_str(), X_OK) != 0 || fs::is_directory(entry.path())) continue;
        fs::create_symlink(fs::absolute(entry.path()), dir / name, ec);
      }
    }
    return dir.string();
  }
};

// A task list the control plane fails to give is reported as that failure,
// not followed by a false "no task matches".
TEST_F(ScriptFaults, AControlPlaneFailureIsSaidOnce) {
  options.faults = {{"/api/companies/*/issues", standin::FaultKind::status500}};
  auto r = run("review", {"TSK-1", "--post"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.lines().size(), 1u) << r.output;
  EXPECT_TRUE(r.output.starts_with("review: GET /api/companies/")) << r.output;
  EXPECT_TRUE(contains(r.output, "/issues returned 500")) << r.output;
  EXPECT_FALSE(contains(r.output, "no task matches")) << r.output;
  EXPECT_TRUE(server().stats().writes.empty());
}

// A command a script needs is named as missing, on one line, before anything
// else is done.
TEST_F(ScriptFaults, AMissingCommandIsNamed) {
  struct missingCase {
    std::string script;
    std::vector<std::string> args;
    std::string tool;
  };
  const std::vector<missingCase> cases = {
      {"review", {"TSK-1"}, "git"},
      {"review", {"TSK-1"}, "curl"},
      {"review", {"TSK-1"}, "jq"},
      {"office", {project.string(), "--project", "shop"}, "curl"},
      {"office", {project.string(), "--project", "shop"}, "jq"},
      {"board", {"--folder", project.string()}, "jq"},
      {"board", {"--folder", project.string()}, "tuios"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " without " + c.tool);
    auto r = run(c.script, c.args,
                 {"PATH=" + pathWithout(c.tool), "TUIOS_SESSION=shop", "TUIOS_PANE_ID=me",
                  "TUIOS_FAKE_WORKSPACES=" + (tmp / "workspaces.json").string()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, c.script + ": " + c.tool + " is missing: it is not on the search path\n");
  }
  EXPECT_TRUE(server().stats().writes.empty());
  EXPECT_FALSE(fs::exists(project / ".gitignore")) << "office wrote before it gave up";
}

}  // namespace
