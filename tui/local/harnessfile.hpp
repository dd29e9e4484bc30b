// The project's own file (.harness/harness.toml), the machine's registry of
// adopted projects and the watched task. Both files are read by small
// line-based readers of our own, not by a TOML parser: bin/office writes only
// the subset these understand.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/base/paths.hpp"

namespace tui {

// One adopted project of the registry.
struct registryRow {
  std::string name;
  std::string folder;
  std::string host;
  std::string session;
  std::string id;
};

// Full key ("session", "machine.host") to value.
using harnessKeys = std::map<std::string, std::string>;

std::string harnessFilePath(const std::string& folder);
std::string verifyScriptPath(const std::string& folder);
bool hasVerifyScript(const std::string& folder);

std::string registryPath(const std::string& home = base::homeDir());

// The readers themselves, on the text of a file. The text is cleaned first
// (escape sequences and control characters dropped, tabs as spaces): what
// they return is shown on screens.
harnessKeys parseHarnessFile(std::string_view content);
std::vector<registryRow> parseRegistry(std::string_view content);
std::string parseWatching(std::string_view content);

// The most a project file may hold: bin/office writes a few lines, and a
// file past this is refused unread rather than read on every reload.
inline constexpr std::size_t harnessFileLimit = std::size_t{1} << 20;

// The project file's text, or nullopt when there is none. What stands in its
// place is named: "the project file .harness/harness.toml is a folder" (a
// FIFO, a link that loops, not a regular file, larger than 1 MiB); any
// other failure is the system's reason. A FIFO is never waited on.
std::expected<std::optional<std::string>, std::string> readProjectFile(const std::string& folder);

// The project file as keys, or "no .harness/harness.toml in <folder>: …"
// when there is none, or readProjectFile's failure.
std::expected<harnessKeys, std::string> readHarnessFile(const std::string& folder);

// The project start-up resolves: `flag` when given, else the folder's
// orvane.project, "" when the folder has no project file or it names none
// (start-up then says no project was given). `projectFile` is what
// readProjectFile gave for the folder. A file that is there but cannot be
// read fails with the reason: "no project given" would hide why the folder's
// project was not taken.
std::expected<std::string, std::string> projectToResolve(
    std::string_view flag,
    const std::expected<std::optional<std::string>, std::string>& projectFile);

// The registry's rows in file order; none when it is missing or unreadable.
std::vector<registryRow> readRegistry(const std::string& home = base::homeDir());

// Records the watched task in an existing project file; never creates one,
// and never rewrites one it would not read.
std::expected<void, std::string> rememberTask(const std::string& folder,
                                              std::string_view identifier);

// The watched task's identifier; "" when there is no project file or it
// names none, and readProjectFile's failure when it cannot be read.
std::expected<std::string, std::string> watchedTask(const std::string& folder);

}  // namespace tui
