// The client against a small HTTP fake on the loopback address.
#include "tui/orvane/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tests/support/listener.hpp"
#include "tui/orvane/transfer.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Used as the operator key in the fixture; its "SECRET" part is what
// errorsAreWordedAndNeverHoldTheKey searches for in error texts, so any message that held the key
// would fail that test.
constexpr const char* token = "tok-SECRET-9f8e7d";

// One request as the fake received it; tests read these back through fakeServer::seen() to check
// method, target, headers and body.
struct seenRequest {
  std::string method;
  std::string target;  // path and query as sent, before any decoding
  std::string body;
  std::string authorization;
  std::string accept;
  std::string contentType;
  // The has flags tell an absent header from one sent empty, since get_header_value gives an empty
  // string in both cases.
  bool hasAccept = false;
  bool hasContentType = false;
};

// A reply registered with fakeServer::answer; the defaults are only a starting point, as the
// handler itself begins from a 404.
struct cannedAnswer {
  int status = 200;
  std::string body;
};

// Answers every method and path from a table and records what it was sent.
class fakeServer {
 public:
  // Builds one handler, registers it for GET, POST and PATCH on every path, binds a free loopback
  // port and serves on its own thread; the constructor returns only once the server loop is
  // running.
  fakeServer() {
    // Each request is recorded first and answered second, so even requests with no registered
    // answer show up in seen().
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      seenRequest seen;
      seen.method = req.method;
      seen.target = req.target;
      seen.body = req.body;
      seen.authorization = req.get_header_value("Authorization");
      seen.hasAccept = req.has_header("Accept");
      seen.accept = req.get_header_value("Accept");
      seen.hasContentType = req.has_header("Content-Type");
      seen.contentType = req.get_header_value("Content-Type");
      // A request with no registered answer gets 404 "no such route", which the client then
      // reports as an error.
      cannedAnswer answer{404, "no such route"};
      {
        // The lock covers both the record and the lookup because test threads call answer() and
        // seen() while the server thread runs this handler.
        std::lock_guard lock(mu_);
        seen_.push_back(seen);
        // The key is the method, a space and the raw target with its query, e.g. "GET
        // /api/issues/i1/comments?order=asc"; a target spelled any other way, such as with
        // different percent-encoding, falls to the 404.
        if (auto it = answers_.find(req.method + " " + req.target); it != answers_.end()) {
          answer = it->second;
        }
      }
      res.status = answer.status;
      // Every body is labelled application/json, even plain run log text and empty bodies.
      res.set_content(answer.body, "application/json");
    };
    // Only these three methods are routed; the ".*" pattern matches any path.
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    // Binding to any port lets the system pick a free one, so tests do not clash; the chosen port
    // is kept for url() and port().
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The loop runs on its own thread and serves the port already bound above.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only works once the loop runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A test may already have called stop(); the joinable check in stop() makes sure the thread is
  // joined only once.
  ~fakeServer() { stop(); }

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // The address has no trailing slash, so tests append paths such as "/ok" directly.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // A later call with the same key replaces the earlier answer, which tests use to change a route
  // between requests.
  void answer(const std::string& methodAndTarget, int status, std::string body) {
    std::lock_guard lock(mu_);
    answers_[methodAndTarget] = {status, std::move(body)};
  }
  // Returns a copy taken under the lock, so callers can index it while the server keeps recording.
  std::vector<seenRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, cannedAnswer> answers_;
  std::vector<seenRequest> seen_;
};

// A proxy on the loopback address that only counts: every connection made to
// it is recorded and answered 502, so a request sent through it fails.
class countingProxy {
 public:
  countingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The same len serves as the input size for bind and the in-out size for getsockname.
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len)) {
      ADD_FAILURE() << "the proxy did not start";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before the join so serve() leaves its loop within one 20 ms poll; the socket is
  // closed only after the thread no longer uses it.
  ~countingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The loopback test expects this to stay 0 for every case.
  int connections() const { return connections_.load(); }

 private:
  // Serves one connection at a time: waits up to 20 ms for a connection so stop_ is rechecked
  // often, accepts and counts it, reads what the client sent for up to one second, then answers
  // 502 and closes.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      // Counted before anything is read, so even a client that connects and sends nothing is seen.
      ++connections_;
      char buf[4096];
      pollfd c{conn, POLLIN, 0};
      // Reading first lets the client finish sending before the reply and close; at most one read
      // of 4096 bytes is done.
      if (::poll(&c, 1, 1000) > 0) (void)::read(conn, buf, sizeof buf);
      // Content-Length 0 and Connection close make the reply complete without a body.
      constexpr std::string_view refusal =
          "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::write(conn, refusal.data(), refusal.size());
      ::close(conn);
    }
  }

  // -1 until the socket is made; the destructor closes it only when it is valid.
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes stop_ and the test reads connections_ on the main thread
  // while serve() runs on its own.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Changes a variable for the rest of a test; the fixture's guards put it back.
void setEnv(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}

// Every test starts with a fake, the client's address pointing at it, an
// empty home folder and the operator's key set.
class clientTest : public ::testing::Test {
 protected:
  // The environment.d folder is made inside the temporary home, empty, so each test writes only
  // the files it needs.
  void SetUp() override {
    orvane::globalInit();
    fs::create_directories(home_ / ".config" / "environment.d");
  }

  // Writes one file into ~/.config/environment.d of the temporary home, the folder the fromSecrets
  // lookups read in these tests.
  void writeConf(const std::string& name, const std::string& text) {
    testsupport::writeFile(home_ / ".config" / "environment.d" / name, text);
  }

  // Builds a client from the environment as it is at the moment of the call, so tests change
  // variables first and call this afterwards.
  orvane::Client client() {
    auto c = orvane::New();
    EXPECT_TRUE(c.has_value());
    return *c;
  }

  // Members are built in declaration order: fake_ comes first so url_ below can read its port, and
  // homeFolder_ precedes home_, which reads its path.
  fakeServer fake_;
  testsupport::tempFolder homeFolder_{"orvane-client-test"};
  const fs::path home_ = homeFolder_.path();
  // Every variable a test changes is guarded here, so none leaks into the next.
  testsupport::scopedEnv homeVar_{"HOME", home_.string()};
  // Points the client at the fake; tests that need another address set ORVANE_API_URL again with
  // setEnv, and this guard restores it afterwards.
  testsupport::scopedEnv url_{"ORVANE_API_URL", fake_.url()};
  testsupport::scopedEnv company_{"ORVANE_COMPANY_ID", "co1"};
  testsupport::scopedEnv boardKey_{"ORVANE_BOARD_KEY", token};
  // nullopt removes ORVANE_API_KEY for the test, so only the operator key is found unless a test
  // sets the agent key itself.
  testsupport::scopedEnv apiKey_{"ORVANE_API_KEY", std::nullopt};
};

// ---- Configuration ----

TEST_F(clientTest, environmentFilesFollowTheirRules) {
  // Each case gives the files to write and the value fromSecrets should find for ORVANE_BOARD_KEY,
  // with "" meaning none.
  struct fileCase {
    std::string name;
    std::map<std::string, std::string> files;  // file name -> text
    std::string want;
  };
  // The cases show the rules: blanks around = and one pair of quotes are stripped, files are read
  // in name order and the first line with the name decides even when its value is empty, an export
  // prefix, another case or a longer name do not match, comment lines and lines without = are
  // skipped, only the first = splits, only names ending in .conf count, and nothing is expanded.
  const std::vector<fileCase> cases = {
      {"blanks and double quotes", {{"a.conf", "ORVANE_BOARD_KEY = \"abc\"\n"}}, "abc"},
      {"no blanks, single quotes", {{"a.conf", "ORVANE_BOARD_KEY='abc'"}}, "abc"},
      {"earlier empty hides later",
       {{"a.conf", "ORVANE_BOARD_KEY=\n"}, {"b.conf", "ORVANE_BOARD_KEY=x"}},
       ""},
      {"first file in name order wins",
       {{"b.conf", "ORVANE_BOARD_KEY=b"}, {"a.conf", "ORVANE_BOARD_KEY=a"}},
       "a"},
      {"export does not match", {{"a.conf", "export ORVANE_BOARD_KEY=abc"}}, ""},
      {"comment ignored", {{"a.conf", "  # ORVANE_BOARD_KEY=abc\nORVANE_BOARD_KEY=def"}}, "def"},
      {"other suffix ignored",
       {{"a.env", "ORVANE_BOARD_KEY=abc"}, {"a.conf.bak", "ORVANE_BOARD_KEY=x"}},
       ""},
      {"line without = skipped", {{"a.conf", "ORVANE_BOARD_KEY\nORVANE_BOARD_KEY=v=w"}}, "v=w"},
      {"name must match exactly", {{"a.conf", "ORVANE_BOARD_KEYS=no\norvane_board_key=no"}}, ""},
      {"nothing expanded", {{"a.conf", "ORVANE_BOARD_KEY=$HOME\\n"}}, "$HOME\\n"},
  };
  // The folder is emptied and made again for each case so the files of one case cannot affect the
  // next.
  for (const auto& c : cases) {
    fs::remove_all(home_ / ".config" / "environment.d");
    fs::create_directories(home_ / ".config" / "environment.d");
    for (const auto& [file, text] : c.files) writeConf(file, text);
    // fromSecrets is expected to read files only: the fixture's ORVANE_BOARD_KEY in the process
    // environment would otherwise make every case return the token.
    EXPECT_EQ(orvane::fromSecrets("ORVANE_BOARD_KEY"), c.want) << c.name;
  }
  // A folder whose name ends in .conf is passed over.
  fs::remove_all(home_ / ".config" / "environment.d");
  // 0.conf sorts before 1.conf, so a folder with that name would be met first if it were taken.
  fs::create_directories(home_ / ".config" / "environment.d" / "0.conf");
  writeConf("1.conf", "ORVANE_BOARD_KEY=after-folder");
  EXPECT_EQ(orvane::fromSecrets("ORVANE_BOARD_KEY"), "after-folder");
  // So is a file that cannot be read.
  fs::create_symlink(home_ / "nowhere", home_ / ".config" / "environment.d" / "00.conf");
  // The symlink points at a path that does not exist and 00.conf sorts first; the value must still
  // come from 1.conf.
  EXPECT_EQ(orvane::fromSecrets("ORVANE_BOARD_KEY"), "after-folder");
}

// The order under test: a non-empty process value wins, an empty one falls through to the files,
// and the fallback is used only when neither has the name.
TEST_F(clientTest, varOrPrefersProcessThenFilesThenFallback) {
  writeConf("a.conf", "ORVANE_COMPANY_ID=from-file\n");
  setEnv("ORVANE_COMPANY_ID", "from-env");
  EXPECT_EQ(orvane::varOr("ORVANE_COMPANY_ID", "fb"), "from-env");
  // Set but empty is treated like unset here.
  setEnv("ORVANE_COMPANY_ID", "");
  EXPECT_EQ(orvane::varOr("ORVANE_COMPANY_ID", "fb"), "from-file");
  ::unsetenv("ORVANE_COMPANY_ID");
  fs::remove(home_ / ".config" / "environment.d" / "a.conf");
  EXPECT_EQ(orvane::varOr("ORVANE_COMPANY_ID", "fb"), "fb");
  // Without a readable folder there is simply nothing found.
  setEnv("HOME", (home_ / "missing").string());
  // HOME now names a folder that does not exist, so no environment.d can be read and the lookup
  // gives "".
  EXPECT_EQ(orvane::fromSecrets("ORVANE_COMPANY_ID"), "");
}

// With the fixture's key removed, no agent key and no files, New() fails; setting ORVANE_API_KEY
// alone is then enough for it to succeed.
TEST_F(clientTest, newNeedsAKey) {
  ::unsetenv("ORVANE_BOARD_KEY");
  auto c = orvane::New();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message,
            "no key found: set ORVANE_BOARD_KEY, or put it in ~/.config/environment.d/*.conf");

  setEnv("ORVANE_API_KEY", "agent-key");
  fake_.answer("GET /api/health", 200, R"({"status":"ok"})");
  c = orvane::New();
  ASSERT_TRUE(c.has_value());
  // Company comes from the fixture's ORVANE_COMPANY_ID.
  EXPECT_EQ(c->Company, "co1");
  ASSERT_TRUE(c->Health().has_value());
  // With no operator key the client authenticates with the agent key.
  EXPECT_EQ(fake_.seen().back().authorization, "Bearer agent-key");
}

// The key is found only in harness.conf: reads go out with it, but a write is refused before
// anything is sent.
TEST_F(clientTest, operatorKeyFromFilesReadsButDoesNotWrite) {
  ::unsetenv("ORVANE_BOARD_KEY");
  // The quotes around the value are stripped, as environmentFilesFollowTheirRules shows, so the
  // bearer value equals the token.
  writeConf("harness.conf", "ORVANE_BOARD_KEY=\"" + std::string(token) + "\"\n");
  fake_.answer("GET /api/issues/i1", 200, R"({"id":"i1"})");
  orvane::Client c = client();
  // UsingUserKey is expected false when the key comes from a file rather than the process
  // environment.
  EXPECT_FALSE(orvane::UsingUserKey());
  auto issue = c.Issue("i1");
  ASSERT_TRUE(issue.has_value());
  EXPECT_EQ(issue->ID, "i1");
  EXPECT_EQ(fake_.seen().back().authorization, std::string("Bearer ") + token);

  auto refused = c.SetStatus("i1", "done", "");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "ORVANE_BOARD_KEY is in ~/.config/environment.d/harness.conf but not in this "
            "program's environment: export it to write");
  // Only the earlier GET reached the fake; the refused PATCH never went out.
  EXPECT_EQ(fake_.seen().size(), 1u);
}

// Only the process environment allows a write; the refusal names the file
// when the key sits in an environment.d file alone, and nothing is sent.
TEST_F(clientTest, writeRefusalSaysWhereTheKeyIs) {
  // Answered so that the case with the key in the environment succeeds.
  fake_.answer("PATCH /api/issues/i1", 200, R"({"id":"i1"})");
  const std::string plain = "refusing to write with the agent key: set ORVANE_BOARD_KEY";
  auto onlyIn = [](const std::string& file) {
    return "ORVANE_BOARD_KEY is in ~/.config/environment.d/" + file +
           " but not in this program's environment: export it to write";
  };
  const std::map<std::string, std::string> inOrvaneConf = {{"orvane.conf", "ORVANE_BOARD_KEY=k"}};
  // One case: the process value of ORVANE_BOARD_KEY (nullopt for unset), the files to write, and
  // the expected refusal.
  struct Case {
    const char* what;
    std::optional<std::string> env;  // ORVANE_BOARD_KEY in the process environment
    std::map<std::string, std::string> files;
    std::string refusal;  // "" when the write goes out
  };
  // "the file that decides" names b.conf because a.conf has no key line and b.conf sorts before
  // c.conf; an earlier empty line means no key is found, so the plain refusal follows; for the
  // file name holding escape sequences the refusal must read orvane.conf, with the control bytes
  // and sequences removed.
  const Case cases[] = {
      {"in the environment", token, inOrvaneConf, ""},
      {"only in a file", std::nullopt, inOrvaneConf, onlyIn("orvane.conf")},
      {"set empty in the environment", "", inOrvaneConf, onlyIn("orvane.conf")},
      {"the file that decides",
       std::nullopt,
       {{"a.conf", "ORVANE_COMPANY_ID=c\n"},
        {"b.conf", "ORVANE_BOARD_KEY=k\n"},
        {"c.conf", "ORVANE_BOARD_KEY=k2\n"}},
       onlyIn("b.conf")},
      {"hidden by an earlier empty line",
       std::nullopt,
       {{"a.conf", "ORVANE_BOARD_KEY=\n"}, {"b.conf", "ORVANE_BOARD_KEY=k\n"}},
       plain},
      {"nowhere", std::nullopt, {}, plain},
      {"a file name with escape sequences",
       std::nullopt,
       {{"or\x1b]2;PWNED\x07van\x1b[31me.conf", "ORVANE_BOARD_KEY=k"}},
       onlyIn("orvane.conf")},
  };
  // Built directly with the agent key, so whether each write goes out depends only on the per-case
  // ORVANE_BOARD_KEY and files.
  orvane::Client c(fake_.url(), "co1", "agent-key");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(home_ / ".config" / "environment.d");
    fs::create_directories(home_ / ".config" / "environment.d");
    for (const auto& [file, text] : k.files) writeConf(file, text);
    // Set or removed for this case only and put back when the iteration ends.
    testsupport::scopedEnv key("ORVANE_BOARD_KEY", k.env);
    // The count taken before the write lets each case check that exactly one request, or none,
    // went out.
    std::size_t sent = fake_.seen().size();
    auto written = c.SetStatus("i1", "done", "");
    if (k.refusal.empty()) {
      EXPECT_TRUE(written.has_value());
      EXPECT_EQ(fake_.seen().size(), sent + 1);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().message, k.refusal);
      EXPECT_EQ(fake_.seen().size(), sent);
    }
  }
}

// Three trailing slashes on the base are expected to be removed, so paths join without doubled
// slashes.
TEST_F(clientTest, trailingSlashesOfTheBaseAreDropped) {
  setEnv("ORVANE_API_URL", fake_.url() + "///");
  orvane::Client c = client();
  EXPECT_EQ(c.BaseURL, fake_.url());
  fake_.answer("GET /api/health", 200, "");
  ASSERT_TRUE(c.Health().has_value());
  // The fake saw a target with a single leading slash.
  EXPECT_EQ(fake_.seen().back().target, "/api/health");
}

// 204 is a success code yet counts as unreachable: only 200 is accepted.
TEST_F(clientTest, reachableWantsStatus200) {
  fake_.answer("GET /ok", 200, "fine");
  fake_.answer("GET /empty", 204, "");
  fake_.answer("GET /down", 503, "down");
  EXPECT_TRUE(orvane::reachable(fake_.url() + "/ok"));
  EXPECT_FALSE(orvane::reachable(fake_.url() + "/empty"));
  EXPECT_FALSE(orvane::reachable(fake_.url() + "/down"));
  // A second fake is started and stopped to obtain a loopback port where nothing listens any
  // longer.
  fakeServer gone;
  std::string goneURL = gone.url() + "/ok";
  gone.stop();
  EXPECT_FALSE(orvane::reachable(goneURL));
}

// ---- The request core ----

TEST(loopback, isTheMachineItselfByNameOrAddress) {
  struct hostCase {
    const char* url;
    bool loopback;
  };
  const std::vector<hostCase> cases = {
      {"http://127.0.0.1:3100", true},
      {"http://127.0.0.1:3100/api/health", true},
      {"https://127.255.10.9/x", true},
      {"http://127.1:3100", true},
      {"127.0.0.1:3100", true},
      {"http://localhost:3100", true},
      {"http://LocalHost./api", true},
      {"http://[::1]:3100/api", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[::ffff:127.0.0.1]:80/", true},
      {"http://user:pw@127.0.0.1:1/", true},
      {"http://orvane.lan:3100", false},
      {"http://10.0.0.1:3100", false},
      {"http://128.0.0.1/", false},
      {"http://126.255.255.255/", false},
      {"http://localhost.example.com/", false},
      {"http://notlocalhost/", false},
      {"http://127.0.0.1.example/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://127.0.0.1@orvane.lan/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(orvane::detail::isLoopbackURL(c.url), c.loopback) << c.url;
}

// A proxy named in the environment is for the world outside: requests to a
// control plane on this machine, the key among them, go to it directly.
TEST_F(clientTest, loopbackRequestsNeverGoThroughAProxy) {
  // Any connection to the proxy is counted, so connections() staying 0 shows each request went
  // straight to the fake.
  countingProxy proxy;
  // no_proxy and NO_PROXY are removed so the environment excludes no host; only the client itself
  // can skip the proxy.
  testsupport::scopedEnv noProxy{"no_proxy", std::nullopt};
  testsupport::scopedEnv noProxyUpper{"NO_PROXY", std::nullopt};
  struct proxyCase {
    const char* variable;
    std::string base;  // the control plane's address
  };
  // Proxy variables in both cases are tried with the numeric base, and http_proxy once more with
  // localhost as the host.
  const std::vector<proxyCase> cases = {
      {"http_proxy", fake_.url()},
      {"ALL_PROXY", fake_.url()},
      {"all_proxy", fake_.url()},
      {"http_proxy", "http://localhost:" + std::to_string(fake_.port())},
  };
  fake_.answer("GET /api/health", 200, R"({"status":"ok"})");
  fake_.answer("GET /api/companies/co1/issues", 200, R"([{"id":"i1"}])");
  fake_.answer("GET /api/heartbeat-runs/r1/log", 200, "log line");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " for " + c.base);
    // The proxy variable is set for this case only, and the client is built after it so it sees
    // the variable.
    testsupport::scopedEnv via{c.variable, proxy.url()};
    setEnv("ORVANE_API_URL", c.base);
    orvane::Client cl = client();
    std::size_t before = fake_.seen().size();
    // Four requests per case, Health, Issues, RunLog and reachable, which is why the fake should
    // have seen before + 4.
    EXPECT_TRUE(cl.Health().has_value());
    auto issues = cl.Issues();
    ASSERT_TRUE(issues.has_value()) << issues.error().message;
    EXPECT_EQ(issues->size(), 1u);
    EXPECT_EQ(cl.RunLog("r1", 1000).value_or("failed"), "log line");
    EXPECT_TRUE(orvane::reachable(c.base + "/api/health"));
    auto seen = fake_.seen();
    ASSERT_EQ(seen.size(), before + 4);
    EXPECT_EQ(seen.back().target, "/api/health");
    // seen[before] is the Health request: the operator key reached the fake and not the proxy.
    EXPECT_EQ(seen[before].authorization, std::string("Bearer ") + token);
    EXPECT_EQ(proxy.connections(), 0);
  }
}

TEST_F(clientTest, requestsCarryTheirHeadersAndBodies) {
  fake_.answer("PATCH /api/issues/i1", 200, R"({"id":"i1","status":"done"})");
  fake_.answer("GET /api/issues/i1", 200, R"({"id":"i1"})");
  orvane::Client c = client();

  ASSERT_TRUE(c.Issue("i1").has_value());
  seenRequest get = fake_.seen().back();
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.authorization, std::string("Bearer ") + token);
  EXPECT_EQ(get.accept, "application/json");
  // A GET has no body, so no Content-Type is expected, while Accept asks for JSON.
  EXPECT_FALSE(get.hasContentType);

  auto done = c.SetStatus("i1", "done", "");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->Status, "done");
  seenRequest patch = fake_.seen().back();
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.contentType, "application/json");
  // Compared as parsed JSON so member order and spacing do not matter; an empty comment is left
  // out of the body.
  EXPECT_EQ(nlohmann::json::parse(patch.body), nlohmann::json({{"status", "done"}}));

  // A non-empty comment is added as a "comment" member.
  ASSERT_TRUE(c.SetStatus("i1", "cancelled", "Cancelled from the board.").has_value());
  EXPECT_EQ(nlohmann::json::parse(fake_.seen().back().body),
            nlohmann::json({{"status", "cancelled"}, {"comment", "Cancelled from the board."}}));
}

// Collects every error message, from status errors, unreadable JSON and an unreachable server, and
// finally checks that none contains the "SECRET" part of the token.
TEST_F(clientTest, errorsAreWordedAndNeverHoldTheKey) {
  const std::string long1000(1000, 'x');
  const std::string exact300(300, 'y');
  // The body has leading blanks and a trailing newline; the message holds only the first 300
  // characters of the trimmed text, then "…".
  fake_.answer("GET /api/issues/long", 500, "  " + long1000 + "\n");
  // A body of exactly 300 characters is kept whole, with no "…".
  fake_.answer("GET /api/issues/exact", 502, exact300);
  fake_.answer("GET /api/issues/bad", 200, "{not json");
  // title holds a number, so the typed read fails even though the JSON itself parses.
  fake_.answer("GET /api/issues/wrongtype", 200, R"({"id":"x","title":42})");
  fake_.answer("GET /api/issues/empty", 200, "");
  orvane::Client c = client();

  std::vector<std::string> messages;
  // Records an empty string when a call unexpectedly succeeds, so the key check at the end still
  // has an entry for it.
  auto failure = [&](std::string_view id) {
    auto r = c.Issue(id);
    EXPECT_FALSE(r.has_value()) << id;
    messages.push_back(r ? "" : r.error().message);
    return messages.back();
  };
  EXPECT_EQ(failure("long"), "GET /api/issues/long returned 500: " + long1000.substr(0, 300) + "…");
  EXPECT_EQ(failure("exact"), "GET /api/issues/exact returned 502: " + exact300);
  EXPECT_THAT(failure("bad"), StartsWith("GET /api/issues/bad returned unreadable JSON: "));
  EXPECT_THAT(failure("wrongtype"),
              StartsWith("GET /api/issues/wrongtype returned unreadable JSON: "));
  // The unreadable-JSON message carries detail after its prefix.
  EXPECT_GT(messages.back().size(),
            std::string("GET /api/issues/wrongtype returned unreadable JSON: ").size());

  // An empty 200 body is read as an issue with default fields, not as an error.
  auto empty = c.Issue("empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->ID, "");
  EXPECT_FALSE(empty->Workspace.has_value());

  // Stopped after its URL is taken, leaving a loopback address with nothing listening.
  fakeServer gone;
  setEnv("ORVANE_API_URL", gone.url());
  gone.stop();
  // Built after ORVANE_API_URL points at the stopped server.
  orvane::Client unreachable = client();
  auto r = unreachable.Issues();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message, StartsWith("cannot reach Orvane at " + gone.url() + ": "));
  messages.push_back(r.error().message);
  // The run log's own error is checked for the key as well.
  auto log = unreachable.RunLog("r1", 100);
  ASSERT_FALSE(log.has_value());
  messages.push_back(log.error().message);

  for (const auto& m : messages) EXPECT_THAT(m, Not(HasSubstr("SECRET"))) << m;
}

// A request that gets no answer. A refused connection, the usual sign of a
// control plane not running or a wrong address, says what to check, from
// the request core and the run log's own path alike; other failures keep
// the transfer's words.
TEST_F(clientTest, unansweredRequestsSayWhatHappened) {
  int nobodyPort = 0;
  // listenOnLoopback fills nobodyPort; closing the socket at once leaves a port that refuses
  // connections.
  int bound = testsupport::listenOnLoopback(1, nobodyPort);
  ASSERT_GE(bound, 0);
  ::close(bound);
  const std::string nobody = "http://127.0.0.1:" + std::to_string(nobodyPort);
  orvane::Client refusedClient(nobody, "co1", token);
  // The same wording is expected from Issues, Health and RunLog.
  const std::string refused =
      "cannot reach Orvane at " + nobody + ": connection refused — is it running? (ORVANE_API_URL)";
  EXPECT_EQ(refusedClient.Issues().error().message, refused);
  EXPECT_EQ(refusedClient.Health().error().message, refused);
  EXPECT_EQ(refusedClient.RunLog("r1", 100).error().message, refused);

  // A server that takes each connection and hangs up at once.
  int hangUpPort = 0;
  int listener = testsupport::listenOnLoopback(8, hangUpPort);
  ASSERT_GE(listener, 0);
  std::atomic<bool> stop{false};
  // Polls every 20 ms so it notices stop soon, and closes each accepted connection without reading
  // or answering.
  std::thread hangUp([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) ::close(conn);
    }
  });
  const std::string hangsUp = "http://127.0.0.1:" + std::to_string(hangUpPort);
  orvane::Client hungUpOn(hangsUp, "co1", token);
  // Both requests run while the thread is accepting; stop is set only after both have returned.
  std::string request = hungUpOn.Issues().error().message;
  std::string runLog = hungUpOn.RunLog("r1", 100).error().message;
  stop = true;
  hangUp.join();
  ::close(listener);
  EXPECT_THAT(request, StartsWith("cannot reach Orvane at " + hangsUp + ": "));
  // A hang-up is not a refusal, so the refused hint must not appear, though some detail follows
  // the prefix.
  EXPECT_THAT(request, Not(HasSubstr("refused")));
  EXPECT_GT(request.size(), ("cannot reach Orvane at " + hangsUp + ": ").size());
  // The run log's message keeps the transfer's own words, without the "cannot reach" prefix.
  EXPECT_THAT(runLog, Not(HasSubstr("cannot reach")));
  EXPECT_THAT(runLog, Not(HasSubstr("refused")));
  EXPECT_NE(runLog, "");
}

// Error texts are shown on screens; the server's words in them are cleaned
// to one line there.
TEST_F(clientTest, serverWordsInErrorsAreCleaned) {
  // Expected: leading blanks trimmed, escape sequences and control characters dropped, and \r and
  // \n each turned into one space, which leaves the two spaces in "thing  happened".
  fake_.answer("GET /api/issues/esc", 500,
               "  bad \x1b]2;PWNED\x07thing\r\nhappened\x1b[2J\xc2\x9b\n");
  // The run log path cleans its 404 text the same way, under its own "run log returned" prefix.
  fake_.answer("GET /api/heartbeat-runs/esc/log", 404, "run \x1b[31mgone\x1b[0m\x07\n");
  // DEL and ESC in the body make the JSON unreadable; the parser's message quoted in the error
  // must not carry them.
  fake_.answer("GET /api/agents/esc", 200, "{\"a\":\x7f\x1b}");
  orvane::Client c = client();
  EXPECT_EQ(c.Issue("esc").error().message,
            "GET /api/issues/esc returned 500: bad thing  happened");
  EXPECT_EQ(c.RunLog("esc", 1000).error().message, "run log returned 404: run gone");
  std::string unreadable = c.AgentRaw("esc").error().message;
  EXPECT_THAT(unreadable, StartsWith("GET /api/agents/esc returned unreadable JSON: "));
  EXPECT_EQ(unreadable.find_first_of("\x1b\x7f"), std::string::npos) << unreadable;
}

TEST_F(clientTest, answersAreCutAtEightMebibytes) {
  // A valid JSON text one byte longer than the cap: cut, it cannot be read.
  std::string big = "[\"" + std::string(orvane::maxAnswerBytes - 3, 'a') + "\"]";
  // Two quotes and two brackets around maxAnswerBytes - 3 letters give maxAnswerBytes + 1 bytes.
  ASSERT_EQ(big.size(), orvane::maxAnswerBytes + 1);
  fake_.answer("GET /api/companies/co1/projects", 200, big);
  orvane::Client c = client();
  // doRequest returns the raw body cut to maxAnswerBytes; the cut drops the closing bracket, so
  // Projects then fails to parse.
  auto cut = c.doRequest("GET", "/api/companies/co1/projects");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->size(), orvane::maxAnswerBytes);
  auto projects = c.Projects();
  ASSERT_FALSE(projects.has_value());
  EXPECT_THAT(projects.error().message,
              StartsWith("GET /api/companies/co1/projects returned unreadable JSON: "));

  // Exactly at the cap it is read whole.
  big.erase(1, 1);
  // With one letter removed the text is exactly maxAnswerBytes long and must come back unchanged.
  fake_.answer("GET /api/companies/co1/projects", 200, big);
  auto whole = c.doRequest("GET", "/api/companies/co1/projects");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, big);
}

TEST_F(clientTest, idsArePercentEncodedInPaths) {
  // The route uses the encoded form, so the fake answers only if the client sends exactly this
  // encoding.
  fake_.answer("GET /api/issues/a%2Fb%3Fc%20d/runs", 200, "[]");
  orvane::Client c = client();
  // "/", "?" and space become %2F, %3F and %20, keeping the id a single path segment.
  ASSERT_TRUE(c.Runs("a/b?c d").has_value());
  EXPECT_EQ(fake_.seen().back().target, "/api/issues/a%2Fb%3Fc%20d/runs");
  // Letters, digits and - _ . ~ are left as they are.
  EXPECT_EQ(orvane::pathEscape("TSK-1_a.b~"), "TSK-1_a.b~");
}

// Six threads each make 20 calls, so 6 × 20 = 120 correct answers are expected.
TEST_F(clientTest, handlesAreSharedSafelyAcrossThreads) {
  fake_.answer("GET /api/issues/i1/cost-summary", 200, R"({"costCents":12})");
  orvane::Client c = client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // c is captured by value, so each thread works on its own copy of the handle.
    threads.emplace_back([c, &good] {
      for (int i = 0; i < 20; ++i) {
        auto cost = c.CostSummary("i1");
        if (cost && cost->CostCents == 12) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 120);
}

// ---- Operations ----

TEST_F(clientTest, guardedWritesSendNothingWithoutTheOperatorKey) {
  // Only the agent key is set, so every guarded write must be refused before sending.
  setEnv("ORVANE_API_KEY", "agent-key");
  ::unsetenv("ORVANE_BOARD_KEY");
  orvane::Client c = client();
  const std::string refusal = "refusing to write with the agent key: set ORVANE_BOARD_KEY";
  // Each call is made inside the initializer; all eight must give the same refusal.
  std::vector<std::pair<std::string, std::string>> results = {
      {"CreateTask", c.CreateTask({"t", "d", "p"}).error().message},
      {"SetBlockers", c.SetBlockers("i1", {"i2"}).error().message},
      {"Assign", c.Assign("i1", "a1").error().message},
      {"SetStatus", c.SetStatus("i1", "done", "x").error().message},
      {"PostComment", c.PostComment("i1", "hello").error().message},
      {"UpdateAgent", c.UpdateAgent("a1", {{"title", "x"}}).error().message},
      {"SyncSkills", c.SyncSkills("a1", "add", {"k"}).error().message},
      {"ImportSkill", c.ImportSkill("/tmp/s").error().message},
  };
  for (const auto& [op, message] : results) EXPECT_EQ(message, refusal) << op;
  // None of the refused calls reached the fake.
  EXPECT_TRUE(fake_.seen().empty());

  // Pause, resume and wake go out with whatever key there is.
  fake_.answer("POST /api/agents/a1/pause", 200, "{}");
  // An empty 200 body is accepted for resume.
  fake_.answer("POST /api/agents/a1/resume", 200, "");
  // wakeup answers 202 and still counts as success.
  fake_.answer("POST /api/agents/a1/wakeup", 202, "{}");
  EXPECT_TRUE(c.PauseAgent("a1").has_value());
  EXPECT_TRUE(c.ResumeAgent("a1").has_value());
  EXPECT_TRUE(c.WakeAgent("a1").has_value());
  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 3u);
  // Pause sends an empty JSON object as its body.
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), nlohmann::json::object());
  // Wake sends these three members, and with the agent key.
  EXPECT_EQ(nlohmann::json::parse(seen[2].body), nlohmann::json({{"source", "on_demand"},
                                                                 {"triggerDetail", "manual"},
                                                                 {"forceFreshSession", false}}));
  EXPECT_EQ(seen[2].authorization, "Bearer agent-key");
}

// Each write is answered by route, and the six bodies are then checked in the order the calls were
// made.
TEST_F(clientTest, writesSendTheirBodies) {
  // CreateTask's result exposes the identifier from this answer.
  fake_.answer("POST /api/companies/co1/issues", 201, R"({"id":"n1","identifier":"TSK-9"})");
  fake_.answer("PATCH /api/issues/n1", 200, R"({"id":"n1"})");
  fake_.answer("POST /api/issues/n1/comments", 201, R"({"id":"c1","body":"hi"})");
  fake_.answer("PATCH /api/agents/a1", 200, "{}");
  fake_.answer("POST /api/agents/a1/skills/sync", 200, "{}");
  orvane::Client c = client();
  auto created = c.CreateTask({"Title", "Body", "p1"});
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->Identifier, "TSK-9");
  ASSERT_TRUE(c.SetBlockers("n1", {"b1"}).has_value());
  ASSERT_TRUE(c.Assign("n1", "a9").has_value());
  ASSERT_TRUE(c.PostComment("n1", "hi").has_value());
  // "caf\xc3" ends in an incomplete UTF-8 sequence.
  nlohmann::json raw = {{"adapterConfig", {{"model", "m"}, {"note", "caf\xc3"}}}};
  ASSERT_TRUE(c.UpdateAgent("a1", raw).has_value());
  ASSERT_TRUE(c.SyncSkills("a1", "remove", {"k1", "k2"}).has_value());

  auto seen = fake_.seen();
  ASSERT_EQ(seen.size(), 6u);
  auto body = [&](int i) { return nlohmann::json::parse(seen[i].body); };
  EXPECT_EQ(
      body(0),
      nlohmann::json(
          {{"title", "Title"}, {"description", "Body"}, {"projectId", "p1"}, {"status", "todo"}}));
  EXPECT_EQ(body(1), nlohmann::json({{"blockedByIssueIds", {"b1"}}}));
  EXPECT_EQ(body(2), nlohmann::json({{"assigneeAgentId", "a9"}}));
  EXPECT_EQ(body(3), nlohmann::json({{"body", "hi"}}));
  // Invalid UTF-8 is replaced rather than failing the write.
  EXPECT_EQ(body(4)["adapterConfig"]["note"], "caf\xef\xbf\xbd");
  // SyncSkills sends the mode and the keys as desiredSkills.
  EXPECT_EQ(body(5), nlohmann::json({{"mode", "remove"}, {"desiredSkills", {"k1", "k2"}}}));
}

// Two projects share urlKey "shared", and the first in list order must win.
TEST_F(clientTest, resolveProjectMatchesIdOrUrlKeyInOrder) {
  fake_.answer("GET /api/companies/co1/projects", 200,
               R"([{"id":"p1","name":"Alpha","urlKey":"shared"},
                   {"id":"p2","name":"Beta","urlKey":"shared"},
                   {"id":"p3","name":"Gamma","urlKey":"gam"}])");
  orvane::Client c = client();
  // An empty name is refused before any request goes out.
  auto none = c.ResolveProject("");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "no project given: use -project <id or urlKey>");
  EXPECT_TRUE(fake_.seen().empty());

  EXPECT_EQ(c.ResolveProject("shared")->ID, "p1");
  EXPECT_EQ(c.ResolveProject("p3")->ID, "p3");
  EXPECT_EQ(c.ResolveProject("gam")->ID, "p3");
  // Project names are not matched, only ids and urlKeys.
  auto byName = c.ResolveProject("Beta");
  ASSERT_FALSE(byName.has_value());
  EXPECT_EQ(byName.error().message, "no project matches \"Beta\"");
}

TEST_F(clientTest, blockersBecomeBlockerInfo) {
  // Two blockers; the second has an empty status.
  fake_.answer("GET /api/issues/i1/diagnostics/blockers", 200,
               R"({"diagnosis":"waiting","readiness":{"allBlockersDone":false,
                   "isDependencyReady":false,"unresolvedBlockerCount":2},
                   "blockers":[{"identifier":"TSK-12","status":"in_progress"},
                               {"identifier":"TSK-3","status":""}]})");
  // i2 reports 3 unresolved blockers while listing none, and gives no diagnosis.
  fake_.answer(
      "GET /api/issues/i2/diagnostics/blockers", 200,
      R"({"readiness":{"unresolvedBlockerCount":3,"isDependencyReady":true},"blockers":[]})");
  orvane::Client c = client();
  auto one = c.Blockers("i1");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->IssueID, "i1");
  EXPECT_EQ(one->Diagnosis, "waiting");
  EXPECT_EQ(one->UnresolvedCount, 2);
  // Each entry is identifier, a space and status, so an empty status leaves "TSK-3 " with its
  // trailing space.
  EXPECT_EQ(one->BlockingIdentities, (std::vector<std::string>{"TSK-12 in_progress", "TSK-3 "}));
  auto two = c.Blockers("i2");
  ASSERT_TRUE(two.has_value());
  EXPECT_TRUE(two->BlockingIdentities.empty());
  // The count comes from readiness, not from the length of the list.
  EXPECT_EQ(two->UnresolvedCount, 3);
  EXPECT_TRUE(two->DependencyReady);
  EXPECT_EQ(fake_.seen().back().target, "/api/issues/i2/diagnostics/blockers");
}

TEST_F(clientTest, commentsAskOldestFirst) {
  // The route includes ?order=asc, so the client must ask for exactly that query.
  fake_.answer("GET /api/issues/i1/comments?order=asc", 200,
               R"([{"id":"c1","authorAgentId":"a1"},{"id":"c2","authorUserId":"u1"}])");
  orvane::Client c = client();
  auto comments = c.Comments("i1");
  ASSERT_TRUE(comments.has_value());
  ASSERT_EQ(comments->size(), 2u);
  // Authors by agent id and by user id land in separate fields.
  EXPECT_EQ((*comments)[0].AuthorID, "a1");
  EXPECT_EQ((*comments)[1].AuthorUser, "u1");
}

TEST_F(clientTest, runLogKeepsTheTail) {
  std::string exact(1000, 'e');
  std::string longer;
  // Appends counting numbers, one per line, until the text holds at least 300000 bytes.
  for (int i = 0; longer.size() < 300000; ++i) longer += std::to_string(i) + "\n";
  fake_.answer("GET /api/heartbeat-runs/short/log", 200, "short log");
  fake_.answer("GET /api/heartbeat-runs/exact/log", 200, exact);
  fake_.answer("GET /api/heartbeat-runs/long/log", 200, longer);
  fake_.answer("GET /api/heartbeat-runs/gone/log", 404, "  run not found\n");
  fake_.answer("GET /api/heartbeat-runs/huge/log", 500, std::string(5000, 'z'));
  orvane::Client c = client();

  EXPECT_EQ(c.RunLog("short", 1000).value(), "short log");
  // The run log request sends no Accept header but does carry the key.
  EXPECT_FALSE(fake_.seen().back().hasAccept);
  EXPECT_EQ(fake_.seen().back().authorization, std::string("Bearer ") + token);
  // A log of exactly the limit already gets the note, with the text itself kept whole.
  EXPECT_EQ(c.RunLog("exact", 1000).value(), exact + "\n… (only the last 1000 bytes are shown)");
  // For a longer log only the last 1000 bytes are kept, followed by the note.
  EXPECT_EQ(c.RunLog("long", 1000).value(),
            longer.substr(longer.size() - 1000) + "\n… (only the last 1000 bytes are shown)");

  auto gone = c.RunLog("gone", 1000);
  ASSERT_FALSE(gone.has_value());
  // The error trims the body's leading blanks and trailing newline.
  EXPECT_EQ(gone.error().message, "run log returned 404: run not found");
  auto huge = c.RunLog("huge", 1000);
  ASSERT_FALSE(huge.has_value());
  // The 5000-byte error body is cut to 300 bytes plus "…".
  EXPECT_EQ(huge.error().message, "run log returned 500: " + std::string(300, 'z') + "…");
}

TEST_F(clientTest, runLogOfExactlyEightMebibytesCarriesTheNote) {
  std::string log(orvane::runLogMaxBytes, 'L');
  fake_.answer("GET /api/heartbeat-runs/r1/log", 200, log);
  orvane::Client c = client();
  // A log of runLogMaxBytes bytes asked for with that same limit comes back whole, with the note
  // after it.
  auto text = c.RunLog("r1", orvane::runLogMaxBytes);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(),
            log.size() + std::string("\n… (only the last 8388608 bytes are shown)").size());
  EXPECT_TRUE(text->ends_with("L\n… (only the last 8388608 bytes are shown)"));
}

TEST_F(clientTest, executionWorkspacesAcceptThreeShapes) {
  struct shapeCase {
    std::string name;
    std::string answer;
    std::vector<std::string> wantIDs;
    bool fails = false;
  };
  // Accepted: a bare list, or an object with "workspaces" or "data"; a non-empty workspaces list
  // is preferred, an empty one falls through to data, neither member or an empty body gives an
  // empty list, and a wrong member type or a non-JSON body is an error.
  const std::vector<shapeCase> cases = {
      {"bare list", R"([{"id":"w1"},{"id":"w2"}])", {"w1", "w2"}},
      {"workspaces", R"({"workspaces":[{"id":"w3"}]})", {"w3"}},
      {"data only", R"({"data":[{"id":"w4"}]})", {"w4"}},
      {"both prefer workspaces", R"({"workspaces":[{"id":"w5"}],"data":[{"id":"w6"}]})", {"w5"}},
      {"empty workspaces falls to data", R"({"workspaces":[],"data":[{"id":"w7"}]})", {"w7"}},
      {"neither", R"({})", {}},
      {"wrong type", R"({"data":[{"id":7}]})", {}, true},
      {"not JSON", "<html>busy</html>", {}, true},
      {"empty answer", "", {}},
  };
  orvane::Client c = client();
  for (const auto& k : cases) {
    // The route is answered anew for each case on the same client.
    fake_.answer("GET /api/companies/co1/execution-workspaces", 200, k.answer);
    auto r = c.ExecutionWorkspaces();
    ASSERT_EQ(r.has_value(), !k.fails) << k.name;
    if (!r) {
      EXPECT_THAT(r.error().message,
                  StartsWith("GET /api/companies/co1/execution-workspaces returned unreadable "
                             "JSON: "))
          << k.name;
      continue;
    }
    std::vector<std::string> ids;
    for (const auto& w : *r) ids.push_back(w.ID);
    EXPECT_EQ(ids, k.wantIDs) << k.name;
  }
}

// A title cut inside an emoji by the server must not hide the whole board.
TEST_F(clientTest, oddStringsDoNotMakeTheListUnreadable) {
  // The first title ends in a lone high-surrogate escape, and the second description holds a
  // single byte that is not valid UTF-8.
  fake_.answer("GET /api/companies/co1/issues", 200,
               "[{\"id\":\"i1\",\"title\":\"cut \\ud83d\"},"
               "{\"id\":\"i2\",\"description\":\"caf\xe9\"}]");
  orvane::Client c = client();
  auto issues = c.Issues();
  ASSERT_TRUE(issues.has_value()) << issues.error().message;
  ASSERT_EQ(issues->size(), 2u);
  // Both are replaced by U+FFFD, encoded as \xef\xbf\xbd, rather than failing the whole list.
  EXPECT_EQ((*issues)[0].Title, "cut \xef\xbf\xbd");
  EXPECT_EQ((*issues)[1].Description, "caf\xef\xbf\xbd");
}

// An empty imported list and an object without it both give "import returned no skill"; with
// several entries, the first key is returned.
TEST_F(clientTest, importSkillTakesTheFirstKey) {
  orvane::Client c = client();
  fake_.answer("POST /api/companies/co1/skills/import", 200, R"({"imported":[]})");
  auto none = c.ImportSkill("/src");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "import returned no skill");
  // The body sends the path as "source".
  EXPECT_EQ(nlohmann::json::parse(fake_.seen().back().body), nlohmann::json({{"source", "/src"}}));

  fake_.answer("POST /api/companies/co1/skills/import", 200, "{}");
  EXPECT_EQ(c.ImportSkill("/src").error().message, "import returned no skill");

  fake_.answer("POST /api/companies/co1/skills/import", 200,
               R"({"imported":[{"key":"k1"},{"key":"k2"}]})");
  EXPECT_EQ(c.ImportSkill("/src").value(), "k1");
}

// AgentRaw returns the JSON as received, so members the typed structs do not know are kept, null
// ones included.
TEST_F(clientTest, agentRawCarriesUnknownMembers) {
  fake_.answer("GET /api/agents/a1", 200,
               R"({"id":"a1","adapterConfig":{"model":"m","extra":[1,2]},"other":null})");
  // A JSON array is not accepted as an agent.
  fake_.answer("GET /api/agents/bad", 200, "[1]");
  orvane::Client c = client();
  auto raw = c.AgentRaw("a1");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ((*raw)["adapterConfig"]["extra"], nlohmann::json({1, 2}));
  EXPECT_TRUE(raw->contains("other"));
  auto bad = c.AgentRaw("bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().message, StartsWith("GET /api/agents/bad returned unreadable JSON: "));
}

// Both lists are read from paths under /api/companies/co1.
TEST_F(clientTest, companyListsUseTheCompanyPath) {
  fake_.answer("GET /api/companies/co1/agents", 200,
               R"([{"id":"a1","name":"Builder","budgetMonthlyCents":5000}])");
  fake_.answer("GET /api/companies/co1/heartbeat-runs", 200,
               R"([{"id":"r1","startedAt":"2026-01-01T00:00:00Z"}])");
  orvane::Client c = client();
  auto agents = c.Agents();
  ASSERT_TRUE(agents.has_value());
  ASSERT_EQ(agents->size(), 1u);
  // budgetMonthlyCents maps to BudgetCents, and SpentCents, absent from the answer, is expected to
  // be 0.
  EXPECT_EQ((*agents)[0].BudgetCents, 5000);
  EXPECT_EQ((*agents)[0].SpentCents, 0);
  auto runs = c.CompanyRuns();
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ((*runs)[0].StartedAt, "");

  // An empty list is a success with no agents, not an error.
  fake_.answer("GET /api/companies/co1/agents", 200, "[]");
  auto noAgents = c.Agents();
  ASSERT_TRUE(noAgents.has_value());
  EXPECT_TRUE(noAgents->empty());
}

}  // namespace
