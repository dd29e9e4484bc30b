// Files and the environment for one test: whole files in and out, a variable
// set for a while, and a temporary folder that cleans up after itself.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A table of cases kept in tests/data/ as JSON, for tests that hold two
// implementations (the program's and the scripts') to the same answers.
inline nlohmann::json dataTable(std::string_view name) {
  return nlohmann::json::parse(
      readFile(std::filesystem::path(HARNESS_SOURCE_DIR) / "tests/data" / name));
}

// Writes `content` as the whole file, making its folder when missing.
inline void writeFile(const std::filesystem::path& p, const std::string& content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The calls a fake command recorded in `record`: one call a line, each
// argument followed by the unit separator 0x1f.
inline std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& record) {
  std::vector<std::vector<std::string>> calls;
  std::istringstream in(readFile(record));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t sep; (sep = line.find('\x1f', start)) != std::string::npos; start = sep + 1)
      args.push_back(line.substr(start, sep - start));
    calls.push_back(std::move(args));
  }
  return calls;
}

// Sets (or, with nullopt, unsets) a variable and puts the old value back.
class scopedEnv {
 public:
  scopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;
  ~scopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The temporary folder as the tests found it: some point TMPDIR at folders
// of their own that are gone by the time the next one starts.
inline const std::filesystem::path& baseTemp() {
  static const std::filesystem::path base = std::filesystem::temp_directory_path();
  return base;
}

// A new folder of its own under baseTemp(), removed with its contents at the
// end of its scope.
class tempFolder {
 public:
  explicit tempFolder(std::string_view prefix = "harness-test") {
    std::string pattern = (baseTemp() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
  }
  tempFolder(const tempFolder&) = delete;
  tempFolder& operator=(const tempFolder&) = delete;
  ~tempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
