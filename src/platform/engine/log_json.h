#pragma once
// One log line as one JSON object, for log shippers:
//
//   {"time":"2027-01-03T18:04:05.123Z","level":"info","role":"server","logger":"server",
//    "text":"netcode: client 3 approved","client":3}
//
// Besides the text, a line carries the fields it names: a client id ("client 3", "clientId: 3"),
// a player index ("player 2", "playerId: 2") and each key=value pair ("playerCount=4"). Text that
// is not valid UTF-8 (a peer's bytes quoted in a warning) is written with replacement characters,
// so every line parses.
#include <chrono>
#include <string>
#include <string_view>

namespace skiprock::engine {

std::string JsonLogLine(std::chrono::system_clock::time_point time, std::string_view level, std::string_view role,
                        std::string_view logger, std::string_view text);

}  // namespace skiprock::engine
