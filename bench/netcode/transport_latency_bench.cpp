// What a lost packet adds to the delivery of a server's 30 Hz stream, over ENet (UDP) and over
// WebSocket (TCP), both at once in one process so that a busy machine slows both alike.
//
//   transport_latency_bench [--seconds S] [--enet-port P] [--ws-port P] [--bytes N]
//
// A server transport of each kind sends one message of N bytes (default 300, about a match's
// packet) every 1/30 s to its client, stamped with the steady clock; the client polls all the time
// and records how late each message arrives. Both transports are polled in the same loop. The loss
// comes from outside: scripts/bench-transport-loss.sh runs this in a network namespace of its own
// with nftables dropping a share of the packets on both ports. Prints one line per transport:
//   LATENCY door=<enet|ws> messages=N p50_ms=.. p95_ms=.. p99_ms=.. max_ms=..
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
#include "bench_quick.h"
#include "platform/engine/log.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/websocket_transport.h"

namespace {

using namespace skiprock;
using bench::Percentile;
using Clock = std::chrono::steady_clock;

struct Stream {
  const char* name;
  std::unique_ptr<net::Transport> server;
  std::unique_ptr<net::Transport> client;
  net::ConnectionId toClient = 0;
  bool clientUp = false;
  std::vector<double> lateMs = {};
  uint64_t sent = 0;

  void Poll() {
    std::vector<net::TransportEvent> events;
    server->Poll(0, events);
    for (const auto& e : events) {
      if (e.type == net::TransportEvent::Type::Connected) toClient = e.connection;
    }
    events.clear();
    client->Poll(0, events);
    const auto now = Clock::now().time_since_epoch().count();
    for (const auto& e : events) {
      if (e.type == net::TransportEvent::Type::Connected) clientUp = true;
      if (e.type != net::TransportEvent::Type::Data || e.data.size() < sizeof(int64_t)) continue;
      int64_t stamp = 0;
      std::memcpy(&stamp, e.data.data(), sizeof stamp);
      lateMs.push_back(static_cast<double>(now - stamp) / 1e6);
    }
  }
  void Send(size_t bytes) {
    std::vector<uint8_t> message(bytes, 0x5A);
    const int64_t stamp = Clock::now().time_since_epoch().count();
    std::memcpy(message.data(), &stamp, sizeof stamp);
    if (server->Send(toClient, message)) ++sent;
    server->Flush();
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = skiprock::bench::Quick() ? 3 : 30;
  int enetPort = 0, wsPort = 0;
  size_t bytes = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (flag == "--seconds" && value >= 1 && value <= 600) {
      seconds = value;
    } else if (flag == "--enet-port" && value >= 0 && value <= 65535) {
      enetPort = static_cast<int>(value);
    } else if (flag == "--ws-port" && value >= 0 && value <= 65535) {
      wsPort = static_cast<int>(value);
    } else if (flag == "--bytes" && value >= 8 && value <= 65536) {
      bytes = static_cast<size_t>(value);
    } else {
      std::fprintf(
          stderr,
          "usage: transport_latency_bench [--seconds 1..600] [--enet-port P] [--ws-port P] [--bytes 8..65536]\n");
      return 2;
    }
  }
  engine::Log::SetConsole(false);
  std::vector<Stream> streams;
  {
    net::EnetOptions enet;
    enet.bindAddress = "127.0.0.1";
    streams.push_back({"enet", std::make_unique<net::EnetTransport>(enet), std::make_unique<net::EnetTransport>()});
    net::WebSocketOptions ws;
    ws.bindAddress = "127.0.0.1";
    streams.push_back(
        {"ws", std::make_unique<net::WebSocketTransport>(ws), std::make_unique<net::WebSocketTransport>()});
  }
  const int ports[] = {enetPort, wsPort};
  for (size_t i = 0; i < streams.size(); ++i) {
    Stream& s = streams[i];
    if (!s.server->Listen(static_cast<uint16_t>(ports[i])) || !s.client->Connect("127.0.0.1", s.server->LocalPort())) {
      std::fprintf(stderr, "transport_latency_bench: %s cannot listen or connect\n", s.name);
      return 1;
    }
  }
  const auto connectBy = Clock::now() + std::chrono::seconds(10);
  auto allUp = [&] {
    return std::all_of(streams.begin(), streams.end(), [](const Stream& s) { return s.clientUp && s.toClient != 0; });
  };
  while (!allUp() && Clock::now() < connectBy) {
    for (Stream& s : streams) s.Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!allUp()) {
    std::fprintf(stderr, "transport_latency_bench: a connection did not come up\n");
    return 1;
  }
  const auto interval = std::chrono::microseconds(1000000 / 30);
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto nextSend = start;
  while (Clock::now() < end) {
    if (Clock::now() >= nextSend) {
      for (Stream& s : streams) s.Send(bytes);
      nextSend += interval;
    }
    for (Stream& s : streams) s.Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // What is still on its way gets a second.
  const auto drainBy = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < drainBy) {
    for (Stream& s : streams) s.Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  for (const Stream& s : streams) {
    std::printf("LATENCY door=%s sent=%llu messages=%zu p50_ms=%.2f p95_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", s.name,
                static_cast<unsigned long long>(s.sent), s.lateMs.size(), Percentile(s.lateMs, 0.50),
                Percentile(s.lateMs, 0.95), Percentile(s.lateMs, 0.99), Percentile(s.lateMs, 1.0));
  }
  for (Stream& s : streams) {
    s.client->Shutdown();
    s.server->Shutdown();
  }
  return 0;
}
