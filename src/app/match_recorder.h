#pragma once
// Records every match of a server into a directory, one file per match: what a watcher receives,
// taken by watching connections of the server's own through an in-memory door (so a recording is
// exactly the stream a spectator gets), stamped with the server's game time. Every
// RecordingWriter::kSegmentSeconds a new connection joins, so its first message holds the whole
// state again (a seek starts there); the one before leaves once the new one has been heard for
// kHandOverSeconds.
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
  /// Segments begun in the file being written (for tests).
  int segments() const { return segments_; }

 private:
  /// One watching connection and the segment it fills.
  struct Ear {
    std::unique_ptr<net::MemoryTransport> transport;
    net::RecordingWriter::SegmentId segment = 0;
    bool connected = false;
    /// Game time it joined (its connect was answered), and it first heard the server (< 0: not yet).
    float joinedAt = -1.0f;
    float heardAt = -1.0f;
  };
  /// Game seconds the new connection is heard before the old one leaves.
  static constexpr float kHandOverSeconds = 0.25f;

  bool Open(Ear& ear, float now);
  /// Polls one ear; false when its connection ended.
  bool Listen(Ear& ear, float now);
  bool Begin();
  void Finish();

  std::string directory_;
  uint64_t seed_;
  uint64_t mapDigest_;
  net::MemoryNetwork network_;
  /// The connection whose segment is being written, and the one that takes over from it.
  Ear ear_;
  Ear next_;
  game::GameManager* server_ = nullptr;
  net::NetworkManager* serverNet_ = nullptr;
  float startedAt_ = 0.0f;
  net::RecordingWriter writer_;
  std::vector<net::TransportEvent> events_;
  std::vector<std::string> files_;
  std::string error_;
  int matches_ = 0;
  int segments_ = 0;
};

}  // namespace skiprock::app
