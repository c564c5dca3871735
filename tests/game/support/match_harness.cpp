/*
 * Builds several game worlds in one process and steps them together over an in-memory network.
 * StartServer, StartHost and AddClient go through AddPeer, which makes the world, transport and
 * scene, and then start the networking role inside that peer's world. Peers step in the order they
 * were added, and server() returns the front one, so the server or host has to be added first.
 */
#include "match_harness.h"

namespace skiprock::game::testing {

MatchHarness::MatchHarness(uint64_t seed, MapLayout layout) : network_(seed), seed_(seed), layout_(std::move(layout)) {}

MatchHarness::~MatchHarness() {
  // Clients first, so the server sees them leave; then the server.
  for (auto it = peers_.rbegin(); it != peers_.rend(); ++it) {
    engine::World::Scope scope(*(*it)->world);
    if ((*it)->net) (*it)->net->Shutdown();
  }
  while (!peers_.empty()) peers_.pop_back();
}

Peer& MatchHarness::AddPeer(const std::string& name) {
  auto peer = std::make_unique<Peer>();
  // The seed is offset by the peer's index: with seed 1 the first peer gets 1 and the second 2, so
  // adding peers in the same order repeats the same seeds.
  peer->world = std::make_unique<engine::World>(name, seed_ + peers_.size());
  engine::World::Scope scope(*peer->world);
  // The world keeps a pointer into the Peer. It stays valid when peers_ grows, because the Peer
  // lives on the heap and only its unique_ptr moves.
  peer->world->SetSingleton<Screens>(&peer->ui);
  peer->net = &net::NetworkManager::Of(*peer->world);
  peer->net->SetTransport(network_.CreateTransport());
  peer->net->settings().port = kPort;
  peer->net->settings().connectPort = kPort;
  peer->scene = BuildGameScene(*peer->world, layout_);
  // The in-memory link runs on the worlds' game time: a late peer first catches up with the others.
  const float now = peers_.empty() ? 0.0f : peers_.front()->world->time();
  while (peer->world->time() < now) peer->world->Step(kFrame);
  // Added only after catching up, so the other worlds stood still meanwhile.
  peers_.push_back(std::move(peer));
  return *peers_.back();
}

Peer& MatchHarness::StartServer() {
  Peer& p = AddPeer("server");
  p.In([&] { p.gm().StartServer(); });
  return p;
}

Peer& MatchHarness::StartHost() {
  Peer& p = AddPeer("host");
  p.In([&] { p.gm().StartHost(); });
  return p;
}

Peer& MatchHarness::AddClient(const std::string& name) {
  Peer& p = AddPeer(name);
  p.In([&] { p.net->StartClient(); });
  return p;
}

void MatchHarness::Step(int frames) {
  for (int i = 0; i < frames; ++i) {
    for (auto& p : peers_) p->world->Step(kFrame);
  }
}

// Adding a half rounds to the nearest frame; plain truncation could turn 0.1 s into 5 frames
// instead of 6.
void MatchHarness::StepSeconds(float seconds) { Step(static_cast<int>(seconds / kFrame + 0.5f)); }

bool MatchHarness::StepUntil(const std::function<bool()>& done, float maxSeconds) {
  const int frames = static_cast<int>(maxSeconds / kFrame);
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    Step();
  }
  // The loop tests before each step, so the outcome of the last step still needs this check.
  return done();
}

MapLayout SmallField(int halfWidth, int halfHeight) {
  MapLayout layout;
  for (int y = halfHeight; y >= -halfHeight; --y) {
    for (int x = -halfWidth; x <= halfWidth; ++x)
      layout.bricks.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  for (int x = -halfWidth - 1; x <= halfWidth + 1; ++x) {
    layout.walls.push_back({static_cast<float>(x), static_cast<float>(halfHeight + 1)});
    layout.walls.push_back({static_cast<float>(x), static_cast<float>(-halfHeight - 1)});
  }
  // The rows above already include the corners, so the columns stop short of them. SmallField(1,
  // 1) gives 9 bricks, 10 row walls and 6 column walls, with no wall placed twice.
  for (int y = -halfHeight; y <= halfHeight; ++y) {
    layout.walls.push_back({static_cast<float>(-halfWidth - 1), static_cast<float>(y)});
    layout.walls.push_back({static_cast<float>(halfWidth + 1), static_cast<float>(y)});
  }
  return layout;
}

}  // namespace skiprock::game::testing
