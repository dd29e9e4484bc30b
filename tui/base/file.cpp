#include "tui/base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace base {

std::string osReason(int err) {
  // Not translated and safe on any thread, unlike strerror.
  const char* d = strerrordesc_np(err);
  std::string text = d != nullptr ? d : fmt::format("errno {}", err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

std::string osError(std::string_view op, const std::string& path, int err) {
  return fmt::format("{} {}: {}", op, path, osReason(err));
}

std::expected<std::string, std::string> readFile(const std::string& path) {
  // Opening a FIFO for reading waits for a writer; without blocking it
  // does not, and the type is known before the first read.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("read", path, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("read {}: not a regular file", path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return std::unexpected(osError("read", path, errno));
    }
  }
  return out;
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Nothing written for a non-empty request would loop for ever.
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int OwnedFd::release() {
  return std::exchange(fd_, -1);
}

int OwnedFd::close() {
  int fd = release();
  if (fd < 0) return 0;
  // Linux frees the descriptor even when close fails, so it is never retried.
  return ::close(fd) == 0 ? 0 : errno;
}

std::shared_ptr<const OwnedFd> shareFd(OwnedFd fd) {
  return std::make_shared<const OwnedFd>(std::move(fd));
}

}  // namespace base
