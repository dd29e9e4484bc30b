// Reading and writing whole files, owning descriptors, and OS errors in the
// program's own wording.
#pragma once

#include <sys/types.h>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The system's reason for `err` in lower case, as every error text is worded:
// "no space left on device".
std::string osReason(int err);

// "open /x: no such file or directory": the operation, the path and the
// system's reason in lower case.
std::string osError(std::string_view op, const std::string& path, int err);

// The whole content of `path`, or why it could not be read. Only a regular
// file is read: a folder, a FIFO or a device is refused without waiting. With
// a `limit`, a file of more bytes is refused, even one that grows while it
// is read, and no more than the limit and one buffer is ever held.
std::expected<std::string, std::string> readFile(const std::string& path,
                                                 std::optional<std::size_t> limit = std::nullopt);

// Writes `content` to a temporary file beside `path` and renames it over the
// old file, so a failed write leaves the old content whole and no temporary
// file behind. The new file gets `mode`, or without it the old file's
// permission bits (0644 for a new file). A symlinked file keeps its link and
// the file it names is replaced. A folder that takes no new file (read-only,
// holding a writable file) still gets the file rewritten in place.
std::expected<void, std::string> replaceFile(const std::string& path, std::string_view content,
                                             std::optional<mode_t> mode = std::nullopt);

// Writes all of `data`, going on after interrupted and short writes. 0 when
// everything was written, else the errno of the write that failed.
int writeAll(int fd, std::string_view data);

// Owns one open descriptor and closes it once, on every way out.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes now; 0, or the errno of a failed close (the descriptor is gone
  // either way), for writers that must know their data reached the file.
  int close();

 private:
  int fd_ = -1;
};

// A descriptor shared by whoever still needs it, closed when the last one
// lets go: a detached process's exit report may outlive its starter.
std::shared_ptr<const OwnedFd> shareFd(OwnedFd fd);

// Opens `path` empty for writing a log only its owner may read: made with
// mode 0600, or emptied and set to 0600 when an earlier run left it; a link
// in its place is refused rather than followed. An invalid descriptor, with
// errno set, when it cannot be opened.
OwnedFd openPrivateLog(const std::string& path);

}  // namespace base
