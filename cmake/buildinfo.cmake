# Writes OUTPUT, the one source that holds the version and the source tree's
# commit. Run on every build (cmake -P) with SOURCE_DIR, OUTPUT and VERSION
# set; the file is rewritten only when its text changes, so an unchanged
# commit recompiles nothing and a new one recompiles this file alone.
execute_process(
  COMMAND git -C "${SOURCE_DIR}" rev-parse --short HEAD
  OUTPUT_VARIABLE commit
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed
  ERROR_QUIET)
if(failed OR commit STREQUAL "")
  set(commit unknown)
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
// Written by cmake/buildinfo.cmake on every build; do not edit.
#include "tui/buildinfo.hpp"

namespace tui::buildinfo {
const char version[] = "@VERSION@";
const char commit[] = "@commit@";
}  // namespace tui::buildinfo
]] @ONLY)
