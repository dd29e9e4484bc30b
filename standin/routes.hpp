// Which store operation answers a request: the API's paths and methods, the
// key rules, and the refusals for everything else.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "standin/store.hpp"

namespace standin {

struct Keys {
  std::string board;  // may read and write
  std::string agent;  // may only read
};

struct Incoming {
  std::string method;
  std::string path;  // decoded, without the query
  std::map<std::string, std::string> query;
  std::string authorization;  // the Authorization header as sent
  std::string body;
};

// An answer before it is written: JSON, or raw text for the run log.
struct Reply {
  int status = 200;
  json body;
  std::optional<std::string> text;
};

// Deepest nesting a request body may have; deeper bodies are refused
// rather than kept and walked later.
inline constexpr int maxBodyDepth = 64;

Reply errorReply(int status, std::string message);

// The answer to one request; never throws.
Reply route(Store& store, const Keys& keys, const Incoming& request);

}  // namespace standin
