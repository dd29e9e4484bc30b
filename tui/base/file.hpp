// Reading whole files, and OS errors in the program's own wording.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

// "open /x: no such file or directory": the operation, the path and the
// system's reason in lower case.
std::string osError(std::string_view op, const std::string& path, int err);

// The whole content of `path`, or why it could not be read.
std::expected<std::string, std::string> readFile(const std::string& path);

}  // namespace base
