// What the picker reads and writes on this machine: the operator's skill and
// extension folders, the command wrapper, the copy of a skill for import and
// the coding agent's global settings. Nothing here talks to the control plane
// but through an agentPicker.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tui/base/clean.hpp"
#include "tui/base/file.hpp"
#include "tui/base/text.hpp"
#include "tui/local/agentkit.hpp"

namespace tui {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A name from the operator's folders is offered only as it stands: cleaned
// for drawing (a control character, an escape sequence, bytes that are not
// UTF-8) it could read as another folder's name.
bool drawable(std::string_view name) {
  return !name.empty() && base::oneLine(name) == name && base::validUtf8(name) == name;
}

bool skipped(std::string_view name) {
  return name.starts_with('.') || name == "node_modules";
}

// A name that stays one element of a path: no folder above or beside.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

struct entry {
  std::string name;
  fs::file_type type;  // the entry's own type: a link is a link
};

// The entries of `folder` sorted by name, or why it could not be read. An
// entry whose type cannot be had (gone since) has the type none.
std::expected<std::vector<entry>, std::error_code> entriesOf(const std::string& folder) {
  std::vector<entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeErr;
    fs::file_status st = it->symlink_status(typeErr);
    out.push_back({it->path().filename().string(), typeErr ? fs::file_type::none : st.type()});
  }
  if (ec) return std::unexpected(ec);
  std::sort(out.begin(), out.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  return out;
}

fs::file_type ownType(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

// The path that a "--extension" line names, quoted either way or not at all.
std::string pathOnLine(std::string_view rest) {
  std::string_view p = base::trimSpace(rest);
  if (p.ends_with('\\')) p = base::trimSpace(p.substr(0, p.size() - 1));
  if (p.size() >= 2 && p.front() == '\'' && p.back() == '\'') {
    // Inside, every quote of the path stands as '\''.
    std::string_view inner = p.substr(1, p.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size();) {
      if (inner.substr(i).starts_with("'\\''")) {
        out += '\'';
        i += 4;
      } else {
        out += inner[i++];
      }
    }
    return out;
  }
  return std::string(base::trim(p, "\""));
}

// The path without its trailing slashes.
std::string_view withoutTrailingSlashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// The last element of `p`, trailing slashes ignored.
std::string_view lastElement(std::string_view p) {
  p = withoutTrailingSlashes(p);
  if (p == "/") return p;
  std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The folder that holds the last element of `p`; "" when none is named.
std::string_view holder(std::string_view p) {
  p = withoutTrailingSlashes(p);
  std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return "";
  return withoutTrailingSlashes(p.substr(0, slash == 0 ? 1 : slash));
}

// The extension a path loads, named as localExtensions names it.
std::string extensionName(std::string_view path) {
  std::string_view element = lastElement(path);
  if (element == "index.ts" || element == "index.js") return std::string(lastElement(holder(path)));
  // A file is named without its ".ts", whatever else its name holds.
  if (element.size() > 3 && element.ends_with(".ts")) {
    return std::string(element.substr(0, element.size() - 3));
  }
  // A hand-written path: the name ends where ".ts" first starts.
  std::size_t ts = element.find(".ts");
  if (ts != std::string_view::npos && ts > 0) return std::string(element.substr(0, ts));
  return std::string(element);
}

// Makes `folder` and any missing parents, each 0755.
std::expected<void, std::string> makeFolders(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(base::osError("mkdir", part, errno));
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return std::unexpected(base::osError("mkdir", folder, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(base::osError("mkdir", folder, ENOTDIR));
  return {};
}

// Copies what the folder `from` holds into the folder `to`, which exists.
std::expected<void, std::string> copyInto(const std::string& from, const std::string& to) {
  auto entries = entriesOf(from);
  if (!entries) return std::unexpected(base::osError("open", from, entries.error().value()));
  for (const entry& e : *entries) {
    std::string source = from + "/" + e.name;
    std::string target = to + "/" + e.name;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
      return std::unexpected(base::osError("lstat", source, errno));
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      // A link could lead out of the skill, a FIFO or a device never ends.
      return std::unexpected(fmt::format("copy {}: not a folder or a regular file", source));
    }
    // A link left in the managed folder is replaced, never written through.
    if (ownType(target) == fs::file_type::symlink && ::unlink(target.c_str()) != 0) {
      return std::unexpected(base::osError("remove", target, errno));
    }
    if (S_ISDIR(st.st_mode)) {
      if (auto made = makeFolders(target); !made) return made;
      if (auto copied = copyInto(source, target); !copied) return copied;
      continue;
    }
    auto content = base::readFile(source);
    if (!content) return std::unexpected(content.error());
    auto written = base::replaceFile(target, *content, st.st_mode & 0777);
    if (!written) return written;
  }
  return {};
}

// The file at `path` as it was: `before` with the bits `mode`, or none.
std::expected<void, std::string> putBack(const std::string& path,
                                         const std::optional<std::string>& before, mode_t mode) {
  if (before) return base::replaceFile(path, *before, mode);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(base::osError("remove", path, errno));
  }
  return {};
}

constexpr std::string_view wrapperHead =
    "#!/bin/sh\n"
    "# Written by the harness picker. Orvane appends its own arguments,\n"
    "# so this adds extensions and then hands over to pi unchanged.\n"
    "exec pi \\\n";

bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [s](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

}  // namespace

std::string skillsFolder(const std::string& home) {
  return home + "/.agents/skills";
}

std::string extensionsFolder(const std::string& home) {
  return home + "/.agents/extensions";
}

std::string managedSkillsDir(const std::string& company, const std::string& home) {
  return home + "/.orvane/instances/default/skills/" + company;
}

std::string wrapperPath(const std::string& agentID, const std::string& home) {
  return home + "/.local/share/orvane-harness/wrappers/" + agentID + ".sh";
}

std::string folderProblem(const std::string& folder, std::string_view shown) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fmt::format("cannot read {}: {}", shown, base::osReason(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    if (::access(folder.c_str(), R_OK | X_OK) == 0) return {};
    return fmt::format("cannot read {}: {}", shown, base::osReason(errno));
  }
  return fmt::format("{} is a file, not a folder", shown);
}

std::vector<std::string> localSkills(const std::string& home) {
  std::vector<std::string> names;
  auto entries = entriesOf(skillsFolder(home));
  if (!entries) return names;
  for (const entry& e : *entries) {
    if (e.type == fs::file_type::directory && !skipped(e.name) && drawable(e.name)) {
      names.push_back(e.name);
    }
  }
  return names;
}

std::vector<extensionItem> localExtensions(const std::string& home) {
  const std::string folder = extensionsFolder(home);
  std::vector<extensionItem> items;
  auto entries = entriesOf(folder);
  if (!entries) return items;
  for (const entry& e : *entries) {
    if (skipped(e.name) || e.name == "package.json" || !drawable(e.name)) continue;
    std::string path = folder + "/" + e.name;
    if (e.type == fs::file_type::directory) {
      path += "/index.ts";
      fs::file_type index = ownType(path);
      if (index != fs::file_type::regular && index != fs::file_type::symlink) continue;
      items.push_back({e.name, path});
    } else if ((e.type == fs::file_type::regular || e.type == fs::file_type::symlink) &&
               e.name.size() > 3 && e.name.ends_with(".ts") && e.name != "index.ts") {
      // index.ts at the top would read back from the wrapper as the
      // extensions folder's own name, so it is no extension of its own.
      items.push_back({e.name.substr(0, e.name.size() - 3), path});
    } else {
      continue;
    }
    // The wrapper is read line by line: a path across two lines cannot be.
    if (items.back().path.find('\n') != std::string::npos) items.pop_back();
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const extensionItem& a, const extensionItem& b) { return a.name < b.name; });
  return items;
}

std::string wrapperText(const std::vector<extensionItem>& chosen) {
  std::string out(wrapperHead);
  for (const extensionItem& e : chosen) out += "  --extension " + base::shellWord(e.path) + " \\\n";
  return out + "  \"$@\"\n";
}

std::set<std::string> extensionsInWrapper(std::string_view text) {
  constexpr std::string_view flag = "--extension ";
  std::set<std::string> names;
  for (const std::string& raw : base::split(text, "\n")) {
    std::string_view line = base::trimSpace(raw);
    if (!line.starts_with(flag)) continue;
    std::string name = extensionName(pathOnLine(line.substr(flag.size())));
    if (plainName(name) && drawable(name)) names.insert(std::move(name));
  }
  return names;
}

std::set<std::string> wrapperExtensions(const std::string& agentID, const std::string& home) {
  if (!plainName(agentID)) return {};
  auto text = base::readFile(wrapperPath(agentID, home));
  if (!text) return {};
  return extensionsInWrapper(*text);
}

std::expected<void, std::string> agentPicker::setCommand(std::string_view agentID,
                                                         const std::string& command) const {
  auto record = agentRaw(agentID);
  if (!record) return std::unexpected(record.error().message);
  json config = json::object();
  if (record->is_object()) {
    if (auto it = record->find("adapterConfig"); it != record->end() && it->is_object()) {
      config = *it;
    }
  }
  config["command"] = command;
  auto sent = updateAgent(agentID, json{{"adapterConfig", std::move(config)}});
  if (!sent) return std::unexpected(sent.error().message);
  return {};
}

std::expected<void, std::string> writeWrapper(const agentPicker& picker, const std::string& agentID,
                                              const std::vector<extensionItem>& chosen,
                                              const std::string& home) {
  // The id comes from the control plane and names a file: never one elsewhere.
  if (!plainName(agentID)) {
    return std::unexpected(
        fmt::format("no wrapper can be named after the agent id {}", base::quote(agentID)));
  }
  // The command would be refused: the wrapper is left as it is.
  if (!orvane::UsingUserKey()) return std::unexpected(orvane::writeRefusalText());
  std::string path = wrapperPath(agentID, home);
  struct stat was {};
  const bool existed = ::stat(path.c_str(), &was) == 0;
  std::optional<std::string> before;
  if (existed) {
    auto text = base::readFile(path);
    if (!text) return std::unexpected(text.error());
    before = std::move(*text);
  }
  std::string command = "pi";
  if (chosen.empty()) {
    if (existed && ::unlink(path.c_str()) != 0) {
      return std::unexpected(base::osError("remove", path, errno));
    }
  } else {
    if (auto made = makeFolders(fs::path(path).parent_path().string()); !made) return made;
    if (auto written = base::replaceFile(path, wrapperText(chosen), 0755); !written) return written;
    command = path;
  }
  auto set = picker.setCommand(agentID, command);
  if (set) return set;
  // The agent still runs what it ran: so does the file.
  if (auto restored = putBack(path, before, was.st_mode & 07777); !restored) {
    return std::unexpected(fmt::format("{}; and the wrapper could not be put back: {}", set.error(),
                                       restored.error()));
  }
  return set;
}

std::expected<void, std::string> copyTree(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(base::osError("lstat", from, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(base::osError("open", from, ENOTDIR));
  if (auto made = makeFolders(to); !made) return made;
  return copyInto(from, to);
}

std::optional<std::vector<std::string>> piMemoryPackages(const std::string& home) {
  auto text = base::readFile(home + "/.pi/agent/settings.json");
  if (!text) return std::nullopt;
  return memoryPackagesIn(*text);
}

std::optional<std::vector<std::string>> memoryPackagesIn(std::string_view settingsText) {
  json doc = json::parse(settingsText.begin(), settingsText.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  std::vector<std::string> names;
  auto packages = doc.find("packages");
  if (packages == doc.end() || packages->is_null()) return names;
  if (!packages->is_array()) return std::nullopt;
  for (const json& p : *packages) {
    std::string name;
    if (p.is_object()) {
      // An object's source is shown as it stands, "npm:" and all.
      auto source = p.find("source");
      if (source != p.end() && source->is_string() &&
          containsAny(source->get_ref<const std::string&>(), {"engram", "headroom"})) {
        name = source->get<std::string>();
      }
    } else if (p.is_string()) {
      std::string_view s = p.get_ref<const std::string&>();
      if (containsAny(s, {"memctx", "engram", "headroom"})) {
        if (s.starts_with("npm:")) s.remove_prefix(4);
        name = std::string(s);
      }
    }
    // The file is the operator's, but what it says still reaches the screen.
    name = base::oneLine(base::validUtf8(name));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string memoryLine(const std::set<std::string>& extensions, const nlohmann::json& record,
                       const std::optional<std::vector<std::string>>& memory) {
  std::vector<std::string> parts;
  if (extensions.empty()) {
    parts.push_back("extensions: the global set");
  } else {
    parts.push_back(
        "extensions: " +
        base::join(std::vector<std::string>(extensions.begin(), extensions.end()), ", "));
  }
  if (record.is_object()) {
    auto config = record.find("adapterConfig");
    if (config != record.end() && config->is_object()) {
      auto command = config->find("command");
      if (command != config->end() && command->is_string()) {
        const std::string& path = command->get_ref<const std::string&>();
        // The record stays raw for the server; what is drawn is cleaned.
        std::string shown = base::oneLine(base::validUtf8(lastElement(path)));
        if (!path.empty() && path != "pi" && !shown.empty()) parts.push_back("command: " + shown);
      }
    }
  }
  if (memory) {
    parts.push_back(memory->empty() ? "memory: none in the global pi settings"
                                    : "memory: " + base::join(*memory, ", "));
  }
  return base::join(parts, "  ·  ");
}

}  // namespace tui
