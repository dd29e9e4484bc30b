/*
 * Converts a company to and from a JSON seed: companyToJSON writes each record list through the
 * wire-shape builders, and companyFromJSON reads them back, checking member types as it goes.
 * Reading goes through Reader, which wraps one object, treats absent or null members as empty, and
 * keeps only the first type fault, prefixed with a path such as "issues[3]"; eachObject walks one
 * top-level list with a fresh Reader per item and stops at the first fault. companyFromJSON reads
 * the top-level fields, then each list in a fixed order, then agentSkills, and returns the first
 * fault as its error.
 */
#include "standin/company.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "standin/wire.hpp"

namespace standin {

namespace {

// Reads members of one object, keeping the first type fault it meets so a
// whole record reads in straight lines and the caller checks once.
struct Reader {
  // A reference: a Reader must not outlive the object it reads.
  const json& obj;
  std::string where;
  // Only the first fault is stored, so the message names the earliest bad member and later reads
  // still return defaults.
  std::optional<std::string> fault;

  void fail(std::string_view key, std::string_view want) {
    // With where "seed", key "companyId" and want "non-empty text" this gives: seed: "companyId"
    // must be non-empty text.
    if (!fault) fault = fmt::format("{}: \"{}\" must be {}", where, key, want);
  }

  std::string text(std::string_view key) {
    auto it = obj.find(key);
    // Absent and null both read as empty text, the same as "".
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) {
      fail(key, "text");
      return {};
    }
    return it->get<std::string>();
  }

  std::int64_t integer(std::string_view key) {
    auto it = obj.find(key);
    // Absent or null gives 0; a number with a fraction or exponent is not an integer in
    // nlohmann::json, so it is a fault.
    if (it == obj.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) {
      fail(key, "an integer");
      return 0;
    }
    return it->get<std::int64_t>();
  }

  std::vector<std::string> texts(std::string_view key) {
    std::vector<std::string> out;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return out;
    if (!it->is_array()) {
      fail(key, "a list of text");
      return out;
    }
    for (const auto& v : *it) {
      if (!v.is_string()) {
        fail(key, "a list of text");
        // One non-text item drops the whole list, not just the items after it.
        return {};
      }
      out.push_back(v.get<std::string>());
    }
    return out;
  }

  // An object member kept as JSON; absent gives null.
  json object(std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    if (!it->is_object()) {
      fail(key, "an object");
      return nullptr;
    }
    return *it;
  }

  json list(std::string_view key) {
    auto it = obj.find(key);
    // Absent gives an empty array here, while object gives null.
    if (it == obj.end() || it->is_null()) return json::array();
    if (!it->is_array()) {
      fail(key, "a list");
      return json::array();
    }
    return *it;
  }

  // Checked after reading, so when text already failed on a wrong type, that first fault is the
  // one kept.
  void require(std::string_view key, const std::string& value) {
    if (value.empty()) fail(key, "non-empty text");
  }
};

// Calls `each` with every object of the list `key` of `doc`, or says why not.
template <class F>
std::optional<std::string> eachObject(const json& doc, std::string_view key, F each) {
  auto it = doc.find(key);
  // An absent or null list is no fault: the caller simply gets no records.
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return fmt::format("\"{}\" must be a list", key);
  std::size_t i = 0;
  for (const auto& item : *it) {
    std::string where = fmt::format("{}[{}]", key, i++);
    if (!item.is_object()) return where + " must be an object";
    Reader r{item, where, std::nullopt};
    each(r);
    // Stops at the first bad item; items read before it have already been added to the caller's
    // records, so the caller must discard them when a fault comes back.
    if (r.fault) return r.fault;
  }
  return std::nullopt;
}

}  // namespace

std::string rfc3339(Time t) {
  // Cuts to whole milliseconds; flooring to days, not truncating, keeps the time of day
  // non-negative for instants before the epoch.
  auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(ms);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss hms{ms - days};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

std::optional<Time> parseTime(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail[32] = {};
  // A null-terminated copy of at most 64 characters for sscanf; tail takes up to 31 non-space
  // characters after the seconds.
  std::string copy(text.substr(0, 64));
  // Fewer than six fields fails; exactly six leaves tail empty, which the "Z" check below rejects,
  // so the zone is required.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%31s", &y, &mo, &d, &h, &mi, &s, tail) < 6)
    return std::nullopt;
  std::string_view rest(tail);
  int millis = 0;
  // Fraction digits are weighted 100, 10, 1: ".12" gives 120 ms; from the fourth digit the scale
  // is 0, so extra digits are consumed but add nothing.
  if (!rest.empty() && rest.front() == '.') {
    std::size_t i = 1;
    int scale = 100;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      millis += (rest[i] - '0') * scale;
      scale /= 10;
    }
    rest.remove_prefix(i);
  }
  // Only UTC written as "Z" is accepted; numeric offsets fail here.
  if (rest != "Z") return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo),
                                  std::chrono::day(d)};
  // ok() rejects impossible dates such as day 31 of a 30-day month; a seconds value of 60 passes
  // and is added as 60 seconds, landing on the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return std::chrono::sys_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{mi} +
         std::chrono::seconds{s} + std::chrono::milliseconds{millis};
}

// Empty text is written as JSON null.
json nullable(const std::string& s) {
  return s.empty() ? json(nullptr) : json(s);
}

json companyToJSON(const Company& c) {
  json doc = json::object();
  doc["companyId"] = c.id;
  doc["userId"] = c.userId;
  doc["pendingApprovals"] = c.pendingApprovals;
  // Each record goes through the wire shape, so a field added there reaches
  // the seed file too; companyFromJSON skips the members it does not keep.
  doc["projects"] = json::array();
  for (const auto& p : c.projects) doc["projects"].push_back(projectJSON(p, c.id));
  doc["issues"] = json::array();
  for (const auto& t : c.tasks) doc["issues"].push_back(issueJSON(t, c.id));
  // Agents and their skill lists are already kept as JSON and are written unchanged.
  doc["agents"] = c.agents;
  doc["agentSkills"] = c.agentSkills;
  doc["comments"] = json::array();
  for (const auto& m : c.comments) doc["comments"].push_back(commentJSON(m));
  doc["activity"] = json::array();
  for (const auto& a : c.activity) doc["activity"].push_back(activityJSON(a));
  doc["runs"] = json::array();
  for (const auto& r : c.runs) doc["runs"].push_back(runRecordJSON(r));
  doc["skills"] = json::array();
  for (const auto& s : c.skills) doc["skills"].push_back(skillJSON(s));
  doc["executionWorkspaces"] = json::array();
  for (const auto& w : c.workspaces) {
    json item = w.record;
    // closeReadiness is split off the record on read and merged back here.
    item["closeReadiness"] = w.closeReadiness;
    doc["executionWorkspaces"].push_back(item);
  }
  doc["runHistory"] = json::array();
  for (const auto& d : c.runHistory) {
    doc["runHistory"].push_back(
        {{"date", d.date}, {"total", d.total}, {"succeeded", d.succeeded}, {"failed", d.failed}});
  }
  return doc;
}

std::expected<Company, std::string> companyFromJSON(const json& doc) {
  if (!doc.is_object()) return std::unexpected("the seed must be a JSON object");
  Company c;
  Reader top{doc, "seed", std::nullopt};
  c.id = top.text("companyId");
  top.require("companyId", c.id);
  c.userId = top.text("userId");
  c.pendingApprovals = top.integer("pendingApprovals");
  // A top-level fault returns before any list is read.
  if (top.fault) return std::unexpected(*top.fault);

  std::optional<std::string> fault;
  // Every list is still walked after a fault, but only the first fault is kept.
  auto check = [&](std::optional<std::string> f) {
    if (!fault && f) fault = std::move(f);
  };
  check(eachObject(doc, "projects", [&](Reader& r) {
    Project p;
    p.id = r.text("id");
    r.require("id", p.id);
    p.name = r.text("name");
    p.urlKey = r.text("urlKey");
    p.status = r.text("status");
    p.issuePrefix = r.text("issuePrefix");
    if (p.issuePrefix.empty()) p.issuePrefix = "TSK";
    p.executionWorkspacePolicy = r.object("executionWorkspacePolicy");
    p.workspaces = r.list("workspaces");
    c.projects.push_back(std::move(p));
  }));
  check(eachObject(doc, "issues", [&](Reader& r) {
    Task t;
    t.id = r.text("id");
    r.require("id", t.id);
    t.identifier = r.text("identifier");
    t.title = r.text("title");
    t.description = r.text("description");
    t.status = r.text("status");
    if (t.status.empty()) t.status = "todo";
    t.priority = r.text("priority");
    t.projectId = r.text("projectId");
    t.parentId = r.text("parentId");
    t.assigneeAgentId = r.text("assigneeAgentId");
    t.assigneeUserId = r.text("assigneeUserId");
    t.createdAt = r.text("createdAt");
    t.updatedAt = r.text("updatedAt");
    t.blockedBy = r.texts("blockedByIssueIds");
    t.currentExecutionWorkspace = r.object("currentExecutionWorkspace");
    c.tasks.push_back(std::move(t));
  }));
  check(eachObject(doc, "agents", [&](Reader& r) {
    // Agent members are read only to check their types; the whole object is kept as it came.
    r.require("id", r.text("id"));
    r.text("name");
    r.text("status");
    r.integer("budgetMonthlyCents");
    r.integer("spentMonthlyCents");
    c.agents.push_back(r.obj);
  }));
  check(eachObject(doc, "comments", [&](Reader& r) {
    Comment m;
    m.id = r.text("id");
    m.issueId = r.text("issueId");
    m.body = r.text("body");
    m.authorType = r.text("authorType");
    m.authorAgentId = r.text("authorAgentId");
    m.authorUserId = r.text("authorUserId");
    m.createdAt = r.text("createdAt");
    c.comments.push_back(std::move(m));
  }));
  check(eachObject(doc, "activity", [&](Reader& r) {
    Activity a;
    a.id = r.text("id");
    a.issueId = r.text("issueId");
    a.actorType = r.text("actorType");
    a.action = r.text("action");
    a.createdAt = r.text("createdAt");
    c.activity.push_back(std::move(a));
  }));
  check(eachObject(doc, "runs", [&](Reader& r) {
    Run run;
    run.id = r.text("id");
    r.require("id", run.id);
    run.agentId = r.text("agentId");
    run.issueId = r.text("issueId");
    run.taskKey = r.text("taskKey");
    run.status = r.text("status");
    run.invocationSource = r.text("invocationSource");
    run.createdAt = r.text("createdAt");
    run.finishedAt = r.text("finishedAt");
    run.errorCode = r.text("errorCode");
    run.costCents = r.integer("costCents");
    run.inputTokens = r.integer("inputTokens");
    run.outputTokens = r.integer("outputTokens");
    run.log = r.text("log");
    c.runs.push_back(std::move(run));
  }));
  check(eachObject(doc, "skills", [&](Reader& r) {
    Skill s;
    s.key = r.text("key");
    r.require("key", s.key);
    s.slug = r.text("slug");
    s.name = r.text("name");
    s.sourceType = r.text("sourceType");
    c.skills.push_back(std::move(s));
  }));
  check(eachObject(doc, "executionWorkspaces", [&](Reader& r) {
    r.require("id", r.text("id"));
    Workspace w;
    w.closeReadiness = r.object("closeReadiness");
    // An absent closeReadiness becomes an empty object rather than null, so writing it back gives
    // {}.
    if (w.closeReadiness.is_null()) w.closeReadiness = json::object();
    w.record = r.obj;
    // Removed from the stored record so the member lives in one place, closeReadiness.
    w.record.erase("closeReadiness");
    c.workspaces.push_back(std::move(w));
  }));
  check(eachObject(doc, "runHistory", [&](Reader& r) {
    RunDay d;
    d.date = r.text("date");
    d.total = r.integer("total");
    d.succeeded = r.integer("succeeded");
    d.failed = r.integer("failed");
    c.runHistory.push_back(std::move(d));
  }));
  if (fault) return std::unexpected(*fault);

  if (auto it = doc.find("agentSkills"); it != doc.end() && !it->is_null()) {
    // agentSkills maps each agent id to a list of skill keys, read after every list has passed.
    if (!it->is_object()) return std::unexpected("\"agentSkills\" must be an object");
    for (const auto& [agent, keys] : it->items()) {
      // The Reader wraps the whole map and reads each agent as a key, so a fault reads as:
      // agentSkills: "<agent>" must be a list of text.
      Reader r{*it, "agentSkills", std::nullopt};
      c.agentSkills[agent] = r.texts(agent);
      if (r.fault) return std::unexpected(*r.fault);
    }
  }
  return c;
}

}  // namespace standin
