// The version and the commit the harness was built from. They are defined in
// a source the build writes (cmake/buildinfo.cmake), linked into the harness
// executable only, so that a new commit recompiles that one small file.
#pragma once

namespace tui::buildinfo {

extern const char version[];  // project(... VERSION) in CMakeLists.txt
extern const char commit[];   // the short git commit, or "unknown" outside a checkout

}  // namespace tui::buildinfo
