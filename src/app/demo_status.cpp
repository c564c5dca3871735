/*
 * Reads the lines that the demo's child processes print: a head such as STATUS, then key=value
 * words. Fields splits a line into a map, Number converts a value strictly, and each parser checks
 * the keys it needs. A line of another kind and a malformed one both give nothing, so a caller can
 * try a parser on any line.
 */
#include "app/demo_status.h"

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

#include "fmt/format.h"

namespace skiprock::app {

namespace {

/// "key=value" words after the line's first word.
std::map<std::string, std::string> Fields(const std::string& line, const std::string& head) {
  std::map<std::string, std::string> fields;
  // A line with another head gives an empty map, which the parsers see as missing keys.
  if (line.rfind(head + " ", 0) != 0) return fields;
  std::istringstream words(line.substr(head.size() + 1));
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    // Splits at the first '=', so a value may contain more of them; a repeated key keeps its last
    // value.
    if (eq != std::string::npos && eq > 0) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

template <class T>
std::optional<T> Number(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be a number: "12x" and an empty text are both refused.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ServerStatus> ParseStatusLine(const std::string& line) {
  const auto fields = Fields(line, "STATUS");
  const auto clock = fields.find("clock"), players = fields.find("players"), top = fields.find("top");
  if (clock == fields.end() || players == fields.end()) return std::nullopt;
  ServerStatus status;
  const auto c = Number<float>(clock->second);
  const auto p = Number<int>(players->second);
  // from_chars accepts "nan" and "inf", which would break the progress arithmetic later.
  if (!c || !p || !std::isfinite(*c)) return std::nullopt;
  status.clock = *c;
  status.players = *p;
  if (top != fields.end()) {
    std::istringstream entries(top->second);
    std::string entry;
    // "3:0.25,7:0.1" gives (3, 0.25) and (7, 0.1). One bad entry rejects the whole line.
    while (std::getline(entries, entry, ',')) {
      const size_t colon = entry.find(':');
      if (colon == std::string::npos) return std::nullopt;
      const auto index = Number<int>(entry.substr(0, colon));
      const auto share = Number<float>(entry.substr(colon + 1));
      if (!index || !share || !std::isfinite(*share)) return std::nullopt;
      status.top.emplace_back(*index, *share);
    }
  }
  return status;
}

std::optional<int> ParseReadyPort(const std::string& line, const std::string& role) {
  // The role is part of the head, so another role's READY line does not match.
  const auto fields = Fields(line, "READY " + role);
  const auto port = fields.find("port");
  if (port == fields.end()) return std::nullopt;
  const auto number = Number<int>(port->second);
  if (!number || *number < 1 || *number > 65535) return std::nullopt;
  return number;
}

std::optional<BotResult> ParseResultLine(const std::string& line) {
  const auto fields = Fields(line, "RESULT");
  const auto bot = fields.find("bot"), player = fields.find("player"), rank = fields.find("rank");
  if (bot == fields.end() || player == fields.end() || rank == fields.end()) return std::nullopt;
  BotResult result;
  const auto b = Number<int>(bot->second);
  const auto p = Number<int>(player->second);
  if (!b || !p) return std::nullopt;
  result.bot = *b;
  result.player = *p;
  // "none" is a valid result that leaves the rank unset; other ranks must be at least 1.
  if (rank->second != "none") {
    const auto r = Number<int>(rank->second);
    if (!r || *r < 1) return std::nullopt;
    result.rank = *r;
    // Fields splits at whitespace, so a text arrives only up to its first space.
    if (const auto text = fields.find("text"); text != fields.end()) result.text = text->second;
  }
  return result;
}

std::string RankText(int rank) { return fmt::format("恭喜获得第{}名！", rank); }

}  // namespace skiprock::app
