/*
 * Maps each request to a Store call through a fixed table of method, path pattern, write flag and
 * handler. route wraps dispatch so a thrown std::exception becomes a 500. dispatch walks the table
 * in order: it matches the path segment by segment, then checks the method, the bearer key and the
 * company id. For writes it also checks the body's depth and JSON before calling the handler.
 * Handlers turn the Store's Answer into a Reply through answer, or build one directly; the run log
 * travels as raw text instead of JSON.
 */
#include "standin/routes.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <functional>
#include <vector>

namespace standin {

namespace {

using Params = std::vector<std::string>;  // the ":id" segments, in order
using Handler = std::function<Reply(Store&, const Params&, const json&, const Incoming&)>;

// A write route needs the board key and gets its body parsed; read routes ignore any body sent.
struct Route {
  std::string_view method;
  std::string_view pattern;  // ":c" is the company id, ":id" any other id
  bool write = false;
  Handler handle;
};

// A failed Answer carries its own status and message; success uses okStatus, which is why the
// create routes pass 201 and wakeup 202.
Reply answer(Answer<json> a, int okStatus = 200) {
  if (!a) return errorReply(a.error().status, a.error().message);
  return {okStatus, std::move(*a), std::nullopt};
}

Reply ok(json body) {
  return {200, std::move(body), std::nullopt};
}

const std::vector<Route>& routes() {
  // Built once, on the first request, as a function-local static.
  static const std::vector<Route> table = {
      {"GET", "/api/health", false,
       [](Store&, const Params&, const json&, const Incoming&) {
         return ok({{"status", "ok"}});
       }},
      {"GET", "/api/companies/:c/issues", false,
       [](Store& s, const Params&, const json&, const Incoming&) { return ok(s.issues()); }},
      {"POST", "/api/companies/:c/issues", true,
       [](Store& s, const Params&, const json& b, const Incoming&) {
         return answer(s.createIssue(b), 201);
       }},
      {"GET", "/api/issues/:id", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.issue(p[0]));
       }},
      {"PATCH", "/api/issues/:id", true,
       [](Store& s, const Params& p, const json& b, const Incoming&) {
         return answer(s.patchIssue(p[0], b));
       }},
      {"GET", "/api/issues/:id/diagnostics/blockers", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.blockers(p[0]));
       }},
      {"GET", "/api/issues/:id/comments", false,
       [](Store& s, const Params& p, const json&, const Incoming& in) {
         // With no "order" query the comments come newest first; any value but "asc" or "desc" is
         // refused with 400 before the store is asked.
         auto it = in.query.find("order");
         std::string order = it == in.query.end() ? "desc" : it->second;
         if (order != "asc" && order != "desc")
           return errorReply(400, "\"order\" must be \"asc\" or \"desc\"");
         return answer(s.comments(p[0], order == "asc"));
       }},
      {"POST", "/api/issues/:id/comments", true,
       [](Store& s, const Params& p, const json& b, const Incoming&) {
         return answer(s.postComment(p[0], b), 201);
       }},
      {"GET", "/api/issues/:id/runs", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.issueRuns(p[0]));
       }},
      {"GET", "/api/issues/:id/activity", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.issueActivity(p[0]));
       }},
      {"GET", "/api/issues/:id/cost-summary", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.costSummary(p[0]));
       }},
      {"GET", "/api/companies/:c/projects", false,
       [](Store& s, const Params&, const json&, const Incoming&) { return ok(s.projects()); }},
      {"GET", "/api/companies/:c/agents", false,
       [](Store& s, const Params&, const json&, const Incoming&) { return ok(s.agents()); }},
      {"GET", "/api/agents/:id", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.agent(p[0]));
       }},
      {"PATCH", "/api/agents/:id", true,
       [](Store& s, const Params& p, const json& b, const Incoming&) {
         return answer(s.patchAgent(p[0], b));
       }},
      {"POST", "/api/agents/:id/pause", true,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.setAgentStatus(p[0], "paused"));
       }},
      {"POST", "/api/agents/:id/resume", true,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.setAgentStatus(p[0], "idle"));
       }},
      {"POST", "/api/agents/:id/wakeup", true,
       [](Store& s, const Params& p, const json& b, const Incoming&) {
         return answer(s.wakeAgent(p[0], b), 202);
       }},
      {"GET", "/api/companies/:c/heartbeat-runs", false,
       [](Store& s, const Params&, const json&, const Incoming&) { return ok(s.companyRuns()); }},
      {"GET", "/api/heartbeat-runs/:id/log", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         auto log = s.runLog(p[0]);
         if (!log) return errorReply(log.error().status, log.error().message);
         // A null JSON body with text set marks a raw-text answer: the transcript is sent as
         // stored, not wrapped in JSON.
         return Reply{200, nullptr, std::move(*log)};
       }},
      {"GET", "/api/companies/:c/dashboard", false,
       [](Store& s, const Params&, const json&, const Incoming&) { return ok(s.dashboard()); }},
      {"GET", "/api/agents/:id/skills", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.agentSkills(p[0]));
       }},
      {"POST", "/api/agents/:id/skills/sync", true,
       [](Store& s, const Params& p, const json& b, const Incoming&) {
         return answer(s.syncSkills(p[0], b));
       }},
      {"GET", "/api/companies/:c/skills", false,
       [](Store& s, const Params&, const json&, const Incoming&) { return ok(s.companySkills()); }},
      {"POST", "/api/companies/:c/skills/import", true,
       [](Store& s, const Params&, const json& b, const Incoming&) {
         return answer(s.importSkill(b), 201);
       }},
      {"GET", "/api/companies/:c/execution-workspaces", false,
       [](Store& s, const Params&, const json&, const Incoming&) {
         return ok(s.executionWorkspaces());
       }},
      {"GET", "/api/execution-workspaces/:id/close-readiness", false,
       [](Store& s, const Params& p, const json&, const Incoming&) {
         return answer(s.closeReadiness(p[0]));
       }},
  };
  return table;
}

// Empty segments are dropped, so "/api//health/" splits into ["api","health"], the same as
// "/api/health".
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    auto end = path.find('/');
    out.push_back(path.substr(0, end));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end);
  }
  return out;
}

// Whether `path` has the shape of `pattern`; fills the ids and the company.
bool matches(std::string_view pattern, std::string_view path, Params& ids, std::string& company) {
  // Both sides are split on every call. The ":id" values are collected in path order, so a
  // handler's p[0] is the first id in the path.
  auto want = segments(pattern);
  auto have = segments(path);
  if (want.size() != have.size()) return false;
  Params found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == ":c")
      company = have[i];
    else if (want[i] == ":id")
      found.emplace_back(have[i]);
    else if (want[i] != have[i])
      return false;
  }
  // ids is written only on a full match. company may already hold a value from a route that failed
  // later, so dispatch gives each route a fresh string.
  ids = std::move(found);
  return true;
}

// Nesting depth of a JSON text, counted before parsing so a body of a
// million brackets costs one pass and no memory.
bool tooDeep(std::string_view text) {
  // Brackets inside strings are skipped, and a backslash hides the next character, so "\"[" counts
  // nothing. The count stops at the first bracket past maxBodyDepth: 65 opening brackets in a row
  // return true. Unbalanced closers only lower the count; parsing refuses such text afterwards.
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxBodyDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

enum class Access { none, read, write };

Access accessOf(const Keys& keys, std::string_view authorization) {
  constexpr std::string_view scheme = "Bearer ";
  // The scheme must match exactly, with one space and the same case; anything else gets no access.
  if (!authorization.starts_with(scheme)) return Access::none;
  std::string_view token = authorization.substr(scheme.size());
  // Empty keys are skipped, so an empty token never matches. Because the board key is tried first,
  // it wins when the two keys are equal.
  if (!keys.board.empty() && token == keys.board) return Access::write;
  if (!keys.agent.empty() && token == keys.agent) return Access::read;
  return Access::none;
}

Reply dispatch(Store& store, const Keys& keys, const Incoming& in) {
  bool pathKnown = false;
  for (const auto& r : routes()) {
    Params ids;
    std::string company;
    if (!matches(r.pattern, in.path, ids, company)) continue;
    pathKnown = true;
    // A path that matches under another method is remembered, so the end answers 405 instead of
    // 404.
    if (r.method != in.method) continue;
    // Health is answered without any key.
    if (r.pattern != "/api/health") {
      Access access = accessOf(keys, in.authorization);
      if (access == Access::none) return errorReply(401, "a valid bearer key is required");
      if (r.write && access != Access::write) return errorReply(403, "this key may only read");
    }
    // Paths without ":c" leave company empty and skip this check; any other company id is answered
    // as a missing company.
    if (!company.empty() && company != store.companyId())
      return errorReply(404, fmt::format("no company {}", company));
    // Read routes and writes with an empty body both get an empty object, so handlers never see
    // null.
    json body = json::object();
    if (r.write && !in.body.empty()) {
      if (tooDeep(in.body)) return errorReply(400, "the body is nested too deeply");
      // Parsing with exceptions off yields a discarded value for bad text instead of throwing.
      body = json::parse(in.body, nullptr, false);
      if (body.is_discarded()) return errorReply(400, "the body is not valid JSON");
    }
    return r.handle(store, ids, body, in);
  }
  if (pathKnown) return errorReply(405, fmt::format("{} is not allowed on {}", in.method, in.path));
  return errorReply(404, fmt::format("no such path: {}", in.path));
}

}  // namespace

// Every refusal has the same shape, {"error": message}, with the status carried alongside.
Reply errorReply(int status, std::string message) {
  return {status, json{{"error", std::move(message)}}, std::nullopt};
}

Reply route(Store& store, const Keys& keys, const Incoming& in) {
  try {
    // Exceptions that do not derive from std::exception are not caught here.
    return dispatch(store, keys, in);
  } catch (const std::exception& e) {
    // A stored value of an unexpected type; refuse this request, keep serving.
    return errorReply(500, fmt::format("internal error: {}", e.what()));
  }
}

}  // namespace standin
