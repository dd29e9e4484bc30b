// The folders the program finds for itself: the user's home, the temporary
// folder and the folder of the running executable.
#pragma once

#include <string>

namespace base {

// HOME, or the password database when it is unset or empty; "" when neither
// has one.
std::string homeDir();

// TMPDIR, or "/tmp" when it is unset or empty.
std::string tempFolder();

// The folder of the running executable, or "." when it cannot be had.
std::string exeDir();

}  // namespace base
