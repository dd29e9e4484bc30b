// Linked into every program of an address,undefined build. g++ runs UBSan as
// a runtime of its own beside ASan's, and the report path that UBSan reads
// from UBSAN_OPTIONS lands in ASan's copy of the shared setter, so UBSan's
// own reports would stay on standard error: lost for a program a test starts
// in a terminal. This hands UBSan's runtime its log_path before main.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

// The value of log_path in a sanitizer option list; empty when not given.
std::string logPath(const char* options) {
  std::string list = std::string(":") + options;
  auto at = list.rfind(":log_path=");
  if (at == std::string::npos) return "";
  std::string path = list.substr(at + sizeof(":log_path=") - 1);
  return path.substr(0, path.find(':'));
}

[[gnu::constructor]] void giveUbsanItsLogPath() {
  const char* options = std::getenv("UBSAN_OPTIONS");
  if (options == nullptr) return;
  std::string path = logPath(options);
  if (path.empty()) return;
  void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (ubsan == nullptr) return;
  using setter = void (*)(const char*);
  if (auto set = reinterpret_cast<setter>(dlsym(ubsan, "__sanitizer_set_report_path")))
    set(path.c_str());
  dlclose(ubsan);
}

}  // namespace
