#pragma once
// A game server's life under Agones, on a thread of its own so that the frame loop never waits on
// the SDK server:
//
//   AgonesLink link(AgonesSdkPort());
//   link.Start();                       // learns the public address, then waits for Ready
//   link.Ready();                       // once the server listens
//   every frame:  link.Frame(players, clock);
//   link.Shutdown();                    // after the last match
//
// Health goes every 2 s while frames keep coming: a stalled loop stops the pings, and Agones
// replaces the server. The player count and the match clock go as the labels
// agones.dev/sdk-players and agones.dev/sdk-clock when they change. An SDK server that does not
// answer costs a warning (then one every 30 s while it stays so); the match goes on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/agones_sdk.h"
#include "platform/engine/log.h"

namespace skiprock::app {

struct AgonesLinkOptions {
  int sdkPort = 9358;
  std::chrono::milliseconds healthEvery{2000};
  /// Warnings about an SDK server that does not answer, at most one per this.
  std::chrono::seconds warnEvery{30};
};

class AgonesLink {
 public:
  explicit AgonesLink(AgonesLinkOptions options);
  /// Sends what is still due (a Shutdown above all), at most a few seconds, then stops.
  ~AgonesLink();
  AgonesLink(const AgonesLink&) = delete;
  AgonesLink& operator=(const AgonesLink&) = delete;

  void Start();
  void Ready() { Ask(ready_); }
  void Shutdown() { Ask(shutdown_); }

  /// The frame loop's beat: one relaxed store per value.
  void Frame(int players, float clockSeconds) {
    frames_.fetch_add(1, std::memory_order_relaxed);
    players_.store(players, std::memory_order_relaxed);
    clock_.store(static_cast<int>(clockSeconds), std::memory_order_relaxed);
  }

  /// The public address, once the GameServer's status gave it (read from the frame loop).
  std::optional<PublicAddress> TakeAddress();

 private:
  void Ask(std::atomic<bool>& flag);
  void Run();
  void SendLabels();
  /// A failed call: a warning now and then.
  void Failed(const char* what);

  AgonesLinkOptions options_;
  AgonesSdk sdk_;
  engine::Logger log_{"agones"};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> shutdown_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<int> players_{0};
  std::atomic<int> clock_{0};
  std::atomic<bool> addressKnown_{false};
  std::optional<PublicAddress> address_;  ///< under mutex_
  bool addressTaken_ = false;
  int sentPlayers_ = -1;
  int sentClock_ = -1;
  std::optional<std::chrono::steady_clock::time_point> lastWarning_;
};

}  // namespace skiprock::app
