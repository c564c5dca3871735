#pragma once
// Plays a recording back into a client world of its own, over ReplayTransport: the ordinary client
// code spawns, repaints and ends the match as a watcher saw it, with a watcher's screens when it
// is given them. Each segment of the recording is played by a world of its own: when one runs out
// the next takes over (built on the moment, so the change does not show), and a seek builds the
// world of the segment it lands in and plays it forward from that segment's start.
#include <cstdint>
#include <functional>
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
  /// Builds the screens into a world the viewer makes, once its scene is (null: a HeadlessUI).
  using MakeScreens = std::function<void(engine::World&, const game::GameScene&)>;

  ReplayViewer(std::shared_ptr<const net::Recording> recording, game::MapLayout layout, MakeScreens makeScreens = {});
  ~ReplayViewer();
  ReplayViewer(const ReplayViewer&) = delete;
  ReplayViewer& operator=(const ReplayViewer&) = delete;

  /// Runs `seconds` of the recording on from where it stands, frame by frame.
  void Advance(float seconds);
  /// Runs `frames` frames of the world at no game time (paused: the screens and the camera still
  /// move; the recording does not).
  void Hold(int frames = 1);
  /// Stands at `seconds` (clamped to the recording): on from here when it lies ahead in the same
  /// segment, else from the start of the segment it lies in.
  void SeekTo(float seconds);

  /// Game seconds of the recording played so far, and in all.
  float position() const { return played_; }
  float duration() const { return recording_->Duration(); }
  /// The segment being played.
  size_t segment() const { return segment_; }
  /// Every recorded message has been delivered, or the client stopped reading at the match's end.
  bool AtEnd() const;

  engine::World& world() { return *world_; }
  /// What the match asked of the screens (the end dialog at the result) when there are none.
  const game::HeadlessUI& ui() const { return ui_; }
  game::GameManager& gm() { return *scene_.gameManager; }
  /// The field as it shows now (one status byte per brick; empty without a map), and the last
  /// one shown before the map went at the match's end.
  std::vector<uint8_t> Field() const;
  const std::vector<uint8_t>& lastField() const { return lastField_; }

  /// Whether the camera follows the leading player's base (F in the window, a drag frees it).
  bool following() const;
  void SetFollowing(bool follow);

 private:
  /// A new world for `segment`, standing at `position`; the camera (place, zoom, following) is
  /// taken over from the world before, if any.
  void Build(size_t segment, float position);
  void Teardown();
  /// One frame, on to the recording's time `to`.
  void StepFrame(float to);
  /// Frame by frame to the recording's time `until` (exactly: the last frame may be shorter).
  void PlayTo(float until);
  /// Puts the camera over the leader at once (after a seek).
  void SnapToLeader();

  std::shared_ptr<const net::Recording> recording_;
  game::MapLayout layout_;
  MakeScreens makeScreens_;
  game::HeadlessUI ui_;
  std::unique_ptr<engine::World> world_;
  game::GameScene scene_;
  net::ReplayTransport* transport_ = nullptr;
  size_t segment_ = 0;
  float played_ = 0.0f;
  bool following_ = true;
  std::vector<uint8_t> lastField_;
};

}  // namespace skiprock::app
