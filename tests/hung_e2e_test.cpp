// The real program in a real terminal against a control plane that stops
// answering: it accepts every connection and never says a word. Keys must
// still act at once, hung requests must not pile up, and "q" must hand the
// shell back without waiting for any of them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "standin/seed.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/files.hpp"
#include "tests/support/listener.hpp"
#include "tests/support/tmux.hpp"
#include "tui/base/proc.hpp"
#include "tui/tasks/rows.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::latencies;

// The loop's workers: the most requests the program can have open at once
// is two for each, since a load of the task rows asks for the task list and
// the agents list together.
constexpr int workers = 4;
constexpr int mostRequests = 2 * workers;

// A control plane on loopback that passes requests on to the stand-in until
// `hang()`, and from then on reads each request and never answers it. It
// counts the connections it holds open, so a test sees whether hung requests
// pile up, and the held ones the client gave up on, so a test sees the
// client's time-out pass and what the program asks next.
class hangingPlane {
 public:
  explicit hangingPlane(std::string upstream) : upstream_(std::move(upstream)) {
    listener_ = testsupport::listenOnLoopback(64, port_);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~hangingPlane() {
    if (thread_.joinable()) {
      stop_ = true;
      (void)!::write(wake_[1], "x", 1);
      thread_.join();
    }
    for (auto& [fd, conn] : conns_) ::close(fd);
    for (int fd : {listener_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }

  std::string baseURL() const { return fmt::format("http://127.0.0.1:{}", port_); }
  void hang() { hanging_ = true; }
  int held() const { return held_; }
  int mostHeld() const { return mostHeld_; }
  // Held requests whose connection the client closed: its time-out passed.
  int droppedHeld() const { return droppedHeld_; }
  // Requests held after the first drop: what the program asked next.
  int heldAfterDrop() const { return heldAfterDrop_; }

 private:
  struct connection {
    std::string head;
    bool held = false;
  };

  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (auto& [fd, conn] : conns_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) conns_[fd] = {};
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents != 0) readFrom(fds[i].fd);
      }
    }
  }

  // Reads what the client sent; a closed connection is forgotten, a whole
  // request is answered or held.
  void readFrom(int fd) {
    connection& conn = conns_[fd];
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      if (conn.held) {
        --held_;
        ++droppedHeld_;
      }
      ::close(fd);
      conns_.erase(fd);
      return;
    }
    if (conn.held) return;  // anything more is ignored, as the first was
    conn.head.append(buf, static_cast<std::size_t>(n));
    if (conn.head.find("\r\n\r\n") == std::string::npos) return;
    if (hanging_) {
      conn.held = true;
      mostHeld_ = std::max(mostHeld_.load(), ++held_);
      if (droppedHeld_ > 0) ++heldAfterDrop_;
      return;
    }
    std::string answer = passOn(conn.head);
    (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
    conns_.erase(fd);
  }

  // The stand-in's answer to a GET, closing the connection after it.
  std::string passOn(const std::string& head) {
    std::string line = head.substr(0, head.find("\r\n"));
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    std::string method = line.substr(0, sp1);
    std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    httplib::Headers headers;
    if (auto at = head.find("Authorization: "); at != std::string::npos) {
      auto end = head.find("\r\n", at);
      headers.emplace("Authorization", head.substr(at + 15, end - at - 15));
    }
    int status = 405;
    std::string body;
    if (method == "GET") {
      httplib::Client up(upstream_);
      if (auto got = up.Get(path, headers)) {
        status = got->status;
        body = got->body;
      } else {
        status = 502;
      }
    }
    return fmt::format(
        "HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        status, body.size(), body);
  }

  std::string upstream_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::map<int, connection> conns_;  // the serving thread's own
  std::atomic<bool> stop_{false};
  std::atomic<bool> hanging_{false};
  std::atomic<int> held_{0};
  std::atomic<int> mostHeld_{0};
  std::atomic<int> droppedHeld_{0};
  std::atomic<int> heldAfterDrop_{0};
};

class HungControlPlane : public testsupport::endToEnd {
 protected:
  HungControlPlane() : endToEnd("hung_e2e", {"tmux"}) {}

  void SetUp() override {
    endToEnd::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(project);
    serve(standin::demoCompany(std::chrono::system_clock::now()));
    plane = std::make_unique<hangingPlane>(server->baseURL());
    testsupport::programEnvironment(tmp / "home", tmp.path(), plane->baseURL());
    ASSERT_TRUE(terminal("hung_e2e", 120, 40).started());

    orvane::Project demo;
    demo.ID = testsupport::projectIDOf(server->store().snapshot());
    auto rows = tui::loadRows(*client, demo);
    ASSERT_TRUE(rows && rows->size() >= 2);
    first = (*rows)[0].Issue.Identifier;
    second = (*rows)[1].Issue.Identifier;
  }

  // The programs go first, then the plane they talk to, then the stand-in.
  void TearDown() override {
    term = nullptr;
    terms.clear();
    plane.reset();
    endToEnd::TearDown();
  }

  // Starts `-screen name`, waits for its first task to be chosen, then lets
  // the control plane hang.
  void open(const std::string& screen) {
    ASSERT_TRUE(term->enter(harness("-screen " + screen + " -project demo")));
    ASSERT_TRUE(term->waitForText("▸ " + first)) << term->screen();
    plane->hang();
  }

  // Moves between the first two tasks with `down` and `up`, pressing `extra`
  // every few seconds, until every worker has held a request, the client's
  // time-out has passed on one of them and the program has asked again
  // after it, and then for one more pair of moves. Every move must show
  // within a second (a frozen screen takes the requests' 20 seconds), and
  // the hung requests must never pile up past what the workers can hold.
  void moveUntilTheTimeOutPassed(const std::string& down, const std::string& up,
                                 const std::string& extra) {
    latencies keys;
    auto timedOut = [&] { return plane->mostHeld() >= workers && plane->heldAfterDrop() > 0; };
    // The time-out is 20 seconds from the first hung request; a minute is
    // far past it.
    auto giveUp = Clock::now() + 60s;
    auto nextExtra = Clock::now();
    int movesAfter = 2;
    for (bool onFirst = true; movesAfter > 0; onFirst = !onFirst) {
      ASSERT_LT(Clock::now(), giveUp)
          << "no time-out and request after it: " << plane->mostHeld() << " held at most, "
          << plane->droppedHeld() << " dropped, " << plane->heldAfterDrop() << " held since";
      if (Clock::now() >= nextExtra) {
        ASSERT_TRUE(term->keys({extra}));
        nextExtra = Clock::now() + 4s;
      }
      const std::string& want = onFirst ? second : first;
      auto sent = Clock::now();
      ASSERT_TRUE(term->keys({onFirst ? down : up}));
      ASSERT_TRUE(term->waitFor(
          [&](const std::string& s) { return s.find("▸ " + want) != std::string::npos; }, 1s))
          << "a key took more than a second\n"
          << term->screen();
      keys.add(Clock::now() - sent);
      ASSERT_LE(plane->held(), mostRequests) << "hung requests pile up";
      if (timedOut()) --movesAfter;
    }
    std::string figures = fmt::format("{} keys, median {:.0f} ms, 99th {:.0f} ms, most {:.0f} ms",
                                      keys.ms.size(), keys.at(0.5), keys.at(0.99), keys.at(1.0));
    std::printf("key latency under a hung control plane: %s\n", figures.c_str());
    RecordProperty("keys", figures);
  }

  // "q" restores the shell while requests are still held.
  void leave(const std::string& title) {
    EXPECT_GT(plane->held(), 0) << "requests should be in flight when leaving";
    auto asked = Clock::now();
    ASSERT_TRUE(term->keys({"q"}));
    ASSERT_TRUE(term->waitFor(
        [&](const std::string& s) {
          return s.find(title) == std::string::npos && term->flag("pane_current_command") == "sh";
        },
        2s))
        << term->screen();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    std::printf("time to leave with %d requests in flight: %.0f ms\n", plane->mostHeld(), ms);
    RecordProperty("leave_ms", fmt::format("{:.0f}", ms));
    EXPECT_EQ(term->flag("alternate_on"), "0");
    EXPECT_EQ(term->flag("cursor_flag"), "1");
  }

  std::unique_ptr<hangingPlane> plane;
  std::string first, second;
};

// The board moves through tasks whose detail never comes, reloads every five
// seconds into a control plane that keeps every load, past the client's
// time-out, and leaves at once.
TEST_F(HungControlPlane, BoardKeysAnswerAndQuitLeavesAtOnce) {
  open("board");
  moveUntilTheTimeOutPassed("j", "k", "r");
  EXPECT_GE(plane->mostHeld(), workers) << "the test should have filled every worker";
  leave("Board  ·  Demo shop");
}

// The tree reloads on "r" into the same silence.
TEST_F(HungControlPlane, TreeKeysAnswerAndQuitLeavesAtOnce) {
  open("tree");
  moveUntilTheTimeOutPassed("Down", "Up", "r");
  EXPECT_GE(plane->mostHeld(), workers);
  leave("task tree");
}

}  // namespace
