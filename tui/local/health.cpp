/*
 * Runs the start-up health checks and reports each one as a name, "pass" or "fail", and a detail.
 * checkHealth runs them in a fixed order: control plane, project file, this program, each tool in
 * checkedTools, then installed Nerd Fonts. The project file check also hands back the session the
 * file names. findTool and nerdFontCount are the shared pieces. countNerdFonts starts fc-list at
 * once but counts only when its future is waited on.
 */
#include "tui/local/health.hpp"

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "tui/base/clean.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/proc.hpp"
#include "tui/base/text.hpp"
#include "tui/local/harnessfile.hpp"
#include "tui/local/tmuxpane.hpp"
#include "tui/local/workspaces.hpp"

namespace tui {

namespace {

namespace fs = std::filesystem;

// Something is there and it is not a folder (a link is followed).
bool isNotAFolder(const std::string& path) {
  struct stat st {};
  // stat fails on a missing path or a broken link, so both count as nothing there.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

checkResult pass(std::string name, std::string detail) {
  return {std::move(name), "pass", std::move(detail)};
}

checkResult fail(std::string name, std::string detail) {
  return {std::move(name), "fail", std::move(detail)};
}

checkResult controlPlaneCheck(const orvane::Client& client) {
  auto answered = client.Health();
  if (!answered) return fail("Orvane answers", answered.error().message);
  return pass("Orvane answers", "the control plane replied");
}

// The project file check, and the session it names when it checks out.
checkResult projectFileCheck(const std::string& folder, std::string& session) {
  const std::string name = "project file";
  auto content = readProjectFile(folder);
  if (!content) return fail(name, content.error());
  if (!*content) return fail(name, "no .harness/harness.toml: run bin/office");
  const harnessKeys keys = parseHarnessFile(**content);
  auto project = keys.find("orvane.project");
  if (project == keys.end() || project->second.empty()) {
    return fail(name, "no orvane project recorded");
  }
  // The session is taken only on the passing path; an absent or empty one leaves checkHealth to
  // use defaultSession.
  if (auto named = keys.find("session"); named != keys.end()) session = named->second;
  return pass(name, project->second);
}

checkResult programCheck() {
  const std::string name = "harness binary";
  std::error_code ec;
  // /proc/self/exe is Linux's link to the running program; where it cannot be read, the check
  // fails as not found.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // A program replaced by a rebuild while it runs reads "<path> (deleted)".
  if (ec || exe.empty() || !fs::exists(exe, ec)) return fail(name, "not found");
  return pass(name, exe.string());
}

checkResult toolCheck(std::string_view tool) {
  if (auto path = findTool(tool)) return pass(std::string(tool), *path);
  return fail(std::string(tool), "not found on the path or in the usual places");
}

// Inside tmux, tmux stands in for TUIOS: its version is what passes.
checkResult managerCheck(std::string_view tool, std::chrono::milliseconds deadline) {
  // Any other tool, and tuios outside tmux, is looked up as a program.
  if (tool != "tuios" || runningManager() != paneManager::tmux) return toolCheck(tool);
  auto version = tmux::version(deadline);
  if (!version)
    return fail(std::string(tool), "tmux in use, but tmux -V failed: " + version.error());
  return pass(std::string(tool), *version + " in use");
}

checkResult fontCheck(std::chrono::milliseconds deadline) {
  const std::string name = "Nerd Font";
  // Whatever fc-list managed to print counts, however it ended.
  auto listed = base::run({"fc-list"}, {.deadline = deadline});
  // On failure the error still carries what fc-list printed, so partial output before a deadline
  // can still pass.
  int count = nerdFontCount(listed ? *listed : listed.error().output);
  if (count == 0) return fail(name, "no Nerd Font installed; icons will be boxes");
  return pass(name, fmt::format("{} font files", count));
}

}  // namespace

std::optional<std::string> findTool(std::string_view name) {
  // A bare name is searched on PATH first; a name with a slash skips that and is joined to each
  // folder below, where an absolute name replaces the folder.
  if (!name.empty() && name.find('/') == std::string_view::npos) {
    if (auto found = base::lookPath(std::string(name))) return *found;
  }
  const std::string home = base::homeDir();
  const std::string folders[] = {home + "/.local/bin", home + "/.nix-profile/bin",
                                 "/run/current-system/sw/bin",
                                 "/etc/profiles/per-user/" + base::env("USER") + "/bin"};
  for (const std::string& folder : folders) {
    std::string candidate = (fs::path(folder) / name).string();
    if (isNotAFolder(candidate)) return candidate;
  }
  return std::nullopt;
}

int nerdFontCount(std::string_view fcList) {
  const std::string lower = base::toLower(fcList);
  int count = 0;
  // Every occurrence counts, whatever its case, and the search resumes four bytes on so matches
  // never overlap: "NerdFont Nerd" counts 2.
  for (auto at = lower.find("nerd"); at != std::string::npos; at = lower.find("nerd", at + 4)) {
    ++count;
  }
  return count;
}

std::future<int> countNerdFonts(std::chrono::milliseconds deadline) {
  // The count is made by whoever waits for it.
  return std::async(std::launch::deferred,
                    [listing = base::runLater({"fc-list"}, {.deadline = deadline})]() mutable {
                      auto listed = listing.get();
                      // Unlike fontCheck, a failed fc-list counts 0 here, even if it printed
                      // something.
                      return listed ? nerdFontCount(*listed) : 0;
                    });
}

healthReport checkHealth(const orvane::Client& client, const std::string& folder,
                         std::chrono::milliseconds deadline) {
  healthReport out;
  std::string session;
  out.checks.push_back(controlPlaneCheck(client));
  out.checks.push_back(projectFileCheck(folder, session));
  out.checks.push_back(programCheck());
  for (std::string_view tool : checkedTools) out.checks.push_back(managerCheck(tool, deadline));
  out.checks.push_back(fontCheck(deadline));
  // Paths and messages from outside are shown on one line.
  for (checkResult& check : out.checks) check.detail = base::oneLine(check.detail);
  // A session from the file is cleaned like the details; none or an empty one falls back to
  // defaultSession.
  out.session = session.empty() ? std::string(defaultSession) : base::oneLine(session);
  return out;
}

}  // namespace tui
