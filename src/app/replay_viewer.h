#pragma once
// Plays a recording back into a client world of its own, over ReplayTransport: the ordinary client
// code spawns, repaints and ends the match as a watcher saw it. Playback is stepped in whole client
// frames, so any moment is reached by running from the start (a seek back builds the world anew).
// The camera follows the leader's base unless told to stay where it is put.
#include <cstdint>
#include <memory>
#include <vector>

#include "game/scene/game_scene.h"
#include "game/scene/map_layout.h"
#include "game/screens/screens.h"
#include "platform/engine/world.h"
#include "platform/netcode/recording.h"

namespace skiprock::net {
class ReplayTransport;
}

namespace skiprock::app {

class ReplayViewer {
 public:
  static constexpr float kFrame = 1.0f / 60.0f;

  ReplayViewer(std::shared_ptr<const net::Recording> recording, game::MapLayout layout);
  ~ReplayViewer();
  ReplayViewer(const ReplayViewer&) = delete;
  ReplayViewer& operator=(const ReplayViewer&) = delete;

  /// Runs `seconds` of the recording on from where it stands, frame by frame.
  void Advance(float seconds);
  /// Stands at `seconds` (clamped to the recording): forward by running on, back by starting over.
  void SeekTo(float seconds);

  /// Game seconds of the recording played so far, and in all.
  float position() const { return played_; }
  float duration() const { return recording_->Duration(); }
  /// Every recorded message has been delivered, or the client stopped reading at the match's end.
  bool AtEnd() const;

  engine::World& world() { return *world_; }
  /// What the match asked of the screens (the end dialog at the result).
  const game::HeadlessUI& ui() const { return ui_; }
  game::GameManager& gm() { return *scene_.gameManager; }
  /// The field as it shows now (one status byte per brick; empty without a map), and the last
  /// one shown before the map went at the match's end.
  std::vector<uint8_t> Field() const;
  const std::vector<uint8_t>& lastField() const { return lastField_; }

  /// Whether the camera follows the leading player's base (F in the window).
  bool following = true;

 private:
  void Build();
  void Teardown();
  void StepFrame();
  void Follow();

  std::shared_ptr<const net::Recording> recording_;
  game::MapLayout layout_;
  game::HeadlessUI ui_;
  std::unique_ptr<engine::World> world_;
  game::GameScene scene_;
  net::ReplayTransport* transport_ = nullptr;
  float played_ = 0.0f;
  std::vector<uint8_t> lastField_;
};

}  // namespace skiprock::app
