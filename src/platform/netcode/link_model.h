#pragma once
// The simulated link both the in-memory transport and the simulated-link wrapper use: what happens
// to one datagram (lost, arrives twice, how late), drawn from one seeded random source.
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace skiprock::net {

/// What the simulated link does to each datagram (in both directions).
struct LinkConditions {
  /// Seconds added to every datagram.
  float latency = 0.0f;
  /// Up to this many extra seconds, uniformly drawn per datagram (reorders datagrams).
  float jitter = 0.0f;
  /// Probability in [0, 1] that a datagram is lost.
  float loss = 0.0f;
  /// Probability in [0, 1] that a datagram arrives twice.
  float duplicate = 0.0f;

  /// Why the conditions cannot be used, or nothing when they are fine.
  std::optional<std::string> Validate() const;
};

class LinkModel {
 public:
  explicit LinkModel(uint64_t seed) : random_(seed) {}

  void SetConditions(const LinkConditions& conditions) { conditions_ = conditions; }
  const LinkConditions& conditions() const { return conditions_; }

  /// One draw each, in this order per datagram: lost? (then nothing more), twice?, and the delay
  /// of each copy.
  bool Lost() { return conditions_.loss > 0.0f && unit_(random_) < conditions_.loss; }
  bool Duplicated() { return conditions_.duplicate > 0.0f && unit_(random_) < conditions_.duplicate; }
  float Delay() {
    return conditions_.latency + (conditions_.jitter > 0.0f ? unit_(random_) * conditions_.jitter : 0.0f);
  }
  /// How long a reliable sender waits before it sends a datagram again that was not acknowledged.
  float RetransmitInterval() const { return 2.0f * (conditions_.latency + conditions_.jitter) + 0.05f; }

 private:
  LinkConditions conditions_;
  std::mt19937_64 random_;
  std::uniform_real_distribution<float> unit_{0.0f, 1.0f};
};

}  // namespace skiprock::net
