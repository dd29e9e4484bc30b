#include "tui/base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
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

std::expected<std::string, std::string> readFile(const std::string& path,
                                                 std::optional<std::size_t> limit) {
  // Opening a FIFO for reading waits for a writer; without blocking it
  // does not, and the type is known before the first read.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(osError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("read", path, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("read {}: not a regular file", path));
  auto tooLarge = [&] { return fmt::format("read {}: larger than {} bytes", path, *limit); };
  if (limit && static_cast<std::uintmax_t>(st.st_size) > *limit) return std::unexpected(tooLarge());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (limit && out.size() > *limit) return std::unexpected(tooLarge());
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return std::unexpected(osError("read", path, errno));
    }
  }
  return out;
}

namespace {

// Writes all of `content`, then syncs and closes: 0, or the first errno.
int writeSyncClose(OwnedFd fd, std::string_view content) {
  int err = writeAll(fd.get(), content);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (int closed = fd.close(); err == 0) err = closed;
  return err;
}

// Rewrites the file itself: the way left when no file can be made beside it.
std::expected<void, std::string> writeInPlace(const std::string& target, const std::string& path,
                                              std::string_view content,
                                              std::optional<mode_t> mode) {
  // Never waits for a reader, should the file have become a FIFO.
  OwnedFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(osError("write", path, errno));
  int err = mode && ::fchmod(fd.get(), *mode) != 0 ? errno : 0;
  if (err == 0) err = writeSyncClose(std::move(fd), content);
  if (err != 0) return std::unexpected(osError("write", path, err));
  return {};
}

}  // namespace

std::expected<void, std::string> replaceFile(const std::string& path, std::string_view content,
                                             std::optional<mode_t> mode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);  // a symlinked file keeps its link
  if (ec) target = path;
  mode_t bits = 0644;
  struct stat st {};
  if (mode) {
    bits = *mode;
  } else if (::stat(target.c_str(), &st) == 0) {
    bits = st.st_mode & 07777;
  }

  std::string tmp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  OwnedFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd) return writeInPlace(target.string(), path, content, mode);
  // The bits go on first: they govern later opens, not this descriptor.
  int err = ::fchmod(fd.get(), bits) == 0 ? writeSyncClose(std::move(fd), content) : errno;
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(osError("write", path, err));
  }
  return {};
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

OwnedFd openPrivateLog(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd && ::fchmod(fd.get(), 0600) != 0) {
    const int err = errno;
    fd.close();
    errno = err;
  }
  return fd;
}

}  // namespace base
