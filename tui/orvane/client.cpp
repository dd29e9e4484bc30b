#include "tui/orvane/client.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tui/base/clean.hpp"
#include "tui/base/file.hpp"
#include "tui/base/paths.hpp"
#include "tui/base/text.hpp"
#include "tui/orvane/builtin.hpp"
#include "tui/orvane/transfer.hpp"

namespace orvane {

void globalInit() {
  static std::once_flag once;
  // call_once makes the setup run once even when New, reachable and several Client constructors
  // all reach it; every later call returns at once.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A server that hangs up mid-write must give an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
  });
}

std::optional<std::string> secretIn(std::string_view fileText, std::string_view name) {
  // Lines are tried top to bottom and the first whose trimmed key equals `name` wins, even when
  // its value is empty.
  for (const std::string& raw : base::split(fileText, "\n")) {
    // Values end up in request headers and error texts.
    std::string cleaned = base::oneLine(raw);
    std::string_view line = base::trimSpace(cleaned);
    // Blank lines and '#' comments are skipped, and so are lines with no '=' (just below).
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (base::trimSpace(line.substr(0, eq)) != name) continue;
    // The value is everything after the first '=', so "A=b=c" gives "b=c". Example: ` KEY = "abc"
    // ` trims to `KEY = "abc"`, the key is "KEY", the value `"abc"` loses its quotes and gives
    // abc.
    return std::string(base::trim(base::trimSpace(line.substr(eq + 1)), "\"'"));
  }
  return std::nullopt;
}

namespace {

// A setting found in an environment.d file: the file's name and the value.
struct secretFound {
  std::string file;
  std::string value;
};

// The first file in name order with a line naming `name` decides, even when
// its value is empty.
std::optional<secretFound> findSecret(std::string_view name) {
  std::string home = base::homeDir();
  // Without a home directory there is nothing to read, so the answer is "not found" rather than an
  // error.
  if (home.empty()) return std::nullopt;
  std::filesystem::path dir = std::filesystem::path(home) / ".config" / "environment.d";
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A missing directory sets ec before the first step, so the loop does not run and the check
  // after it returns nothing.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeErr;
    if (it->is_directory(typeErr)) continue;
    std::string file = it->path().filename().string();
    if (!file.ends_with(".conf")) continue;
    files.push_back(it->path());
  }
  // An error partway through the listing drops the whole lookup, so the answer never depends on
  // how many entries were read before it.
  if (ec) return std::nullopt;
  // directory_iterator gives no fixed order. Sorting by name makes "10-a.conf" decide before
  // "20-b.conf".
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  for (const auto& path : files) {
    auto text = base::readFile(path.string());
    // An unreadable file is passed over, and a later file can still decide.
    if (!text) continue;
    if (auto found = secretIn(*text, name)) {
      return secretFound{path.filename().string(), std::move(*found)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string fromSecrets(std::string_view name) {
  auto found = findSecret(name);
  // "Not found" and "found but empty" both give "". writeRefusalText calls findSecret itself so
  // that it can tell them apart.
  return found ? found->value : "";
}

std::string varOr(std::string_view name, std::string_view fallback) {
  std::string key(name);
  // An exported but empty variable counts as unset and falls through to the files.
  if (const char* v = std::getenv(key.c_str()); v != nullptr && *v != '\0') return v;
  if (std::string secret = fromSecrets(name); !secret.empty()) return secret;
  return std::string(fallback);
}

bool UsingUserKey() {
  const char* v = std::getenv("ORVANE_BOARD_KEY");
  // A key found only in an environment.d file does not count here, even though varOr would use it
  // for reading.
  return v != nullptr && *v != '\0';
}

std::string writeRefusalText() {
  auto found = findSecret("ORVANE_BOARD_KEY");
  // The file is named only when it holds a non-empty key. Otherwise the plain refusal is shown.
  if (!found || found->value.empty()) return std::string(writeRefusal);
  // The file's name is shown as it is on disk, which may hold anything.
  return fmt::format(
      "ORVANE_BOARD_KEY is in ~/.config/environment.d/{} but not in this program's environment: "
      "export it to write",
      base::oneLine(found->file));
}

std::string snippet(std::string_view bytes) {
  // The server's words end up on a screen.
  std::string line = base::oneLine(bytes);
  std::string_view text = base::trimSpace(line);
  // The limit counts bytes after trimming. A 301-byte text keeps its first 300 bytes and gains the
  // ellipsis.
  if (text.size() <= 300) return std::string(text);
  return std::string(text.substr(0, 300)) + "…";
}

std::string pathEscape(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    // These are the URI unreserved characters. Example: "a/b c" becomes "a%2Fb%20c", since '/' is
    // 0x2F (hex[2], hex[15]) and the space is 0x20.
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

bool reachable(const std::string& url) {
  globalInit();
  CURL* h = curl_easy_init();
  if (h == nullptr) return false;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Without this, libcurl could use signals for its timeouts, and those would reach whichever
  // thread the program has.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 2000L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  detail::directForLoopback(h, url);
  // The body is thrown away by claiming that every byte was taken; a smaller return would make
  // libcurl abort the transfer.
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t n, void*) -> size_t { return size * n; });
  CURLcode code = curl_easy_perform(h);
  // status stays 0 when nothing answered, so a failed perform cannot pass the check below.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  return code == CURLE_OK && status == 200;
}

Client::Client(std::string baseURL, std::string company, std::string token)
    : BaseURL(std::move(baseURL)),
      Company(std::move(company)),
      token_(std::move(token)),
      pool_(std::make_shared<detail::HandlePool>()) {
  globalInit();
  while (!BaseURL.empty() && BaseURL.back() == '/') BaseURL.pop_back();
  direct_ = detail::isLoopbackURL(BaseURL);
}

Result<Client> New() {
  std::string base = varOr("ORVANE_API_URL", "");
  // The probe runs only when no address is configured. If loopback fails, the fallback address is
  // used unchecked.
  if (base.empty()) {
    base = reachable(std::string(loopbackURL) + "/api/health") ? std::string(loopbackURL)
                                                               : std::string(fallbackURL);
  }
  std::string company = varOr("ORVANE_COMPANY_ID", builtInCompanyID);
  std::string token = varOr("ORVANE_BOARD_KEY", "");
  // ORVANE_API_KEY is consulted only when the board key is empty in both the environment and the
  // files.
  if (token.empty()) token = varOr("ORVANE_API_KEY", "");
  if (token.empty()) return std::unexpected(Error{std::string(noKeyMessage)});
  return Client(std::move(base), std::move(company), std::move(token));
}

Result<std::string> Client::doRequest(std::string_view method, std::string_view path,
                                      const nlohmann::json* body) const {
  detail::Request req;
  req.method = std::string(method);
  req.url = BaseURL + std::string(path);
  // This points into this Client rather than holding a copy.
  req.token = &token_;
  req.accept = true;
  req.direct = direct_;
  if (body) {
    // Text from the server may hold invalid UTF-8; replace it rather than throw.
    req.body = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    req.hasBody = true;
  }
  detail::CappedSink sink(maxAnswerBytes);
  auto sent = detail::perform(*pool_, req, sink);
  if (!sent) {
    // Errors marked asIs carry their own wording; all the others get the "cannot reach" text.
    if (sent.error().asIs) return std::unexpected(Error{sent.error().message});
    return std::unexpected(Error{unreachable(sent.error())});
  }
  long status = *sent;
  if (status < 200 || status > 299) {
    // The status travels with the Error so a caller can act on, say, 404. Example: "GET /api/x
    // returned 404: not found".
    return std::unexpected(Error{
        fmt::format("{} {} returned {}: {}", method, path, status, serverText(sink.text)), status});
  }
  return std::move(sink.text);
}

Result<void> Client::Health() const {
  auto answer = doRequest("GET", "/api/health");
  if (!answer) return std::unexpected(answer.error());
  return {};
}

std::string Client::unreachable(const detail::SendError& failed) const {
  // Refused is what a control plane that is not running, or a wrong
  // address, gives: say what to check instead of libcurl's words.
  if (failed.refused) {
    return fmt::format(
        "cannot reach Orvane at {}: connection refused — is it running? (ORVANE_API_URL)", BaseURL);
  }
  return fmt::format("cannot reach Orvane at {}: {}", BaseURL, failed.message);
}

std::string Client::serverText(std::string_view bytes) const {
  std::string text(bytes);
  // The key is masked before snippet cuts the text to 300 bytes, so a key that spans the cut is
  // still hidden.
  if (token_.size() >= minMaskedKey) {
    for (auto at = text.find(token_); at != std::string::npos; at = text.find(token_, at + 1)) {
      text.replace(at, token_.size(), "…");
    }
  }
  return snippet(text);
}

void Client::abandon() const {
  // pool_ is a shared_ptr copied with the Client, so setting this flag reaches every copy.
  pool_->abandoned = true;
}

Result<std::string> Client::RunLog(std::string_view runID, std::size_t maxBytes) const {
  detail::Request req;
  req.method = "GET";
  req.url = BaseURL + "/api/heartbeat-runs/" + pathEscape(runID) + "/log";
  req.token = &token_;
  req.accept = false;
  req.direct = direct_;
  detail::TailSink sink(maxBytes, 400);
  auto sent = detail::perform(*pool_, req, sink);
  if (!sent) {
    // Other failures keep the transfer's own words here, as they always have.
    const detail::SendError& failed = sent.error();
    // A refused connection gets the explanatory wording. Any other failure keeps only the
    // transfer's message.
    return std::unexpected(Error{failed.refused ? unreachable(failed) : failed.message});
  }
  long status = *sent;
  if (status < 200 || status > 299) {
    return std::unexpected(
        Error{fmt::format("run log returned {}: {}", status, serverText(sink.errorText))});
  }
  // The test is >=, so a log of exactly maxBytes also gets the note, although nothing was cut.
  bool full = sink.total >= maxBytes;
  std::string text = sink.tail();
  if (full) text += fmt::format("\n… (only the last {} bytes are shown)", maxBytes);
  return text;
}

}  // namespace orvane
