// Requests per second of get_server against registries holding 1,000 live servers (`--servers=N`): one on the
// in-memory store, one on the Redis store (a redis-server of the bench's own on loopback), and a
// bare cpp-httplib handler that returns a constant reply, all over kept-alive loopback connections
// with 1 and 4 clients. The last lines give the ratios: the in-memory registry against the bare
// handler, and the Redis store against the in-memory store (the goal for each is at least 0.5).
//
// Every offer holds a seat. The hold here is 1 ms instead of the real 8 s, so that seats free up as
// fast as the clients take them: every request takes the whole path (choose, hold, let old holds
// go) instead of finding every seat held after the first few thousand requests. A heartbeat thread
// keeps the servers live at their real pace, each server every 5 s.
//
// BM_MemoryStoreOffer takes offers from the in-memory store itself at 10, 1,000 and 10,000 servers:
// its order makes an offer cost the same however many servers it holds.
//
// `--benchmark_report_aggregates_only=true` shortens the table; the ratio lines come last either way.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_quick.h"
#include "platform/engine/log.h"
#include "redis_test_server.h"
#include "registry/memory_server_store.h"
#include "registry/registry_service.h"

namespace {

using skiprock::registry::RegistryOptions;
using skiprock::registry::RegistryService;

/// Live servers in each registry (`--servers=N`, default 1,000).
int kLiveServers = 1000;
constexpr const char* kConstantReply = R"({"gameTimer":"125","ip":"10.0.3.7","playerCount":"9","port":"7777"})";
constexpr const char* kToken = "bench-token";

std::string HeartbeatPath(int server) {
  return "/api/util/set_server?ip=10.0." + std::to_string(server / 250) + "." + std::to_string(server % 250) +
         "&port=7777&playerCount=" + std::to_string(server % 10) + "&gameTimer=" + std::to_string((server * 37) % 600);
}

std::unique_ptr<RegistryService> StartRegistry(const std::string& store) {
  RegistryOptions options;
  options.port = 0;
  options.maxServers = 2 * kLiveServers;
  options.token = kToken;
  options.store = store;
  options.seatHold = std::chrono::milliseconds(1);
  auto registry = std::make_unique<RegistryService>(options);
  if (auto error = registry->Start()) {
    std::fprintf(stderr, "registry: %s\n", error->c_str());
    std::abort();
  }
  return registry;
}

/// Reports every server to `port` once, then again every 5 s until stopped.
class Heartbeats {
 public:
  explicit Heartbeats(int port) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    for (int i = 0; i < kLiveServers; ++i) Send(i);
    thread_ = std::thread([this] {
      for (int i = 0; !stop_.load(); i = (i + 1) % kLiveServers) {
        std::this_thread::sleep_for(std::chrono::microseconds(5'000'000 / kLiveServers));
        Send(i);
      }
    });
  }
  ~Heartbeats() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Send(int server) {
    auto result = client_.Get(HeartbeatPath(server).c_str(), {{"Authorization", std::string("Bearer ") + kToken}});
    if (!result || result->status != 200) {
      std::fprintf(stderr, "heartbeat refused\n");
      std::abort();
    }
  }

  httplib::Client client_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Servers {
  skiprock::registry::testing::RedisTestServer redis;
  std::unique_ptr<RegistryService> memoryRegistry;
  std::unique_ptr<RegistryService> redisRegistry;
  std::vector<std::unique_ptr<Heartbeats>> heartbeats;
  httplib::Server bare;
  std::thread bareThread;
  int barePort = 0;

  Servers() {
    if (!redis.Start()) {
      std::fprintf(stderr, "redis-server: %s\n", redis.Error().c_str());
      std::abort();
    }
    memoryRegistry = StartRegistry("memory");
    redisRegistry = StartRegistry(redis.Url());
    heartbeats.push_back(std::make_unique<Heartbeats>(memoryRegistry->Port()));
    heartbeats.push_back(std::make_unique<Heartbeats>(redisRegistry->Port()));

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
    heartbeats.clear();
    bare.stop();
    bareThread.join();
  }
};

Servers& Shared() {
  static Servers servers;
  return servers;
}

std::mutex gRunsMutex;
struct Run {
  benchmark::IterationCount iterations;
  double rate;  ///< requests per second
};
// (handler, client threads) -> every run: the sizing runs and then the repetitions, which share the
// largest iteration count.
std::map<std::pair<std::string, int>, std::vector<Run>> gRuns;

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

void Measure(benchmark::State& state, const std::string& handler, int port) {
  const auto start = std::chrono::steady_clock::now();
  GetOverKeptAliveConnection(state, port);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.thread_index() != 0 || seconds <= 0) return;
  std::lock_guard lock(gRunsMutex);
  gRuns[{handler, state.threads()}].push_back(
      {state.iterations(), static_cast<double>(state.iterations()) * state.threads() / seconds});
}

void BM_RegistryGetServer(benchmark::State& state) { Measure(state, "memory", Shared().memoryRegistry->Port()); }
void BM_RedisRegistryGetServer(benchmark::State& state) { Measure(state, "redis", Shared().redisRegistry->Port()); }
void BM_BareConstantHandler(benchmark::State& state) { Measure(state, "bare", Shared().barePort); }

/// An offer taken from the in-memory store itself (no HTTP), holding `range(0)` live servers, with
/// a heartbeat of one of them every 16 offers: what the store's order costs as the servers grow.
void BM_MemoryStoreOffer(benchmark::State& state) {
  static std::unique_ptr<skiprock::registry::InMemoryServerStore> store;
  const auto servers = static_cast<int>(state.range(0));
  auto entry = [](int i) {
    return skiprock::registry::ServerEntry{"10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), 7777,
                                           i % 10, (i * 37) % 600};
  };
  if (state.thread_index() == 0) {
    store = std::make_unique<skiprock::registry::InMemoryServerStore>(2 * servers, skiprock::registry::ClockFunction{},
                                                                      std::chrono::milliseconds(1));
    for (int i = 0; i < servers; ++i) store->Put(entry(i));
  }
  int next = static_cast<int>(state.thread_index());
  uint64_t offers = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->TakeOffer());
    if (++offers % 16 == 0) store->Put(entry(next = (next + 7) % servers));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryStoreOffer)
    ->ArgName("servers")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime();

// Repetitions in random order (see main), so that a change in the machine's load while the bench
// runs falls on every handler alike; the ratios are of the medians.
const int kRepetitions = skiprock::bench::Quick() ? 1 : 5;
const double kRunSeconds = skiprock::bench::QuickOr(0.5);
/// A registry's get_server with 1, 4 and 16 clients, in repetitions.
void RegistryRuns(benchmark::internal::Benchmark* bench) {
  bench->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(kRunSeconds)->Repetitions(kRepetitions);
}
BENCHMARK(BM_RegistryGetServer)->Apply(RegistryRuns);
BENCHMARK(BM_RedisRegistryGetServer)->Apply(RegistryRuns);
BENCHMARK(BM_BareConstantHandler)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->MinTime(kRunSeconds)
    ->Repetitions(kRepetitions);

/// The median rate of the repetitions of (handler, threads); 0 when it did not run.
double MedianRate(const std::string& handler, int threads) {
  auto found = gRuns.find({handler, threads});
  if (found == gRuns.end() || found->second.empty()) return 0;
  benchmark::IterationCount repeated = 0;
  for (const Run& run : found->second) repeated = std::max(repeated, run.iterations);
  std::vector<double> rates;
  for (const Run& run : found->second) {
    if (run.iterations == repeated) rates.push_back(run.rate);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

void PrintRatio(const char* what, const std::string& measured, const std::string& reference, int threads) {
  const double rate = MedianRate(measured, threads);
  const double referenceRate = MedianRate(reference, threads);
  if (rate <= 0 || referenceRate <= 0) return;
  std::printf("%s, %d live servers, %d client%s: %.0f req/s against %.0f req/s (medians), ratio %.2f\n", what,
              kLiveServers, threads, threads == 1 ? "" : "s", rate, referenceRate, rate / referenceRate);
}

}  // namespace

int main(int argc, char** argv) {
  skiprock::engine::Log::SetConsole(false);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--servers=", 0) != 0) {
      args.push_back(argv[i]);
      continue;
    }
    kLiveServers = std::atoi(arg.c_str() + 10);
    if (kLiveServers < 1 || kLiveServers > 60000) {
      std::fprintf(stderr, "registry_bench: --servers must be in 1..60000\n");
      return 2;
    }
  }
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Shared();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int threads : {1, 4, 16}) {
    PrintRatio("get_server in memory vs the bare handler", "memory", "bare", threads);
    PrintRatio("get_server on Redis vs in memory", "redis", "memory", threads);
  }
  return 0;
}
