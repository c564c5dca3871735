// Names a person may choose: trimmed, 1 to 12 characters, printable; others refused with a reason.
#include "game/rules/player_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skiprock::game {
namespace {

TEST(PlayerName, AcceptsTrimmedPrintableNamesOfAtMostTwelveCharacters) {
  struct Case {
    std::string raw;
    std::optional<std::string> clean;
  };
  const std::vector<Case> cases = {
      {"Ada", "Ada"},
      {"  小明 ", "小明"},
      {"\xE3\x80\x80"
       "Bo b\xE3\x80\x80",
       "Bo b"},  // ideographic spaces round it
      {"abcdefghijkl", "abcdefghijkl"},
      {"  abcdefghijkl  ", "abcdefghijkl"},                      // the spaces do not count
      {"一二三四五六七八九十一二", "一二三四五六七八九十一二"},  // characters, not bytes
      {"abcdefghijklm", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\x7F", std::nullopt},
      {"\xC2\x85x", std::nullopt},     // a C1 control
      {"\xC0\xAF", std::nullopt},      // an overlong slash
      {"\xED\xA0\x80", std::nullopt},  // a surrogate
      {"ab\xE4\xB8", std::nullopt},    // cut off
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(CleanPlayerName(c.raw, &why), c.clean) << "'" << c.raw << "'";
    EXPECT_EQ(why.empty(), c.clean.has_value()) << "a refusal says why: '" << c.raw << "'";
  }
}

TEST(PlayerName, TheLabelIsTheNameOrPlayerN) {
  EXPECT_EQ(PlayerLabel(0, ""), "玩家1");
  EXPECT_EQ(PlayerLabel(4, " Ada "), "Ada");
  EXPECT_EQ(PlayerLabel(9, std::string(40, 'x')), "玩家10") << "an unusable name from the network shows the default";
}

}  // namespace
}  // namespace skiprock::game
