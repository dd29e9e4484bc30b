// The key to the control plane is never shown: not by the plain dump, not on
// the board, not in a file the program writes, whatever the control plane
// answers: a refusal of the key, every kind of failure, or a proxy that
// echoes the request back, key and all.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "standin/faults.hpp"
#include "standin/seed.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/proxy.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/local/harnessfile.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::echoingProxy;

constexpr std::string_view key = "sk-live-RECOGNISABLE-7f3a9c2e51";

class SecretNeverShown : public testsupport::endToEnd {
 protected:
  SecretNeverShown() : endToEnd("secret_e2e", {"tmux"}) {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    serve(standin::demoCompany(std::chrono::system_clock::now()),
          standin::Options{.boardKey = std::string(key)});
    testsupport::writeFile(project / ".harness" / "harness.toml", "session = \"demo\"\n");
    testsupport::programEnvironment(tmp / "home", tmp.path(), server->baseURL(), std::string(key));
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                              "no_proxy", "NO_PROXY"})
      ::unsetenv(proxy);
    // The tmux server inherits the key from here, so no typed line holds it.
    ASSERT_TRUE(terminal("secret_e2e", 120, 40).started());
  }

  // The plain dump, with `env` added to this process's environment: all it
  // printed on either stream.
  std::string dump(std::vector<std::string> env = {}) {
    auto ran =
        base::run({HARNESS_BIN_DIR "/harness", "-screen", "tree", "-dump", "-project", "demo"},
                  {.env = std::move(env), .mergeStderr = true, .deadline = 60s});
    std::string out = ran ? *ran : ran.error().output + ran.error().message;
    printed += out;
    return out;
  }

  // The board started from the shell (after `prefix`, settings that hold no
  // secret), left with "q" once it shows `until` or has ended.
  void board(const std::string& until, const std::string& prefix = "") {
    ASSERT_TRUE(term->enter("clear; " + prefix + harness("-project demo")));
    bool shown = term->waitFor(
        [&](const std::string& s) { return s.find(until) != std::string::npos; }, 30s);
    drawn += term->history();
    ASSERT_TRUE(shown) << term->screen();
    ASSERT_TRUE(term->keys({"q"}));
    ASSERT_TRUE(term->waitForShell());
    drawn += term->history();
  }

  // The task list and every task's own reads fail as `kind` says; the
  // projects still answer, so the program starts.
  void failTaskReads(const std::string& kind) {
    std::vector<standin::Fault> faults;
    for (const char* path : {"/api/companies/*/issues", "/api/issues/*"}) {
      auto fault = standin::parseFault(std::string(path) + "=" + kind);
      ASSERT_TRUE(fault) << fault.error();
      faults.push_back(*fault);
    }
    server->setFaults(faults);
  }

  // Every file under the test's folder (home, project, temporary files).
  std::vector<fs::path> filesHoldingTheKey() const {
    std::vector<fs::path> holding;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      if (!entry.is_regular_file()) continue;
      if (testsupport::readFile(entry.path()).find(key) != std::string::npos)
        holding.push_back(entry.path());
    }
    return holding;
  }

  void expectNoKeyAnywhere() {
    EXPECT_EQ(printed.find(key), std::string::npos) << printed;
    EXPECT_EQ(drawn.find(key), std::string::npos) << drawn;
    EXPECT_EQ(filesHoldingTheKey(), std::vector<fs::path>{});
  }

  std::string printed;  // what the program wrote to its streams
  std::string drawn;    // what the terminal showed
};

// A control plane that knows the key, then one that refuses it, then every
// way a control plane fails: the dump and the board show each, never the key,
// and the one file the board writes does not hold it either.
TEST_F(SecretNeverShown, RefusedKeyAndEveryFault) {
  EXPECT_NE(dump().find("TSK-16"), std::string::npos) << printed;
  ASSERT_TRUE(term->enter(harness("-project demo")));
  ASSERT_TRUE(term->waitForText("▸ TSK-16"));
  ASSERT_TRUE(term->keys({"Enter"}));
  ASSERT_TRUE(term->waitFor([&](const std::string&) {
    return tui::watchedTask(project.string()) == "TSK-16";
  })) << "enter writes the watched task";
  drawn += term->history();
  ASSERT_TRUE(term->keys({"q"}));

  // The refusal: this stand-in knows only its own demo keys.
  testsupport::standinFixture refusing(standin::demoCompany(std::chrono::system_clock::now()));
  std::string elsewhere = "ORVANE_API_URL=" + refusing.server.baseURL();
  EXPECT_NE(dump({elsewhere}).find("returned 401"), std::string::npos) << printed;
  board("returned 401", elsewhere + " ");

  for (const char* kind :
       {"500", "404", "invalid-json", "wrong-type", "short-body", "huge-body", "close"}) {
    SCOPED_TRACE(kind);
    failTaskReads(kind);
    EXPECT_EQ(dump().find("TSK-16"), std::string::npos) << "the fault should show: " << printed;
    board("error: ");
  }
  expectNoKeyAnywhere();
}

// An answer that never comes within the client's time-out. The dump and the
// board each wait the time-out out, side by side.
TEST_F(SecretNeverShown, SlowAnswer) {
  failTaskReads("slow");
  auto dumped = std::async(std::launch::async, [this] { return dump(); });
  board("error: ");
  EXPECT_NE(dumped.get().find("cannot reach Orvane"), std::string::npos) << printed;
  expectNoKeyAnywhere();
}

// A proxy between the program and the control plane sees the key, as it must
// to pass it on; when its error page echoes the request, the program shows
// the page without the key.
TEST_F(SecretNeverShown, ProxyEchoingTheRequest) {
  echoingProxy proxy;
  std::vector<std::string> viaProxy{"ORVANE_API_URL=http://orvane.invalid:3100",
                                    "http_proxy=" + proxy.url()};
  std::string out = dump(viaProxy);
  EXPECT_NE(out.find("returned 502"), std::string::npos) << out;
  EXPECT_NE(out.find("Authorization: Bearer …"), std::string::npos)
      << "masked, not dropped: " << out;
  board("returned 502", fmt::format("{} {} ", viaProxy[0], viaProxy[1]));
  EXPECT_NE(proxy.received().find(key), std::string::npos) << "the proxy did get the key";
  expectNoKeyAnywhere();
}

}  // namespace
