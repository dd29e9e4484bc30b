#include "tui/local/harnessfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "tui/base/clean.hpp"
#include "tui/base/file.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"

namespace tui {

namespace {

// Writes all of `content`, then syncs and closes: 0, or the first errno.
int writeSyncClose(base::OwnedFd fd, std::string_view content) {
  int err = base::writeAll(fd.get(), content);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (int closed = fd.close(); err == 0) err = closed;
  return err;
}

// Rewrites the file itself: the way left when no file can be made beside it.
std::expected<void, std::string> writeInPlace(const std::string& target, const std::string& path,
                                              std::string_view content) {
  // Never waits for a reader, should the file have become a FIFO.
  base::OwnedFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(base::osError("write", path, errno));
  if (int err = writeSyncClose(std::move(fd), content); err != 0) {
    return std::unexpected(base::osError("write", path, err));
  }
  return {};
}

// Writes `content` beside `path` and renames it over the old file, so a
// failed write leaves the old content whole. The old permission bits stay.
// A folder that takes no new file (read-only, holding a writable file) still
// gets the file rewritten in place.
std::expected<void, std::string> replaceFile(const std::string& path, std::string_view content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);  // a symlinked file keeps its link
  if (ec) target = path;
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string tmp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  base::OwnedFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd) return writeInPlace(target.string(), path, content);
  // The bits go on first: they govern later opens, not this descriptor.
  int err = ::fchmod(fd.get(), mode) == 0 ? writeSyncClose(std::move(fd), content) : errno;
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(base::osError("write", path, err));
  }
  return {};
}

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
  return replaceFile(path, updated);
}

std::string watchedTask(const std::string& folder) {
  auto content = base::readFile(harnessFilePath(folder));
  if (!content) return "";
  return parseWatching(*content);
}

}  // namespace tui
