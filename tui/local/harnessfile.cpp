/*
 * Locates and reads the project's .harness/harness.toml and the user's projects registry, and
 * records the watched task there. readProjectFile looks at what stands at the path before reading
 * it and caps its size. readHarnessFile, watchedTask, rememberTask and projectToResolve all take
 * their text from it, so each refuses the same non-files and oversized files. The three parse
 * functions clean the text with multiLine and then read it line by line: section headers, then key
 * = value pairs with quotes trimmed off the values.
 */
#include "tui/local/harnessfile.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "tui/base/clean.hpp"
#include "tui/base/file.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

// Values lose their surrounding quotes, single or double, and nothing else.
std::string unquote(std::string_view value) {
  return std::string(base::trim(base::trimSpace(value), "\"'"));
}

// What stands where the project file should be, in the project file's words.
std::string projectFileIs(std::string_view what) {
  return fmt::format("the project file .harness/harness.toml {}", what);
}

}  // namespace

std::string harnessFilePath(const std::string& folder) {
  return folder + "/.harness/harness.toml";
}

std::string verifyScriptPath(const std::string& folder) {
  return folder + "/.harness/verify.sh";
}

bool hasVerifyScript(const std::string& folder) {
  struct stat st {};
  return ::stat(verifyScriptPath(folder).c_str(), &st) == 0;
}

std::string registryPath(const std::string& home) {
  return home + "/.config/orvane-harness/projects.toml";
}

harnessKeys parseHarnessFile(std::string_view content) {
  harnessKeys keys;
  std::string section;
  for (const std::string& raw : base::split(base::multiLine(content), "\n")) {
    std::string_view line = base::trimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    // A header names the section for the keys below it: after [orvane], the line project = "x" is
    // stored as "orvane.project".
    if (line.front() == '[') {
      section = std::string(base::trim(line, "[]"));
      continue;
    }
    // Only the first '=' splits, so a value may itself hold '='; a key seen twice keeps its last
    // value.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(base::trimSpace(line.substr(0, eq)));
    if (!section.empty()) key = section + "." + key;
    keys[key] = unquote(line.substr(eq + 1));
  }
  return keys;
}

std::string parseWatching(std::string_view content) {
  for (const std::string& raw : base::split(base::multiLine(content), "\n")) {
    std::string_view line = base::trimSpace(raw);
    // The first trimmed line that starts with watching and holds '=' gives the value, whatever
    // section it is in; only double quotes are trimmed here, not single ones.
    if (!line.starts_with("watching")) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    return std::string(base::trim(base::trimSpace(line.substr(eq + 1)), "\""));
  }
  return "";
}

std::vector<registryRow> parseRegistry(std::string_view content) {
  std::vector<registryRow> rows;
  std::string id;
  std::map<std::string, std::string> block;
  // Closes the block just read: a block with no id or no folder is dropped, and a missing name,
  // host or session comes out empty, because operator[] inserts an empty value.
  auto emit = [&] {
    if (id.empty() || block["folder"].empty()) return;
    rows.push_back({block["name"], block["folder"], block["host"], block["session"], id});
  };
  constexpr std::string_view header = "[projects.";
  for (const std::string& raw : base::split(base::multiLine(content), "\n")) {
    std::string_view line = base::trimSpace(raw);
    // Each [projects.<id>] header ends the previous block; [projects.web] gives the id web.
    if (line.starts_with(header)) {
      emit();
      block.clear();
      id = std::string(base::trim(line.substr(header.size()), "]'\""));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Keys before the first header land in block but are cleared at that header; lines without '='
    // are skipped.
    block[std::string(base::trimSpace(line.substr(0, eq)))] = unquote(line.substr(eq + 1));
  }
  // The last block has no following header to close it.
  emit();
  return rows;
}

std::expected<std::optional<std::string>, std::string> readProjectFile(const std::string& folder) {
  const std::string path = harnessFilePath(folder);
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted, and a FIFO is recognised by its
  // mode without being opened.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return std::unexpected(projectFileIs("is a link that loops"));
    return std::unexpected(base::osError("read", path, errno));
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(projectFileIs("is a folder"));
  if (S_ISFIFO(st.st_mode)) return std::unexpected(projectFileIs("is a FIFO"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(projectFileIs("is not a regular file"));
  // harnessFileLimit is 1 << 20 = 1,048,576 bytes, the 1 MiB the message names; a file of exactly
  // that size passes.
  if (static_cast<std::uintmax_t>(st.st_size) > harnessFileLimit) {
    return std::unexpected(projectFileIs("is larger than 1 MiB"));
  }
  // Checked again as it is read: it may have been replaced or grown since.
  auto content = base::readFile(path, harnessFileLimit);
  if (!content) return std::unexpected(content.error());
  return std::move(*content);
}

std::expected<harnessKeys, std::string> readHarnessFile(const std::string& folder) {
  auto content = readProjectFile(folder);
  if (!content) return std::unexpected(content.error());
  // Only here is a missing file an error; watchedTask and projectToResolve take it as empty.
  if (!*content) {
    return std::unexpected(
        fmt::format("no .harness/harness.toml in {}: run bin/office first", folder));
  }
  return parseHarnessFile(**content);
}

std::expected<std::string, std::string> projectToResolve(
    std::string_view flag,
    const std::expected<std::optional<std::string>, std::string>& projectFile) {
  // A given flag wins even when the folder's file could not be read.
  if (!flag.empty()) return std::string(flag);
  if (!projectFile)
    return std::unexpected("cannot read the folder's project: " +
                           base::oneLine(projectFile.error()));
  if (!*projectFile) return "";
  harnessKeys keys = parseHarnessFile(**projectFile);
  auto it = keys.find("orvane.project");
  return it == keys.end() ? "" : it->second;
}

std::vector<registryRow> readRegistry(const std::string& home) {
  auto content = base::readFile(registryPath(home));
  if (!content) return {};
  return parseRegistry(*content);
}

std::expected<void, std::string> rememberTask(const std::string& folder,
                                              std::string_view identifier) {
  std::string path = harnessFilePath(folder);
  auto content = readProjectFile(folder);
  if (!content) return std::unexpected("cannot remember the choice: " + content.error());
  if (!*content) {
    return std::unexpected("cannot remember the choice: " + base::osError("open", path, ENOENT));
  }

  std::string line = "watching = " + base::quote(identifier);
  // (?m) lets ^ match at each line start; only a watching line with a double-quoted value matches,
  // so a single-quoted or unquoted one gets a new line appended instead.
  static const RE2 watchingLine(R"((?m)^watching\s*=\s*".*")");
  std::string updated = std::move(**content);
  if (RE2::PartialMatch(updated, watchingLine)) {
    // Backslashes mean group references in a rewrite; the line is meant literally.
    std::string rewrite;
    for (char c : line) {
      if (c == '\\') rewrite += '\\';
      rewrite += c;
    }
    // Every matching line is rewritten, so duplicate watching lines all take the new value.
    RE2::GlobalReplace(&updated, watchingLine, rewrite);
  } else {
    // The leading newline keeps a file without a final newline from joining its last line to the
    // new one.
    updated += "\n" + line + "\n";
  }
  // Written past the limit, it would never be read again.
  if (updated.size() > harnessFileLimit) {
    return std::unexpected("cannot remember the choice: " +
                           projectFileIs("would be larger than 1 MiB"));
  }
  return base::replaceFile(path, updated);
}

std::expected<std::string, std::string> watchedTask(const std::string& folder) {
  auto content = readProjectFile(folder);
  if (!content) return std::unexpected(content.error());
  if (!*content) return "";
  return parseWatching(**content);
}

}  // namespace tui
