/*
 * Joins a running match as a spectator over an in-memory transport and writes each message it
 * receives to a recording file. Step drives the rest: Open connects, Listen drains the events and
 * starts the file through Begin on the first connect, and a second overlapping connection takes
 * over for each new segment. Attach must come first, since Step does nothing while server_ is
 * null. Finish closes the file, from Step when the main connection ends or from the destructor.
 */
#include "app/match_recorder.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "game/match/game_manager.h"
#include "platform/engine/log.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/protocol.h"

namespace skiprock::app {

namespace {
constexpr uint16_t kDoorPort = 1;

// Takes the float's bits low byte first by shifting, so the hash does not depend on the machine's
// byte order. Equal values with different bits, 0.0 and -0.0, hash differently.
void Mix(uint64_t& hash, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  for (int i = 0; i < 4; ++i) {
    hash ^= (bits >> (8 * i)) & 0xFF;
    hash *= 1099511628211ull;
  }
}
}  // namespace

uint64_t MapDigest(const game::MapLayout& layout) {
  uint64_t hash = 14695981039346656037ull;
  for (const auto& cells : {layout.bricks, layout.walls}) {
    for (const engine::Vec2& c : cells) {
      Mix(hash, c.x);
      Mix(hash, c.y);
    }
    // Without the marker, bricks {A} with walls {B} would hash the same as bricks {A, B} with no
    // walls. The order of the cells counts too.
    Mix(hash, -1.0e30f);  // between the two lists
  }
  return hash;
}

MatchRecorder::MatchRecorder(std::string directory, uint64_t seed, uint64_t mapDigest)
    : directory_(std::move(directory)), seed_(seed), mapDigest_(mapDigest) {}

MatchRecorder::~MatchRecorder() { Finish(); }

void MatchRecorder::Attach(net::CompositeTransport& transport, net::NetworkManager& serverNet,
                           game::GameManager& server) {
  server_ = &server;
  serverNet_ = &serverNet;
  // The count before AddDoor is the index the new door gets, which the callback below compares
  // against. The callback holds serverNet and transport by reference, so both must live as long as
  // it can be called.
  const size_t door = transport.DoorCount();
  transport.AddDoor(network_.CreateTransport(), kDoorPort);
  server.isWatcherClient = [&serverNet, &transport, door](net::ClientId client) {
    const net::ConnectionId connection = serverNet.ConnectionOf(client);
    return connection != 0 && transport.DoorOf(connection) == door;
  };
}

bool MatchRecorder::Open(Ear& ear, float now) {
  ear = Ear{};
  ear.transport = network_.CreateTransport();
  // Its clock set first, so the connect's deadline runs from now.
  events_.clear();
  ear.transport->Poll(now, events_);
  return ear.transport->Connect("record", kDoorPort);
}

bool MatchRecorder::Listen(Ear& ear, float now) {
  events_.clear();
  ear.transport->Poll(now, events_);
  for (net::TransportEvent& e : events_) {
    switch (e.type) {
      case net::TransportEvent::Type::Connected: {
        net::msg::ConnectRequest request{net::protocol::kVersion, {}};
        request.spectator = true;
        ear.transport->Send(e.connection, net::msg::Encode(std::move(request)));
        ear.connected = true;
        ear.joinedAt = now;
        // Only the first connection finds the writer closed and creates the file; a later one just
        // adds a segment to it.
        if (!writer_.IsOpen() && !Begin()) return false;
        ear.segment = writer_.BeginSegment();
        ++segments_;
        break;
      }
      case net::TransportEvent::Type::Data:
        if (ear.heardAt < 0.0f) ear.heardAt = now;
        writer_.Add(ear.segment, now - startedAt_, e.data);
        break;
      case net::TransportEvent::Type::Disconnected: return false;
    }
  }
  return true;
}

void MatchRecorder::Step(float now) {
  if (server_ == nullptr) return;
  const bool playing = serverNet_->IsListening() && server_->GameStatus == game::GameStatus::Playing;
  // A match is recorded from its first player on: before that the server only waits.
  if (!ear_.transport && !writer_.IsOpen() && playing && server_->AnyPlayerConnected()) {
    if (!Open(ear_, now)) ear_ = Ear{};
    // Set before Listen can write anything, as message times are counted from here. A failed Open
    // leaves ear_ empty, so the next try sets it anew.
    startedAt_ = now;
  }
  if (ear_.connected && !next_.transport && playing && now - ear_.joinedAt >= net::RecordingWriter::kSegmentSeconds) {
    if (!Open(next_, now)) next_ = Ear{};
  }
  if (ear_.transport && !Listen(ear_, now)) {
    // The server let the recorder go: its match ended.
    if (next_.connected) writer_.DropSegment(next_.segment);
    next_ = Ear{};
    ear_ = Ear{};
    Finish();
    return;
  }
  if (!next_.transport) return;
  if (!Listen(next_, now)) {
    // Refused (the match is ending) or gone: the segment before goes on.
    if (next_.connected) writer_.DropSegment(next_.segment);
    next_ = Ear{};
    return;
  }
  // If next_ was first heard at 60.0, the swap comes on the first Step at 60.25 or later. Until
  // then both connections fill their own segments.
  if (next_.heardAt >= 0.0f && now - next_.heardAt >= kHandOverSeconds) {
    // The new connection has the whole state: the old one leaves (its transport closes it).
    writer_.EndSegment(ear_.segment);
    ear_ = std::move(next_);
    // The move empties only the transport pointer. A stale connected flag and segment id in next_
    // would make the match's end drop the segment ear_ now fills.
    next_ = Ear{};
  }
}

bool MatchRecorder::Begin() {
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  const std::time_t date = std::time(nullptr);
  // Part of the file name, so two matches begun within the same second still get different files.
  ++matches_;
  segments_ = 0;
  const std::string path =
      (std::filesystem::path(directory_) / fmt::format("match-{:%Y%m%d-%H%M%S}-{}.skrec", fmt::gmtime(date), matches_))
          .string();
  net::RecordingHeader header;
  header.protocolVersion = net::protocol::kVersion;
  header.seed = seed_;
  header.mapDigest = mapDigest_;
  header.date = static_cast<int64_t>(date);
  if (!writer_.Open(path, header)) {
    error_ = writer_.error();
    engine::Log::Error("recording: {}", error_);
    return false;
  }
  engine::Log::Info("recording the match to {}", path);
  return true;
}

// Does nothing without an open file, so the destructor can follow a Step that already closed it.
void MatchRecorder::Finish() {
  if (!writer_.IsOpen()) return;
  const std::string path = writer_.path();
  if (writer_.Close()) {
    files_.push_back(path);
    std::printf("RECORDING %s\n", path.c_str());
    // Output to a pipe is buffered in blocks; the flush lets a reading process see the line at
    // once.
    std::fflush(stdout);
  } else {
    error_ = writer_.error();
    engine::Log::Error("recording: {}", error_);
  }
}

}  // namespace skiprock::app
