// Which control plane addresses are this machine, decided alike by the
// program and the scripts: a request to one goes straight to it, the key with
// it, whatever proxy the environment names.
#include "tui/orvane/transfer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tests/support/proxy.hpp"
#include "tests/support/scripts.hpp"
#include "tui/base/proc.hpp"

namespace {

using testsupport::contains;

// One case of the table both deciders are held to.
struct loopbackCase {
  std::string name;
  std::string url;
  bool loopback;
};

std::vector<loopbackCase> loopbackTable() {
  auto table = testsupport::dataTable("loopback.json");
  std::vector<loopbackCase> out;
  for (const auto& c : table) out.push_back({c["name"], c["url"], c["loopback"]});
  return out;
}

TEST(LoopbackTable, TheProgramDecidesAsTheTableSays) {
  auto table = loopbackTable();
  ASSERT_GE(table.size(), 40u);
  for (const auto& c : table)
    EXPECT_EQ(orvane::detail::isLoopbackURL(c.url), c.loopback) << c.name << ": " << c.url;
}

TEST(LoopbackTable, TheScriptsDecideAsTheTableSays) {
  auto table = loopbackTable();
  std::vector<std::string> argv = {
      "bash", "-c",
      "source \"$1\" && shift && for url; do if loopback \"$url\"; then echo 1; else echo 0; fi; "
      "done",
      "decider", std::string(HARNESS_SOURCE_DIR) + "/bin/common.bash"};
  std::string want;
  for (const auto& c : table) {
    argv.push_back(c.url);
    want += c.loopback ? "1\n" : "0\n";
  }
  auto got = base::run(argv);
  ASSERT_TRUE(got) << got.error().message << " " << got.error().output;
  // Line by line, so a difference names its case.
  std::vector<std::string> lines = testsupport::scriptRun{0, *got}.lines();
  ASSERT_EQ(lines.size(), table.size()) << *got;
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(lines[i], table[i].loopback ? "1" : "0") << table[i].name << ": " << table[i].url;
}

// The scripts against the stand-in, with every proxy variable naming a proxy
// that echoes what it is sent.
class ScriptsBehindAProxy : public testsupport::scriptsFixture {
 protected:
  static constexpr const char* key = "sk-live-RECOGNISABLE-7f3a9c2e51";

  void SetUp() override {
    scriptsFixture::SetUp();
    ASSERT_TRUE(proxy.started());
    options.boardKey = key;
  }

  // bin/office adopting the project folder with the control plane at `url`.
  testsupport::scriptRun office(const std::string& url) {
    std::vector<std::string> env = {"ORVANE_API_URL=" + url,
                                    "TUIOS_SESSION=", "no_proxy=", "NO_PROXY="};
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      env.push_back(std::string(name) + "=" + proxy.url());
    return runIn(root.path(), "office", {project.string(), "--project", "shop"}, env);
  }

  testsupport::echoingProxy proxy;
};

// However this machine's address is spelt, the request goes to it directly.
TEST_F(ScriptsBehindAProxy, ThisMachineInAnySpellingIsAskedDirectly) {
  const std::string port = std::to_string(server().port());
  for (const std::string host : {"127.0.0.1", "LOCALHOST", "0x7f000001", "[::ffff:127.0.0.1]"}) {
    auto r = office("http://" + host + ":" + port);
    EXPECT_EQ(r.status, 0) << host << ": " << r.output;
    EXPECT_TRUE(contains(r.output, "adopted Shop")) << host << ": " << r.output;
  }
  EXPECT_EQ(proxy.received(), "") << "a request for this machine went through the proxy";
}

// Another machine is asked through the proxy, which sees the key as it must
// to pass it on; its error page echoes the request, and the script shows the
// page with the key masked.
TEST_F(ScriptsBehindAProxy, AKeyEchoedBackIsMasked) {
  auto r = office("http://orvane.invalid:3100");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(proxy.received(), key)) << "the proxy did not get the request";
  EXPECT_TRUE(contains(r.output, "returned 502")) << r.output;
  EXPECT_TRUE(contains(r.output, "Authorization: Bearer …")) << "masked, not dropped: " << r.output;
  EXPECT_FALSE(contains(r.output, key)) << r.output;
  EXPECT_FALSE(contains(r.output, std::string(key).substr(0, 20))) << r.output;
}

}  // namespace
