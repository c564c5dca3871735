/*
 * Feeds WebSocketUrl a table of hosts, ports and TLS flags and compares the exact URL, with an
 * empty string expected for each refused address.
 */
#include "platform/netcode/websocket_url.h"

#include <gtest/gtest.h>

namespace skiprock::net {
namespace {

TEST(WebSocketUrl, TheAddressNamesTheSchemeElseThePageDoes) {
  struct Case {
    const char* host;
    uint16_t port;
    bool tls;
    const char* url;
  };
  const Case cases[] = {
      {"127.0.0.1", 7777, false, "ws://127.0.0.1:7777/play"},
      {"game.example.org", 443, true, "wss://game.example.org:443/play"},
      {"ws://10.0.0.2", 9000, true, "ws://10.0.0.2:9000/play"},
      {"wss://10.0.0.2", 9000, false, "wss://10.0.0.2:9000/play"},
      {"::1", 7000, false, "ws://[::1]:7000/play"},
      {"wss://[::1]", 7000, false, "wss://[::1]:7000/play"},
      {"", 7777, false, ""},
      {"ws://", 7777, false, ""},
      {"host", 0, false, ""},
      {"host/evil?x=1", 1, false, ""},
      {"user@host", 1, false, ""},
      {"http://host", 1, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WebSocketUrl(c.host, c.port, c.tls), c.url) << c.host;
}

}  // namespace
}  // namespace skiprock::net
