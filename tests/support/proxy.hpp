// An HTTP proxy on loopback that answers every request with 502 and the
// request itself as the body, the way a careless proxy's error page does, and
// keeps every request head it was sent.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "tests/support/listener.hpp"

namespace testsupport {

class echoingProxy {
 public:
  echoingProxy() {
    listener_ = listenOnLoopback(16, port_);
    if (listener_ < 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~echoingProxy() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  echoingProxy(const echoingProxy&) = delete;
  echoingProxy& operator=(const echoingProxy&) = delete;

  bool started() const { return listener_ >= 0; }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
  // Every request head received so far.
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        received_ += head;
      }
      std::string answer = fmt::format(
          "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n"
          "Connection: close\r\n\r\n{}",
          head.size(), head);
      (void)!::write(fd, answer.data(), answer.size());
      ::close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
};

}  // namespace testsupport
