// libFuzzer target for the project file, the registry and the watched task.
// Any text must give keys, values and rows on one line with no control bytes
// (the readers promise cleaning, not UTF-8), registry rows with an id and a
// folder, and readers that agree with themselves: what they read, written
// back the way bin/office writes it, reads the same again. fuzz_test replays
// the inputs kept in tests/fuzz/harnessfile/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/fuzz/rules.hpp"
#include "tui/local/harnessfile.hpp"

namespace harnessfilefuzz {

using fuzzrules::oneLineBytes;
using fuzzrules::textProblem;

// Texts that a reader gives back unchanged from `key = "value"`: no white
// space or quotes at the ends, no "=" and no line start that means a comment
// or a section. Other keys come from sections and cannot be written flat.
inline bool flatKey(std::string_view key) {
  if (key.empty() || key.find('=') != std::string_view::npos) return false;
  auto edge = [](char c) { return c == ' ' || c == '"' || c == '\'' || (c >= '\t' && c <= '\r'); };
  if (edge(key.front()) || edge(key.back())) return false;
  return key.front() != '#' && key.front() != '[' &&
         static_cast<unsigned char>(key.front()) < 0x80 &&
         static_cast<unsigned char>(key.back()) < 0x80;
}

inline std::string keysProblem(const tui::harnessKeys& keys) {
  for (const auto& [key, value] : keys) {
    if (auto p = textProblem("key " + fuzzrules::shown(key), key, oneLineBytes); !p.empty()) {
      return p;
    }
    if (auto p = textProblem("value of " + fuzzrules::shown(key), value, oneLineBytes);
        !p.empty()) {
      return p;
    }
  }
  return {};
}

inline std::string rowsProblem(const std::vector<tui::registryRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const tui::registryRow& r = rows[i];
    if (r.id.empty() || r.folder.empty()) return fmt::format("row {} lacks its id or folder", i);
    for (auto [name, text] : {std::pair<const char*, const std::string&>{"name", r.name},
                              {"folder", r.folder},
                              {"host", r.host},
                              {"session", r.session},
                              {"id", r.id}}) {
      if (auto p = textProblem(fmt::format("row {} {}", i, name), text, oneLineBytes); !p.empty()) {
        return p;
      }
    }
  }
  return {};
}

// The keys written flat, one `key = "value"` a line.
inline std::string writtenKeys(const tui::harnessKeys& keys, tui::harnessKeys& flat) {
  std::string file;
  for (const auto& [key, value] : keys) {
    if (!flatKey(key)) continue;
    flat[key] = value;
    file += key + " = \"" + value + "\"\n";
  }
  return file;
}

// The rows as bin/office writes the registry.
inline std::string writtenRegistry(const std::vector<tui::registryRow>& rows) {
  std::string file;
  for (const tui::registryRow& r : rows) {
    file += "[projects." + r.id + "]\n";
    file += "name = \"" + r.name + "\"\nfolder = \"" + r.folder + "\"\nhost = \"" + r.host +
            "\"\nsession = \"" + r.session + "\"\n\n";
  }
  return file;
}

inline bool sameRows(const std::vector<tui::registryRow>& a,
                     const std::vector<tui::registryRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].folder != b[i].folder || a[i].host != b[i].host ||
        a[i].session != b[i].session || a[i].id != b[i].id) {
      return false;
    }
  }
  return true;
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);

  tui::harnessKeys keys = tui::parseHarnessFile(content);
  if (auto p = keysProblem(keys); !p.empty()) return p;
  tui::harnessKeys flat;
  std::string file = writtenKeys(keys, flat);
  if (tui::parseHarnessFile(file) != flat) {
    return "the project file's keys read differently once written back: " + fuzzrules::shown(file);
  }

  auto rows = tui::parseRegistry(content);
  if (auto p = rowsProblem(rows); !p.empty()) return p;
  std::string registry = writtenRegistry(rows);
  if (!sameRows(tui::parseRegistry(registry), rows)) {
    return "the registry reads differently once written back: " + fuzzrules::shown(registry);
  }

  std::string watching = tui::parseWatching(content);
  if (auto p = textProblem("the watched task", watching, oneLineBytes); !p.empty()) return p;
  if (std::string again = "watching = \"" + watching + "\"\n";
      tui::parseWatching(again) != watching) {
    return "the watched task reads differently once written back: " + fuzzrules::shown(again);
  }
  return {};
}

}  // namespace harnessfilefuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = harnessfilefuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "project file fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
