#include "standin/server.hpp"

#include <httplib.h>

#include <fmt/format.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <deque>

namespace standin {

// The atomics are read without a lock by stats(); mu guards byPath and writes, and writes holds
// only the most recent keptWrites non-GET requests, oldest first.
struct Server::Counters {
  std::atomic<std::int64_t> connections{0};
  std::atomic<std::int64_t> requests{0};
  std::atomic<std::int64_t> inFlight{0};
  std::atomic<std::int64_t> peak{0};
  std::mutex mu;
  std::map<std::string, std::int64_t> byPath;
  std::deque<Write> writes;
};

namespace {

// The worker pool, counting each accepted connection as it is handed over:
// the listener enqueues exactly one task per accepted socket.
class CountingPool : public httplib::TaskQueue {
 public:
  CountingPool(std::size_t threads, std::atomic<std::int64_t>& accepted)
      : pool_(threads), accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    ++accepted_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<std::int64_t>& accepted_;
};

// The library listens with a backlog of 5, so a burst of connections (the
// client's parallel blocker reads, a benchmark) overflows the accept queue
// and waits for SYN retries. Listening again on the bound socket widens it.
class Listener : public httplib::Server {
 public:
  // Calling listen again on the already listening socket only changes its backlog; a failure is
  // reported so start() can refuse to run.
  bool widenBacklog() { return ::listen(svr_sock_, 1024) == 0; }
};

// Counts a request as in flight for as long as its handler runs.
class InFlight {
 public:
  explicit InFlight(std::atomic<std::int64_t>& now, std::atomic<std::int64_t>& peak) : now_(now) {
    // Raises peak to this count if it is higher: with peak at 3 and mine at 4 the exchange stores
    // 4, but if another thread has already stored 5, seen becomes 5 and the loop ends; a spurious
    // failure just reloads seen and retries.
    auto mine = ++now_;
    auto seen = peak.load();
    while (mine > seen && !peak.compare_exchange_weak(seen, mine)) {
    }
  }
  // Runs on every return path of the handler, including the early 503 and fault answers, so
  // inFlight falls back each time.
  ~InFlight() { --now_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<std::int64_t>& now_;
};

void writeJSON(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

std::string bodyOf(const Reply& reply) {
  return reply.text ? *reply.text : reply.body.dump();
}

const char* typeOf(const Reply& reply) {
  return reply.text ? "text/plain; charset=utf-8" : "application/json";
}

// Sends the headers with the whole length, then half the body, then drops
// the connection.
void cutShort(httplib::Response& res, const Reply& reply, bool chunked) {
  // Shared because the provider lambda is copied and runs after the handler has returned.
  auto body = std::make_shared<std::string>(bodyOf(reply));
  // An empty body would declare length 0 and so be complete; with one space the declared length is
  // 1 while 1 / 2 = 0 bytes are sent, so the answer is still short.
  if (body->empty()) body->push_back(' ');
  res.status = reply.status;
  if (chunked) {
    res.set_chunked_content_provider(typeOf(reply), [body](std::size_t, httplib::DataSink& sink) {
      // Returning false makes httplib abort the response, so the connection closes with no final
      // chunk.
      sink.write(body->data(), body->size() / 2);
      return false;
    });
    return;
  }
  res.set_content_provider(body->size(), typeOf(reply),
                           [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                             sink.write(body->data(), body->size() / 2);
                             return false;
                           });
}

std::string hugeText(const std::string& log) {
  // With an empty log the filler is 1023 'x' plus a newline, a 1024-byte line; whole lines are
  // appended until the size reaches hugeBodyBytes, so the result can exceed it by less than one
  // line, which the reserve covers.
  std::string line = log.empty() ? std::string(1023, 'x') + "\n" : log;
  std::string out;
  out.reserve(hugeBodyBytes + line.size());
  while (out.size() < hugeBodyBytes) out += line;
  return out;
}

}  // namespace

// keys_ and faults_ are read from options_, the member already moved into, not from the moved-from
// parameter.
Server::Server(Company company, Options options)
    : store_(std::move(company)),
      options_(std::move(options)),
      keys_{options_.boardKey, options_.agentKey},
      counters_(std::make_unique<Counters>()),
      http_(std::make_unique<Listener>()),
      faults_(options_.faults) {
  install();
}

Server::~Server() {
  stop();
}

std::string Server::baseURL() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void Server::setFaults(std::vector<Fault> faults) {
  std::lock_guard lock(mu_);
  faults_ = std::move(faults);
}

// The first pattern that matches wins, so the order of the list decides between overlapping
// patterns; a copy is returned so the lock is not held by the caller.
std::optional<Fault> Server::faultFor(const std::string& path) const {
  std::lock_guard lock(mu_);
  for (const auto& f : faults_)
    if (globMatch(f.pattern, path)) return f;
  return std::nullopt;
}

// Returns false once stop() has begun, before or during the wait; a zero or negative delay returns
// true at once without checking stopping_.
bool Server::pause(int ms) {
  if (ms <= 0) return true;
  std::unique_lock lock(mu_);
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// Each atomic is loaded on its own, so the numbers need not agree with each other; the map and the
// write log are copied under their lock.
Stats Server::stats() const {
  Stats s;
  s.connectionsAccepted = counters_->connections.load();
  s.requests = counters_->requests.load();
  s.inFlight = counters_->inFlight.load();
  s.peakInFlight = counters_->peak.load();
  std::lock_guard lock(counters_->mu);
  s.requestsByPath = counters_->byPath;
  s.writes.assign(counters_->writes.begin(), counters_->writes.end());
  return s;
}

json Server::statsJSON() const {
  Stats s = stats();
  return {{"connectionsAccepted", s.connectionsAccepted},
          {"requests", s.requests},
          {"inFlight", s.inFlight},
          {"peakInFlight", s.peakInFlight},
          {"requestsByPath", s.requestsByPath}};
}

void Server::install() {
  auto& http = *http_;
  // At least 32 workers, however few the options ask for.
  std::size_t threads = static_cast<std::size_t>(std::max(32, options_.threads));
  auto* accepted = &counters_->connections;
  // The pointer stays valid because counters_ lives on the heap for the server's whole life.
  http.new_task_queue = [threads, accepted] { return new CountingPool(threads, *accepted); };
  http.set_keep_alive_max_count(100000);
  // An idle kept-alive connection holds its worker, and stop() waits for it,
  // for up to this long.
  http.set_keep_alive_timeout(5);
  // Answers go out at once: with Nagle on, each kept-alive answer waits for
  // the client's delayed acknowledgement.
  http.set_tcp_nodelay(true);
  http.set_read_timeout(30);
  http.set_payload_max_length(4 * 1024 * 1024);

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    InFlight guard(counters_->inFlight, counters_->peak);
    ++counters_->requests;
    {
      std::lock_guard lock(counters_->mu);
      // Every path is counted here, the stats path included.
      ++counters_->byPath[req.path];
      if (req.method != "GET") {
        counters_->writes.push_back({req.method, req.path, req.body.substr(0, keptWriteBytes)});
        if (counters_->writes.size() > keptWrites) counters_->writes.pop_front();
      }
    }
    // Stats are answered before latency and faults, so no fault pattern can delay or corrupt them.
    if (req.path == "/_standin/stats" && req.method == "GET") {
      writeJSON(res, 200, statsJSON().dump());
      return;
    }
    if (!pause(options_.latencyMs)) return writeJSON(res, 503, R"({"error":"stopping"})");

    auto fault = faultFor(req.path);
    // These faults answer without calling route(), so the store is left unchanged.
    if (fault && (fault->kind == FaultKind::status500 || fault->kind == FaultKind::status404)) {
      int status = fault->kind == FaultKind::status500 ? 500 : 404;
      return writeJSON(res, status, json{{"error", "injected fault"}}.dump());
    }
    // A slow fault waits slowMs on top of the latency already paid.
    if (fault && fault->kind == FaultKind::slow && !pause(options_.slowMs))
      return writeJSON(res, 503, R"({"error":"stopping"})");

    Incoming in{req.method, req.path, {}, req.get_header_value("Authorization"), req.body};
    for (const auto& [k, v] : req.params) in.query.emplace(k, v);
    Reply reply = route(store_, keys_, in);

    bool success = reply.status >= 200 && reply.status < 300;
    // With no fault the switch takes the default branch; the faults below it run after route(), so
    // a write is applied even when its answer is garbled.
    switch (fault ? fault->kind : FaultKind::slow) {
      case FaultKind::invalidJSON:
        return writeJSON(res, 200, R"({"id": "unterminated, "status": [})");
      case FaultKind::wrongType:
        // Only successful JSON replies are retyped; errors and text pass through.
        if (success && !reply.text) reply.body = wrongTypes(std::move(reply.body));
        break;
      case FaultKind::hugeBody:
        if (reply.text) {
          reply.text = hugeText(*reply.text);
        } else {
          // A JSON reply is replaced by hugeJSON with status 200 whatever status route() gave.
          res.status = 200;
          res.set_content(hugeJSON(reply.body), "application/json");
          return;
        }
        break;
      case FaultKind::shortBody:
        return cutShort(res, reply, false);
      case FaultKind::closeMidway:
        return cutShort(res, reply, true);
      default:
        break;
    }
    res.status = reply.status;
    res.set_content(bodyOf(reply), typeOf(reply));
  };
  http.Get(".*", handle);
  http.Post(".*", handle);
  http.Put(".*", handle);
  http.Patch(".*", handle);
  http.Delete(".*", handle);

  // Answers httplib makes itself (a body too large, a bad request line) get
  // a JSON body like every other refusal.
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A body already set by a handler is kept; only httplib's own empty refusals get the JSON
        // error.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(
            json{{"error", fmt::format("request refused with status {}", res.status)}}.dump(),
            "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        writeJSON(res, 500, R"({"error":"internal error"})");
      });
}

std::expected<int, std::string> Server::start(int port) {
  if (thread_.joinable()) return std::unexpected("the server is already running");
  // Port 0 lets the system choose; a bound result of 0 or less counts as failure.
  int bound = port == 0 ? http_->bind_to_any_port("127.0.0.1")
                        : (http_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", port));
  if (!static_cast<Listener&>(*http_).widenBacklog())
    return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", bound));
  port_ = bound;
  // The accept loop blocks, so it runs on its own thread until stop().
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // stop() is a no-op until the listener runs, so wait for it here.
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void Server::stop() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ so a handler in pause() cannot miss it between checking the predicate and
    // waiting.
    stopping_ = true;
  }
  stopped_.notify_all();
  http_->stop();
  // The joinable check means a second stop(), such as the destructor's after an explicit call,
  // does not join twice.
  if (thread_.joinable()) thread_.join();
}

}  // namespace standin
