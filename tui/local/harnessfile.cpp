#include "tui/local/harnessfile.hpp"

#include <sys/stat.h>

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
    if (line.front() == '[') {
      section = std::string(base::trim(line, "[]"));
      continue;
    }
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
  auto emit = [&] {
    if (id.empty() || block["folder"].empty()) return;
    rows.push_back({block["name"], block["folder"], block["host"], block["session"], id});
  };
  constexpr std::string_view header = "[projects.";
  for (const std::string& raw : base::split(base::multiLine(content), "\n")) {
    std::string_view line = base::trimSpace(raw);
    if (line.starts_with(header)) {
      emit();
      block.clear();
      id = std::string(base::trim(line.substr(header.size()), "]'\""));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    block[std::string(base::trimSpace(line.substr(0, eq)))] = unquote(line.substr(eq + 1));
  }
  emit();
  return rows;
}

std::expected<harnessKeys, std::string> readHarnessFile(const std::string& folder) {
  auto content = base::readFile(harnessFilePath(folder));
  if (!content) {
    return std::unexpected(
        fmt::format("no .harness/harness.toml in {}: run bin/office first", folder));
  }
  return parseHarnessFile(*content);
}

std::vector<registryRow> readRegistry(const std::string& home) {
  auto content = base::readFile(registryPath(home));
  if (!content) return {};
  return parseRegistry(*content);
}

std::expected<void, std::string> rememberTask(const std::string& folder,
                                              std::string_view identifier) {
  std::string path = harnessFilePath(folder);
  auto content = base::readFile(path);
  if (!content) return std::unexpected("cannot remember the choice: " + content.error());

  std::string line = "watching = " + base::quote(identifier);
  static const RE2 watchingLine(R"((?m)^watching\s*=\s*".*")");
  std::string updated = *content;
  if (RE2::PartialMatch(updated, watchingLine)) {
    // Backslashes mean group references in a rewrite; the line is meant literally.
    std::string rewrite;
    for (char c : line) {
      if (c == '\\') rewrite += '\\';
      rewrite += c;
    }
    RE2::GlobalReplace(&updated, watchingLine, rewrite);
  } else {
    updated += "\n" + line + "\n";
  }
  return base::replaceFile(path, updated);
}

std::string watchedTask(const std::string& folder) {
  auto content = base::readFile(harnessFilePath(folder));
  if (!content) return "";
  return parseWatching(*content);
}

}  // namespace tui
