// What an agent carries beyond its settings: skills from the operator's own
// folder and the company library, pi extensions from the operator's folder,
// and the command wrapper that hands those extensions to pi. Also the
// one-line summary of an agent's extensions, command and memory packages.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tui/base/paths.hpp"
#include "tui/orvane/client.hpp"

namespace tui {

// One row of the skills tab.
struct skillItem {
  std::string slug;  // folder name or library slug
  std::string key;   // library key; empty when the library lacks the slug
  bool onAgent = false;
  bool inCompany = false;
};

// One row of the extensions tab.
struct extensionItem {
  std::string name;  // file name without ".ts", or the folder's name
  std::string path;  // the file pi loads
  bool on = false;
};

// What a load of the two tabs or an action on them yields, for the agent
// `agentID`: a load carries both lists (or its error) and no note, an action
// a note and perhaps an error, no lists.
struct pickerMsg {
  std::optional<std::vector<skillItem>> skills;
  std::optional<std::vector<extensionItem>> exts;
  std::string note;
  std::optional<std::string> err;
  std::string agentID;
  bool acted = false;  // an action's answer, not a load's
  // Why the skills or extensions folder gave no rows, when it is there but
  // cannot be read as a folder: "~/.agents/skills is a file, not a folder".
  std::string skillsProblem;
  std::string extsProblem;
};

// The two control-plane operations the wrapper writer needs.
struct agentPicker {
  std::function<orvane::Result<nlohmann::json>(std::string_view agentID)> agentRaw;
  std::function<orvane::Result<void>(std::string_view agentID, const nlohmann::json& body)>
      updateAgent;

  // Sets the agent's "adapterConfig"."command", sending back every other
  // member of "adapterConfig".
  std::expected<void, std::string> setCommand(std::string_view agentID,
                                              const std::string& command) const;
};

agentPicker pickerFor(const orvane::Client& client);

// The folders and files, under `home`.
std::string skillsFolder(const std::string& home = base::homeDir());
std::string extensionsFolder(const std::string& home = base::homeDir());
std::string managedSkillsDir(const std::string& company, const std::string& home = base::homeDir());
std::string wrapperPath(const std::string& agentID, const std::string& home = base::homeDir());

// Why `folder` cannot be listed, named as `shown`: empty when it is a
// folder or is not there at all (which only means nothing is in it).
std::string folderProblem(const std::string& folder, std::string_view shown);

// Sub-folders of the skills folder (not links, not hidden, not
// node_modules), sorted; none when the folder cannot be read. A name holding
// a control character, an escape sequence or bytes that are not UTF-8 is
// left out: cleaned for drawing it could read as another folder's name.
std::vector<std::string> localSkills(const std::string& home = base::homeDir());

// The ".ts" files and the folders holding an index.ts in the extensions
// folder, each judged by its own type (a link named x.ts is a file, a link
// to a folder is neither), sorted by name, all off; none when the folder
// cannot be read. Left out: hidden names, node_modules, package.json, names
// that localSkills leaves out, paths holding a line break, and a file
// index.ts at the top, which would read back as the folder's own name.
std::vector<extensionItem> localExtensions(const std::string& home = base::homeDir());

// The wrapper's exact text for the chosen extensions, in their order. A path
// of letters, digits and "/._-+@%:," or "=" stands as it is; any other is
// single-quoted, a quote inside written '\'', so the shell passes it whole.
std::string wrapperText(const std::vector<extensionItem>& chosen);

// The extension names a wrapper's text holds: from every line starting
// "--extension ", the path plain, in double quotes or single-quoted as
// wrapperText writes it; a file named as localExtensions names it, an
// index.ts or index.js by its folder. Names that could not be a folder's
// (empty, holding "/" or what localSkills leaves out) are left out.
std::set<std::string> extensionsInWrapper(std::string_view text);

// The extension names of the agent's wrapper; none when there is no wrapper.
std::set<std::string> wrapperExtensions(const std::string& agentID,
                                        const std::string& home = base::homeDir());

// Writes (0755, through a temporary file) or, with nothing chosen, removes
// the agent's wrapper, then sets the agent's command to the wrapper or back
// to "pi". An agent id that is no plain file name is refused, and so is
// every write made without the operator's key, before any file is touched.
// When the command cannot be set the wrapper is put back as it was, so the
// file never says what the agent does not run.
std::expected<void, std::string> writeWrapper(const agentPicker& picker, const std::string& agentID,
                                              const std::vector<extensionItem>& chosen,
                                              const std::string& home = base::homeDir());

// Copies the tree at `from` onto `to`: folders made, files replaced with the
// source's permission bits, files only in `to` kept. Stops at the first error;
// anything but a folder or a regular file (a link, a FIFO, a device) is one.
std::expected<void, std::string> copyTree(const std::string& from, const std::string& to);

// The loads and actions of the two tabs; the screen runs them as commands.
// `agent` is the chosen agent, none when there is none.
pickerMsg loadAgentKit(const orvane::Client& client, const std::optional<orvane::Agent>& agent,
                       const std::string& home = base::homeDir());
pickerMsg toggleSkill(const orvane::Client& client, const std::optional<orvane::Agent>& agent,
                      const skillItem& item, const std::string& home = base::homeDir());
pickerMsg toggleExtension(const agentPicker& picker, const std::optional<orvane::Agent>& agent,
                          std::vector<extensionItem> rows, int i,
                          const std::string& home = base::homeDir());

// The memory packages of the coding agent's global settings file
// (<home>/.pi/agent/settings.json); none when it is missing, unreadable or
// not of the expected shape.
std::optional<std::vector<std::string>> piMemoryPackages(const std::string& home = base::homeDir());
std::optional<std::vector<std::string>> memoryPackagesIn(std::string_view settingsText);

// "extensions: …", then "command: …" when the agent's raw record (null when
// it could not be read) names a command other than pi, then "memory: …" when
// the settings file could be read, joined by "  ·  ".
std::string memoryLine(const std::set<std::string>& extensions, const nlohmann::json& record,
                       const std::optional<std::vector<std::string>>& memory);

}  // namespace tui
