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
    Mix(hash, -1.0e30f);  // between the two lists
  }
  return hash;
}

MatchRecorder::MatchRecorder(std::string directory, uint64_t seed, uint64_t mapDigest)
    : directory_(std::move(directory)), seed_(seed), mapDigest_(mapDigest), ear_(network_.CreateTransport()) {}

MatchRecorder::~MatchRecorder() { Finish(); }

void MatchRecorder::Attach(net::CompositeTransport& transport, net::NetworkManager& serverNet,
                           game::GameManager& server) {
  server_ = &server;
  serverNet_ = &serverNet;
  const size_t door = transport.DoorCount();
  transport.AddDoor(network_.CreateTransport(), kDoorPort);
  server.isWatcherClient = [&serverNet, &transport, door](net::ClientId client) {
    const net::ConnectionId connection = serverNet.ConnectionOf(client);
    return connection != 0 && transport.DoorOf(connection) == door;
  };
}

void MatchRecorder::Step(float now) {
  if (server_ == nullptr) return;
  // A match is recorded from its first player on: before that the server only waits.
  if (!connecting_ && !writer_.IsOpen() && serverNet_->IsListening() &&
      server_->GameStatus == game::GameStatus::Playing && server_->AnyPlayerConnected()) {
    connecting_ = ear_->Connect("record", kDoorPort);
  }
  events_.clear();
  ear_->Poll(now, events_);
  for (net::TransportEvent& e : events_) {
    switch (e.type) {
      case net::TransportEvent::Type::Connected: {
        connecting_ = false;
        net::msg::ConnectRequest request{net::protocol::kVersion, {}};
        request.spectator = true;
        ear_->Send(e.connection, net::msg::Encode(std::move(request)));
        Begin(now);
        break;
      }
      case net::TransportEvent::Type::Data: writer_.Add(now - startedAt_, e.data); break;
      case net::TransportEvent::Type::Disconnected:
        connecting_ = false;
        Finish();
        break;
    }
  }
}

void MatchRecorder::Begin(float now) {
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  const std::time_t date = std::time(nullptr);
  ++matches_;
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
    return;
  }
  startedAt_ = now;
  engine::Log::Info("recording the match to {}", path);
}

void MatchRecorder::Finish() {
  if (!writer_.IsOpen()) return;
  const std::string path = writer_.path();
  if (writer_.Close()) {
    files_.push_back(path);
    std::printf("RECORDING %s\n", path.c_str());
    std::fflush(stdout);
  } else {
    error_ = writer_.error();
    engine::Log::Error("recording: {}", error_);
  }
}

}  // namespace skiprock::app
