// Requests per second of get_server against a registry holding 1,000 live servers, beside a bare
// cpp-httplib handler that returns a constant reply, both over kept-alive loopback connections.
// The last line gives the ratio of the two (the goal is at least 0.5).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/engine/log.h"
#include "registry/registry_service.h"

namespace {

using skiprock::registry::Clock;
using skiprock::registry::RegistryOptions;
using skiprock::registry::RegistryService;

constexpr int kLiveServers = 1000;
constexpr const char* kConstantReply = R"({"gameTimer":"125","ip":"10.0.3.7","playerCount":"9","port":"7777"})";

// The clock stands still, so no server falls silent however long the run takes.
const Clock::time_point kFrozenNow = Clock::now();

struct Servers {
  std::unique_ptr<RegistryService> registry;
  httplib::Server bare;
  std::thread bareThread;
  int barePort = 0;

  Servers() {
    RegistryOptions options;
    options.port = 0;
    options.maxServers = 2 * kLiveServers;
    options.token = "bench-token";
    options.clock = [] { return kFrozenNow; };
    registry = std::make_unique<RegistryService>(options);
    if (auto error = registry->Start()) {
      std::fprintf(stderr, "registry: %s\n", error->c_str());
      std::abort();
    }
    httplib::Client client("127.0.0.1", registry->Port());
    client.set_keep_alive(true);
    const httplib::Headers auth = {{"Authorization", "Bearer bench-token"}};
    for (int i = 0; i < kLiveServers; ++i) {
      const std::string path = "/api/util/set_server?ip=10.0." + std::to_string(i / 250) + "." +
                               std::to_string(i % 250) + "&port=7777&playerCount=" + std::to_string(i % 10) +
                               "&gameTimer=" + std::to_string((i * 37) % 600);
      auto result = client.Get(path.c_str(), auth);
      if (!result || result->status != 200) std::abort();
    }

    // The same socket settings as the registry, so only the work behind the handler differs.
    bare.set_tcp_nodelay(true);
    bare.set_keep_alive_timeout(10);
    bare.set_keep_alive_max_count(100000);
    bare.Get("/api/util/get_server", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kConstantReply, "application/json");
    });
    barePort = bare.bind_to_any_port("127.0.0.1");
    bareThread = std::thread([this] { bare.listen_after_bind(); });
    while (!bare.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~Servers() {
    bare.stop();
    bareThread.join();
  }
};

Servers& Shared() {
  static Servers servers;
  return servers;
}

std::mutex gRatesMutex;
std::map<std::pair<std::string, int>, double> gRates;  // (handler, client threads) -> requests per second

void GetOverKeptAliveConnection(benchmark::State& state, int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  if (!client.Get("/api/util/get_server")) state.SkipWithError("no connection");  // connect before timing
  for (auto _ : state) {
    auto result = client.Get("/api/util/get_server");
    if (!result || result->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(result->body.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void RecordRate(benchmark::State& state, const std::string& handler, double seconds) {
  if (state.thread_index() != 0 || seconds <= 0) return;
  std::lock_guard lock(gRatesMutex);
  gRates[{handler, state.threads()}] = static_cast<double>(state.iterations()) * state.threads() / seconds;
}

void BM_RegistryGetServer(benchmark::State& state) {
  const int port = Shared().registry->Port();
  const auto start = std::chrono::steady_clock::now();
  GetOverKeptAliveConnection(state, port);
  RecordRate(state, "registry", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void BM_BareConstantHandler(benchmark::State& state) {
  const int port = Shared().barePort;
  const auto start = std::chrono::steady_clock::now();
  GetOverKeptAliveConnection(state, port);
  RecordRate(state, "bare", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

BENCHMARK(BM_RegistryGetServer)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BareConstantHandler)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  skiprock::engine::Log::SetConsole(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Shared();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int threads : {1, 4}) {
    auto registry = gRates.find({"registry", threads});
    auto bare = gRates.find({"bare", threads});
    if (registry == gRates.end() || bare == gRates.end()) continue;
    std::printf("get_server with %d live servers: %.0f req/s, bare handler: %.0f req/s, ratio %.2f (%d client%s)\n",
                kLiveServers, registry->second, bare->second, registry->second / bare->second, threads,
                threads == 1 ? "" : "s");
  }
  return 0;
}
