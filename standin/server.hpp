// The stand-in control plane as an HTTP server on the loopback address:
// started in-process by tests and benchmarks, and by the orvane-standin
// binary for the demo.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/company.hpp"
#include "standin/faults.hpp"
#include "standin/routes.hpp"
#include "standin/store.hpp"

namespace httplib {
class Server;
}

namespace standin {

inline constexpr std::string_view demoBoardKey = "demo-board-key";
inline constexpr std::string_view demoAgentKey = "demo-agent-key";

struct Options {
  std::string boardKey{demoBoardKey};
  std::string agentKey{demoAgentKey};
  int latencyMs = 0;   // added before every /api answer
  int slowMs = 21000;  // how long a "slow" fault waits: past the client's 20 s
  int threads = 64;    // workers; a kept-alive connection holds one while open
  std::vector<Fault> faults;
};

// A request that may write, as it came.
struct Write {
  std::string method;
  std::string path;
  std::string body;
};

// The most writes Stats keeps (the last ones), and the most bytes of each
// body, so a long run of large writes holds little memory.
inline constexpr std::size_t keptWrites = 1000;
inline constexpr std::size_t keptWriteBytes = 64 * 1024;

struct Stats {
  std::int64_t connectionsAccepted = 0;
  std::int64_t requests = 0;
  std::int64_t inFlight = 0;
  std::int64_t peakInFlight = 0;
  std::map<std::string, std::int64_t> requestsByPath;
  std::vector<Write> writes;  // every request but GET, oldest first
};

class Server {
 public:
  Server(Company company, Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:`port` (0 for any free port), serves on a thread of its
  // own and returns the bound port.
  std::expected<int, std::string> start(int port = 0);
  int port() const { return port_; }
  std::string baseURL() const;
  // Ends every wait, closes the listener and joins the workers. Idempotent.
  void stop();

  Stats stats() const;
  json statsJSON() const;
  // Replaces the fault rules; requests already running keep theirs.
  void setFaults(std::vector<Fault> faults);
  Store& store() { return store_; }

 private:
  struct Counters;
  void install();
  // Sleeps for `ms` unless the server stops first; false when it stopped.
  bool pause(int ms);
  std::optional<Fault> faultFor(const std::string& path) const;

  Store store_;
  Options options_;
  Keys keys_;
  std::unique_ptr<Counters> counters_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;  // guards the faults, the stop flag and the stats map
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<Fault> faults_;
};

}  // namespace standin
