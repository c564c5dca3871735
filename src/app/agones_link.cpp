/*
 * Keeps all requests to the local Agones SDK server on one background thread, so the game's own
 * calls only set atomics or briefly take a mutex. Ready and Shutdown raise flags and Frame leaves
 * counters; Run reads them on each pass, repeats Ready until it is accepted, and from then on
 * pings health and sends labels while frames advance. The public address travels the other way,
 * stored by Run and collected through TakeAddress. Nothing is sent before Start, and the
 * destructor joins the thread.
 */
#include "app/agones_link.h"

namespace skiprock::app {
namespace {

using Clock = std::chrono::steady_clock;

/// The address is asked for at most this often until the status has one.
constexpr std::chrono::milliseconds kAddressRetry{1000};

}  // namespace

AgonesLink::AgonesLink(AgonesLinkOptions options) : options_(options), sdk_(options.sdkPort) {}

AgonesLink::~AgonesLink() {
  {
    // Set under the mutex so that the change cannot fall between the loop's check of stopping_ and
    // its wait, where the notification would be lost.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // An SDK server that does not answer holds the thread for one call's timeout at most: the loop
  // makes no call once stopping except a Shutdown that was asked for.
  if (thread_.joinable()) thread_.join();
}

void AgonesLink::Start() {
  log_.Info("talking to the Agones SDK server on 127.0.0.1:{}", options_.sdkPort);
  thread_ = std::thread([this] { Run(); });
}

void AgonesLink::Ask(std::atomic<bool>& flag) {
  flag.store(true);
  wake_.notify_all();
}

// Hands the address out once, then gives nullopt again. Until the address is known, the atomic
// flag spares the frame loop the lock.
std::optional<PublicAddress> AgonesLink::TakeAddress() {
  if (!addressKnown_.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (addressTaken_) return std::nullopt;
  addressTaken_ = true;
  return address_;
}

// All kinds of call share one time stamp, so a Health warning also silences a label failure that
// follows within warnEvery.
void AgonesLink::Failed(const char* what) {
  const Clock::time_point now = Clock::now();
  if (lastWarning_ && now - *lastWarning_ < options_.warnEvery) return;
  lastWarning_ = now;
  log_.Warn("{} failed ({}); the match goes on without it", what, sdk_.lastError());
}

// A value counts as sent only after the SDK server took it, so a failed label is tried again at a
// later health tick. The sent values start at -1, which makes an initial 0 go out too.
void AgonesLink::SendLabels() {
  const int players = players_.load(std::memory_order_relaxed);
  const int clock = clock_.load(std::memory_order_relaxed);
  if (players != sentPlayers_) {
    if (!sdk_.SetLabel("players", std::to_string(players))) return Failed("the players label");
    sentPlayers_ = players;
  }
  if (clock != sentClock_) {
    if (!sdk_.SetLabel("clock", std::to_string(clock))) return Failed("the clock label");
    sentClock_ = clock;
  }
}

void AgonesLink::Run() {
  bool readySent = false;
  bool addressAsked = false;
  const Clock::time_point begun = Clock::now();
  Clock::time_point nextAddress = begun;
  Clock::time_point nextReady = begun;  // a Ready the SDK server did not take is tried again
  Clock::time_point nextHealth = begun;
  uint64_t framesAtLastHealth = frames_.load();
  bool stalledSaid = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Requests run without the mutex, so a slow one does not hold up TakeAddress.
    lock.unlock();
    const Clock::time_point now = Clock::now();
    if (!addressKnown_ && now >= nextAddress && !stopping_) {
      if (std::optional<PublicAddress> found = sdk_.Address()) {
        std::lock_guard hold(mutex_);
        address_ = found;
        addressKnown_ = true;
        log_.Info("public address {}:{}", found->address, found->port);
      } else if (!addressAsked) {
        log_.Info("no public address in the GameServer status yet ({})", sdk_.lastError());
      }
      addressAsked = true;
      nextAddress = now + kAddressRetry;
    }
    if (ready_ && !readySent && now >= nextReady && !stopping_) {
      if (sdk_.Ready()) {
        readySent = true;
        // Makes the health check below due in this same pass.
        nextHealth = now;
        log_.Info("ready");
      } else {
        nextReady = now + options_.healthEvery;
        Failed("Ready");
      }
    }
    if (readySent && now >= nextHealth && !stopping_) {
      nextHealth = now + options_.healthEvery;
      const uint64_t frames = frames_.load(std::memory_order_relaxed);
      if (frames != framesAtLastHealth) {
        framesAtLastHealth = frames;
        stalledSaid = false;
        if (!sdk_.Health()) Failed("Health");
        if (!stopping_) SendLabels();
      } else if (!stalledSaid) {
        stalledSaid = true;
        log_.Warn("no frame for {} ms: no health ping until the match loop runs again", options_.healthEvery.count());
      }
    }
    // Tested before stopping_ ends the loop, so a Shutdown requested before destruction still goes
    // out. It gets one attempt.
    if (shutdown_) {
      if (sdk_.Shutdown()) {
        log_.Info("shutdown");
      } else {
        Failed("Shutdown");
      }
      return;
    }
    lock.lock();
    if (stopping_) return;
    Clock::time_point next = readySent ? nextHealth : (ready_ ? nextReady : now + std::chrono::seconds(1));
    if (!addressKnown_) next = std::min(next, nextAddress);
    const bool readyWaits = ready_ && !readySent;
    wake_.wait_until(lock, next, [&] { return stopping_ || shutdown_.load() || (!readyWaits && ready_.load()); });
  }
}

}  // namespace skiprock::app
