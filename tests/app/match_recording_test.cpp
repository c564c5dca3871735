// A server records its match through its own watching connections; the recording, played back into
// a client world over the replay transport, ends on the live match's final field, brick by brick,
// and a seek that starts from a segment's whole state lands on the field that playing there shows.
// And the reader's answers to files that are not good recordings.
#include "app/match_recorder.h"
#include "app/replay_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/bot_client.h"
#include "app/fill_bots.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "game/rules/server_info.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/world.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/recording.h"

namespace skiprock::app {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr uint16_t kPort = 7777;

// The process id in the name keeps test processes that run at the same time out of each other's
// files. Anything left under that name is removed first, so a test starts with an empty directory.
std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("skiprock-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

/// The field as the world's map holds it now; empty without a map.
std::vector<uint8_t> FieldOf(engine::World& world, game::GameManager& gm) {
  // The bytes are copied out, so the result can still be compared after the map has changed or
  // gone.
  engine::World::Scope scope(world);
  if (gm.BattleMap == nullptr) return {};
  const auto& values = gm.BattleMap->_bricksStatus.Values();
  return std::vector<uint8_t>(values.begin(), values.end());
}

TEST(MatchRecording, TheReplayEndsOnTheLiveMatchsFinalField) {
  const game::MapLayout layout = game::DefaultMap();
  const std::filesystem::path dir = TempDir("record");
  net::MemoryNetwork people(3);
  MatchRecorder recorder(dir.string(), 1, MapDigest(layout));
  // With one person joining, a fill of 3 means two bots, which gives the three players asserted
  // below.
  FillBots fill(3, layout, 5);
  game::HeadlessUI serverUi;
  engine::World server("server", 1);
  game::GameScene scene;
  net::NetworkManager* net = nullptr;
  {
    engine::World::Scope scope(server);
    server.SetSingleton<game::Screens>(&serverUi);
    net = &net::NetworkManager::Of(server);
    auto doors = std::make_unique<net::CompositeTransport>();
    doors->AddDoor(people.CreateTransport());
    // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object
    // where it is, so the bots and the recorder can attach to the same transport that the manager
    // now owns.
    net::CompositeTransport& transport = *doors;
    net->SetTransport(std::move(doors));
    net->settings().port = kPort;
    // Longer than the 24 s played before HeldSessionCount() is checked. A seat held for one of the
    // recorder's departed connections would therefore still be there to be counted, and could not
    // have expired unnoticed.
    net->settings().resumeGraceSeconds = 30;
    scene = game::BuildGameScene(server, layout);
    fill.Attach(transport, *net, *scene.gameManager);
    recorder.Attach(transport, *net, *scene.gameManager);
    scene.gameManager->StartServer();
  }
  game::GameManager& gm = *scene.gameManager;
  BotClientOptions personOptions;
  personOptions.worldName = "person";
  auto person = MakeBotClient(0, personOptions, people.CreateTransport(), layout);
  {
    engine::World::Scope scope(*person->world);
    person->manager().StartClient(game::ServerInfo("127.0.0.1", kPort, 0, 0));
  }
  // Filled once, on the first frame after play has ended. From then on it is not empty, so later
  // steps leave it alone, and the loop that waits for the end uses the same emptiness as its stop
  // condition.
  std::vector<uint8_t> finalField;
  // One frame of the whole setup in a fixed order: the server first, then the bots, then the
  // recorder on the server's clock, then the person until that client is done.
  const auto step = [&] {
    server.Step(kFrame);
    fill.Step(kFrame);
    recorder.Step(server.time());
    if (!person->Done()) {
      person->world->Step(kFrame);
      ObserveBot(*person);
    }
    // The server's field the frame its match ended, as `skiprock server` prints it.
    if (finalField.empty() && gm.GameStatus != game::GameStatus::Playing) finalField = FieldOf(server, gm);
  };
  // 8 * 60 frames of 1/60 s are 8 s of simulated time; nothing here waits on the real clock.
  for (int frame = 0; frame < 8 * 60; ++frame) step();
  ASSERT_EQ(gm.GetPlayerCount(), 3);
  EXPECT_EQ(net->ConnectedClientIds().size(), 4u) << "three players and the recorder";
  ASSERT_TRUE(recorder.recording());
  // Two hand-overs to a new watching connection; the one that left holds no seat.
  for (int frame = 0; frame < 16 * 60; ++frame) step();
  // The count includes the segment still being written: two hand-overs make three segments.
  EXPECT_EQ(recorder.segments(), 3);
  EXPECT_EQ(net->ConnectedClientIds().size(), 4u) << "the recorder's old connections went";
  EXPECT_EQ(net->HeldSessionCount(), 0u);
  EXPECT_EQ(gm.SpectatorCount(), 0);
  {
    engine::World::Scope scope(server);
    // Moves the timer to 4 s before GameTime, so the match ends within the 8 s loop below and need
    // not be played in full.
    gm.DebugSetGameTimer(static_cast<float>(game::GameConfig::GameTime) - 4.0f);
  }
  for (int frame = 0; frame < 8 * 60 && finalField.empty(); ++frame) step();
  ASSERT_FALSE(finalField.empty());
  // Another second after the end is stepped and recorded before the server shuts down.
  for (int frame = 0; frame < 60; ++frame) step();
  {
    engine::World::Scope scope(server);
    net->Shutdown();
  }
  // Runs the recorder once more with the server down, before its list of finished files is read.
  step();
  ASSERT_EQ(recorder.files().size(), 1u) << recorder.error();

  auto recording = std::make_shared<net::Recording>(net::ReadRecordingFile(recorder.files().front()));
  EXPECT_EQ(recording->header.protocolVersion, net::protocol::kVersion);
  EXPECT_EQ(recording->header.mapDigest, MapDigest(layout));
  // 8 s and 16 s were played before the timer was moved, so a recording of the whole match must be
  // longer than 24 s.
  EXPECT_GT(recording->Duration(), 24.0f);
  ASSERT_EQ(recording->segments.size(), 3u);

  // Played back into a client world of its own.
  ReplayViewer viewer(recording, layout);
  viewer.SeekTo(viewer.duration());
  EXPECT_TRUE(viewer.AtEnd());
  EXPECT_EQ(viewer.ui().lastDialog, "dialog_game_end") << "the replay saw the match's result";
  const std::vector<uint8_t>& lastShown = viewer.lastField();
  ASSERT_EQ(lastShown.size(), finalField.size());
  // Counts the bricks whose value is 0. If the whole field were 0, the comparison would also pass
  // for a replay that had painted nothing, so at least one brick must differ from 0.
  int neutral = 0;
  for (size_t i = 0; i < finalField.size(); ++i) {
    EXPECT_EQ(lastShown[i], finalField[i]) << "brick " << i;
    neutral += finalField[i] == 0;
  }
  EXPECT_LT(neutral, static_cast<int>(finalField.size())) << "a field nobody played on proves little";

  // A seek back stands where it was asked, with the field of that moment.
  viewer.SeekTo(2.0f);
  // Going backwards cannot be done by playing on, so this shows that the viewer rebuilds its
  // state. Comparing with the final field catches a seek that moves the position but leaves the
  // old picture.
  EXPECT_NEAR(viewer.position(), 2.0f, 1e-3f);
  EXPECT_EQ(viewer.segment(), 0u);
  EXPECT_FALSE(viewer.Field().empty());
  EXPECT_NE(viewer.Field(), finalField);

  // At the old connection's last message a watcher playing on is still in that segment,
  // while a seek starts from the new segment's whole state: both show the same field. And the
  // seek, played on to the end, ends on the live match's field too.
  for (size_t k = 1; k < recording->segments.size(); ++k) {
    SCOPED_TRACE(k);
    // Neighbouring segments overlap, so this moment belongs to both. Playing stays in segment k -
    // 1 up to its last message, while seeking picks segment k, which has already begun.
    const float at = recording->segments[k - 1].end();
    // Two new viewers for each k, so neither carries state over from an earlier seek.
    ReplayViewer played(recording, layout);
    played.Advance(at);
    ReplayViewer sought(recording, layout);
    sought.SeekTo(at);
    EXPECT_EQ(played.segment(), k - 1);
    EXPECT_EQ(sought.segment(), k);
    EXPECT_EQ(sought.position(), played.position());
    ASSERT_FALSE(played.Field().empty());
    EXPECT_EQ(sought.Field(), played.Field());
    EXPECT_EQ(sought.gm().GetPlayerCount(), played.gm().GetPlayerCount());
    // True for the last segment alone: with three segments, k = 1 stops after the comparison and k
    // = 2 plays on to the end.
    if (k + 1 == recording->segments.size()) {
      sought.SeekTo(sought.duration());
      EXPECT_EQ(sought.lastField(), finalField);
    }
  }

  {
    // The person's manager may already have stopped after the server went down, so it is shut down
    // only if it is still listening.
    engine::World::Scope scope(*person->world);
    if (person->net->IsListening()) person->net->Shutdown();
  }
  engine::World::Scope scope(server);
  server.ClearSingleton<game::Screens>(&serverUi);
  std::filesystem::remove_all(dir);
}

/// A small good recording, as bytes: a segment of 0..20 s, and one of 19..29 s that began while
/// the first was still open (so it is written after it).
std::vector<uint8_t> GoodRecording(const std::filesystem::path& dir) {
  const auto path = (dir / "good.skrec").string();
  net::RecordingWriter writer;
  net::RecordingHeader header;
  header.protocolVersion = net::protocol::kVersion;
  EXPECT_TRUE(writer.Open(path, header));
  const std::vector<uint8_t> message = {2, 1, 7};
  const auto first = writer.BeginSegment();
  // Messages at 0..18 s, 19 of them. The one at 20 s, added further down, makes the 20 that the
  // reader test expects.
  for (int i = 0; i < 19; ++i) writer.Add(first, static_cast<float>(i), message);
  // Begun, given a message and then dropped. The reader must find two segments, not three, and no
  // gap where this one was.
  const auto refused = writer.BeginSegment();
  writer.Add(refused, 18.5f, message);
  writer.DropSegment(refused);
  const auto second = writer.BeginSegment();
  for (int i = 19; i < 30; ++i) writer.Add(second, static_cast<float>(i), message);
  // Added after the second segment's messages although its time lies among them: times rise within
  // a segment, not across the order of the calls.
  writer.Add(first, 20.0f, message);
  writer.EndSegment(first);
  // The second segment is never ended explicitly, so Close() has to finish it; the reader test
  // counts its 11 messages.
  EXPECT_TRUE(writer.Close());
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordingReader, ReadsBackItsSegmentsAndFindsTheOneToSeekFrom) {
  const auto dir = TempDir("reader");
  const std::vector<uint8_t> bytes = GoodRecording(dir);
  const net::Recording recording = net::ParseRecording(bytes, "good.skrec");
  ASSERT_EQ(recording.segments.size(), 2u) << "the dropped segment is not in the file";
  ASSERT_EQ(recording.segments[0].messages.size(), 20u);
  ASSERT_EQ(recording.segments[1].messages.size(), 11u);
  EXPECT_EQ(recording.segments[0].end(), 20.0f);
  EXPECT_EQ(recording.segments[1].start(), 19.0f);
  EXPECT_EQ(recording.segments[0].messages[3].bytes, (std::vector<uint8_t>{2, 1, 7}));
  // The end of the second segment; the first one ends at 20 s.
  EXPECT_EQ(recording.Duration(), 29.0f);
  // The latest segment that has begun is chosen, even while the one before still runs: 19.0 gives
  // segment 1 although segment 0 lasts until 20. A time past the end, 40, gives the last segment.
  for (const auto& [time, segment] :
       std::vector<std::pair<float, size_t>>{{0.0f, 0}, {18.9f, 0}, {19.0f, 1}, {25.0f, 1}, {40.0f, 1}}) {
    EXPECT_EQ(recording.SegmentAt(time), segment) << time;
  }
  std::filesystem::remove_all(dir);
}

TEST(RecordingReader, ABadFileIsOneErrorNamingTheFileAndTheOffset) {
  const auto dir = TempDir("reader-bad");
  const std::vector<uint8_t> good = GoodRecording(dir);
  // `expected` is a fragment that may stand anywhere in the message; the file name and offset at
  // its start are checked separately for every case.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  auto with = [&](size_t at, uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  // Writes the value lowest byte first, the order in which the file stores its numbers.
  auto withU32 = [&](size_t at, uint32_t value) {
    auto b = good;
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  // The offsets follow the layout: format at byte 8, protocol at 12, and the first chunk at 40
  // with its segment, then its time at 44 and size at 48. That chunk's time is 0.0, four zero
  // bytes. Setting byte 47 to 0xFF makes it a huge negative number, which is impossible; setting
  // byte 44 to 1 makes it a tiny positive one, which is possible but differs from the first
  // record. XOR with a nonzero value is sure to change the byte, whatever it held.
  std::vector<Case> cases = {
      {"empty", {}, "bad.skrec: at byte 0: not a recording"},
      {"a map file", std::vector<uint8_t>{'o', 'r', 'i', 'g', 'i', 'n', ' ', '0', '\n'}, "at byte 0: not a recording"},
      {"another format", with(8, 9), "at byte 8: recording format 9"},
      {"the format before segments", with(8, 1), "at byte 8: recording format 1, this program reads 2"},
      {"another protocol", with(12, 0x7F), "at byte 12: recorded with protocol"},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 5), "the file ends inside a chunk (truncated)"},
      {"header only, cut", std::vector<uint8_t>(good.begin(), good.begin() + 44),
       "at byte 40: a chunk header is cut short"},
      {"a segment out of order", with(40, 3), "at byte 40: a chunk of segment 3 after segment 0 began"},
      {"a first chunk that goes on with no segment", withU32(40, 0xFFFFFFFF),
       "at byte 40: a chunk of segment 4294967295 after segment 0 began"},
      {"an impossible chunk time", with(47, 0xFF), "at byte 44: a chunk's time is impossible"},
      {"a chunk time unlike its first record's", with(44, 1),
       "at byte 40: the chunk's first record is not at the time its header says"},
      {"an impossible chunk size", with(51, 0x7F), "at byte 48: a chunk of impossible size"},
      {"corrupt chunk start", with(56, good[56] ^ 0xFF), "at byte 56: a chunk is corrupt"},
      {"corrupt chunk inside", with(good.size() - 6, good[good.size() - 6] ^ 0x5A), ": a chunk is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      net::ParseRecording(c.bytes, "bad.skrec");
      ADD_FAILURE() << "read without an error";
    } catch (const net::RecordingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // rfind with position 0 can match only at the start, so this requires the message to begin
      // with the file name and an offset.
      EXPECT_EQ(std::string(e.what()).rfind("bad.skrec: at byte ", 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(net::ReadRecordingFile((dir / "missing.skrec").string()), net::RecordingError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::app
