// The JSON form of a log line, and secrets kept out of every line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/log.h"
#include "platform/engine/log_json.h"

namespace skiprock::engine {
namespace {

// Parsing throws on malformed JSON, so every test that goes through here also checks that the line
// is valid. The fixed time ends in 123 ms, which shows that milliseconds are kept.
nlohmann::json Line(std::string_view text) {
  return nlohmann::json::parse(
      JsonLogLine(std::chrono::system_clock::time_point(std::chrono::milliseconds(1798977845123)),  // 2027-01-03 UTC
                  "warning", "server", "server", text));
}

TEST(JsonLogLine, CarriesTimeLevelRoleAndText) {
  const nlohmann::json line = Line("netcode: client 3 approved");
  EXPECT_EQ(line["time"], "2027-01-03T12:04:05.123Z");
  EXPECT_EQ(line["level"], "warning");
  EXPECT_EQ(line["role"], "server");
  EXPECT_EQ(line["logger"], "server");
  EXPECT_EQ(line["text"], "netcode: client 3 approved");
}

TEST(JsonLogLine, FieldsNamedInTheTextBecomeMembers) {
  struct Case {
    const char* text;
    nlohmann::json fields;  // members beyond the five every line has
  };
  // An id after "client" or "clientId:" becomes the number member "client", and likewise for
  // player. A key=value pair keeps its own key and its value stays a string, so 4 is expected as
  // "4". A number run together with letters, as in 7x, is not an id.
  const Case cases[] = {
      {"netcode: client 3 approved", {{"client", 3}}},
      {"--------------- RemovePlayer clientId: 12  playerId: 4", {{"client", 12}, {"player", 4}}},
      {"move of player 2 to (1, 2) refused", {{"player", 2}}},
      {"url,playerCount=4,gameTimer=31", {{"playerCount", "4"}, {"gameTimer", "31"}}},
      {"the host's own client was refused", nlohmann::json::object()},
      {"client 7x is no id, nor clientele 5", nlohmann::json::object()},
      {"text=overrides nothing", nlohmann::json::object()},
  };
  for (const Case& c : cases) {
    nlohmann::json line = Line(c.text);
    // With the five common members gone, the comparison is exact: an unexpected extra member fails
    // as well as a missing one.
    for (const char* member : {"time", "level", "role", "logger", "text"}) line.erase(member);
    EXPECT_EQ(line, c.fields) << c.text;
  }
}

TEST(JsonLogLine, BytesThatAreNotUtf8StillMakeAParsableLine) {
  // The length is given explicitly: 9 bytes of "refused: ", 2 invalid ones, 7 for the quoted word,
  // the newline and the control byte make 20. Each invalid byte becomes its own U+FFFD, while the
  // quotes, newline and control byte come back unchanged through JSON escaping.
  const nlohmann::json line = Line(std::string_view("refused: \xff\xfe\"quote\"\n\x01", 20));
  EXPECT_EQ(line["text"].get<std::string>(), "refused: \xEF\xBF\xBD\xEF\xBF\xBD\"quote\"\n\x01");
}

TEST(LogSecrets, ASecretIsWrittenAsSecretInEveryLine) {
  LogCapture capture;
  Log::AddSecret("hunter22-token");
  Log::AddSecret("pw");  // too short to be told from ordinary text: not kept
  Log::Process().Info("registry at https://x/?t=hunter22-token, again hunter22-token; pw stays");
  ASSERT_EQ(capture.Lines().size(), 1u);
  // Both occurrences are replaced, and the text around them, including the rest of the URL, is
  // left as it was.
  EXPECT_EQ(capture.Lines()[0].text, "registry at https://x/?t=(secret), again (secret); pw stays");
}

}  // namespace
}  // namespace skiprock::engine
