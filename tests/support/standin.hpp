// A stand-in control plane on a free loopback port, with a client for it.
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "standin/server.hpp"
#include "tui/orvane/client.hpp"

namespace testsupport {

// The stand-in serving `company` and a client holding the board key. The
// client is declared last so it goes first: the server's stop waits for the
// workers that hold the client's kept-alive connections.
class standinFixture {
 public:
  explicit standinFixture(standin::Company company, standin::Options options = {})
      : server(std::move(company), std::move(options)) {
    auto port = server.start(0);
    if (!port) ADD_FAILURE() << "the stand-in did not start: " << port.error();
    client = orvane::Client(server.baseURL(), server.store().companyId(),
                            std::string(standin::demoBoardKey));
  }
  standinFixture(const standinFixture&) = delete;
  standinFixture& operator=(const standinFixture&) = delete;

  standin::Server server;
  orvane::Client client{"", "", ""};
};

}  // namespace testsupport
