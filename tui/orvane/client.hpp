// The one way to the control plane: configuration, the request core and every
// operation the screens call. A Client is built once and only read afterwards;
// copies share one pool of HTTP handles, so it may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tui/orvane/records.hpp"

namespace orvane {

// The message a screen shows, worded as the program's texts say.
struct Error {
  std::string message;
  long status = 0;  // the HTTP status when the server answered with a failure
};

template <class T>
using Result = std::expected<T, Error>;

inline constexpr std::string_view writeRefusal =
    "refusing to write with the agent key: set ORVANE_BOARD_KEY";
inline constexpr std::string_view noKeyMessage =
    "no key found: set ORVANE_BOARD_KEY, or put it in ~/.config/environment.d/*.conf";

// Largest answer read; the rest is left unread.
inline constexpr std::size_t maxAnswerBytes = 8 * 1024 * 1024;
// What every caller of RunLog passes.
inline constexpr std::size_t runLogMaxBytes = 8 * 1024 * 1024;

// Prepares libcurl and ignores SIGPIPE. Call first in main, before any thread;
// later calls do nothing.
void globalInit();

// The value of `name` in ~/.config/environment.d/*.conf, or empty.
std::string fromSecrets(std::string_view name);

// The value of `name` in the text of one such file: the first line
// "NAME=value" that names it, with escape sequences and control characters
// dropped and the value trimmed of white space and quotes.
std::optional<std::string> secretIn(std::string_view fileText, std::string_view name);

// The environment variable `name` if non-empty, else fromSecrets(name) if
// non-empty, else `fallback`.
std::string varOr(std::string_view name, std::string_view fallback);

// True when a GET of `url` answers 200 within 2 seconds.
bool reachable(const std::string& url);

// The text on one line (escape sequences and controls dropped) and trimmed,
// cut to 300 bytes plus "…" when longer.
std::string snippet(std::string_view bytes);

// One path segment with everything but unreserved characters percent-encoded,
// so an id can never change which resource a request names.
std::string pathEscape(std::string_view segment);

// True when ORVANE_BOARD_KEY is set non-empty in the process environment.
bool UsingUserKey();

// Why a write is refused, said once for every refusal. Only the process
// environment allows writes (UsingUserKey); a key written in an
// environment.d file alone is named with its file, since that is the case
// an operator cannot see: the key works for reading but was never exported.
// Otherwise writeRefusal.
std::string writeRefusalText();

namespace detail {
struct HandlePool;
struct SendError;
}  // namespace detail

class Client {
 public:
  // What New builds; tests use it to point at a server they started.
  // Trailing "/" of `baseURL` are removed.
  Client(std::string baseURL, std::string company, std::string token);

  std::string BaseURL;
  std::string Company;

  // One JSON request: `path` starts with "/api/", `body` is sent as JSON when
  // given. Returns the answer body (2xx only), at most 8 MiB.
  Result<std::string> doRequest(std::string_view method, std::string_view path,
                                const nlohmann::json* body = nullptr) const;

  Result<void> Health() const;

  // Called when the program leaves: every copy of this client stops its
  // transfers (running ones within about a second, at libcurl's next
  // progress call) and refuses new ones.
  void abandon() const;

  // Tasks, projects and comments.
  Result<std::vector<orvane::Issue>> Issues() const;
  Result<orvane::Issue> Issue(std::string_view issueID) const;
  Result<orvane::Issue> CreateTask(const NewTask& task) const;
  Result<orvane::Issue> SetBlockers(std::string_view issueID,
                                    const std::vector<std::string>& blockerIDs) const;
  Result<orvane::Issue> Assign(std::string_view issueID, std::string_view agentID) const;
  Result<orvane::Issue> SetStatus(std::string_view issueID, std::string_view status,
                                  std::string_view comment) const;
  Result<BlockerInfo> Blockers(std::string_view issueID) const;
  Result<std::vector<Comment>> Comments(std::string_view issueID) const;
  Result<Comment> PostComment(std::string_view issueID, std::string_view body) const;
  Result<std::vector<Run>> Runs(std::string_view issueID) const;
  Result<std::vector<orvane::Activity>> Activity(std::string_view issueID) const;
  Result<Cost> CostSummary(std::string_view issueID) const;
  Result<std::vector<Project>> Projects() const;
  Result<Project> ResolveProject(std::string_view ref) const;

  // Agents.
  Result<std::vector<Agent>> Agents() const;
  Result<nlohmann::json> AgentRaw(std::string_view agentID) const;
  Result<void> UpdateAgent(std::string_view agentID, const nlohmann::json& body) const;
  Result<void> PauseAgent(std::string_view agentID) const;
  Result<void> ResumeAgent(std::string_view agentID) const;
  Result<void> WakeAgent(std::string_view agentID) const;

  // Runs, dashboard, skills and workspaces.
  Result<std::vector<AgentRun>> CompanyRuns() const;
  Result<std::string> RunLog(std::string_view runID, std::size_t maxBytes) const;
  Result<Dashboard> DashboardSummary() const;
  Result<orvane::AgentSkills> AgentSkills(std::string_view agentID) const;
  Result<void> SyncSkills(std::string_view agentID, std::string_view mode,
                          const std::vector<std::string>& keys) const;
  Result<std::vector<CompanySkill>> CompanySkills() const;
  Result<std::string> ImportSkill(std::string_view source) const;
  Result<std::vector<ExecutionWorkspace>> ExecutionWorkspaces() const;
  Result<CloseReadiness> CloseReadinessFor(std::string_view id) const;

 private:
  // Requests whose answer is decoded into T; an empty 2xx body gives T{}.
  template <class T>
  Result<T> getJSON(std::string_view method, std::string_view path,
                    const nlohmann::json* body = nullptr) const;

  // What the server said, as an error text shows it: on one line, cut to
  // 300 bytes, and with the key masked, since a proxy or a faulty server may
  // echo the request back.
  std::string serverText(std::string_view bytes) const;
  // "cannot reach Orvane at <BaseURL>: …" for an exchange that got no answer.
  std::string unreachable(const detail::SendError& failed) const;
  // Shorter keys are not masked: they would garble every message and hide
  // nothing worth hiding.
  static constexpr std::size_t minMaskedKey = 4;

  std::string token_;    // never shown, printed or logged
  bool direct_ = false;  // BaseURL is this machine: no proxy, ever
  std::shared_ptr<detail::HandlePool> pool_;
};

// Builds the client from the environment (and environment.d files), probing
// the loopback address when no base address is configured.
Result<Client> New();

}  // namespace orvane
