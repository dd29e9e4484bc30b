// What the program reads from its surroundings: environment variables, and
// the folders it finds for itself (the user's home, the temporary folder and
// the folder of the running executable).
#pragma once

#include <string>

namespace base {

// The environment variable `name`, or "" when it is unset.
std::string env(const char* name);

// HOME, or the password database when it is unset or empty; "" when neither
// has one.
std::string homeDir();

// TMPDIR, or "/tmp" when it is unset or empty.
std::string tempFolder();

// The folder of the running executable, or "." when it cannot be had.
std::string exeDir();

}  // namespace base
