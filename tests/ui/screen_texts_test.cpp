// The texts the screens compose: shares, the remaining time, the rank, typed addresses.
#include <gtest/gtest.h>

#include "ui/host_port.h"
#include "ui/number_format.h"
#include "ui/ui_battle_view.h"
#include "ui/ui_game_end_dialog.h"

namespace skiprock::ui {
namespace {

TEST(ScreenTexts, SharesHaveOneDecimalWithGroupingAndHalvesRoundAwayFromZero) {
  struct Case {
    float value;
    const char* text;
  };
  // 12.25 and -2.25 are exact in binary, so they are true halves and move away from zero to 12.3
  // and -2.3. 99.96 carries over to 100.0, and -0.01 rounds to zero without keeping its minus
  // sign. 999999.9f is really 999999.875, which still gives 999,999.9.
  const Case cases[] = {
      {12.5f, "12.5"},
      {0.0f, "0.0"},
      {100.0f, "100.0"},
      {40.0f, "40.0"},
      {12.25f, "12.3"},
      {0.05f, "0.1"},
      {0.04f, "0.0"},
      {99.96f, "100.0"},
      {1234.56f, "1,234.6"},
      {-2.25f, "-2.3"},
      {-0.01f, "0.0"},
      {999999.9f, "999,999.9"},
      {1e7f, "10,000,000.0"},
      // 2/45 of the field, as the map computes it.
      {2.0f / 45.0f * 100.0f, "4.4"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatN1(c.value), c.text) << c.value;
}

TEST(ScreenTexts, RemainingTimeIsRoundedUpToWholeSeconds) {
  struct Case {
    float clock;
    const char* text;
  };
  // The text shows 600 minus the clock, rounded up: 600 - 542.7 = 57.3 gives 58, and 0.2 s left
  // still reads 1. Zero therefore appears when the time is really over.
  for (const Case& c : {Case{0.0f, "剩余时间: 600"}, Case{0.5f, "剩余时间: 600"}, Case{542.7f, "剩余时间: 58"},
                        Case{599.8f, "剩余时间: 1"}, Case{600.0f, "剩余时间: 0"}}) {
    EXPECT_EQ(RemainingTimeText(c.clock), c.text) << c.clock;
  }
}

TEST(ScreenTexts, TheEndDialogNamesTheRank) { EXPECT_EQ(GameEndText(1), "恭喜获得第1名！"); }

TEST(ScreenTexts, TypedAddressesAreHostAndPortOrRefused) {
  struct Case {
    const char* text;
    std::optional<HostPort> parsed;
  };
  // A missing port becomes the default 7777, and a given one must be a whole number from 1 to
  // 65535. IPv6 needs square brackets, which are dropped from the host. ws and wss are the
  // accepted schemes; /play may follow, while /other is refused. Blanks around the address are cut
  // off, blanks inside it refuse it.
  const Case cases[] = {
      {"127.0.0.1", HostPort{"127.0.0.1", 7777}},
      {" 10.0.0.2:9000 ", HostPort{"10.0.0.2", 9000}},
      {"game-1.example.org:65535", HostPort{"game-1.example.org", 65535}},
      {"[::1]:7000", HostPort{"::1", 7000}},
      {"[::1]", HostPort{"::1", 7777}},
      {"ws://127.0.0.1:7000", HostPort{"127.0.0.1", 7000, "ws"}},
      {"wss://game.example.org", HostPort{"game.example.org", 7777, "wss"}},
      {"wss://[::1]:443/play", HostPort{"::1", 443, "wss"}},
      {"ws://", std::nullopt},
      {"http://host:1", std::nullopt},
      {"ws://host/other", std::nullopt},
      {"", std::nullopt},
      {":7777", std::nullopt},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:12a", std::nullopt},
      {"no such host", std::nullopt},
      {"a:1:2", std::nullopt},
      {"-rf", std::nullopt},
      {"host;rm -rf /:1", std::nullopt},
      {"[::1", std::nullopt},
      {"[zz]:1", std::nullopt},
      {"主机:7777", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHostPort(c.text, 7777), c.parsed) << c.text;
  // The transport learns the door from the address it is given.
  EXPECT_EQ(ParseHostPort("wss://game.example.org:9", 7777)->TransportAddress(), "wss://game.example.org");
  EXPECT_EQ(ParseHostPort("game.example.org:9", 7777)->TransportAddress(), "game.example.org");
}

}  // namespace
}  // namespace skiprock::ui
