#pragma once
// The machine-readable lines that the demo reads from its children.
//
// From `skiprock server` and `skiprock registry` (stdout), once they listen:
//   READY server port=<n>
//   READY registry port=<n> scheme=<http|https>
// From `skiprock server` (stdout):
//   STATUS clock=<seconds> players=<n> top=<index>:<share>,<index>:<share>,...   (highest share first)
//          balls=<n>   (balls in flight on the field; not read here)
//   FIELD <hex>        the final status byte of every brick, in map order
//   MATCH_END
// From `skiprock bot` (stdout), once per bot:
//   RESULT bot=<n> player=<index> rank=<r> text=<the end-of-match text>
//   RESULT bot=<n> player=<index> rank=none       (the bot lost its server before the end)
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skiprock::app {

struct ServerStatus {
  float clock = 0.0f;
  int players = 0;
  /// (player index, capture share 0..1), highest share first.
  std::vector<std::pair<int, float>> top;
};

struct BotResult {
  int bot = -1;
  int player = -1;
  /// 0 when the bot did not see the end of the match.
  int rank = 0;
  /// What the bot was shown at the end (empty without a rank).
  std::string text;
};

std::optional<ServerStatus> ParseStatusLine(const std::string& line);
/// The port of a "READY <role> port=<n>" line of that role.
std::optional<int> ParseReadyPort(const std::string& line, const std::string& role);
std::optional<BotResult> ParseResultLine(const std::string& line);

/// The end-of-match text a player with this rank is shown.
std::string RankText(int rank);

}  // namespace skiprock::app
