// The stand-in control plane: its answers to bad input, the program's client
// against it for every write, the key rules, each injected fault as the
// client reports it, the stats, the seeds and the binary.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "standin/seed.hpp"
#include "standin/server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/standin.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"

namespace {

using standin::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The built-in company's id, and the prefix of every company-scoped URL the tests send. All three
// are namespace-scope objects defined in order in one file, so `company` is set before
// `companyPath` is built from it.
const std::string company(orvane::builtInCompanyID);
const std::string builder(orvane::builderAgentID);
const std::string companyPath = "/api/companies/" + company;

// A fixed moment, so the seed's times do not drift between runs.
standin::Time fixedNow() {
  // Midnight of one fixed day. Seeds and stores built from it get the same timestamps on every
  // run, so the seed tests never depend on the clock.
  return standin::Time{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14}};
}

// clientFor's client reads its settings from the environment and every write
// checks the key there; HOME points at an empty folder so no environment.d
// file is ever read. Every variable set here or by clientFor is put back.
struct Env {
  // Members are built in declaration order: the temporary home folder exists before `homeVar`
  // points HOME at it. They are destroyed in reverse, so every variable is restored before the
  // folder goes away.
  testsupport::tempFolder home{"standin-test-home"};
  testsupport::scopedEnv homeVar{"HOME", home.path().string()};
  // These three hold the variables that clientFor overwrites with setenv and unsetenv, so whatever
  // clientFor leaves behind is undone when the fixture's Env is destroyed.
  testsupport::scopedEnv companyVar{"ORVANE_COMPANY_ID", std::nullopt};
  testsupport::scopedEnv apiKey{"ORVANE_API_KEY", std::nullopt};
  testsupport::scopedEnv url{"ORVANE_API_URL", std::nullopt};
  // Writes check the operator's key in the environment, as the program does.
  testsupport::scopedEnv boardKey{"ORVANE_BOARD_KEY", std::string(standin::demoBoardKey)};
};

// A client made by the program's own start-up path, from the environment,
// for keys other than the fixture's.
orvane::Client clientFor(const standin::Server& server, const std::string& boardKey,
                         const std::string& apiKey = "") {
  ::setenv("ORVANE_API_URL", server.baseURL().c_str(), 1);
  // An empty key unsets the variable rather than setting it to "", so the client sees no key of
  // that kind at all. KeyRulesReachTheClient relies on this to build a client that holds only the
  // agent key.
  if (boardKey.empty())
    ::unsetenv("ORVANE_BOARD_KEY");
  else
    ::setenv("ORVANE_BOARD_KEY", boardKey.c_str(), 1);
  // The API key follows the same rule: the default "" leaves ORVANE_API_KEY unset, as the stranger
  // client in KeyRulesReachTheClient needs.
  if (apiKey.empty())
    ::unsetenv("ORVANE_API_KEY");
  else
    ::setenv("ORVANE_API_KEY", apiKey.c_str(), 1);
  // orvane::New reads the variables just written, so the setenv and unsetenv calls above must come
  // first. A client made earlier keeps whatever it read then.
  auto client = orvane::New();
  // A helper that returns a value cannot use ASSERT_*, so the check is only recorded with
  // EXPECT_TRUE.
  EXPECT_TRUE(client.has_value());
  return *client;
}

class StandinTest : public ::testing::Test {
 protected:
  // Default options. Tests that need latency, slow answers or faults call start() again, which
  // discards this server.
  void SetUp() override { start({}); }

  // The dashboard counts days back from the real clock, so this seed does too.
  void start(standin::Options options) {
    // The old fixture, server and client, is destroyed before the new one is built. emplace on a
    // filled optional would also destroy it first; either way two servers never run side by side.
    served_.reset();
    served_.emplace(standin::demoCompany(std::chrono::system_clock::now()), std::move(options));
    // A raw pointer into `served_`: it stays valid until the next start() or the end of the test.
    // http() reads it on every call, so its clients always reach the current server.
    server_ = &served_->server;
    // A port of zero or less means the server is not listening. When this fails inside SetUp,
    // gtest sees the fatal failure and skips the test body.
    ASSERT_GT(server_->port(), 0);
  }

  // The fixture's client, holding the board key.
  orvane::Client boardClient() { return served_->client; }

  // A bare HTTP client that bypasses the program's client, so a test can send requests the program
  // never would: wrong methods, malformed bodies, wrong or missing keys. The default key is the
  // board key; an empty key sends no Authorization header at all.
  httplib::Client http(const std::string& key = std::string(standin::demoBoardKey)) {
    httplib::Client c("127.0.0.1", server_->port());
    // A five-second read limit, so a server that never answers fails the case instead of hanging
    // the test. SlowFaultAndLatencyDelayTheAnswer's waiting thread also relies on it to finish.
    c.set_read_timeout(5);
    // The key travels as a bearer token on every request this client makes.
    if (!key.empty()) c.set_default_headers({{"Authorization", "Bearer " + key}});
    return c;
  }

  // Scans the store's issues for the matching identifier and returns its internal id; the tests
  // then address tasks by that id. An unknown identifier records a non-fatal failure and returns
  // "", so the caller goes on with an empty id.
  std::string taskId(const std::string& identifier) {
    for (const auto& t : server_->store().issues())
      if (t["identifier"] == identifier) return t["id"];
    ADD_FAILURE() << "no task " << identifier;
    return {};
  }

  // Declared first, so it is destroyed last: the server and client in `served_` are gone before
  // HOME's folder is removed and the variables are restored.
  Env env_;
  std::optional<testsupport::standinFixture> served_;
  standin::Server* server_ = nullptr;
};

// ---- Bad input ----

struct BadCase {
  // Shown by SCOPED_TRACE, so a failing case is reported by its name.
  const char* name;
  // Only "GET", "PATCH", "POST" and "DELETE" are used. The dispatch below sends anything that is
  // not one of the first three as DELETE.
  const char* method;
  std::string path;
  std::string body;
  // An empty key sends no Authorization header (see http()).
  std::string key;
  int status;
};

// Every refusal must carry a JSON object with a string "error" and the status its kind calls for:
// 404 for unknown things, 400 for malformed or ill-typed bodies and queries, 401 for a missing or
// wrong key, 403 for writes with the read-only agent key, and 405 for a method the path lacks.
TEST_F(StandinTest, RefusesBadInputWithJSONErrors) {
  const std::string board(standin::demoBoardKey), agent(standin::demoAgentKey);
  // Every write case aims at TSK-9, whose status is checked after the loop to show that none of
  // them went through.
  const std::string task = "/api/issues/" + taskId("TSK-9");
  // A thousand opening brackets, never closed: a body both malformed and deeply nested, which must
  // be answered with 400 rather than break the parser.
  const std::string deep(1000, '[');
  // "import without source" sends "/", a path with no last folder name, which the import refuses.
  // Compare SkillsSyncAndImport, where the folder name becomes the skill's key.
  const std::vector<BadCase> cases = {
      {"unknown path", "GET", "/nope", "", board, 404},
      {"unknown api path", "GET", "/api/issues", "", board, 404},
      {"unknown company", "GET", "/api/companies/other/issues", "", board, 404},
      {"unknown task", "GET", "/api/issues/missing", "", board, 404},
      {"unknown task diagnosis", "GET", "/api/issues/missing/diagnostics/blockers", "", board, 404},
      {"unknown agent", "GET", "/api/agents/missing", "", board, 404},
      {"unknown run log", "GET", "/api/heartbeat-runs/missing/log", "", board, 404},
      {"unknown workspace", "GET", "/api/execution-workspaces/missing/close-readiness", "", board,
       404},
      {"wrong method", "DELETE", task, "", board, 405},
      {"malformed JSON", "PATCH", task, "{\"status\": ", board, 400},
      {"body not an object", "PATCH", task, "[\"done\"]", board, 400},
      {"nested too deeply", "PATCH", task, deep, board, 400},
      {"status of wrong type", "PATCH", task, R"({"status": 5})", board, 400},
      {"unknown status word", "PATCH", task, R"({"status": "finished"})", board, 400},
      {"comment of wrong type", "PATCH", task, R"({"status": "done", "comment": []})", board, 400},
      {"blockers not a list", "PATCH", task, R"({"blockedByIssueIds": "TSK-3"})", board, 400},
      {"blocker of wrong type", "PATCH", task, R"({"blockedByIssueIds": [3]})", board, 400},
      {"unknown blocker", "PATCH", task, R"({"blockedByIssueIds": ["missing"]})", board, 404},
      {"assign unknown agent", "PATCH", task, R"({"assigneeAgentId": "missing"})", board, 404},
      {"write to unknown task", "PATCH", "/api/issues/missing", R"({"status": "done"})", board,
       404},
      {"comment without body", "POST", task + "/comments", "{}", board, 400},
      {"comment body a number", "POST", task + "/comments", R"({"body": 7})", board, 400},
      {"comment order", "GET", task + "/comments?order=sideways", "", board, 400},
      {"create without title", "POST", companyPath + "/issues", R"({"projectId": "x"})", board,
       400},
      {"create in unknown project", "POST", companyPath + "/issues",
       R"({"title": "t", "projectId": "missing"})", board, 404},
      {"create with bad status", "POST", companyPath + "/issues",
       R"({"title": "t", "projectId": "9b1e0001-0000-4000-8000-000000000001", "status": "x"})",
       board, 400},
      {"agent budget as text", "PATCH", "/api/agents/" + builder,
       R"({"budgetMonthlyCents": "a lot"})", board, 400},
      {"agent id change", "PATCH", "/api/agents/" + builder, R"({"id": "other"})", board, 400},
      {"wake with bad flag", "POST", "/api/agents/" + builder + "/wakeup",
       R"({"forceFreshSession": "no"})", board, 400},
      {"sync unknown mode", "POST", "/api/agents/" + builder + "/skills/sync",
       R"({"mode": "toggle", "desiredSkills": []})", board, 400},
      {"sync unknown skill", "POST", "/api/agents/" + builder + "/skills/sync",
       R"({"mode": "add", "desiredSkills": ["nope/none"]})", board, 404},
      {"import without source", "POST", companyPath + "/skills/import", R"({"source": "/"})", board,
       400},
      {"no key", "GET", companyPath + "/issues", "", "", 401},
      {"wrong key", "GET", companyPath + "/issues", "", "guess", 401},
      {"agent key writes", "PATCH", task, R"({"status": "done"})", agent, 403},
      {"agent key pauses", "POST", "/api/agents/" + builder + "/pause", "{}", agent, 403},
  };
  // Each case gets a new client holding only that case's key, so the keys never mix between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = http(c.key);
    httplib::Headers none;
    // The case's method picks the call. The only case that reaches Delete is "wrong method", which
    // must be answered with 405.
    auto res = std::string(c.method) == "GET"     ? client.Get(c.path)
               : std::string(c.method) == "PATCH" ? client.Patch(c.path, c.body, "application/json")
               : std::string(c.method) == "POST"  ? client.Post(c.path, c.body, "application/json")
                                                  : client.Delete(c.path);
    // A false result means no HTTP answer came at all; to_string names the transport error.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    // With a null callback and exceptions off, nlohmann's parse returns a discarded value instead
    // of throwing, so a body that is not JSON fails the is_object check and is printed.
    auto body = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << res->body;
    EXPECT_TRUE(body["error"].is_string()) << res->body;
  }
  // Nothing refused above changed the task.
  EXPECT_EQ(server_->store().issue(taskId("TSK-9"))->at("status"), "in_progress");
  // After all those refusals the server still answers, and health needs no key: the empty key
  // sends no header, yet the answer is 200.
  auto health = http("").Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// Sends bytes no HTTP client would, each on its own short-lived connection, then checks that a
// normal request is still served.
TEST_F(StandinTest, SurvivesGarbageOnTheWire) {
  const std::vector<std::string> junk = {
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),  // a TLS hello
      "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "PATCH /api/issues/x HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"sta",  // then hang up
      std::string(70000, 'A') + "\r\n\r\n",
      "\r\n\r\n\r\n",
  };
  // Each payload opens a fresh connection, is written, then the write side is shut and the socket
  // closed, so every kind of half-read request reaches the server separately.
  for (const auto& bytes : junk) {
    // A raw TCP socket on loopback, because httplib would only send well-formed requests.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The server's port in network byte order. The cast narrows the port to the 16 bits a TCP port
    // holds.
    addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The server is listening, so the connect must succeed; a refusal ends the test.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
  // Any request the server is still able to answer shows it survived; the agents list with the
  // board key must come back 200.
  auto res = http().Get(companyPath + "/agents");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// ---- Writes through the program's client ----

TEST_F(StandinTest, StatusChangeWithCommentIsRecorded) {
  // A copy of the fixture's client, holding the board key.
  auto client = boardClient();
  std::string id = taskId("TSK-13");
  // TSK-13 starts blocked (see the activity below). The status change and the comment go in one
  // call.
  auto changed = client.SetStatus(id, "cancelled", "Cancelled from the board.");
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->Status, "cancelled");
  EXPECT_EQ(changed->Identifier, "TSK-13");

  // Comments come back oldest first: the new one is last, the seeded one is first.
  auto comments = client.Comments(id);
  ASSERT_TRUE(comments);
  ASSERT_FALSE(comments->empty());
  EXPECT_EQ(comments->back().Body, "Cancelled from the board.");  // oldest first
  // A comment written with the board key is attributed to the demo user.
  EXPECT_EQ(comments->back().AuthorUser, standin::demoUserId);
  // rfind with position 0 only matches at the start, so this checks that the seeded first comment
  // begins with that text.
  EXPECT_EQ(comments->front().Body.rfind("Waiting for checkout", 0), 0u);

  // Activity is newest first. The comment appears in front of the status change, so the store logs
  // the status change first and the comment second.
  auto activity = client.Activity(id);
  ASSERT_TRUE(activity);
  ASSERT_FALSE(activity->empty());
  EXPECT_EQ(activity->front().Action, "commented");
  EXPECT_EQ((*activity)[1].Action, "changed the status from blocked to cancelled");

  // Without a comment only the status changes.
  auto before = client.Comments(id)->size();
  // An empty comment posts nothing: the count taken before must not change.
  ASSERT_TRUE(client.SetStatus(id, "todo", ""));
  EXPECT_EQ(client.Comments(id)->size(), before);
  // Issue reads the task back from the server, so this checks the stored status, not the answer to
  // the write.
  EXPECT_EQ(client.Issue(id)->Status, "todo");
}

TEST_F(StandinTest, CreateTaskTakesTheNextIdentifier) {
  auto client = boardClient();
  // Looks up the demo project by "demo"; its id is what CreateTask needs.
  auto project = client.ResolveProject("demo");
  ASSERT_TRUE(project) << project.error().message;
  auto first = client.CreateTask({"Write the changelog", "What changed.", project->ID});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->Identifier, "TSK-25");
  EXPECT_EQ(first->Status, "todo");
  EXPECT_EQ(first->ProjectID, project->ID);
  EXPECT_FALSE(first->ID.empty());
  auto second = client.CreateTask({"Tag the release", "", project->ID});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Identifier, "TSK-26");
  // The task list ends with the newest task, so the second create is last.
  auto all = client.Issues();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->back().ID, second->ID);
}

// Sixteen threads create through one client at once. Numbered from TSK-25, they must take TSK-25
// through TSK-40 with none repeated.
TEST_F(StandinTest, ConcurrentCreatesGetDistinctIdentifiers) {
  auto client = boardClient();
  std::string project = client.ResolveProject("demo")->ID;
  // One slot per thread. A failed create leaves its slot "", so that one of TSK-25 and TSK-40 goes
  // missing below.
  std::vector<std::string> got(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // i is copied into each thread so every thread writes only its own slot. The rest is taken by
    // reference, and stays alive because every thread is joined below.
    threads.emplace_back([&, i] {
      auto made = client.CreateTask({"parallel " + std::to_string(i), "", project});
      if (made) got[i] = made->Identifier;
    });
  }
  for (auto& t : threads) t.join();
  // Sixteen distinct strings are needed. A repeated identifier shrinks the set; a failure shows as
  // a missing end of the range.
  std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), got.size());
  EXPECT_TRUE(distinct.contains("TSK-25"));
  EXPECT_TRUE(distinct.contains("TSK-40"));
}

// Identifiers whose tail is no short number take no part in the numbering,
// however long the digits run (reading those once overflowed).
TEST(StandinStore, NextIdentifierCountsOnlyShortNumbers) {
  // One project with prefix TSK; the tasks below point at it.
  standin::Company c;
  c.projects.push_back({.id = "p1", .issuePrefix = "TSK"});
  for (std::string identifier : {"TSK-7", "TSK-99999999999999999999", "TSK-1234567890", "TSK-12ab",
                                 "TSK-", "TSK-x9", "OTH-50", "TSK7"})
    c.tasks.push_back({.id = "t-" + identifier, .identifier = identifier, .projectId = "p1"});
  // A Store on its own, with no server, so the numbering rule is tested directly.
  standin::Store store(std::move(c));
  // Of the eight identifiers only TSK-7 is a TSK prefix, a dash and a short number. The over-long
  // digit runs, the letters, the empty tail, the other prefix and the missing dash are all
  // skipped, so the next identifier is 7 + 1 = TSK-8.
  auto made = store.createIssue({{"title", "next"}, {"projectId", "p1"}});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->at("identifier"), "TSK-8");
}

TEST_F(StandinTest, BlockerEdgesDriveTheDiagnosis) {
  auto client = boardClient();
  // From the seed, as the checks below show: TSK-16 starts with no blockers, TSK-3 is done, TSK-9
  // is in progress, and TSK-6 is cancelled.
  std::string task = taskId("TSK-16"), done = taskId("TSK-3"), running = taskId("TSK-9"),
              dropped = taskId("TSK-6");

  auto none = client.Blockers(task);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->UnresolvedCount, 0);
  EXPECT_TRUE(none->BlockingIdentities.empty());

  // SetBlockers replaces the whole blocker list; each later call below sets a new list rather than
  // adding to it.
  ASSERT_TRUE(client.SetBlockers(task, {done, running}));
  auto waiting = client.Blockers(task);
  ASSERT_TRUE(waiting);
  // Of the two blockers only TSK-9 is unfinished, so one is unresolved and the task is not ready.
  EXPECT_EQ(waiting->UnresolvedCount, 1);
  EXPECT_FALSE(waiting->AllBlockersDone);
  EXPECT_FALSE(waiting->DependencyReady);
  // Each blocker is shown as "identifier status", in the order given.
  EXPECT_THAT(waiting->BlockingIdentities,
              ::testing::ElementsAre("TSK-3 done", "TSK-9 in_progress"));

  // Finishing the last open blocker turns the same diagnosis to ready, without touching TSK-16
  // itself.
  ASSERT_TRUE(client.SetStatus(running, "done", ""));
  auto ready = client.Blockers(task);
  EXPECT_EQ(ready->UnresolvedCount, 0);
  EXPECT_TRUE(ready->AllBlockersDone);
  EXPECT_TRUE(ready->DependencyReady);

  // A cancelled blocker no longer holds the task, but it is not done either.
  ASSERT_TRUE(client.SetBlockers(task, {done, dropped}));
  auto cancelled = client.Blockers(task);
  EXPECT_EQ(cancelled->UnresolvedCount, 0);
  EXPECT_FALSE(cancelled->AllBlockersDone);

  // A task may not block itself. The 400 comes back through the client as part of its error
  // message.
  auto self = client.SetBlockers(task, {task});
  ASSERT_FALSE(self);
  EXPECT_THAT(self.error().message, HasSubstr("returned 400"));
}

TEST_F(StandinTest, AssignAndCommentRoundTrip) {
  auto client = boardClient();
  std::string id = taskId("TSK-17");  // held by a person
  // Assigning to an agent clears the person who held the task, so the user assignee comes back
  // empty.
  auto assigned = client.Assign(id, builder);
  ASSERT_TRUE(assigned) << assigned.error().message;
  EXPECT_EQ(assigned->AssigneeAgent, builder);
  EXPECT_EQ(assigned->AssigneeUser, "");

  auto posted = client.PostComment(id, "Thirty days it is.");
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->Body, "Thirty days it is.");
  // A comment posted with the board key is of author type "user".
  EXPECT_EQ(posted->AuthorType, "user");
  EXPECT_FALSE(posted->ID.empty());
  auto comments = client.Comments(id);
  ASSERT_TRUE(comments);
  // The new comment is the newest, so it comes back last.
  EXPECT_EQ(comments->back().ID, posted->ID);
  // The comment is the newest activity and the assignment the one before it, naming the agent by
  // its name.
  EXPECT_EQ(client.Activity(id)->front().Action, "commented");
  EXPECT_EQ((*client.Activity(id))[1].Action, "assigned Builder");
}

// The control plane takes a task's identifier wherever it takes its id, as
// the screens that follow the watched task rely on.
TEST_F(StandinTest, TaskPathsTakeTheIdentifierToo) {
  auto client = boardClient();
  std::string id = taskId("TSK-10");
  // Looking TSK-10 up by identifier gives the same task as its id; the run, activity and cost
  // reads below must match count for count.
  auto task = client.Issue("TSK-10");
  ASSERT_TRUE(task) << task.error().message;
  EXPECT_EQ(task->ID, id);
  EXPECT_EQ(client.Runs("TSK-10")->size(), client.Runs(id)->size());
  EXPECT_EQ(client.Activity("TSK-10")->size(), client.Activity(id)->size());
  // TSK-10 cost 74 cents, as ReadsCoverTheBoardAndTheProject also checks by id.
  EXPECT_EQ(client.CostSummary("TSK-10")->CostCents, 74);
  ASSERT_TRUE(client.PostComment("TSK-10", "By name."));
  EXPECT_EQ(client.Comments(id)->back().Body, "By name.");
  // An identifier no task has gives an error value, which tests false.
  EXPECT_FALSE(client.Issue("TSK-999"));
}

TEST_F(StandinTest, AgentUpdatesPauseResumeAndWake) {
  auto client = boardClient();
  // The agent as raw JSON, so fields the typed Agent lacks can be read and sent back.
  auto raw = client.AgentRaw(builder);
  ASSERT_TRUE(raw);
  // The whole adapterConfig is copied, one member changed, and the lot sent back, because the
  // update replaces a sent member whole (see the agents-screen test).
  json adapter = (*raw)["adapterConfig"];
  adapter["model"] = "gpt-5";
  // The body names only title and adapterConfig. Role and name are left out, and the checks below
  // show that they are kept.
  ASSERT_TRUE(
      client.UpdateAgent(builder, {{"title", "Lead engineer"}, {"adapterConfig", adapter}}));
  auto after = client.AgentRaw(builder);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["title"], "Lead engineer");
  EXPECT_EQ((*after)["adapterConfig"]["model"], "gpt-5");
  EXPECT_EQ((*after)["adapterConfig"]["command"], "pi");  // sent back whole, kept
  EXPECT_EQ((*after)["role"], "engineer");                // not sent, kept
  EXPECT_EQ((*after)["name"], "Builder");

  // Reads the agent list and returns the builder's status, or "missing" if the builder is not
  // listed or the read failed (value_or gives an empty list then).
  auto statusOf = [&] {
    auto agents = client.Agents();
    for (const auto& a : agents.value_or(std::vector<orvane::Agent>{}))
      if (a.ID == builder) return a.Status;
    return std::string("missing");
  };
  // Pause turns the status to "paused", and resume turns it back to "idle".
  ASSERT_TRUE(client.PauseAgent(builder));
  EXPECT_EQ(statusOf(), "paused");
  ASSERT_TRUE(client.ResumeAgent(builder));
  EXPECT_EQ(statusOf(), "idle");

  // The count before waking, so exactly one new run must appear.
  auto runsBefore = client.CompanyRuns()->size();
  ASSERT_TRUE(client.WakeAgent(builder));
  auto runs = client.CompanyRuns();
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), runsBefore + 1);
  const auto& woke = runs->front();  // newest first
  EXPECT_EQ(woke.AgentID, builder);
  EXPECT_EQ(woke.Status, "running");
  EXPECT_EQ(woke.Source, "on_demand");
  // The woken run's snapshot names TSK-9, and its transcript's prompt names the same task.
  EXPECT_EQ(woke.Snapshot.TaskKey, "TSK-9");
  // runLogMaxBytes caps how much of the log is kept. decodeRunLog splits the text into entries
  // that each carry a stream and a line.
  auto log = client.RunLog(woke.ID, orvane::runLogMaxBytes);
  ASSERT_TRUE(log);
  auto entries = orvane::decodeRunLog(*log);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().stream, "prompt");
  EXPECT_EQ(entries.back().line, "user: Work on TSK-9: Keep a cart per session");
}

// What the agents screen relies on: a partial update replaces the members it
// sends and keeps the others, every write's body is kept for tests to read,
// and the demo has runs outside its project, one naming its task by key only.
TEST_F(StandinTest, AgentRecordsWritesAndRunsForTheAgentsScreen) {
  auto client = boardClient();
  auto agents = client.Agents();
  ASSERT_TRUE(agents);
  std::string reviewer, scribe;
  // The agents are found by name, since their ids are not fixed here.
  for (const auto& a : *agents) {
    if (a.Name == "Reviewer") reviewer = a.ID;
    if (a.Name == "Scribe") scribe = a.ID;
  }
  ASSERT_FALSE(reviewer.empty() || scribe.empty());
  auto raw = client.AgentRaw(reviewer);
  ASSERT_TRUE(raw) << raw.error().message;
  // The reviewer has an adapterConfig with a working folder and a runtimeConfig with a boolean
  // heartbeat flag; the scribe has no runtimeConfig at all, so readers must cope without it.
  EXPECT_EQ((*raw)["adapterConfig"]["command"], "pi");
  EXPECT_TRUE((*raw)["adapterConfig"].contains("cwd"));
  EXPECT_TRUE((*raw)["runtimeConfig"]["heartbeat"]["enabled"].is_boolean());
  EXPECT_FALSE(client.AgentRaw(scribe)->contains("runtimeConfig"));

  // Only runtimeConfig is sent. It must replace the old one whole, while adapterConfig stays as it
  // was.
  const json body = {{"runtimeConfig", {{"heartbeat", {{"enabled", false}}}}}};
  ASSERT_TRUE(client.UpdateAgent(reviewer, body));
  auto after = client.AgentRaw(reviewer);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["runtimeConfig"], body["runtimeConfig"]);  // replaced whole
  EXPECT_EQ((*after)["adapterConfig"], (*raw)["adapterConfig"]);
  // The server keeps each write's method, path and body. The last one must be this PATCH, and its
  // body must parse back to exactly what was sent.
  auto writes = server_->stats().writes;
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().method, "PATCH");
  EXPECT_EQ(writes.back().path, "/api/agents/" + reviewer);
  EXPECT_EQ(json::parse(writes.back().body), body);
  // A pause is recorded as a write under its own path.
  ASSERT_TRUE(client.PauseAgent(reviewer));
  EXPECT_EQ(server_->stats().writes.back().path, "/api/agents/" + reviewer + "/pause");

  auto runs = client.CompanyRuns();
  ASSERT_TRUE(runs);
  auto projects = client.Projects();
  ASSERT_TRUE(projects);
  // The warehouse project is found by its URL key; runs on its tasks lie outside the demo project.
  std::string warehouse;
  for (const auto& p : *projects)
    if (p.URLKey == "warehouse") warehouse = p.ID;
  ASSERT_FALSE(warehouse.empty());
  auto tasks = client.Issues();
  ASSERT_TRUE(tasks);
  std::set<std::string> warehouseTasks;
  for (const auto& t : *tasks)
    if (t.ProjectID == warehouse) warehouseTasks.insert(t.ID);
  bool reviewerRunsThere = false, keyOnly = false;
  // Both flags are gathered over all runs. The first needs a running run by the reviewer on a
  // warehouse task; the second needs a run with no task id but a task key.
  for (const auto& r : *runs) {
    reviewerRunsThere |= r.AgentID == reviewer && r.Status == "running" &&
                         warehouseTasks.contains(r.Snapshot.IssueID);
    if (r.Snapshot.IssueID.empty() && !r.Snapshot.TaskKey.empty()) {
      keyOnly = true;
      EXPECT_EQ(r.Snapshot.TaskKey, "docs-sweep-weekly");
    }
  }
  EXPECT_TRUE(reviewerRunsThere);
  EXPECT_TRUE(keyOnly);
}

TEST_F(StandinTest, SkillsSyncAndImport) {
  auto client = boardClient();
  // "add" appends at the end: the builder starts with orvane/tdd and github/gh-cli, so the new
  // skill comes third.
  ASSERT_TRUE(client.SyncSkills(builder, "add", {"orvane/code-review"}));
  EXPECT_THAT(client.AgentSkills(builder)->DesiredSkills,
              ::testing::ElementsAre("orvane/tdd", "github/gh-cli", "orvane/code-review"));
  // "remove" drops one skill and keeps the others in their order.
  ASSERT_TRUE(client.SyncSkills(builder, "remove", {"orvane/tdd"}));
  EXPECT_THAT(client.AgentSkills(builder)->DesiredSkills,
              ::testing::ElementsAre("github/gh-cli", "orvane/code-review"));

  // The key is "local/" plus the folder's last name. A trailing slash makes no difference, so
  // ".../changelog/" gives "local/changelog".
  auto key = client.ImportSkill("/home/op/.orvane/instances/default/skills/changelog/");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(*key, "local/changelog");
  auto library = client.CompanySkills();
  ASSERT_TRUE(library);
  EXPECT_EQ(library->back().Slug, "changelog");
  // Importing the same folder again gives the same skill, not a second one.
  EXPECT_EQ(*client.ImportSkill("/elsewhere/changelog"), "local/changelog");
  // The second import gave the same key and added no skill, so the library keeps its size.
  EXPECT_EQ(client.CompanySkills()->size(), library->size());
  ASSERT_TRUE(client.SyncSkills(builder, "add", {*key}));
  EXPECT_EQ(client.AgentSkills(builder)->DesiredSkills.back(), "local/changelog");
}

TEST_F(StandinTest, ReadsCoverTheBoardAndTheProject) {
  auto client = boardClient();
  std::string id = taskId("TSK-10");
  auto runs = client.Runs(id);
  ASSERT_TRUE(runs);
  // TSK-10 has one run, which succeeded, cost 74 cents and took 26 minutes: 26 × 60 × 1000 =
  // 1,560,000 ms.
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().Status, "succeeded");
  EXPECT_FALSE(runs->front().ID.empty());
  auto cost = client.CostSummary(id);
  ASSERT_TRUE(cost);
  EXPECT_EQ(cost->RunCount, 1);
  EXPECT_EQ(cost->CostCents, 74);
  EXPECT_EQ(cost->RuntimeMs, 26 * 60 * 1000);

  auto dash = client.DashboardSummary();
  ASSERT_TRUE(dash);
  // The dashboard gives fourteen days of run activity, and the first of them has at least one run.
  ASSERT_EQ(dash->RunActivity.size(), 14u);
  EXPECT_GT(dash->RunActivity.front().Total, 0);
  EXPECT_EQ(dash->Agents.Paused, 1);
  EXPECT_EQ(dash->Tasks.Blocked, 3);
  // The month's spend is the sum of the seeded charges: 1840 + 920 + 2000 + 120 = 4880 cents.
  EXPECT_EQ(dash->Costs.MonthSpendCents, 1840 + 920 + 2000 + 120);

  auto workspaces = client.ExecutionWorkspaces();
  ASSERT_TRUE(workspaces);
  ASSERT_FALSE(workspaces->empty());
  // Close readiness for the first execution workspace must name the same branch as the workspace
  // list.
  auto readiness = client.CloseReadinessFor(workspaces->front().ID);
  ASSERT_TRUE(readiness);
  EXPECT_EQ(readiness->Git.BranchName, workspaces->front().BranchName);
  EXPECT_TRUE(client.Health());

  // A finished run's transcript decodes into every kind of line.
  auto log = client.RunLog(client.CompanyRuns()->back().ID, orvane::runLogMaxBytes);
  ASSERT_TRUE(log);
  std::set<std::string> streams;
  for (const auto& e : orvane::decodeRunLog(*log)) streams.insert(e.stream);
  EXPECT_EQ(streams, (std::set<std::string>{"prompt", "thinking", "tool", "event"}));
}

// ---- Keys ----

TEST_F(StandinTest, KeyRulesReachTheClient) {
  // The agent key reads, and is refused (403) on the writes the client lets through.
  auto agent = clientFor(*server_, "", std::string(standin::demoAgentKey));
  // The agent key may read.
  EXPECT_TRUE(agent.Issues());
  // The client sends the pause, and the server refuses it.
  auto paused = agent.PauseAgent(builder);
  ASSERT_FALSE(paused);
  // The error message is the method and path, "returned", the status, and the server's body word
  // for word.
  EXPECT_EQ(paused.error().message,
            "POST /api/agents/" + builder +
                "/pause returned 403: {\"error\":\"this key may only read\"}");

  // A key the server does not know, and no agent key: the first read fails with 401, reported as
  // method, path and status.
  auto stranger = clientFor(*server_, "not-a-key");
  auto issues = stranger.Issues();
  ASSERT_FALSE(issues);
  EXPECT_THAT(issues.error().message, StartsWith("GET " + companyPath + "/issues returned 401: "));
}

// ---- Faults ----

struct FaultCase {
  // The word after "=" in a fault rule, as parseFault reads it.
  const char* kind;
  std::string wanted;  // the start of the client's error
};

// Every fault kind on the agents list must reach the client as an error of a set shape. Answers
// that arrive with a status quote the path; answers cut off while reading quote the full URL, as
// the two groups of expected messages show.
TEST_F(StandinTest, EachFaultReachesTheClientAsItsError) {
  auto client = boardClient();
  const std::string path = companyPath + "/agents";
  const std::string url = server_->baseURL() + path;
  const std::vector<FaultCase> cases = {
      {"500", "GET " + path + " returned 500: {\"error\":\"injected fault\"}"},
      {"404", "GET " + path + " returned 404: {\"error\":\"injected fault\"}"},
      {"invalid-json", "GET " + path + " returned unreadable JSON: "},
      {"wrong-type", "GET " + path + " returned unreadable JSON: "},
      {"huge-body", "GET " + path + " returned unreadable JSON: "},
      // Cut answers fail while reading, after the status arrived.
      {"short-body", "GET " + url + ": "},
      {"close", "GET " + url + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The star stands for the company id, so the rule hits the agents list of any company.
    auto fault = standin::parseFault(std::string("/api/companies/*/agents=") + c.kind);
    ASSERT_TRUE(fault) << fault.error();
    // setFaults replaces the whole rule list, so each case sees only its own fault, and the empty
    // list below removes them all.
    server_->setFaults({*fault});
    auto agents = client.Agents();
    ASSERT_FALSE(agents);
    EXPECT_THAT(agents.error().message, StartsWith(c.wanted));
    // Other paths are untouched.
    EXPECT_TRUE(client.Projects());
  }
  server_->setFaults({});
  auto healed = client.Agents();
  ASSERT_TRUE(healed) << healed.error().message;
  // With the rules gone, the same client reads the list again: the demo has four agents.
  EXPECT_EQ(healed->size(), 4u);
}

TEST_F(StandinTest, RunLogFaults) {
  auto client = boardClient();
  // Runs come newest first, so this is the newest run.
  std::string run = client.CompanyRuns()->front().ID;
  // The star matches across slashes (see ParsesRulesAndMatchesPaths), so this rule also hits the
  // run's log path below.
  server_->setFaults({*standin::parseFault("/api/heartbeat-runs/*=404")});
  auto missing = client.RunLog(run, orvane::runLogMaxBytes);
  ASSERT_FALSE(missing);
  // Run log errors begin with "run log" rather than the method and path.
  EXPECT_EQ(missing.error().message, "run log returned 404: {\"error\":\"injected fault\"}");

  // A 9 MiB log keeps its last 8 MiB and says so.
  server_->setFaults({*standin::parseFault("/api/heartbeat-runs/*=huge-body")});
  // The over-long log is not an error: the client keeps the tail and appends a note. 8388608 bytes
  // is 8 × 1024 × 1024.
  auto huge = client.RunLog(run, orvane::runLogMaxBytes);
  ASSERT_TRUE(huge) << huge.error().message;
  EXPECT_THAT(*huge, HasSubstr("\n… (only the last 8388608 bytes are shown)"));
}

TEST_F(StandinTest, SlowFaultAndLatencyDelayTheAnswer) {
  standin::Options options;
  // Every answer waits 100 ms; the one slowed path waits a further 400 ms.
  options.slowMs = 400;
  options.latencyMs = 100;
  options.faults = {*standin::parseFault("/api/health=slow")};
  start(options);
  auto timed = [&](const std::string& path) {
    auto begin = std::chrono::steady_clock::now();
    auto res = http().Get(path);
    EXPECT_TRUE(res && res->status == 200);
    return std::chrono::steady_clock::now() - begin;
  };
  // Health is slowed and delayed, so it takes at least 400 + 100 = 500 ms.
  EXPECT_GE(timed("/api/health"), std::chrono::milliseconds(500));
  // Other paths get only the latency: at least 100 ms, and under the 400 ms a slowed answer would
  // add.
  auto plain = timed(companyPath + "/projects");
  EXPECT_GE(plain, std::chrono::milliseconds(100));
  EXPECT_LT(plain, std::chrono::milliseconds(400));

  // Stopping does not wait for a sleeping answer.
  options.slowMs = 60'000;
  start(options);
  // start() above replaced the server, so this request reaches the new one; the pause gives it
  // time to arrive and begin its sleep before the stop.
  std::thread waiting([&] { (void)http().Get("/api/health"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto begin = std::chrono::steady_clock::now();
  server_->stop();
  // The stop must return within five seconds even though an answer is still sleeping.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  // The thread's client gives up after its five-second read limit at the latest, so the join
  // returns.
  waiting.join();
}

// The client's own 20-second time-out: slow, so run it by hand with
// --gtest_also_run_disabled_tests.
TEST_F(StandinTest, DISABLED_SlowFaultTimesOutInTheClient) {
  // No slowMs is set, so the slowed agents list answers only after the default delay, and the
  // client's own time-out ends the wait first.
  standin::Options options;
  options.faults = {*standin::parseFault(companyPath + "/agents=slow")};
  start(options);
  auto client = boardClient();
  auto agents = client.Agents();
  ASSERT_FALSE(agents);
  // A time-out is reported as failing to reach the server, naming its base URL.
  EXPECT_THAT(agents.error().message,
              StartsWith("cannot reach Orvane at " + server_->baseURL() + ": "));
}

TEST(StandinFaults, ParsesRulesAndMatchesPaths) {
  // A rule is "pattern=kind". The pattern is kept as written, and the kind names one of the fault
  // kinds.
  auto rule = standin::parseFault("/api/issues/*/runs=short-body");
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->pattern, "/api/issues/*/runs");
  EXPECT_EQ(rule->kind, standin::FaultKind::shortBody);
  // An unknown kind, an empty pattern, or a missing "=" are each refused.
  EXPECT_FALSE(standin::parseFault("/api/x=teapot"));
  EXPECT_FALSE(standin::parseFault("=500"));
  EXPECT_FALSE(standin::parseFault("/api/x"));

  struct Match {
    const char* pattern;
    const char* path;
    bool hit;
  };
  for (const auto& m : std::vector<Match>{{"/api/issues/*/runs", "/api/issues/abc/runs", true},
                                          {"/api/issues/*/runs", "/api/issues/abc/runs/x", false},
                                          {"/api/issues/*", "/api/issues/a/b", true},
                                          {"*", "/anything", true},
                                          {"/api/health", "/api/healthz", false},
                                          {"/api/*/x*y", "/api/a/xzzy", true}}) {
    EXPECT_EQ(standin::globMatch(m.pattern, m.path), m.hit) << m.pattern << " " << m.path;
  }
}

// ---- Stats ----

TEST_F(StandinTest, StatsCountConnectionsAndThePeakInFlight) {
  standin::Options options;
  // 300 ms per answer keeps the eight requests in flight together, so the peak counts all of them
  // at once.
  options.latencyMs = 300;
  start(options);
  constexpr int parallel = 8;
  // Each thread builds its client, then waits here, so all eight requests start together.
  std::barrier ready(parallel);
  std::vector<std::thread> threads;
  for (int i = 0; i < parallel; ++i) {
    threads.emplace_back([&] {
      auto c = http();
      ready.arrive_and_wait();
      auto res = c.Get("/api/health");
      EXPECT_TRUE(res && res->status == 200);
    });
  }
  for (auto& t : threads) t.join();

  // One kept-alive connection carries many requests.
  auto c = http();
  // With keep-alive the five project reads and the stats read share one connection, so connections
  // accepted come to 8 + 1 = 9.
  c.set_keep_alive(true);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c.Get(companyPath + "/projects"));
  auto res = c.Get("/_standin/stats");
  ASSERT_TRUE(res);
  auto stats = json::parse(res->body);
  EXPECT_EQ(stats["connectionsAccepted"], parallel + 1);
  EXPECT_EQ(stats["peakInFlight"], parallel);
  // Counts are kept per path: eight health reads and five project reads.
  EXPECT_EQ(stats["requestsByPath"]["/api/health"], parallel);
  EXPECT_EQ(stats["requestsByPath"][companyPath + "/projects"], 5);
}

TEST_F(StandinTest, ClientReusesItsConnections) {
  auto client = boardClient();
  // Ten reads through one client: a single accepted connection shows the client keeps and reuses
  // it, and one request at a time is the peak.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.Issues());
  auto stats = server_->stats();
  EXPECT_EQ(stats.connectionsAccepted, 1);
  EXPECT_EQ(stats.requestsByPath[companyPath + "/issues"], 10);
  EXPECT_EQ(stats.peakInFlight, 1);
}

// ---- Seeds ----

TEST(StandinSeed, DemoExercisesTheBoard) {
  // Built from the fixed moment, so the seed comes out the same on every run.
  auto c = standin::demoCompany(fixedNow());
  EXPECT_EQ(c.id, company);
  std::set<std::string> statuses;
  // Every one of the seven statuses must be seeded at least once.
  for (const auto& t : c.tasks) statuses.insert(t.status);
  EXPECT_EQ(statuses, (std::set<std::string>{"backlog", "todo", "in_progress", "in_review",
                                             "blocked", "done", "cancelled"}));
  EXPECT_GE(c.tasks.size(), 20u);
  bool builderFound = false;
  // The builder must be seeded under its fixed id and its name.
  for (const auto& a : c.agents) builderFound |= a["id"] == builder && a["name"] == "Builder";
  EXPECT_TRUE(builderFound);

  // A Store over the seed answers the blocker diagnosis for each task below.
  standin::Store store(c);
  bool readyBlocked = false, waitingBlocked = false, personHeld = false, withCheck = false;
  for (const auto& t : c.tasks) {
    auto d = *store.blockers(t.id);
    bool listed = !d["blockers"].empty();
    // The seed needs both kinds of blocked task: one whose listed blockers are all done, and one
    // still waiting on an unresolved blocker.
    if (t.status == "blocked" && listed && d["readiness"]["allBlockersDone"] == true)
      readyBlocked = true;
    if (t.status == "blocked" && d["readiness"]["unresolvedBlockerCount"] > 0)
      waitingBlocked = true;
    // An unfinished task held by a person, and a description that ends in an indented command
    // block under that heading.
    personHeld |= !t.assigneeUserId.empty() && t.status != "done";
    withCheck |=
        t.description.find("\n\nDone when this command succeeds:\n\n    ") != std::string::npos;
  }
  EXPECT_TRUE(readyBlocked);
  EXPECT_TRUE(waitingBlocked);
  EXPECT_TRUE(personHeld);
  EXPECT_TRUE(withCheck);

  bool review = false, merged = false;
  // Comments beginning with the review and merge headings must both be present.
  for (const auto& m : c.comments) {
    review |= m.body.starts_with("## Review");
    merged |= m.body.starts_with("## Merged");
  }
  EXPECT_TRUE(review);
  EXPECT_TRUE(merged);
}

// The demo moved to a folder of its own: every path the company holds
// follows, and the worktree list names each task's worktree there.
TEST(StandinSeed, DemoMovesToAFolder) {
  auto c = standin::demoCompany(fixedNow());
  // moveDemo rewrites every path the company holds. The JSON dump must then hold no trace of the
  // old folder and must hold the new one as a whole string.
  standin::moveDemo(c, "/tmp/shop");
  std::string all = standin::companyToJSON(c).dump();
  EXPECT_EQ(all.find(standin::demoFolder), std::string::npos);
  EXPECT_NE(all.find("\"/tmp/shop\""), std::string::npos);

  // One line per task that has an execution workspace: branch, worktree path, status. A task on
  // branch b that is in review gives "b /tmp/shop/.orvane/wt/b in_review".
  std::string list = standin::worktreeList(c);
  std::size_t withWorktree = 0;
  for (const auto& t : c.tasks) {
    if (!t.currentExecutionWorkspace.is_object()) continue;
    ++withWorktree;
    std::string branch = t.currentExecutionWorkspace["branchName"];
    EXPECT_NE(list.find(branch + " /tmp/shop/.orvane/wt/" + branch + " " + t.status + "\n"),
              std::string::npos);
  }
  EXPECT_GT(withWorktree, 0u);
  // The newline count equals the number of tasks with a workspace, so the list has no extra lines.
  EXPECT_EQ(static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')), withWorktree);
}

// The project screen lists the spend of the project's twelve newest tasks
// and charts two weeks of runs: the demo gives both something to draw.
TEST(StandinSeed, DemoFillsTheProjectScreen) {
  auto c = standin::demoCompany(fixedNow());
  // The store is given the same fixed clock, so the dashboard's fourteen days count back from the
  // seed's own day.
  standin::Store store(c, fixedNow);
  std::vector<std::string> tasks;
  for (const auto& t : store.issues())
    if (t["projectId"] == c.projects.front().id) tasks.push_back(t["id"]);
  ASSERT_GE(tasks.size(), 12u);
  int spent = 0;
  // The twelve newest are the last twelve in list order. The ASSERT above keeps tasks.size() - 12
  // from wrapping around.
  for (std::size_t i = tasks.size() - 12; i < tasks.size(); ++i) {
    // The comparison adds 1 for each task with a non-zero cost; at least three of the twelve must
    // have spent something.
    spent += (*store.costSummary(tasks[i]))["costCents"] > 0;
  }
  EXPECT_GE(spent, 3);

  json days = store.dashboard()["runActivity"];
  ASSERT_EQ(days.size(), 14u);
  int busy = 0, failing = 0;
  for (const auto& d : days) {
    // Each day counts once if it had any run and once if any of its runs failed.
    busy += d["total"] > 0;
    failing += d["failed"] > 0;
  }
  EXPECT_GE(busy, 10);
  EXPECT_GE(failing, 2);
  // The project's workspace policy must use git worktrees.
  EXPECT_EQ(c.projects.front().executionWorkspacePolicy["workspaceStrategy"]["type"],
            "git_worktree");
}

TEST(StandinSeed, FileRoundTripAndFaults) {
  testsupport::tempFolder dir{"standin-seed"};
  // Writes the text into the temporary folder and returns the file's path, ready for loadSeedFile.
  auto write = [&](const std::string& name, const std::string& text) {
    testsupport::writeFile(dir / name, text);
    return (dir / name).string();
  };
  auto demo = standin::demoCompany(fixedNow());
  // The demo is written out as indented JSON and read back. Both are compared by their JSON form,
  // so any field lost on the way shows.
  auto loaded = standin::loadSeedFile(write("seed.json", standin::companyToJSON(demo).dump(2)));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(standin::companyToJSON(*loaded), standin::companyToJSON(demo));

  // The loaded seed must also serve: the demo project resolves with its name.
  testsupport::standinFixture served(std::move(*loaded));
  ASSERT_GT(served.server.port(), 0);
  EXPECT_EQ(served.client.ResolveProject("demo")->Name, "Demo shop");

  // Each error names its cause: an unreadable file, text that is not JSON, and a field of the
  // wrong type named by where it sits.
  EXPECT_THAT(standin::loadSeedFile((dir / "absent.json").string()).error(),
              HasSubstr("cannot read"));
  EXPECT_THAT(standin::loadSeedFile(write("bad.json", "{\"companyId\": ")).error(),
              HasSubstr("not valid JSON"));
  EXPECT_THAT(
      standin::loadSeedFile(write("type.json", R"({"companyId": "c", "issues": [{"id": 1}]})"))
          .error(),
      HasSubstr("issues[0]: \"id\" must be text"));
}

// The seed borrows the wire shapes, so a field one of them renames, drops or
// computes would vanish from seed files. Every field is set to a value of its
// own, so a field read back from another's member shows too; the bare company
// leaves the optional ones empty, which travel as null and must read as empty.
TEST(StandinSeed, EveryFieldSurvivesTheSeedShape) {
  // Every number here differs from every other (7, 11, 13, 17, 19, 23, 29, 31), as do the strings,
  // so the distinctness check below passes.
  standin::Company full;
  full.id = "company-1";
  full.userId = "user-1";
  full.pendingApprovals = 7;
  full.projects.push_back({.id = "project-1",
                           .name = "Project name",
                           .urlKey = "project-url",
                           .status = "paused",
                           .issuePrefix = "PRJ",
                           .executionWorkspacePolicy = {{"mode", "isolated"}},
                           .workspaces = json::array({{{"id", "project-ws-1"}}})});
  full.tasks.push_back({.id = "task-1",
                        .identifier = "PRJ-1",
                        .title = "Task title",
                        .description = "Task description",
                        .status = "in_review",
                        .priority = "high",
                        .projectId = "task-project-1",
                        .parentId = "parent-1",
                        .assigneeAgentId = "assignee-agent-1",
                        .assigneeUserId = "assignee-user-1",
                        .createdAt = "2026-01-01T00:00:01.000Z",
                        .updatedAt = "2026-01-01T00:00:02.000Z",
                        .blockedBy = {"blocker-1", "blocker-2"},
                        .currentExecutionWorkspace = {{"id", "task-ws-1"}}});
  full.agents.push_back({{"id", "agent-1"}, {"name", "Agent"}, {"budgetMonthlyCents", 31}});
  full.agentSkills["agent-1"] = {"skill-key-1"};
  full.comments.push_back({.id = "comment-1",
                           .issueId = "comment-issue-1",
                           .body = "Comment body",
                           .authorType = "agent",
                           .authorAgentId = "author-agent-1",
                           .authorUserId = "author-user-1",
                           .createdAt = "2026-01-01T00:00:03.000Z"});
  full.activity.push_back({.id = "activity-1",
                           .issueId = "activity-issue-1",
                           .actorType = "system",
                           .action = "issue.updated",
                           .createdAt = "2026-01-01T00:00:04.000Z"});
  full.runs.push_back({.id = "run-1",
                       .agentId = "run-agent-1",
                       .issueId = "run-issue-1",
                       .status = "failed",
                       .invocationSource = "assignment",
                       .createdAt = "2026-01-01T00:00:05.000Z",
                       .finishedAt = "2026-01-01T00:00:06.000Z",
                       .errorCode = "timeout",
                       .costCents = 11,
                       .inputTokens = 13,
                       .outputTokens = 17,
                       .log = "{\"type\":\"line\"}\n"});
  full.skills.push_back(
      {.key = "skill-key-1", .slug = "skill-slug", .name = "Skill name", .sourceType = "github"});
  full.workspaces.push_back(
      {.record = {{"id", "ws-1"}, {"branch", "feature"}}, .closeReadiness = {{"ready", true}}});
  full.runHistory.push_back({.date = "2026-01-02", .total = 19, .succeeded = 23, .failed = 29});

  // A copy of the full company with each optional field cleared, so empty values must survive the
  // trip too.
  standin::Company bare = full;
  auto& t = bare.tasks.front();
  // A chained assignment empties all five optional task fields at once.
  t.priority = t.projectId = t.parentId = t.assigneeAgentId = t.assigneeUserId = "";
  t.blockedBy.clear();
  t.currentExecutionWorkspace = nullptr;
  bare.projects.front().executionWorkspacePolicy = nullptr;
  bare.projects.front().workspaces = json::array();
  bare.comments.front().authorAgentId = bare.comments.front().authorUserId = "";
  auto& r = bare.runs.front();
  r.issueId = r.finishedAt = r.errorCode = "";

  using Get = std::function<json(const standin::Company&)>;
// Makes one entry: the name "list.member", and a getter that reads that member of the list's first
// element as JSON.
#define FIELD(list, member)                                                                  \
  {                                                                                          \
#list "." #member, [](const standin::Company& c) { return json(c.list.front().member); } \
  }
  const std::vector<std::pair<std::string, Get>> fields = {
      {"id", [](const standin::Company& c) { return json(c.id); }},
      {"userId", [](const standin::Company& c) { return json(c.userId); }},
      {"pendingApprovals", [](const standin::Company& c) { return json(c.pendingApprovals); }},
      {"agentSkills", [](const standin::Company& c) { return json(c.agentSkills); }},
      FIELD(projects, id),
      FIELD(projects, name),
      FIELD(projects, urlKey),
      FIELD(projects, status),
      FIELD(projects, issuePrefix),
      FIELD(projects, executionWorkspacePolicy),
      FIELD(projects, workspaces),
      FIELD(tasks, id),
      FIELD(tasks, identifier),
      FIELD(tasks, title),
      FIELD(tasks, description),
      FIELD(tasks, status),
      FIELD(tasks, priority),
      FIELD(tasks, projectId),
      FIELD(tasks, parentId),
      FIELD(tasks, assigneeAgentId),
      FIELD(tasks, assigneeUserId),
      FIELD(tasks, createdAt),
      FIELD(tasks, updatedAt),
      FIELD(tasks, blockedBy),
      FIELD(tasks, currentExecutionWorkspace),
      {"agents", [](const standin::Company& c) { return json(c.agents.front()); }},
      FIELD(comments, id),
      FIELD(comments, issueId),
      FIELD(comments, body),
      FIELD(comments, authorType),
      FIELD(comments, authorAgentId),
      FIELD(comments, authorUserId),
      FIELD(comments, createdAt),
      FIELD(activity, id),
      FIELD(activity, issueId),
      FIELD(activity, actorType),
      FIELD(activity, action),
      FIELD(activity, createdAt),
      FIELD(runs, id),
      FIELD(runs, agentId),
      FIELD(runs, issueId),
      FIELD(runs, status),
      FIELD(runs, invocationSource),
      FIELD(runs, createdAt),
      FIELD(runs, finishedAt),
      FIELD(runs, errorCode),
      FIELD(runs, costCents),
      FIELD(runs, inputTokens),
      FIELD(runs, outputTokens),
      FIELD(runs, log),
      FIELD(skills, key),
      FIELD(skills, slug),
      FIELD(skills, name),
      FIELD(skills, sourceType),
      FIELD(workspaces, record),
      FIELD(workspaces, closeReadiness),
      FIELD(runHistory, date),
      FIELD(runHistory, total),
      FIELD(runHistory, succeeded),
      FIELD(runHistory, failed),
  };
#undef FIELD

  // A std::set of json values, ordered by json's own comparison; a failed insert means two fields
  // hold the same value.
  std::set<json> seen;
  for (const auto& [name, get] : fields) {
    json value = get(full);
    // A null, empty, "" or 0 value would look the same whether the field survived or not.
    EXPECT_FALSE(value.is_null() || value.empty() || value == "" || value == 0) << name;
    EXPECT_TRUE(seen.insert(value).second) << name << " shares its value with another field";
  }
  // Both companies make the same trip; the label names which one failed.
  for (const auto* c : {&full, &bare}) {
    const char* which = c == &full ? "full" : "bare";
    // Dumped to text and parsed again, so the trip goes through the written form a seed file has.
    auto doc = json::parse(standin::companyToJSON(*c).dump());
    auto back = standin::companyFromJSON(doc);
    ASSERT_TRUE(back) << which << ": " << back.error();
    // Every field read from the company rebuilt by companyFromJSON must equal the one it came
    // from.
    for (const auto& [name, get] : fields) EXPECT_EQ(get(*back), get(*c)) << which << " " << name;
  }
}

TEST(StandinSeed, BenchProjectAndLogOfExactSize) {
  auto c = standin::demoCompany(fixedNow());
  // 1 << 20 is 1,048,576, the exact size the run log must have below.
  standin::addBenchProject(c, 200, 1 << 20, fixedNow());
  testsupport::standinFixture served(std::move(c));
  ASSERT_GT(served.server.port(), 0);
  const orvane::Client& client = served.client;
  auto bench = client.ResolveProject("bench");
  ASSERT_TRUE(bench);
  auto issues = client.Issues();
  ASSERT_TRUE(issues);
  std::vector<orvane::Issue> mine;
  for (const auto& i : *issues)
    if (i.ProjectID == bench->ID) mine.push_back(i);
  // Exactly two hundred bench tasks, numbered from one, so the tenth, at index 9, is BEN-10.
  ASSERT_EQ(mine.size(), 200u);
  EXPECT_EQ(mine[9].Identifier, "BEN-10");
  // BEN-10 has two blockers.
  EXPECT_EQ(client.Blockers(mine[9].ID)->BlockingIdentities.size(), 2u);

  auto runs = client.Runs(mine[0].ID);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  auto log = client.RunLog(runs->front().ID, orvane::runLogMaxBytes);
  ASSERT_TRUE(log);
  // The log is exactly that many bytes and ends on a newline, so its last line is whole.
  EXPECT_EQ(log->size(), 1u << 20);
  EXPECT_EQ(log->back(), '\n');
  EXPECT_GT(orvane::decodeRunLog(*log).size(), 100u);
}

// ---- The binary ----

struct Child {
  // -1 in both fields means the spawn failed.
  pid_t pid = -1;
  int out = -1;
};

// Starts a program with its standard output on a pipe and returns the pid and the pipe's read end.
// posix_spawn does not search PATH, so args[0] must be a path. The child gets this process's
// environment.
Child spawn(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes standard output and the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // argv needs non-const pointers. The strings belong to `args`, which outlives the spawn.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The parent then closes its copy of the write end, so reading sees end of file once the child
  // closes its output.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // On failure the read end is closed too and an empty Child is returned; the callers' pid checks
  // catch it.
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// Reads one byte at a time up to the first newline, which is dropped. It stops on end of file or a
// read error, giving "" if nothing came.
std::string firstLine(int fd) {
  std::string line;
  char ch;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  return line;
}

// Polls up to 100 times, 50 ms apart, about five seconds in all. It returns the exit code, or -1
// if a signal ended the child. A child still running after that is killed, reaped and reported as
// -2.
int waitExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;
}

TEST(StandinBinary, PrintsItsPortServesAndStopsOnSignal) {
  const std::string bin = std::string(HARNESS_BIN_DIR) + "/orvane-standin";
  for (int signal : {SIGTERM, SIGINT}) {
    // Port 0 lets the binary choose a port and print it as its first line, and "--agent-key
    // reader" makes "reader" a key that may read.
    auto child = spawn({bin, "--port", "0", "--tasks", "3", "--agent-key", "reader"});
    ASSERT_GT(child.pid, 0);
    // The port must be read before the pipe is closed; the child's later output is not needed.
    std::string port = firstLine(child.out);
    ::close(child.out);
    ASSERT_FALSE(port.empty());
    httplib::Client c("127.0.0.1", std::stoi(port));
    c.set_default_headers({{"Authorization", "Bearer reader"}});
    auto res = c.Get(companyPath + "/projects");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The projects list is read with that key; the demo, warehouse and bench projects make three.
    EXPECT_EQ(json::parse(res->body).size(), 3u);  // demo, warehouse and bench
    ::kill(child.pid, signal);
    // Either signal must stop the binary with exit code 0 within the polling window.
    EXPECT_EQ(waitExit(child.pid), 0);
  }
}

// Each set of flags is wrong in one way: none at all, a port that is not a number, an unknown
// fault kind, a seed file that is not there, the same key for both roles, or an unknown flag. Each
// must exit with code 2.
TEST(StandinBinary, RefusesBadFlags) {
  const std::string bin = std::string(HARNESS_BIN_DIR) + "/orvane-standin";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {bin},
           {bin, "--port", "x"},
           {bin, "--port", "0", "--fault", "/api/*=teapot"},
           {bin, "--port", "0", "--seed", "/nonexistent/seed.json"},
           {bin, "--port", "0", "--board-key", "same", "--agent-key", "same"},
           {bin, "--port", "0", "--wat"}}) {
    // The last argument labels the failing case; the output pipe is closed unread.
    auto child = spawn(args);
    ASSERT_GT(child.pid, 0);
    ::close(child.out);
    EXPECT_EQ(waitExit(child.pid), 2) << args.back();
  }
}

}  // namespace
