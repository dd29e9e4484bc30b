// libFuzzer target for the command wrapper and the coding agent's settings.
// The whole input is read as a wrapper, as a settings file and as an agent
// record: every extension name must be one a folder could have (not empty, no
// "/", no control, valid UTF-8), every memory package a clean non-empty text
// and the memory line one clean line. Split at NUL bytes, the input is also a
// folder and extension names: the wrapper written for them, plain or quoted,
// must read back to exactly those names. fuzz_test replays the inputs kept in
// tests/fuzz/wrapper/.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/fuzz/rules.hpp"
#include "tui/local/agentkit.hpp"

namespace wrapperfuzz {

using fuzzrules::oneLine;
using fuzzrules::shown;
using fuzzrules::textProblem;

inline std::string namesProblem(const std::set<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) return "an extension name is empty";
    if (name.find('/') != std::string::npos) return "extension name " + shown(name) + " holds /";
    if (auto p = textProblem("extension name " + shown(name), name, oneLine); !p.empty()) return p;
  }
  return {};
}

inline std::string packagesProblem(const std::optional<std::vector<std::string>>& packages) {
  if (!packages) return {};
  for (std::size_t i = 0; i < packages->size(); ++i) {
    const std::string& name = (*packages)[i];
    if (name.empty()) return fmt::format("memory package {} is empty", i);
    if (auto p = textProblem(fmt::format("memory package {}", i), name, oneLine); !p.empty()) {
      return p;
    }
  }
  return {};
}

// Whether the extensions folder could offer `name`: drawable as it stands,
// not hidden, one element of a path.
inline bool offered(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         textProblem("", name, oneLine).empty();
}

// The extensions that `pieces` describe: the first piece is their folder,
// each other piece a name, a file (name.ts) and a folder (name/index.ts) by
// turns. A top-level index.ts is no extension, and a folder holding a line
// break none of them.
inline std::vector<tui::extensionItem> extensionsOf(const std::vector<std::string_view>& pieces) {
  std::vector<tui::extensionItem> items;
  if (pieces.size() < 2 || pieces[0].find('\n') != std::string_view::npos) return items;
  std::string folder(pieces[0]);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string name(pieces[i]);
    if (!offered(name)) continue;
    bool file = i % 2 == 1;
    if (file && name == "index") continue;
    items.push_back({name, folder + "/" + name + (file ? ".ts" : "/index.ts"), true});
  }
  return items;
}

inline std::string roundTripProblem(const std::vector<tui::extensionItem>& items) {
  std::set<std::string> want;
  for (const auto& e : items) want.insert(e.name);
  std::string text = tui::wrapperText(items);
  std::set<std::string> got = tui::extensionsInWrapper(text);
  if (got == want) return {};
  std::string wanted, found;
  for (const auto& n : want) wanted += shown(n) + " ";
  for (const auto& n : got) found += shown(n) + " ";
  return fmt::format("the wrapper {} reads back as [{}] for [{}]", shown(text), found, wanted);
}

inline std::string check(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::set<std::string> names = tui::extensionsInWrapper(raw);
  if (auto p = namesProblem(names); !p.empty()) return p;
  auto packages = tui::memoryPackagesIn(raw);
  if (auto p = packagesProblem(packages); !p.empty()) return p;
  nlohmann::json record = nlohmann::json::parse(raw.begin(), raw.end(), nullptr, false);
  if (record.is_discarded()) record = nullptr;
  std::string line = tui::memoryLine(names, record, packages);
  if (auto p = textProblem("the memory line", line, oneLine); !p.empty()) return p;
  return roundTripProblem(extensionsOf(fuzzrules::splitOnNul(data, size)));
}

}  // namespace wrapperfuzz

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto problem = wrapperfuzz::check(data, size); !problem.empty()) {
    std::fprintf(stderr, "wrapper fault: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
#endif
