#include "tui/orvane/transfer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <curl/curl.h>
#include <fmt/format.h>

#include "tui/base/text.hpp"

namespace orvane::detail {

namespace {

// Idle handles kept beyond this are closed; six parallel blocker reads plus a
// few loads is the most the program has in flight.
constexpr std::size_t maxIdle = 8;
constexpr long requestTimeoutMs = 20000;

struct WriteState {
  CURL* handle;
  Sink* sink;
  bool stopped = false;
};

size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<WriteState*>(user);
  long status = 0;
  curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status);
  if (!state->sink->write(data, size * n, status)) {
    state->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * n;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// Ends a transfer of a pool whose program is leaving.
int onProgress(void* pool, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<HandlePool*>(pool)->abandoned ? 1 : 0;
}

// Gives the handle back to the pool on every path.
struct Borrowed {
  HandlePool& pool;
  CURL* handle;
  ~Borrowed() {
    if (handle != nullptr) pool.give(handle);
  }
};

}  // namespace

bool isLoopbackURL(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  std::string host;
  // The same guesses the transfer makes, so both read the same host.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
      host = part;
    }
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  if (host.empty()) return false;

  std::string name = base::toLower(host);
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost") return true;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    in6_addr a6{};
    if (inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &a6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    // ::ffff:127.0.0.1 reaches the IPv4 loopback.
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  // inet_aton reads every form the resolver does ("127.1", "0x7f000001").
  in_addr a4{};
  if (inet_aton(name.c_str(), &a4) == 0) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

void directForLoopback(void* handle, const std::string& url) {
  if (isLoopbackURL(url)) curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_PROXY, "");
}

HandlePool::~HandlePool() {
  for (void* h : idle) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HandlePool::take() {
  {
    std::lock_guard lock(mu);
    if (!idle.empty()) {
      void* h = idle.back();
      idle.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void HandlePool::give(void* handle) {
  // Reset drops the options but keeps the live connection and DNS cache.
  curl_easy_reset(static_cast<CURL*>(handle));
  {
    std::lock_guard lock(mu);
    if (idle.size() < maxIdle) {
      idle.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

bool CappedSink::write(const char* data, std::size_t size, long) {
  std::size_t room = cap - text.size();
  if (size > room) {
    text.append(data, room);
    return false;
  }
  text.append(data, size);
  return true;
}

bool TailSink::write(const char* data, std::size_t size, long status) {
  if (status < 200 || status > 299) {
    std::size_t room = errorCap - errorText.size();
    errorText.append(data, std::min(size, room));
    return size < room;
  }
  total += size;
  if (maxBytes == 0) return true;
  if (buf.size() < maxBytes) {
    std::size_t room = maxBytes - buf.size();
    std::size_t n = std::min(size, room);
    buf.append(data, n);
    data += n;
    size -= n;
  }
  if (size >= maxBytes) {
    // The chunk alone fills the window.
    buf.assign(data + size - maxBytes, maxBytes);
    start = 0;
    return true;
  }
  while (size > 0) {
    std::size_t n = std::min(size, maxBytes - start);
    std::memcpy(buf.data() + start, data, n);
    start = (start + n) % maxBytes;
    data += n;
    size -= n;
  }
  return true;
}

std::string TailSink::tail() const {
  if (start == 0) return buf;
  std::string out;
  out.reserve(buf.size());
  out.append(buf, start, std::string::npos);
  out.append(buf, 0, start);
  return out;
}

std::expected<long, SendError> perform(HandlePool& pool, const Request& req, Sink& sink) {
  const std::string& token = *req.token;
  // A line break in the key would smuggle extra headers into every request.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return std::unexpected(SendError{true, "the key holds a line break and cannot be sent"});
  }
  if (pool.abandoned) return std::unexpected(SendError{true, "the program is leaving"});
  Borrowed borrowed{pool, static_cast<CURL*>(pool.take())};
  CURL* h = borrowed.handle;
  if (h == nullptr) return std::unexpected(SendError{true, "cannot start an HTTP request"});

  HeaderList headers;
  bool ok = headers.add("Authorization: Bearer " + token);
  // An empty value removes the header libcurl would add by itself.
  ok = ok && headers.add(req.accept ? "Accept: application/json" : "Accept:");
  ok = ok && headers.add("Expect:");
  if (req.hasBody) ok = ok && headers.add("Content-Type: application/json");
  if (!ok) return std::unexpected(SendError{true, "cannot build the request headers"});

  char errorText[CURL_ERROR_SIZE] = {0};
  WriteState state{h, &sink};
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, requestTimeoutMs);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An empty proxy overrides http_proxy, HTTPS_PROXY and ALL_PROXY alike.
  if (req.direct) curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &pool);
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.hasBody) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  long osError = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
  // The handle keeps pointers to these; drop them before they go away.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && state.stopped)) return status;
  std::string cause = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code);
  // With a status in hand the failure happened while reading the answer; a
  // malformed address never started: both are reported as they are.
  bool asIs = status != 0 || code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL;
  if (asIs)
    return std::unexpected(SendError{true, fmt::format("{} {}: {}", req.method, req.url, cause)});
  // Not every failed connect is a refusal (no route, unreachable network).
  bool refused = code == CURLE_COULDNT_CONNECT && osError == ECONNREFUSED;
  return std::unexpected(SendError{false, cause, refused});
}

}  // namespace orvane::detail
