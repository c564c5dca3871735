/*
 * Wraps another transport and makes it behave like a poor network, with delay, loss, duplicates
 * and a timed cut, as described by a parsed option string. Messages in either direction wait in a
 * queue per connection until their due time, and Poll moves them on, so nothing delayed travels
 * unless Poll is called. Loss shows up as extra delay, because the inner stream is reliable.
 * During a cut messages vanish, and a cut that lasts as long as the timeout ends the connections.
 */
#include "platform/netcode/simulated_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace skiprock::net {

namespace {

// The whole text has to be consumed, so "5x" is rejected, as are infinities and NaN.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Reads comma-separated KEY=VALUE parts and stops at the first bad one. Milliseconds and
// percentages are stored as seconds and fractions: latency=120,loss=5 gives 0.12 and 0.05. A key
// given twice keeps its last value.
std::optional<NetSimOptions> NetSimOptions::Parse(const std::string& conditions, std::string* error) {
  NetSimOptions options;
  const auto fail = [&](std::string why) -> std::optional<NetSimOptions> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  std::stringstream parts(conditions);
  std::string part;
  bool any = false;
  while (std::getline(parts, part, ',')) {
    const size_t eq = part.find('=');
    if (eq == std::string::npos) return fail(fmt::format("\"{}\" is not KEY=VALUE", part));
    const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
    any = true;
    // Handled before the general number check, since a value such as 60+8 is not a number as a
    // whole. Without a plus sign the length stays empty and the part is refused.
    if (key == "cut") {
      const size_t plus = value.find('+');
      const auto at = Number(value.substr(0, plus));
      const auto length = plus == std::string::npos ? std::nullopt : Number(value.substr(plus + 1));
      if (!at || !length || *at < 0 || *length <= 0) return fail("cut must be START+SECONDS, e.g. cut=60+8");
      options.cutAt = static_cast<float>(*at);
      options.cutFor = static_cast<float>(*length);
      continue;
    }
    const auto v = Number(value);
    if (!v) return fail(fmt::format("{}: \"{}\" is not a number", key, value));
    if (key == "latency" || key == "jitter") {
      if (*v < 0 || *v > 10000) return fail(fmt::format("{} must be 0 to 10000 ms (is {})", key, value));
      (key == "latency" ? options.conditions.latency : options.conditions.jitter) = static_cast<float>(*v / 1000.0);
    } else if (key == "loss") {
      if (*v < 0 || *v >= 100) return fail(fmt::format("loss must be 0 to below 100 % (is {})", value));
      options.conditions.loss = static_cast<float>(*v / 100.0);
    } else if (key == "dup") {
      if (*v < 0 || *v > 100) return fail(fmt::format("dup must be 0 to 100 % (is {})", value));
      options.conditions.duplicate = static_cast<float>(*v / 100.0);
    } else if (key == "seed") {
      if (*v < 0 || *v != std::floor(*v)) return fail("seed must be a whole number");
      options.seed = static_cast<uint64_t>(*v);
    } else {
      return fail(fmt::format("unknown key \"{}\" (latency, jitter, loss, dup, cut, seed)", key));
    }
  }
  // An empty string yields no parts at all, so the loop alone would have accepted it.
  if (!any) return fail("empty; e.g. latency=120,jitter=40,loss=5,dup=1");
  return options;
}

std::string NetSimOptions::Describe() const {
  std::string text = fmt::format("latency {:.0f} ms, jitter {:.0f} ms, loss {:.1f} %, duplicates {:.1f} %, seed {}",
                                 conditions.latency * 1000, conditions.jitter * 1000, conditions.loss * 100,
                                 conditions.duplicate * 100, seed);
  if (cutAt) text += fmt::format(", cut for {} s at {} s", cutFor, *cutAt);
  return text;
}

SimulatedLinkTransport::SimulatedLinkTransport(std::unique_ptr<Transport> inner, const NetSimOptions& options,
                                               Clock clock)
    : inner_(std::move(inner)), options_(options), model_(options.seed), clock_(std::move(clock)) {
  model_.SetConditions(options.conditions);
  // Cut times count from this moment, the construction of the transport, and not from the first
  // connection.
  start_ = Now();
}

double SimulatedLinkTransport::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The end is exclusive: with cut=60+8 the link is silent from second 60 up to, but not including,
// second 68.
bool SimulatedLinkTransport::Cut(double now) const {
  if (!options_.cutAt) return false;
  const double from = start_ + *options_.cutAt;
  return now >= from && now < from + options_.cutFor;
}

// Draws the delivery time of one message. `last` is the due time of the message before it in the
// same direction and acts as a floor: if that is 5.30 and this one would be due at 5.22, it gets
// 5.30. Jitter therefore cannot reorder the stream. The cap of 32 resends keeps the loop finite at
// high loss.
double SimulatedLinkTransport::Due(double now, double& last) {
  double delay = model_.Delay();
  // The inner stream is reliable: a lost datagram is sent again after the retransmission interval.
  for (int resent = 0; resent < 32 && model_.Lost(); ++resent) delay += model_.RetransmitInterval() + model_.Delay();
  if (model_.Duplicated()) ++duplicates_;  // dropped by the receiving end of a reliable stream
  last = std::max(now + delay, last);
  return last;
}

bool SimulatedLinkTransport::Connect(const std::string& host, uint16_t port) {
  const double now = Now();
  // During a cut the connect is reported as started and kept for later, as a real one would get no
  // answer yet. TakeUpDeferredConnects then makes it or reports its failure.
  if (Cut(now)) {
    deferred_.push_back({host, port, now});
    return true;
  }
  return inner_->Connect(host, port);
}

void SimulatedLinkTransport::TakeUpDeferredConnects(double now, std::vector<TransportEvent>& events) {
  std::erase_if(deferred_, [&](const DeferredConnect& c) {
    const bool timedOut = now - c.at >= timeout_;
    // A deferred connect waits while the cut lasts, but no longer than the timeout. After that it
    // fails even if the link is still down.
    if (!timedOut && Cut(now)) return false;
    if (timedOut || !inner_->Connect(c.host, c.port)) {
      TransportEvent failed;  // no connection was ever made, so it has none (0)
      failed.type = TransportEvent::Type::Disconnected;
      failed.reason = DisconnectReason::ConnectFailed;
      events.push_back(std::move(failed));
    }
    return true;
  });
}

bool SimulatedLinkTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  if (message.size() > inner_->MaxMessageSize()) return false;
  // Creates the line on first use, so a send does not depend on Poll having seen the connection
  // open.
  Line& line = lines_[connection];
  // A connection the cut silenced is, to its sender, one that went quiet: what it sends is lost
  // until the timeout is reported.
  if (silenced_.contains(connection)) return true;
  if (line.closing) return false;
  const double now = Now();
  if (Cut(now)) {
    ++cutMessages_;
    return true;
  }
  Held held;
  held.due = Due(now, line.lastOutDue);
  held.event.type = TransportEvent::Type::Data;
  held.event.connection = connection;
  held.event.data.assign(message.begin(), message.end());
  line.out.push_back(std::move(held));
  return true;
}

// Runs in a fixed order: deferred connects, outgoing messages that are due, cuts that have lasted
// too long, arrivals from the inner transport, and finally the incoming events that are due.
// Arrivals are queued before the last step, so one without delay is delivered in the same call.
void SimulatedLinkTransport::Poll(float now, std::vector<TransportEvent>& events) {
  const double t = Now();
  TakeUpDeferredConnects(t, events);
  for (auto& [id, line] : lines_) {
    while (!line.out.empty() && line.out.front().due <= t) {
      inner_->Send(id, line.out.front().event.data);
      line.out.pop_front();
    }
    // A disconnect asked for earlier takes effect once the last held message has gone out.
    if (line.closing && line.out.empty()) CloseInner(id, line);
  }
  // A cut that outlasts the timeout ends the connections, as a silence would.
  if (Cut(t) && t - (start_ + *options_.cutAt) >= timeout_) {
    for (auto& [id, line] : lines_) {
      // insert reports false for a connection already silenced, so each is cut off once, however
      // many polls the cut spans.
      if (line.closing || !silenced_.insert(id).second) continue;
      line.closing = true;
      line.out.clear();
      CloseInner(id, line);
    }
  }
  std::vector<TransportEvent> arrived;
  inner_->Poll(now, arrived);
  for (TransportEvent& e : arrived) {
    auto found = lines_.find(e.connection);
    if (e.type == TransportEvent::Type::Disconnected && found == lines_.end()) {
      events.push_back(std::move(e));  // a connect that failed: nothing of it is held
      continue;
    }
    // An opening connection gets its line here, unless a send has already made one.
    Line& line = lines_[e.connection];
    Held held;
    if (e.type == TransportEvent::Type::Data) {
      if (Cut(t)) {
        ++cutMessages_;
        continue;
      }
      held.due = Due(t, line.lastInDue);
    } else {
      if (e.type == TransportEvent::Type::Disconnected && silenced_.contains(e.connection)) {
        // The inner transport was told to disconnect, so its own reason would not fit; the game is
        // to see a timeout.
        e.reason = DisconnectReason::TimedOut;
      }
      // Not delayed itself, but held behind data still waiting: a close arriving at 5.0 with data
      // due at 5.3 is reported at 5.3.
      held.due = std::max(t, line.lastInDue);  // after what arrived before it
    }
    held.event = std::move(e);
    line.in.push_back(std::move(held));
  }
  for (auto it = lines_.begin(); it != lines_.end();) {
    Line& line = it->second;
    bool gone = false;
    while (!line.in.empty() && line.in.front().due <= t) {
      gone = line.in.front().event.type == TransportEvent::Type::Disconnected;
      events.push_back(std::move(line.in.front().event));
      line.in.pop_front();
      // Nothing may follow a disconnect. The line is erased below together with anything left in
      // it.
      if (gone) break;
    }
    if (gone) {
      silenced_.erase(it->first);
      it = lines_.erase(it);
    } else {
      ++it;
    }
  }
}

// Messages still held go out first; Poll closes the inner connection when the queue is empty. The
// line itself stays until the inner transport's Disconnected event has been delivered.
void SimulatedLinkTransport::Disconnect(ConnectionId connection) {
  auto it = lines_.find(connection);
  if (it == lines_.end()) return inner_->Disconnect(connection);
  it->second.closing = true;
  if (it->second.out.empty()) CloseInner(connection, it->second);
}

void SimulatedLinkTransport::CloseInner(ConnectionId id, Line& line) {
  // Poll, Disconnect and the cut can all reach this point for one line; the flag passes the close
  // on once.
  if (line.innerClosed) return;
  line.innerClosed = true;
  inner_->Disconnect(id);
}

void SimulatedLinkTransport::Shutdown() {
  // What is still held goes now: a stop sends what was queued.
  for (auto& [id, line] : lines_) {
    for (Held& held : line.out) inner_->Send(id, held.event.data);
  }
  // Incoming events still held are dropped here, undelivered.
  lines_.clear();
  silenced_.clear();
  deferred_.clear();
  inner_->Shutdown();
}

void SimulatedLinkTransport::SetTimeout(float seconds) {
  timeout_ = seconds;
  inner_->SetTimeout(seconds);
}

}  // namespace skiprock::net
