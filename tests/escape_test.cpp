// Text from outside reaches the terminal only as printable text: escape
// sequences and control characters put into every text the control plane
// serves are gone from every decoded record and from every frame drawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "term/style.hpp"
#include "term/width.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/standin.hpp"
#include "tui/orvane/client.hpp"
#include "tui/orvane/runlog.hpp"
#include "tui/screens/agents.hpp"
#include "tui/screens/board.hpp"
#include "tui/screens/log.hpp"
#include "tui/screens/newtask.hpp"
#include "tui/screens/project.hpp"
#include "tui/screens/repair.hpp"
#include "tui/screens/reply.hpp"
#include "tui/screens/tree.hpp"
#include "tui/screens/work.hpp"
#include "tui/tasks/description.hpp"
#include "tui/tasks/rows.hpp"
#include "tui/ui/theme.hpp"

namespace {

using testsupport::settle;

using standin::json;

// One entry of the poison table: a label used in every failure message, and the bytes appended to
// the texts.
struct poisonCase {
  std::string name;
  std::string bytes;
};

// Several of the single poisons in one string. It holds a NUL, so it is measured with sizeof less
// the terminator instead of being read as a C string. The split literal ends a hex escape before a
// following hex digit.
constexpr char allAtOnce[] =
    "\x1b]2;PWNED\x07\x1b[2J\xc2\x9b"
    "31m\x07\x7f\0\r\n\t";

// What an outsider may put into a text to act on the operator's terminal.
const std::vector<poisonCase> poisons = {
    {"OSC title ended by BEL", "\x1b]2;PWNED\x07"},
    {"OSC title ended by ST", "\x1b]0;PWNED\x1b\\"},
    {"CSI clear screen", "\x1b[2J"},
    {"cursor moves",
     "\x1b[10;5H\x1b[3A\x1b"
     "7"},
    {"C1 CSI",
     "\xc2\x9b"
     "2J"},
    {"bell", "\x07"},
    {"delete", "\x7f"},
    {"NUL", std::string("a\0b", 3)},
    {"carriage return", "\rover"},
    {"line feed", "\nnext"},
    {"tab", "\tcell"},
    {"all at once", std::string(allAtOnce, sizeof allAtOnce - 1)},
    // Drawn in another order than the one it is read in.
    {"bidi override", "Pay \u202egpj.exe\u202c"},
    {"line separator", "\u2028next"},
    {"paragraph separator", "\u2029next"},
    // Not UTF-8; a raw 0x9B is CSI to a terminal that reads 8-bit controls.
    {"invalid byte", "\xff"},
    {"8-bit CSI",
     "\x9b"
     "2J"},
};

// The character at byte `i` of `s`: its length, and whether a terminal may
// draw it as read. It may not when it is ESC, a C0 control (but "\n" when
// `lines`), DEL, a C1 control, a line or paragraph separator, a
// bidirectional override or isolate, or a byte that does not begin valid
// UTF-8 (which is then one byte long).
struct character {
  // Bytes to step over before the next character: the whole UTF-8 sequence when it decodes,
  // otherwise 1.
  std::size_t length;
  // Whether a terminal may draw the character as read.
  bool safe;
};
// Decodes UTF-8 by hand, so invalid input is reported rather than replaced. For the "C1 CSI"
// poison, the lead 0xc2 gives n = 2 and payload 0x02; the continuation adds six bits to make 0x9b,
// below 0xa0, so the result is {2, false}. For "A" the result is {1, true}.
character characterAt(std::string_view s, std::size_t i, bool lines) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  // ASCII is drawable from space up, except DEL. "\n" passes only in texts with lines; tab and
  // carriage return never pass.
  if (b < 0x80) return {1, (b >= 0x20 && b != 0x7f) || (b == '\n' && lines)};
  // The lead byte gives the length. Continuation bytes, and the leads 0xc0 and 0xc1 that could
  // only start overlong forms, give 0.
  const std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
  // A lead above 0xf4 would go past U+10FFFF, and a sequence cut off by the end of `s` is refused.
  // Either way only the lead is reported, so the scan resumes at the next byte.
  if (n == 0 || b > 0xf4 || i + n > s.size()) return {1, false};
  // Keeps the lead's payload bits: the mask is 0x1f for two bytes, 0x0f for three and 0x07 for
  // four.
  char32_t cp = b & (0xff >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    // A byte that is not a continuation ends the sequence early. Reporting length 1 lets that byte
    // be judged on its own next.
    if ((byte(i + k) & 0xc0) != 0x80) return {1, false};
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // The smallest code point each length may encode; anything smaller is an overlong form. Overlong
  // forms are refused, like surrogates and values past U+10FFFF.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {1, false};
  // U+2028 and U+2029 are the separators, U+202A to U+202E the embeddings and overrides, and
  // U+2066 to U+2069 the isolates.
  const bool bidiOrSeparator = (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
  // The lower bound U+00A0 refuses the C1 controls U+0080 to U+009F, including CSI written as
  // valid UTF-8.
  return {n, cp >= 0xa0 && !bidiOrSeparator};
}

// Where `s` holds a character a terminal may not draw as read (see
// characterAt). npos when there is none.
std::size_t firstControl(std::string_view s, bool lines) {
  // Steps by whole characters, so a continuation byte is never judged alone and a valid multibyte
  // character is accepted once.
  for (std::size_t i = 0; i < s.size();) {
    character c = characterAt(s, i, lines);
    if (!c.safe) return i;
    i += c.length;
  }
  return std::string_view::npos;
}

// Where a frame holds more than colour: any ESC that does not begin an SGR
// sequence "ESC [ digits and ; m", or any other character firstControl
// refuses but "\n".
std::size_t firstUnsafe(std::string_view frame) {
  // Frames may carry colour, so an ESC is allowed only when it starts a complete SGR sequence;
  // every other byte is judged as in a text with lines. A true-colour ESC [38;2;1;2;3m passes. ESC
  // [2J fails at its final J, and a lone ESC at the end of the frame fails too.
  for (std::size_t i = 0; i < frame.size();) {
    if (frame[i] != '\x1b') {
      character c = characterAt(frame, i, true);
      if (!c.safe) return i;
      i += c.length;
      continue;
    }
    std::size_t j = i + 1;
    // The offset returned is the ESC's, so the failure message shows the sequence from its start.
    if (j >= frame.size() || frame[j] != '[') return i;
    ++j;
    while (j < frame.size() && ((frame[j] >= '0' && frame[j] <= '9') || frame[j] == ';')) ++j;
    if (j >= frame.size() || frame[j] != 'm') return i;
    // Resumes after the m, so the sequence's digits and semicolons are never judged as text.
    i = j + 1;
  }
  return std::string_view::npos;
}

// ---- Every text field of every record ----

struct field {
  // Record type and member, such as Issue.Title, so a failure names where the poison survived.
  std::string name;
  std::string value;
  bool lines = false;  // a text with lines: "\n" may stay
};
using fields = std::vector<field>;

// Each collect overload appends every string member of one record, named by type and member. Only
// bodies and descriptions are marked as texts with lines. Optional parts and lists are followed,
// so nested records are checked too.
void collect(fields& out, const orvane::IssueWorkspace& w) {
  out.insert(out.end(), {{"IssueWorkspace.CWD", w.CWD},
                         {"IssueWorkspace.Branch", w.Branch},
                         {"IssueWorkspace.BaseRef", w.BaseRef},
                         {"IssueWorkspace.Strategy", w.Strategy}});
}

void collect(fields& out, const orvane::Issue& i) {
  // Only Description may keep line breaks; every other Issue text must stay on one line.
  out.insert(out.end(), {{"Issue.ID", i.ID},
                         {"Issue.Description", i.Description, true},
                         {"Issue.Identifier", i.Identifier},
                         {"Issue.Title", i.Title},
                         {"Issue.Status", i.Status},
                         {"Issue.Priority", i.Priority},
                         {"Issue.ProjectID", i.ProjectID},
                         {"Issue.ParentID", i.ParentID},
                         {"Issue.AssigneeAgent", i.AssigneeAgent},
                         {"Issue.AssigneeUser", i.AssigneeUser},
                         {"Issue.UpdatedAt", i.UpdatedAt}});
  // The workspace is optional; when present, its texts are checked too.
  if (i.Workspace) collect(out, *i.Workspace);
}

void collect(fields& out, const orvane::Project& p) {
  out.insert(out.end(), {{"Project.ID", p.ID},
                         {"Project.Name", p.Name},
                         {"Project.URLKey", p.URLKey},
                         {"Project.Status", p.Status}});
  // The execution workspace policy is optional; its strategy's texts come with it.
  if (const auto& policy = p.ExecutionWorkspacePolicy) {
    out.insert(out.end(), {{"WorkspacePolicy.DefaultMode", policy->DefaultMode},
                           {"WorkspaceStrategy.Type", policy->Strategy.Type},
                           {"WorkspaceStrategy.Base", policy->Strategy.Base}});
  }
  for (const auto& w : p.Workspaces) {
    out.insert(out.end(), {{"ProjectWorkspace.SourceType", w.SourceType},
                           {"ProjectWorkspace.Cwd", w.Cwd},
                           {"ProjectWorkspace.DefaultRef", w.DefaultRef}});
  }
}

void collect(fields& out, const orvane::Comment& c) {
  out.insert(out.end(), {{"Comment.ID", c.ID},
                         {"Comment.Body", c.Body, true},
                         {"Comment.AuthorType", c.AuthorType},
                         {"Comment.AuthorID", c.AuthorID},
                         {"Comment.AuthorUser", c.AuthorUser},
                         {"Comment.CreatedAt", c.CreatedAt}});
}

void collect(fields& out, const orvane::Activity& a) {
  out.insert(out.end(), {{"Activity.ID", a.ID},
                         {"Activity.ActorType", a.ActorType},
                         {"Activity.Action", a.Action},
                         {"Activity.CreatedAt", a.CreatedAt}});
}

void collect(fields& out, const orvane::Run& r) {
  out.insert(out.end(), {{"Run.ID", r.ID},
                         {"Run.Status", r.Status},
                         {"Run.Source", r.Source},
                         {"Run.AgentID", r.AgentID},
                         {"Run.StartedAt", r.StartedAt},
                         {"Run.FinishedAt", r.FinishedAt},
                         {"Run.ErrorCode", r.ErrorCode}});
}

void collect(fields& out, const orvane::BlockerInfo& b) {
  out.insert(out.end(),
             {{"BlockerInfo.IssueID", b.IssueID}, {"BlockerInfo.Diagnosis", b.Diagnosis}});
  // Each identity is a field of its own, so a report shows the offending entry rather than a
  // joined list.
  for (const auto& who : b.BlockingIdentities)
    out.push_back({"BlockerInfo.BlockingIdentities", who});
}

void collect(fields& out, const orvane::Agent& a) {
  out.insert(out.end(), {{"Agent.ID", a.ID}, {"Agent.Name", a.Name}, {"Agent.Status", a.Status}});
}

void collect(fields& out, const orvane::AgentRun& r) {
  out.insert(out.end(), {{"AgentRun.ID", r.ID},
                         {"AgentRun.AgentID", r.AgentID},
                         {"AgentRun.Status", r.Status},
                         {"AgentRun.Source", r.Source},
                         {"AgentRun.StartedAt", r.StartedAt},
                         {"AgentRun.FinishedAt", r.FinishedAt},
                         {"AgentRun.ErrorCode", r.ErrorCode},
                         {"AgentRun.LastOutputAt", r.LastOutputAt},
                         {"RunSnapshot.IssueID", r.Snapshot.IssueID},
                         {"RunSnapshot.TaskKey", r.Snapshot.TaskKey}});
}

void collect(fields& out, const orvane::Dashboard& d) {
  // Only the dates of the run activity days are text.
  for (const auto& day : d.RunActivity) out.push_back({"RunActivityDay.Date", day.Date});
}

void collect(fields& out, const orvane::AgentSkills& s) {
  // Desired skills are bare keys; each entry carries its key, runtime name and state.
  for (const auto& key : s.DesiredSkills) out.push_back({"AgentSkills.DesiredSkills", key});
  for (const auto& e : s.Entries) {
    out.insert(out.end(), {{"AgentSkillEntry.Key", e.Key},
                           {"AgentSkillEntry.RuntimeName", e.RuntimeName},
                           {"AgentSkillEntry.State", e.State}});
  }
}

void collect(fields& out, const orvane::CompanySkill& s) {
  out.insert(out.end(), {{"CompanySkill.Key", s.Key},
                         {"CompanySkill.Slug", s.Slug},
                         {"CompanySkill.Name", s.Name},
                         {"CompanySkill.SourceType", s.SourceType}});
}

void collect(fields& out, const orvane::ExecutionWorkspace& w) {
  out.insert(out.end(), {{"ExecutionWorkspace.ID", w.ID},
                         {"ExecutionWorkspace.Name", w.Name},
                         {"ExecutionWorkspace.ProjectID", w.ProjectID},
                         {"ExecutionWorkspace.SourceIssueID", w.SourceIssueID},
                         {"ExecutionWorkspace.BranchName", w.BranchName},
                         {"ExecutionWorkspace.BaseRef", w.BaseRef},
                         {"ExecutionWorkspace.ProviderType", w.ProviderType},
                         {"ExecutionWorkspace.ProviderRef", w.ProviderRef},
                         {"ExecutionWorkspace.Mode", w.Mode},
                         {"ExecutionWorkspace.Status", w.Status},
                         {"ExecutionWorkspace.DeliveryState", w.DeliveryState},
                         {"ExecutionWorkspace.Cwd", w.Cwd},
                         {"ExecutionWorkspace.LastUsedAt", w.LastUsedAt}});
}

void collect(fields& out, const orvane::CloseReadiness& c) {
  out.insert(out.end(), {{"CloseReadiness.State", c.State},
                         {"CloseReadiness.DeliveryState", c.DeliveryState},
                         {"CloseReadinessGit.RepoRoot", c.Git.RepoRoot},
                         {"CloseReadinessGit.WorkspacePath", c.Git.WorkspacePath},
                         {"CloseReadinessGit.BranchName", c.Git.BranchName},
                         {"CloseReadinessGit.BaseRef", c.Git.BaseRef}});
  for (const auto& r : c.BlockingReasons) out.push_back({"CloseReadiness.BlockingReasons", r});
  for (const auto& w : c.Warnings) out.push_back({"CloseReadiness.Warnings", w});
}

void collect(fields& out, const orvane::logEntry& e) {
  // None of these is marked with lines, so a decoded log line must hold no line break.
  out.insert(out.end(),
             {{"logEntry.when", e.when}, {"logEntry.stream", e.stream}, {"logEntry.line", e.line}});
}

// Flattens a list answer by collecting each element, so Result<vector<T>> reaches the per-record
// overloads.
template <class T>
void collect(fields& out, const std::vector<T>& items) {
  for (const auto& item : items) collect(out, item);
}

// The record behind an answer, or a failure naming the operation.
template <class T>
fields textsOf(std::string_view operation, const orvane::Result<T>& answer) {
  fields out;
  // The message is streamed only when the expectation fails, so answer.error() is read only when
  // there is no value.
  EXPECT_TRUE(answer.has_value()) << operation << ": " << answer.error().message;
  // A failed answer yields no fields, leaving expectClean nothing to check; the expectation above
  // reports the failure instead.
  if (answer) collect(out, *answer);
  return out;
}

// ---- A company with every text poisoned ----

// Escapes made visible, for failure messages.
std::string shown(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// `poison` as a JSON text carries it: bytes that are not UTF-8 become U+FFFD,
// as any server (and tuios) has to write them; a reader refuses an answer
// holding them raw.
std::string carriedByJson(const std::string& poison) {
  // Dumped with replacement, then parsed back: valid UTF-8 returns unchanged, and each invalid
  // byte becomes U+FFFD. Comparing the result with the input is how the tests find the poisons
  // that are valid UTF-8.
  return json::parse(json(poison).dump(-1, ' ', false, json::error_handler_t::replace))
      .get<std::string>();
}

// Every text of the company ends in `poison`. With `keys`, ids and status
// words are poisoned too, so only requests made with the raw ids find their
// records; without, they stay plain so every load succeeds and the screens
// draw every panel and badge. The records carry the poison as JSON can, the
// run log's plain lines as it is.
standin::Company poisonedCompany(const std::string& rawPoison, bool keys) {
  // Computed once. t poisons every text; k poisons ids and status words, and only when `keys`.
  const std::string poison = carriedByJson(rawPoison);
  auto t = [&](std::string s) { return s + poison; };
  auto k = [&](std::string s) { return keys ? s + poison : s; };

  standin::Company c;
  // The company id is never poisoned, so company-scoped requests always reach it.
  c.id = "c0ffee00-0000-4000-8000-000000000000";
  c.userId = k("u1");
  // The workspace policy and the workspace list are poisoned too, so the optional parts collected
  // for Project are present.
  c.projects.push_back(
      {k("p1"), t("Demo"), t("demo"), k("in_progress"), "TSK",
       json{{"enabled", true},
            {"defaultMode", t("isolated")},
            {"workspaceStrategy", {{"type", t("git_worktree")}, {"baseRef", t("main")}}}},
       json::array(
           {{{"sourceType", t("local_path")}, {"cwd", t("/src")}, {"defaultRef", t("main")}}})});
  c.agents.push_back({{"id", k("a1")},
                      {"name", t("Builder")},
                      {"status", k("idle")},
                      {"budgetMonthlyCents", 5000},
                      {"spentMonthlyCents", 1200}});

  // Builds task n with id t<n> and identifier TSK-<n>. The description comes from
  // buildDescription, so the done-when command is "make test" followed by the poison, and the
  // blocker is TSK-4. The decoded-record test reads that command back.
  auto task = [&](int n, const char* status) {
    standin::Task x;
    x.id = k(fmt::format("t{}", n));
    x.identifier = t(fmt::format("TSK-{}", n));
    x.title = t(fmt::format("Title of TSK-{}", n));
    x.description =
        tui::buildDescription(t("Do it.\nCarefully."), "make test" + poison, t("TSK-4"));
    x.status = k(status);
    x.priority = t("medium");
    x.projectId = k("p1");
    // Timestamps end in the poison too, so whatever parses them meets it.
    x.createdAt = x.updatedAt = t("2026-01-05T10:00:00.000Z");
    return x;
  };
  auto t1 = task(1, "todo");
  // Only t1 has a current workspace, matching the workspace record w1 below.
  t1.currentExecutionWorkspace = {{"cwd", t("/w/t1")},
                                  {"branchName", t("t1-branch")},
                                  {"baseRef", t("main")},
                                  {"strategyType", t("git_worktree")}};
  auto t2 = task(2, "in_progress");
  t2.assigneeAgentId = k("a1");
  t2.parentId = k("t1");
  auto t3 = task(3, "blocked");  // its blocker is done: ready to start
  t3.blockedBy = {k("t4")};
  auto t4 = task(4, "done");
  auto t5 = task(5, "in_review");
  t5.assigneeUserId = k("u1");
  auto t6 = task(6, "blocked");  // waits on an open task
  t6.blockedBy = {k("t1")};
  // Six tasks: the record test, the board and the tree each expect exactly six rows.
  c.tasks = {t1, t2, t3, t4, t5, t6};

  // A verdict, so the work screen's review tab draws one.
  c.comments.push_back({k("v-t1"), k("t1"), t("## Review\ncritical: "), t("agent"), k("a1"),
                        k("u1"), t("2026-01-05T10:01:30.000Z")});
  // Each task gets one comment, two activity entries and one run with a log. All are keyed by the
  // task's id, so with `keys` they are found only through the poisoned id.
  for (const auto& x : c.tasks) {
    c.comments.push_back({k("m-" + x.id), x.id, t("First line\nsecond line"), t("agent"), k("a1"),
                          k("u1"), t("2026-01-05T10:01:00.000Z")});
    c.activity.push_back(
        {k("e-" + x.id), x.id, t("user"), t("issue.updated"), t("2026-01-05T10:02:00.000Z")});
    // This timestamp starts with the poison instead of ending with it, so the poison comes before
    // the digits.
    c.activity.push_back({k("f-" + x.id), x.id, t("agent"), t("issue.commented"),
                          poison + "2026-01-05T10:03:00.000Z"});
    // One run log line: a JSON envelope whose chunk is itself a JSON-encoded event, so a poison
    // inside the event is escaped twice.
    auto envelope = [&](const json& event) {
      return json{{"ts", t("2026-01-05T10:04:00.000Z")},
                  {"stream", t("stdout")},
                  {"chunk", event.dump()}}
                 .dump() +
             "\n";
    };
    // The last two lines are plain text with the raw poison, including bytes that are not UTF-8,
    // since a log is not JSON. That makes six lines, of which the record test expects at least
    // five entries.
    std::string log =
        envelope({{"type", "turn_start"}}) +
        envelope({{"type", "message_start"},
                  {"message",
                   {{"role", t("user")},
                    {"content", {{{"type", "text"}, {"text", t("Work on it")}}}}}}}) +
        envelope({{"type", "message_update"},
                  {"assistantMessageEvent", {{"type", "text_delta"}, {"delta", t("thinking ")}}}}) +
        envelope({{"type", "message_update"},
                  {"assistantMessageEvent", {{"type", t("toolcall_end")}}}}) +
        "plain output " + rawPoison + "\n" + "not json at all" + rawPoison + "\n";
    // The run's id is keyed on the task's id, so the record test asks for r-t1 with the same
    // poisoning.
    c.runs.push_back({k("r-" + x.id), k("a1"), x.id, k("succeeded"), t("assignment"),
                      t("2026-01-05T10:04:00.000Z"), t("2026-01-05T10:05:00.000Z"), t("none"), 42,
                      100, 1200, log});
  }

  c.skills.push_back({t("skill/one"), t("one"), t("One"), t("local_path")});
  // The agent wants one skill the company has and one it lacks.
  c.agentSkills[k("a1")] = {t("skill/one"), t("skill/unknown")};

  standin::Workspace w;
  // One execution workspace, sourced from t1 and holding its close readiness; w1 is what the
  // record test asks about.
  w.record = {{"id", k("w1")},
              {"name", t("ws")},
              {"projectId", k("p1")},
              {"sourceIssueId", k("t1")},
              {"branchName", t("t1-branch")},
              {"baseRef", t("main")},
              {"providerType", t("git_worktree")},
              {"providerRef", t("/w/t1")},
              {"mode", t("isolated")},
              {"status", t("active")},
              {"deliveryState", t("none")},
              {"cwd", t("/w/t1")},
              {"lastUsedAt", t("2026-01-05T10:06:00.000Z")}};
  w.closeReadiness = {{"state", t("blocked")},
                      {"deliveryState", t("none")},
                      {"blockingReasons", json::array({t("dirty files")})},
                      {"warnings", json::array({t("behind main")})},
                      {"git",
                       {{"repoRoot", t("/src")},
                        {"workspacePath", t("/w/t1")},
                        {"branchName", t("t1-branch")},
                        {"baseRef", t("main")},
                        {"dirtyEntryCount", 2}}}};
  c.workspaces.push_back(w);
  return c;
}

// A stand-in serving `company`, with the operator's key set for writes.
struct served : testsupport::standinFixture {
  using standinFixture::standinFixture;
  // The operator's key stays set while the fixture lives and is restored when the fixture goes.
  testsupport::scopedEnv key{"ORVANE_BOARD_KEY", std::string(standin::demoBoardKey)};
};

// Reports every field that still holds a character a terminal may not draw as read, not just the
// first. Each report names the poison, the operation and the field.
void expectClean(const poisonCase& poison, std::string_view where, const fields& texts) {
  for (const auto& f : texts) {
    if (firstControl(f.value, f.lines) != std::string::npos)
      ADD_FAILURE() << poison.name << ": " << where << ": " << f.name << " = " << shown(f.value);
  }
}

// For each poison, serves a company with every text poisoned. It then checks every decoded record,
// run log entry, write answer and error message the client returns, naming the operation in each
// report.
TEST(Escapes, NoDecodedRecordKeepsAControlCharacter) {
  for (const auto& poison : poisons) {
    // The stand-in's HTTP server refuses a line break in a path, so ids that
    // hold one could not be asked for; ids are JSON, so they cannot hold
    // bytes that are not UTF-8.
    const bool keys = poison.bytes.find_first_of("\r\n") == std::string::npos &&
                      carriedByJson(poison.bytes) == poison.bytes;
    served s(poisonedCompany(poison.bytes, keys));
    const orvane::Client& c = s.client;
    // With `keys`, each requested id is the plain id plus the raw poison. This equals the stored
    // id because such a poison passes through JSON unchanged.
    auto raw = [&](std::string id) { return keys ? id + poison.bytes : id; };
    const std::string task = raw("t1");

    auto issues = c.Issues();
    auto all = textsOf("Issues", issues);
    ASSERT_TRUE(issues.has_value());
    ASSERT_EQ(issues->size(), 6u) << poison.name;
    expectClean(poison, "Issues", all);
    // Cleaning drops the poison, not the text around it.
    for (const auto& issue : *issues) {
      EXPECT_TRUE(issue.Title.starts_with("Title of TSK-")) << poison.name;
      // The first nine characters are the "make test" written in front of the poison.
      EXPECT_EQ(tui::verifyFromDescription(issue.Description).substr(0, 9), "make test")
          << poison.name;
    }

    expectClean(poison, "Issue", textsOf("Issue", c.Issue(task)));
    expectClean(poison, "Blockers", textsOf("Blockers", c.Blockers(raw("t6"))));
    auto comments = c.Comments(task);
    expectClean(poison, "Comments", textsOf("Comments", comments));
    if (comments && !comments->empty()) {
      // The body keeps its inner line break, since Body is a text with lines.
      EXPECT_TRUE((*comments)[0].Body.starts_with("First line\nsecond line")) << poison.name;
    }
    expectClean(poison, "Runs", textsOf("Runs", c.Runs(task)));
    expectClean(poison, "Activity", textsOf("Activity", c.Activity(task)));
    auto projects = c.Projects();
    expectClean(poison, "Projects", textsOf("Projects", projects));
    if (projects && !projects->empty()) {
      // The project id comes from the answer itself, so it matches in both modes.
      expectClean(poison, "ResolveProject",
                  textsOf("ResolveProject", c.ResolveProject((*projects)[0].ID)));
    }
    expectClean(poison, "Agents", textsOf("Agents", c.Agents()));
    expectClean(poison, "CompanyRuns", textsOf("CompanyRuns", c.CompanyRuns()));
    expectClean(poison, "DashboardSummary", textsOf("DashboardSummary", c.DashboardSummary()));
    expectClean(poison, "AgentSkills", textsOf("AgentSkills", c.AgentSkills(raw("a1"))));
    expectClean(poison, "CompanySkills", textsOf("CompanySkills", c.CompanySkills()));
    expectClean(poison, "ExecutionWorkspaces",
                textsOf("ExecutionWorkspaces", c.ExecutionWorkspaces()));
    expectClean(poison, "CloseReadinessFor",
                textsOf("CloseReadinessFor", c.CloseReadinessFor(raw("w1"))));

    // Asked for with the library's largest size; the answer is the log's raw text, decoded on the
    // next line.
    auto log = c.RunLog(raw("r-" + task), orvane::runLogMaxBytes);
    ASSERT_TRUE(log.has_value()) << poison.name << ": " << log.error().message;
    auto entries = orvane::decodeRunLog(*log);
    // Six lines were written; at least five must decode to entries.
    EXPECT_GE(entries.size(), 5u) << poison.name;
    fields logTexts;
    collect(logTexts, entries);
    expectClean(poison, "RunLog", logTexts);

    // Writes answer with records too.
    expectClean(poison, "CreateTask",
                textsOf("CreateTask",
                        c.CreateTask({"New" + poison.bytes, "Body\n" + poison.bytes, raw("p1")})));
    // The texts sent carry the raw poison; whatever the answers echo back must come through
    // cleaned.
    expectClean(poison, "PostComment",
                textsOf("PostComment", c.PostComment(task, "Reply\n" + poison.bytes)));
    expectClean(poison, "SetStatus",
                textsOf("SetStatus", c.SetStatus(task, "in_progress", "Why" + poison.bytes)));
    expectClean(poison, "Assign", textsOf("Assign", c.Assign(task, raw("a1"))));
    expectClean(poison, "SetBlockers", textsOf("SetBlockers", c.SetBlockers(task, {raw("t4")})));
    auto imported = c.ImportSkill("/skills/fresh" + poison.bytes);
    ASSERT_TRUE(imported.has_value()) << poison.name << ": " << imported.error().message;
    // ImportSkill answers with a single string, wrapped here as one field.
    expectClean(poison, "ImportSkill", {{"ImportSkill", *imported}});

    // Error texts carry the server's words, cleaned the same way.
    auto missing = c.Issue("missing" + poison.bytes);
    // Neither id names a record, so both calls fail; their messages are checked like any other
    // text.
    ASSERT_FALSE(missing.has_value()) << poison.name;
    auto missingLog = c.RunLog("missing" + poison.bytes, 1000);
    ASSERT_FALSE(missingLog.has_value()) << poison.name;
    expectClean(
        poison, "errors",
        {{"Issue error", missing.error().message}, {"RunLog error", missingLog.error().message}});

    // The agent's raw record goes back to the server as it came.
    auto agent = c.AgentRaw(raw("a1"));
    ASSERT_TRUE(agent.has_value()) << poison.name << ": " << agent.error().message;
    EXPECT_EQ((*agent)["name"], "Builder" + carriedByJson(poison.bytes)) << poison.name;
  }
}

// ---- The screens ----

void expectSafeFrame(const poisonCase& poison, std::string_view where, const std::string& frame) {
  // Shows up to 80 bytes around the offending offset, starting 40 bytes before it when the frame
  // has that many.
  std::size_t at = firstUnsafe(frame);
  if (at != std::string::npos)
    ADD_FAILURE() << poison.name << ": " << where << ": "
                  << shown(frame.substr(at < 40 ? 0 : at - 40, 80));
}

// Each screen test draws in true colour with the mocha theme, so frames carry full SGR colour
// sequences that firstUnsafe must let through.
class EscapesOnScreen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    term::setColorDepth(term::ColorDepth::TrueColor);
    tui::active = tui::mocha;
  }
};

// Drives every screen over each poisoned company, at a wide and a narrow size, and checks each
// frame drawn. The parameter decides whether ids are poisoned too.
TEST_P(EscapesOnScreen, ScreensDrawOnlyPrintableText) {
  const bool keys = GetParam();
  // A folder the test never creates.
  const std::string folder =
      (std::filesystem::temp_directory_path() / "escape-test-no-such-project").string();
  for (const auto& poison : poisons) {
    // Ids are JSON, so they cannot hold bytes that are not UTF-8; plain ids
    // take those poisons.
    if (keys && carriedByJson(poison.bytes) != poison.bytes) continue;
    served s(poisonedCompany(poison.bytes, keys));
    auto projects = s.client.Projects();
    ASSERT_TRUE(projects.has_value() && !projects->empty()) << poison.name;
    const orvane::Project project = projects->front();

    // Two sizes, so both the wide and the narrow layout are drawn.
    for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
      const std::string size = fmt::format("board {}x{}", w, h);
      tui::boardModel board(s.client, project, folder);
      board.update(term::WindowSizeMsg{w, h});
      settle(board, board.init());
      // The board must show all six tasks before its frames count for anything.
      ASSERT_EQ(board.rows.size(), 6u) << poison.name;
      expectSafeFrame(poison, size, board.view());
      // The texts that matter must be on screen, or the frames prove nothing.
      bool sawCheck = false, sawActivity = false;
      for (int i = 0; i < static_cast<int>(board.rows.size()); ++i) {
        // Each row is selected in turn and its detail loaded; then both detail tabs are drawn.
        board.cursor = i;
        settle(board, board.loadDetail(board.selectedID()));
        for (int tab = 0; tab < 2; ++tab) {
          board.needsTab = tab;
          std::string frame = board.view();
          expectSafeFrame(poison, fmt::format("{}, task {}, tab {}", size, i, tab), frame);
          std::string plain = term::stripEscapes(frame);
          sawCheck = sawCheck || plain.find("make test") != std::string::npos;
          sawActivity = sawActivity || (tab == 1 && !board.activity.empty());
        }
      }
      EXPECT_TRUE(sawCheck) << poison.name << ": " << size;
      // With plain ids, some task's activity arrives. With poisoned ids none does, yet the frames
      // are still checked.
      EXPECT_EQ(sawActivity, !keys) << poison.name << ": " << size;
      board.needsTab = 0;
      ASSERT_NE(board.selectedTask(), nullptr) << poison.name;
      // Dialogs are opened by setting their state directly, drawn, then closed, so each one is
      // checked on its own.
      board.confirmCancel = board.selectedTask()->Issue;
      expectSafeFrame(poison, size + ", confirming", board.view());
      board.confirmCancel.reset();
      board.toolMenuOpen = true;
      expectSafeFrame(poison, size + ", tools", board.view());
      board.toolMenuOpen = false;
      board.showHelp = true;
      expectSafeFrame(poison, size + ", help", board.view());
      board.showHelp = false;
      board.typing = true;
      board.filter = "TSK";
      expectSafeFrame(poison, size + ", filtering", board.view());
    }

    for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
      const std::string size = fmt::format("tree {}x{}", w, h);
      // The last argument is an agent id, poisoned along with the rest when `keys`.
      tui::treeModel tree(s.client, project, keys ? "a1" + poison.bytes : "a1");
      tree.update(term::WindowSizeMsg{w, h});
      settle(tree, tree.init());
      ASSERT_EQ(tree.rows.size(), 6u) << poison.name;
      for (int i = 0; i < static_cast<int>(tree.rows.size()); ++i) {
        tree.cursor = i;
        expectSafeFrame(poison, fmt::format("{}, task {}", size, i), tree.view());
        // Assigning reloads, or fails with the server's words on the screen.
        settle(tree, tree.update(testsupport::key("a")));
        expectSafeFrame(poison, fmt::format("{}, task {} assigned", size, i), tree.view());
      }
    }

    for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
      const std::string size = fmt::format("work {}x{}", w, h);
      tui::workModel work(s.client, folder, keys ? "t1" + poison.bytes : "t1");
      work.update(term::WindowSizeMsg{w, h});
      settle(work, work.init());
      // Each tab asks for its comments before it is drawn.
      for (int tab = 0; tab < static_cast<int>(tui::workTabs.size()); ++tab) {
        work.tab = tab;
        settle(work, work.askComments());
        expectSafeFrame(poison, fmt::format("{}, tab {}", size, tab), work.view());
      }
      work.tab = tui::runsTab;
      // Enter on the runs tab opens the selected run's log.
      settle(work, work.update(testsupport::key("enter")));
      expectSafeFrame(poison, size + ", a run's log", work.view());
      // The texts that matter must have arrived, or the frames prove nothing.
      if (!keys) {
        EXPECT_FALSE(work.logEntries.empty()) << poison.name;
        EXPECT_EQ(work.comments.size(), 2u) << poison.name;
        EXPECT_NE(work.diffErr.find("no longer exists"), std::string::npos) << poison.name;
      }
      // The pick list and the confirmation are set directly to the current task, so their dialogs
      // draw its poisoned texts.
      work.pickList = {work.task};
      work.picking = true;
      expectSafeFrame(poison, size + ", picking", work.view());
      work.picking = false;
      work.confirm = work.task;
      expectSafeFrame(poison, size + ", confirming", work.view());
    }

    {
      tui::logModel log(s.client, keys ? "t1" + poison.bytes : "t1");
      log.update(term::WindowSizeMsg{100, 30});
      settle(log, log.init());
      if (!keys) {
        EXPECT_FALSE(log.activity.empty()) << poison.name;
      }
      expectSafeFrame(poison, "log", log.view());
    }

    for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
      const std::string size = fmt::format("reply {}x{}", w, h);
      tui::replyModel reply(s.client, folder, keys ? "t1" + poison.bytes : "t1");
      reply.update(term::WindowSizeMsg{w, h});
      settle(reply, reply.init());
      // With plain ids the thread must have arrived, or the frames prove
      // nothing; with poisoned ones some paths are refused, and the
      // refusal is drawn.
      const std::size_t said = reply.thread.size();
      if (!keys) {
        ASSERT_FALSE(reply.err.has_value()) << poison.name << ": " << *reply.err;
        EXPECT_GE(said, 2u) << poison.name;
      }
      expectSafeFrame(poison, size, reply.view());
      reply.showHelp = true;
      expectSafeFrame(poison, size + ", help", reply.view());
      reply.showHelp = false;
      // Pasted text is the operator's, but may hold the same bytes.
      reply.update(testsupport::key("s"));
      reply.update(testsupport::key("enter"));
      // The third field marks the text as pasted.
      reply.update(term::KeyMsg{"ok" + poison.bytes, term::KeyKind::Text, true});
      expectSafeFrame(poison, size + ", composing", reply.view());
      // Sent and read back, or refused with the server's words on the screen.
      settle(reply, reply.update(testsupport::key("enter")));
      expectSafeFrame(poison, size + ", sent", reply.view());
      if (!keys) {
        EXPECT_EQ(reply.notice, "sent") << poison.name;
        EXPECT_EQ(reply.thread.size(), said + 1) << poison.name;
      }
    }

    for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
      const std::string size = fmt::format("new {}x{}", w, h);
      // Takes the project and an agent id, which is poisoned when `keys`.
      auto form = tui::newTaskForm(s.client, project, keys ? "a1" + poison.bytes : "a1");
      form->update(term::WindowSizeMsg{w, h});
      settle(*form, form->init());
      // Pasted text is the operator's, but may hold the same bytes; the
      // blocker names a task whose identifier the control plane poisoned.
      for (const std::string& text : {"New" + poison.bytes, "Body\n" + poison.bytes,
                                      "TSK-4" + poison.bytes, "make test" + poison.bytes}) {
        // Four pasted texts, each followed by tab to move to the next field.
        form->update(term::KeyMsg{text, term::KeyKind::Text, true});
        form->update(testsupport::key("tab"));
      }
      // Typed, not pasted, after the last field.
      form->update(term::KeyMsg{"yes", term::KeyKind::Text});
      // Three tabs of the filled form are drawn.
      for (int tab = 0; tab < 3; ++tab) {
        form->tab = tab;
        expectSafeFrame(poison, fmt::format("{}, tab {}", size, tab), form->view());
      }
      form->tab = 0;
      // Written, or refused with the server's words on the screen.
      settle(*form, form->update(testsupport::key("enter")));
      const std::string frame = form->view();
      expectSafeFrame(poison, size + ", submitted", frame);
      const std::string plain = term::stripEscapes(frame);
      EXPECT_NE(plain.find("new task in Demo"), std::string::npos) << poison.name;
      // With poisoned ids the write is refused and an error line is drawn; with plain ids the new
      // task's identifier is drawn.
      EXPECT_NE(plain.find(keys ? " error: " : " created TSK-"), std::string::npos)
          << poison.name << ": " << size;
    }

    for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
      const std::string size = fmt::format("agents {}x{}", w, h);
      // The agent's raw record is drawn as it came, so its settings carry
      // the poison too.
      (void)s.client.UpdateAgent(
          keys ? "a1" + poison.bytes : "a1",
          {{"role", "qa" + poison.bytes},
           {"title", "Lead" + poison.bytes},
           {"adapterConfig",
            {{"model", "m" + poison.bytes}, {"command", "/w/x.sh" + poison.bytes}}},
           {"runtimeConfig", {{"heartbeat", {{"enabled", true}}}}}});
      // The update's result is ignored: with poisoned ids it may be refused, and the screens are
      // checked either way.
      tui::agentsModel agents(s.client, folder);
      agents.home = folder;
      agents.update(term::WindowSizeMsg{w, h});
      settle(agents, agents.init());
      // The folder names no project: the whole company's runs.
      settle(agents, agents.update(testsupport::key("A")));
      expectSafeFrame(poison, size + ", roster", agents.view());
      // The keys walk the screen through the frames named in each check, settling before every
      // draw.
      settle(agents, agents.update(testsupport::key("tab")));
      expectSafeFrame(poison, size + ", runs", agents.view());
      settle(agents, agents.update(testsupport::key("enter")));
      expectSafeFrame(poison, size + ", a run's log", agents.view());
      settle(agents, agents.update(testsupport::key(")")));
      const std::string settings = agents.view();
      expectSafeFrame(poison, size + ", settings", settings);
      settle(agents, agents.update(testsupport::key("enter")));
      expectSafeFrame(poison, size + ", editing", agents.view());
      agents.update(testsupport::key("esc"));
      settle(agents, agents.update(testsupport::key(")")));
      expectSafeFrame(poison, size + ", skills", agents.view());
      settle(agents, agents.update(testsupport::key(")")));
      expectSafeFrame(poison, size + ", extensions", agents.view());
      agents.update(testsupport::key("?"));
      expectSafeFrame(poison, size + ", help", agents.view());
      // The texts that matter must have arrived, or the frames prove nothing.
      if (!keys) {
        EXPECT_EQ(agents.agents.size(), 1u) << poison.name;
        EXPECT_FALSE(agents.logEntries.empty()) << poison.name;
        EXPECT_FALSE(agents.skills.empty()) << poison.name;
        // The settings frame must show the role set above, its poison removed.
        EXPECT_NE(term::stripEscapes(settings).find("role: qa"), std::string::npos) << poison.name;
      }
    }

    {
      // The project screen: its own file, the registry and even the
      // folder's name carry the same bytes.
      testsupport::tempFolder here{"escape-project"};
      // A file name cannot hold NUL or '/', so those bytes are dropped from the folder's name;
      // every other byte of the poison stays.
      std::string named = poison.bytes;
      std::erase(named, '\0');
      std::erase(named, '/');
      const std::filesystem::path shop = here / ("shop" + named);
      // The poison sits inside TOML strings (the session, the watched task and the host), next to
      // the real project id.
      testsupport::writeFile(shop / ".harness" / "harness.toml",
                             "session = \"shop" + poison.bytes + "\"\nwatching = \"TSK-1" +
                                 poison.bytes + "\"\n[machine]\nhost = \"box" + poison.bytes +
                                 "\"\n[orvane]\nproject = \"" + project.ID + "\"\n");
      // The project registry lives under HOME, which is pointed at the temporary folder below.
      testsupport::writeFile(here / "home" / ".config" / "orvane-harness" / "projects.toml",
                             "[projects.a]\nname = \"Shop" + poison.bytes + "\"\nfolder = \"/srv" +
                                 poison.bytes + "/x\"\nhost = \"far" + poison.bytes +
                                 "\"\nsession = \"shop" + poison.bytes + "\"\n");
      testsupport::scopedEnv home("HOME", (here / "home").string());
      for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
        const std::string size = fmt::format("project {}x{}", w, h);
        tui::projectModel screen(s.client, shop.string());
        screen.update(term::WindowSizeMsg{w, h});
        settle(screen, screen.init());
        if (!keys) {
          ASSERT_FALSE(screen.err.has_value()) << poison.name << ": " << *screen.err;
          EXPECT_EQ(screen.wts.size(), 1u) << poison.name;
          EXPECT_FALSE(screen.costs.empty()) << poison.name;
        }
        // The registry is read from disk, so it loads even when ids are poisoned.
        ASSERT_EQ(screen.regs.size(), 1u) << poison.name;
        for (int tab = 0; tab < static_cast<int>(tui::projectTabs.size()); ++tab) {
          screen.tab = tab;
          expectSafeFrame(poison, fmt::format("{}, tab {}", size, tab), screen.view());
        }
        // Enter on the registered project asks to switch to it.
        screen.update(testsupport::key("enter"));
        EXPECT_TRUE(screen.confirmSwitch) << poison.name;
        expectSafeFrame(poison, size + ", confirming", screen.view());
        // Without its file the error names the folder.
        std::filesystem::remove_all(shop / ".harness");
        screen.confirmSwitch = false;
        settle(screen, screen.load());
        ASSERT_TRUE(screen.err.has_value()) << poison.name;
        expectSafeFrame(poison, size + ", no project file", screen.view());
        EXPECT_NE(term::stripEscapes(screen.view()).find("error: no .harness/harness.toml in "),
                  std::string::npos)
            << poison.name;
        // Rewritten with only the project id, so the next size starts from a loadable file.
        testsupport::writeFile(shop / ".harness" / "harness.toml",
                               "[orvane]\nproject = \"" + project.ID + "\"\n");
      }
    }

    {
      // The repair screen: the project file, the folder's name, tuios's
      // answers and its complaints carry the same bytes; the fake tuios
      // gives them.
      testsupport::tempFolder here{"escape-repair"};
      std::string named = poison.bytes;
      std::erase(named, '\0');
      std::erase(named, '/');
      const std::filesystem::path shop = here / ("shop" + named);
      testsupport::writeFile(shop / ".harness" / "harness.toml",
                             "session = \"shop" + poison.bytes + "\"\n[orvane]\nproject = \"p1" +
                                 poison.bytes + "\"\n");
      // The fake answers from these files. They are dumped with replacement, so invalid bytes
      // arrive as U+FFFD, as they would in any JSON answer.
      testsupport::writeFile(
          here / "workspaces.json",
          json{{"workspaces",
                {{{"workspace", 1}, {"name", "Bo" + poison.bytes + "ard"}, {"window_count", 2}}}}}
              .dump(-1, ' ', false, json::error_handler_t::replace));
      testsupport::writeFile(
          here / "sessions.json",
          json{{"hosts",
                {{{"host", "local"},
                  {"sessions",
                   {{{"name", "old" + poison.bytes}, {"window_count", 1}, {"last_active", 1}}}}}}}}
              .dump(-1, ' ', false, json::error_handler_t::replace));
      const char* path = std::getenv("PATH");
      // tests/fakes goes first on PATH, so the fake is found before any installed program.
      testsupport::scopedEnv fakes("PATH", std::string(HARNESS_SOURCE_DIR) +
                                               "/tests/fakes:" + (path != nullptr ? path : ""));
      // Unset while this scope lasts.
      testsupport::scopedEnv record("TUIOS_FAKE_RECORD", std::nullopt);
      testsupport::scopedEnv spaces("TUIOS_FAKE_WORKSPACES", (here / "workspaces.json").string());
      testsupport::scopedEnv sessions("TUIOS_FAKE_SESSIONS", (here / "sessions.json").string());
      // The fake fails kill-session and prints busy followed by the poison.
      testsupport::scopedEnv fail("TUIOS_FAKE_FAIL", "kill-session");
      testsupport::scopedEnv say("TUIOS_FAKE_FAIL_SAY", "busy" + poison.bytes);
      // A TUIOS pane, so the fake answers.
      testsupport::scopedEnv session("TUIOS_SESSION", "shop");
      testsupport::scopedEnv pane("TUIOS_PANE_ID", "w-1");
      tui::repairModel repair(s.client, shop.string());
      repair.update(term::WindowSizeMsg{100, 30});
      settle(repair, repair.init());
      ASSERT_EQ(repair.sessions.size(), 1u) << poison.name;
      ASSERT_EQ(repair.workspaces.size(), 1u) << poison.name;
      // A kill that fails with tuios's words: they stay in the footer, on
      // every tab, until the next key.
      repair.tab = tui::cleanupTab;
      // Marks the session, asks to kill it, then confirms. The kill fails, so the failure notice
      // must be shown.
      repair.update(testsupport::key(" "));
      repair.update(testsupport::key("x"));
      expectSafeFrame(poison, "repair, confirming", repair.view());
      repair.update(testsupport::key("y"));
      ASSERT_TRUE(repair.failed.shown()) << poison.name;
      // The same failure stays drawn on every tab at both sizes.
      for (auto [w, h] : {std::pair{160, 50}, std::pair{100, 30}}) {
        repair.update(term::WindowSizeMsg{w, h});
        for (int tab = 0; tab < static_cast<int>(tui::repairTabs.size()); ++tab) {
          repair.tab = tab;
          expectSafeFrame(poison, fmt::format("repair {}x{}, tab {}", w, h, tab), repair.view());
        }
      }
      repair.tab = tui::healthTab;
      const std::string plain = term::stripEscapes(repair.view());
      // The footer names the session that could not be killed, and the health tab mentions the
      // project file.
      EXPECT_NE(plain.find("error: could not kill \"old"), std::string::npos) << poison.name;
      EXPECT_NE(plain.find("project file"), std::string::npos) << poison.name;
      // With a file where the project file's folder should be, the check
      // names the path, folder and all.
      std::filesystem::remove_all(shop / ".harness");
      testsupport::writeFile(shop / ".harness", "not a folder\n");
      settle(repair, repair.load());
      repair.update(term::WindowSizeMsg{400, 50});  // wide enough for the whole path
      const std::string frame = repair.view();
      expectSafeFrame(poison, "repair, unreadable project file", frame);
      EXPECT_NE(term::stripEscapes(frame).find("/.harness/harness.toml: not a directory"),
                std::string::npos)
          << poison.name;
    }

    // The tree's plain text dump may hold line breaks but no escape sequence at all. It is
    // therefore checked with firstControl rather than firstUnsafe, and it must still hold the
    // titles.
    auto rows = tui::loadRows(s.client, project);
    ASSERT_TRUE(rows.has_value()) << poison.name;
    std::string dump = tui::treeText(project, *rows);
    EXPECT_EQ(firstControl(dump, true), std::string::npos) << poison.name << ": " << shown(dump);
    EXPECT_NE(dump.find("Title of TSK-1"), std::string::npos) << poison.name;
  }
}

// An action's failure stays in the footer until it has been seen, and a
// draft put aside comes back: both are drawn from text that came from
// outside (a script's words, a paste).
TEST(Escapes, NoticesAndKeptDraftsDrawOnlyPrintableText) {
  term::setColorDepth(term::ColorDepth::TrueColor);
  testsupport::tempFolder tmp{"escape-notice"};
  testsupport::scopedEnv temp("TMPDIR", tmp.path().string());
  const std::filesystem::path scripts = tmp.path() / "bin";
  std::filesystem::create_directories(scripts);
  // The script prints the words file to stderr and exits 1, so every rebuild fails with the
  // poison.
  testsupport::writeFile(scripts / "board",
                         "#!/bin/sh\ncat \"$(dirname \"$0\")/words\" >&2\nexit 1\n");
  // owner_all makes the script executable by the test.
  std::filesystem::permissions(scripts / "board", std::filesystem::perms::owner_all);
  const orvane::Client nowhere("http://127.0.0.1:1", "c", "k");

  for (const auto& poison : poisons) {
    // A rebuild that fails at once, saying the poison.
    testsupport::writeFile(scripts / "words", "board: " + poison.bytes + "\n");
    tui::workModel work(nowhere, tmp.path().string(), "TSK-1");
    // Points the screen's scripts folder here, so R runs this failing board script.
    work.scripts = scripts.string();
    work.update(term::WindowSizeMsg{100, 30});
    settle(work, work.update(testsupport::key("R")));
    EXPECT_TRUE(work.failed.shown()) << poison.name;
    expectSafeFrame(poison, "work, a failed rebuild", work.view());

    // A pasted draft put aside for its task and brought back.
    tui::replyModel reply(nowhere, tmp.path().string(), "");
    reply.update(term::WindowSizeMsg{100, 30});
    // Feeds a loaded thread for task `id`, as if it had just arrived.
    auto shows = [&](const char* id) {
      tui::replyThreadMsg loaded;
      loaded.task.ID = id;
      loaded.task.Identifier = id;
      reply.update(loaded);
    };
    // Enter opens the box, the paste fills it and esc puts the draft aside; showing t2 and then t1
    // again must bring the draft back.
    shows("t1");
    reply.update(testsupport::key("enter"));
    reply.update(term::KeyMsg{"draft " + poison.bytes, term::KeyKind::Text, true});
    reply.update(testsupport::key("esc"));
    shows("t2");
    shows("t1");
    EXPECT_THAT(reply.box, ::testing::StartsWith("draft")) << poison.name;
    expectSafeFrame(poison, "reply, a draft brought back", reply.view());
  }
}

// Names the two instances after whether the ids carry the poison.
INSTANTIATE_TEST_SUITE_P(Keys, EscapesOnScreen, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? std::string("IdsPoisonedToo")
                                             : std::string("IdsPlain");
                         });

}  // namespace
