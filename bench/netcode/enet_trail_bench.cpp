// How late a server's 30 Hz stream arrives over ENet through a bad link with a real round trip:
// a relay between real UDP sockets on 127.0.0.1 delays (latency plus a uniform draw of jitter) and
// loses datagrams each way, so ENet's retransmission interval sees the link's round trip. Two
// streams run at once in one loop, each through a relay of its own with the same seed: one with
// the copies channel, one without (EnetOptions::copies off on both ends).
//
//   enet_trail_bench [--seconds S] [--latency MS] [--jitter MS] [--loss PCT] [--bytes N]
//
// Prints one line per stream:
//   TRAIL copies=<on|off> sent=N messages=N p50_ms=.. p99_ms=.. max_ms=.. copies_sent=N lost=N guard_rejected=N
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_percentile.h"
#include "lossy_relay.h"
#include "platform/engine/log.h"
#include "platform/netcode/enet_transport.h"

namespace {

using namespace skiprock;
using bench::Percentile;
using Clock = std::chrono::steady_clock;

struct Stream {
  Stream(bool withCopies, double latency, double jitter, double loss)
      : copies(withCopies),
        server(Options(withCopies, true)),
        client(Options(withCopies, false)),
        relay(Listening(server), latency, jitter, loss) {}
  static net::EnetOptions Options(bool copies, bool server) {
    net::EnetOptions o;
    if (server) o.bindAddress = "127.0.0.1";
    o.copies = copies;
    return o;
  }
  static uint16_t Listening(net::EnetTransport& t) { return t.Listen(0) ? t.LocalPort() : 0; }

  void Poll() {
    std::vector<net::TransportEvent> events;
    server.Poll(0, events);
    for (const auto& e : events) {
      if (e.type == net::TransportEvent::Type::Connected) toClient = e.connection;
    }
    events.clear();
    client.Poll(0, events);
    const auto now = Clock::now().time_since_epoch().count();
    for (const auto& e : events) {
      if (e.type == net::TransportEvent::Type::Connected) clientUp = true;
      if (e.type != net::TransportEvent::Type::Data || e.data.size() < sizeof(int64_t)) continue;
      int64_t stamp = 0;
      std::memcpy(&stamp, e.data.data(), sizeof stamp);
      lateMs.push_back(static_cast<double>(now - stamp) / 1e6);
    }
    relay.Pump();
  }
  void Send(size_t bytes) {
    std::vector<uint8_t> message(bytes, 0x5A);
    const int64_t stamp = Clock::now().time_since_epoch().count();
    std::memcpy(message.data(), &stamp, sizeof stamp);
    if (server.Send(toClient, message)) ++sent;
    server.Flush();
  }

  bool copies;
  net::EnetTransport server, client;
  net::testing::LossyRelay relay;
  net::ConnectionId toClient = 0;
  bool clientUp = false;
  std::vector<double> lateMs;
  uint64_t sent = 0;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 45, latency = 120, jitter = 40, loss = 5;
  size_t bytes = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (flag == "--seconds" && value >= 1 && value <= 600) {
      seconds = value;
    } else if (flag == "--latency" && value >= 0 && value <= 2000) {
      latency = value;
    } else if (flag == "--jitter" && value >= 0 && value <= 2000) {
      jitter = value;
    } else if (flag == "--loss" && value >= 0 && value < 100) {
      loss = value;
    } else if (flag == "--bytes" && value >= 8 && value <= 900) {
      bytes = static_cast<size_t>(value);
    } else {
      std::fprintf(stderr,
                   "usage: enet_trail_bench [--seconds 1..600] [--latency MS] [--jitter MS] [--loss 0..99] "
                   "[--bytes 8..900]\n");
      return 2;
    }
  }
  engine::Log::SetConsole(false);
  std::vector<std::unique_ptr<Stream>> streams;
  for (bool copies : {true, false})
    streams.push_back(std::make_unique<Stream>(copies, latency / 1000, jitter / 1000, loss / 100));
  for (auto& s : streams) {
    if (s->relay.port() == 0 || !s->client.Connect("127.0.0.1", s->relay.port())) {
      std::fprintf(stderr, "enet_trail_bench: cannot listen or connect\n");
      return 1;
    }
  }
  const auto connectBy = Clock::now() + std::chrono::seconds(20);
  auto allUp = [&] {
    return std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->clientUp && s->toClient != 0; });
  };
  while (!allUp() && Clock::now() < connectBy) {
    for (auto& s : streams) s->Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!allUp()) {
    std::fprintf(stderr, "enet_trail_bench: a connection did not come up\n");
    return 1;
  }
  const auto interval = std::chrono::microseconds(1000000 / 30);
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto nextSend = Clock::now();
  while (Clock::now() < end) {
    if (Clock::now() >= nextSend) {
      for (auto& s : streams) s->Send(bytes);
      nextSend += interval;
    }
    for (auto& s : streams) s->Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // What is still on its way gets a few seconds.
  const auto drainBy = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < drainBy) {
    for (auto& s : streams) s->Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (const auto& s : streams) {
    std::printf(
        "TRAIL copies=%s sent=%llu messages=%zu p50_ms=%.1f p99_ms=%.1f max_ms=%.1f copies_sent=%llu lost=%llu "
        "guard_rejected=%llu\n",
        s->copies ? "on" : "off", static_cast<unsigned long long>(s->sent), s->lateMs.size(),
        Percentile(s->lateMs, 0.50), Percentile(s->lateMs, 0.99), Percentile(s->lateMs, 1.0),
        static_cast<unsigned long long>(s->server.copiesSent()), static_cast<unsigned long long>(s->relay.lost()),
        static_cast<unsigned long long>(s->client.guardRejections()));
  }
  return 0;
}
