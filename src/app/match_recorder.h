#pragma once
// Records every match of a server into a directory, one file per match: what a watcher receives,
// taken by a watching connection of the server's own through an in-memory door (so a recording
// is exactly the stream a spectator gets), stamped with the server's game time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/scene/map_layout.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/recording.h"

namespace skiprock::game {
class GameManager;
}
namespace skiprock::net {
class CompositeTransport;
class NetworkManager;
}  // namespace skiprock::net

namespace skiprock::app {

/// A digest of a field's layout (FNV-1a over its cells), so a replay can tell it has the same map.
uint64_t MapDigest(const game::MapLayout& layout);

class MatchRecorder {
 public:
  MatchRecorder(std::string directory, uint64_t seed, uint64_t mapDigest);
  ~MatchRecorder();
  MatchRecorder(const MatchRecorder&) = delete;
  MatchRecorder& operator=(const MatchRecorder&) = delete;

  /// Adds the recorder's door to the server's transport (before the server starts). Must outlive
  /// the server's transport.
  void Attach(net::CompositeTransport& transport, net::NetworkManager& serverNet, game::GameManager& server);
  /// After each server frame (`now`: the server world's game time): joins a running match, writes
  /// what arrived, and closes the file when the server lets the recorder go (its match ended).
  void Step(float now);

  /// Files written to the end so far; the error of the last file that failed, if any.
  const std::vector<std::string>& files() const { return files_; }
  const std::string& error() const { return error_; }
  bool recording() const { return writer_.IsOpen(); }

 private:
  void Begin(float now);
  void Finish();

  std::string directory_;
  uint64_t seed_;
  uint64_t mapDigest_;
  net::MemoryNetwork network_;
  std::unique_ptr<net::MemoryTransport> ear_;
  game::GameManager* server_ = nullptr;
  net::NetworkManager* serverNet_ = nullptr;
  bool connecting_ = false;
  float startedAt_ = 0.0f;
  net::RecordingWriter writer_;
  std::vector<net::TransportEvent> events_;
  std::vector<std::string> files_;
  std::string error_;
  int matches_ = 0;
};

}  // namespace skiprock::app
