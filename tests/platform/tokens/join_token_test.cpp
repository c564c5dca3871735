// Join tokens: what a server with a join key admits and how it says no; a server without one
// admits everyone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "net_rig.h"
#include "platform/tokens/join_token.h"
#include "platform/tokens/secret_value.h"

namespace skiprock::tokens {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Checks are handed their time as an argument, so expiry is exact and does not depend on the
// machine's clock.
constexpr int64_t kNow = 1'800'000'000;
const std::string kKey = "shared between the registry and its servers";

TEST(JoinToken, EachKindOfTokenGetsItsVerdict) {
  JoinTokenVerifier server(kKey, std::string("203.0.113.7"), 7777);
  const std::string valid = MintJoinToken(kKey, "203.0.113.7", 7777, kNow);
  std::string flipped = MintJoinToken(kKey, "203.0.113.7", 7777, kNow);
  // An A becomes B and anything else becomes A, so the character surely changes yet still belongs
  // to the base64url alphabet; the refusal then comes from the content, not from the spelling.
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string token;
    int64_t at;
    JoinVerdict verdict;
  };
  // The rows run in order against one verifier that remembers what it has admitted: the first row
  // uses up valid, so the second is refused. Later rows minted with the same arguments are not
  // taken for replays, so two mints must differ even for equal input. A token still passes 33
  // after minting and is expired at 40.
  const Case cases[] = {
      {"valid", valid, kNow + 1, JoinVerdict::Valid},
      {"replayed", valid, kNow + 2, JoinVerdict::AlreadyUsed},
      {"expired", MintJoinToken(kKey, "203.0.113.7", 7777, kNow), kNow + 40, JoinVerdict::Expired},
      {"within the clock slack", MintJoinToken(kKey, "203.0.113.7", 7777, kNow), kNow + 33, JoinVerdict::Valid},
      {"another server's port", MintJoinToken(kKey, "203.0.113.7", 7778, kNow), kNow, JoinVerdict::NotForThisServer},
      {"another server's address", MintJoinToken(kKey, "203.0.113.8", 7777, kNow), kNow, JoinVerdict::NotForThisServer},
      {"forged with another key", MintJoinToken("a guess", "203.0.113.7", 7777, kNow), kNow, JoinVerdict::Invalid},
      {"one character changed", flipped, kNow, JoinVerdict::Invalid},
      {"cut short", valid.substr(0, valid.size() - 4), kNow, JoinVerdict::Invalid},
      {"not base64url", "not a token!", kNow, JoinVerdict::Invalid},
      {"missing", "", kNow, JoinVerdict::Missing},
  };
  for (const Case& c : cases) EXPECT_EQ(server.Check(Of(c.token), c.at), c.verdict) << c.what;

  JoinTokenVerifier portOnly(kKey, std::nullopt, 7777);
  EXPECT_EQ(portOnly.Check(Of(MintJoinToken(kKey, "198.51.100.1", 7777, kNow)), kNow), JoinVerdict::Valid)
      << "a server that does not know its address checks the port";
  EXPECT_EQ(RefusalText(JoinVerdict::Expired), "join token refused: expired");
  EXPECT_EQ(RefusalText(JoinVerdict::AlreadyUsed), "join token refused: already used");
  EXPECT_EQ(RefusalText(JoinVerdict::NotForThisServer), "join token refused: not for this server");
  EXPECT_EQ(RefusalText(JoinVerdict::Missing), "join token refused: missing");
}

TEST(JoinToken, AKeyIsAValueOrTheFirstLineOfAFile) {
  EXPECT_EQ(ResolveSecret("plain").value, "plain");
  EXPECT_EQ(ResolveSecret("").value, "");
  // The process id keeps test runs in parallel from sharing one file.
  const auto path = std::filesystem::temp_directory_path() / ("join_key_" + std::to_string(::getpid()));
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. The carriage return must go along with the line feed, or the key would not match.
  std::ofstream(path) << "from-a-file\r\nsecond line\n";
  EXPECT_EQ(ResolveSecret("@" + path.string()).value, "from-a-file");
  std::filesystem::remove(path);
  const SecretValue missing = ResolveSecret("@" + path.string());
  EXPECT_EQ(missing.value, "");
  EXPECT_EQ(missing.problem, "cannot read " + path.string());
}

using net::NetworkManager;
using net::testing::Rig;

TEST(JoinToken, AServerWithAKeyAdmitsOnlyTokenHoldersAndAResumeNeedsNone) {
  engine::LogCapture log;
  Rig rig;
  rig.AddWorld("server");
  for (int i = 1; i <= 3; ++i) rig.AddWorld("client" + std::to_string(i));
  rig.net(0).settings().resumeGraceSeconds = 30.0f;
  ASSERT_TRUE(rig.StartServer());
  const uint16_t port = rig.net(0).ListeningPort();
  // The verifier needs the real port, which is asked for after the server has started. The shared
  // pointer captured by the check keeps the record of used tokens alive for as long as the check
  // exists.
  auto verifier = std::make_shared<JoinTokenVerifier>(kKey, std::nullopt, port);
  rig.net(0).SetJoinCheck(
      [verifier](net::ClientId, std::span<const uint8_t> token) { return RefusalText(verifier->Check(token, kNow)); });

  const std::string token = MintJoinToken(kKey, "127.0.0.1", port, kNow);
  rig.net(1).settings().joinToken = Of(token);
  ASSERT_TRUE(rig.ConnectClient(1)) << "a token from the registry";
  EXPECT_FALSE(rig.ConnectClient(2)) << "no token";
  EXPECT_EQ(rig.net(2).LastFailure(), "join token refused: missing");
  rig.net(3).settings().joinToken = Of(token);
  EXPECT_FALSE(rig.ConnectClient(3)) << "the same token again";
  EXPECT_EQ(rig.net(3).LastFailure(), "join token refused: already used");
  EXPECT_FALSE(log.Contains(token)) << "a token is never logged";

  auto& link = static_cast<net::MemoryTransport&>(*rig.net(1).transport());
  // The server must first notice the loss and hold the session; the grace of 30 seconds leaves
  // time for the resume. Client 1 still carries its used token, so running the join check again
  // would refuse it as already used.
  rig.memory().SetSevered(link, true);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(0).HeldSessionCount() == 1; }));
  rig.memory().SetSevered(link, false);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(1).clientPhase() == NetworkManager::ClientPhase::Connected; }))
      << "the resume token is proof enough";
  // The resumed client takes back its old place instead of adding a second, and the two refused
  // clients left nothing behind.
  EXPECT_EQ(rig.net(0).ConnectedClientIds().size(), 1u);

  // Client 2 still has no token, so its admission comes from the removed check alone.
  rig.net(0).SetJoinCheck({});
  EXPECT_TRUE(rig.ConnectClient(2)) << "without a key every connection is admitted";
}

}  // namespace
}  // namespace skiprock::tokens
