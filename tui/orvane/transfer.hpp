// One HTTP exchange through libcurl: a pool of easy handles that requests take
// and give back, so each handle keeps its live connection for the next request.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::detail {

// Idle easy handles. Requests on different threads each hold their own
// handle; connections are never shared between handles in use.
struct HandlePool {
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool();

  void* take();
  void give(void* handle);

  std::mutex mu;
  std::vector<void*> idle;
  // Set once the program is leaving: running transfers stop at libcurl's next
  // progress call, new ones fail before they connect.
  std::atomic<bool> abandoned{false};
};

struct Request {
  std::string method;
  std::string url;
  const std::string* token = nullptr;
  bool accept = true;   // send "Accept: application/json"
  bool direct = false;  // a loopback address: never through a proxy
  bool hasBody = false;
  std::string body;
};

// Where the answer body goes. `write` returns false to stop reading; a stop
// asked for by the sink is not an error.
struct Sink {
  virtual ~Sink() = default;
  virtual bool write(const char* data, std::size_t size, long status) = 0;
};

// Keeps the first `cap` bytes and stops reading there.
struct CappedSink : Sink {
  explicit CappedSink(std::size_t cap) : cap(cap) {}
  bool write(const char* data, std::size_t size, long status) override;
  std::size_t cap;
  std::string text;
};

// On a 2xx status keeps only the last `maxBytes` bytes, holding no more than
// that at any time; on any other status keeps the first `errorCap` bytes.
struct TailSink : Sink {
  TailSink(std::size_t maxBytes, std::size_t errorCap) : maxBytes(maxBytes), errorCap(errorCap) {}
  bool write(const char* data, std::size_t size, long status) override;
  std::string tail() const;  // the kept bytes in order

  std::size_t maxBytes;
  std::size_t errorCap;
  std::size_t total = 0;  // body bytes seen on a 2xx status
  std::string errorText;
  std::string buf;        // grows up to maxBytes, then used as a ring
  std::size_t start = 0;  // oldest byte of the ring once full
};

struct SendError {
  bool asIs = false;  // the exchange got an answer or never started: not "cannot reach"
  std::string message;
  bool refused = false;  // nothing listens at the address: the connection was refused
};

// True when `url` names this machine: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackURL(const std::string& url);

// Sends a request for a loopback `url` straight to it whatever proxy the
// environment names, so the key never passes through a proxy to reach this
// machine; other addresses keep honouring the proxy variables and no_proxy.
// `handle` is a CURL*. Requests through `perform` say so with
// `Request::direct`, decided once per client.
void directForLoopback(void* handle, const std::string& url);

// Sends `req` and feeds the answer to `sink`; returns the status code.
std::expected<long, SendError> perform(HandlePool& pool, const Request& req, Sink& sink);

}  // namespace orvane::detail
