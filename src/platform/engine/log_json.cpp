/*
 * Builds one JSON object from a log line and lifts the ids and key=value pairs named in its text
 * into fields of their own. The fixed fields go in first, then AddFields scans the text word by
 * word and adds a field just when its name is still free. So the first value found for a name
 * wins, and text such as level=5 cannot overwrite the line's level.
 */
#include "platform/engine/log_json.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace skiprock::engine {
namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

/// The whole number at `text[at]` after optional ':' and spaces; none when there is none.
bool ReadNumberAfter(std::string_view text, size_t at, int64_t& out) {
  if (at < text.size() && text[at] == ':') ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  // At most 18 digits are taken, which fit an int64_t, so stoll cannot overflow. A 19th digit
  // counts as a word character and fails the check below, as "3rd" does.
  const size_t begin = at;
  while (at < text.size() && at - begin < 18 && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == begin || (at < text.size() && IsWordChar(text[at]))) return false;
  out = std::stoll(std::string(text.substr(begin, at - begin)));
  return true;
}

// Words that name an id, and the field each one fills.
struct IdWord {
  std::string_view word;
  const char* field;
};
constexpr IdWord kIdWords[] = {
    {"client", "client"}, {"clientId", "client"}, {"player", "player"}, {"playerId", "player"}};

void AddFields(nlohmann::ordered_json& line, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (!IsWordChar(text[at]) || (at > 0 && IsWordChar(text[at - 1]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    // The value runs to the next delimiter and stays a string: playerCount=4 gives "4", and a=b=c
    // gives a the value "b=c". A word that starts with a digit is no key.
    if (end < text.size() && text[end] == '=' && !std::isdigit(static_cast<unsigned char>(word[0]))) {
      size_t valueEnd = end + 1;
      while (valueEnd < text.size() && std::string_view(" ,;&)").find(text[valueEnd]) == std::string_view::npos)
        ++valueEnd;
      const std::string key(word);
      if (!line.contains(key)) line[key] = std::string(text.substr(end + 1, valueEnd - end - 1));
      at = valueEnd;
      continue;
    }
    for (const IdWord& id : kIdWords) {
      int64_t number = 0;
      if (word == id.word && !line.contains(id.field) && ReadNumberAfter(text, end, number)) {
        line[id.field] = number;
      }
    }
    at = end;
  }
}

}  // namespace

std::string JsonLogLine(std::chrono::system_clock::time_point time, std::string_view level, std::string_view role,
                        std::string_view logger, std::string_view text) {
  const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(time);
  nlohmann::ordered_json line;
  line["time"] = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(ms)),
                             ms.time_since_epoch().count() % 1000);
  line["level"] = std::string(level);
  line["role"] = std::string(role);
  line["logger"] = std::string(logger);
  line["text"] = std::string(text);
  AddFields(line, text);
  // Without replace, dump would throw on invalid UTF-8. Line breaks in the text come out escaped,
  // so the object stays on one line.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace skiprock::engine
