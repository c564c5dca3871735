#pragma once
// A registry service on 127.0.0.1 with a hand-driven clock, and a kept-alive client to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "registry/registry_service.h"

namespace skiprock::registry {

class ManualClock {
 public:
  Clock::time_point Now() const { return Clock::time_point(Clock::duration(ticks_.load())); }
  void Advance(Clock::duration step) { ticks_ += step.count(); }
  ClockFunction Function() {
    return [this] { return Now(); };
  }

 private:
  // Far from zero, so that "15 s before now" is still a positive time.
  std::atomic<Clock::rep> ticks_{std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1)).count()};
};

/// A kept-alive client of one registry, with the registry's requests as calls.
class RegistryClient {
 public:
  explicit RegistryClient(int port) : client_("127.0.0.1", port) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
  }

  /// GET `path`; status -1 when the request failed.
  std::pair<int, std::string> Get(const std::string& path, const httplib::Headers& headers = {}) {
    auto result = client_.Get(path.c_str(), headers);
    if (!result) return {-1, httplib::to_string(result.error())};
    return {result->status, result->body};
  }

  int Register(const std::string& ip, int port, int players, int timer, const httplib::Headers& headers = {}) {
    return Get("/api/util/set_server?ip=" + ip + "&port=" + std::to_string(port) +
                   "&playerCount=" + std::to_string(players) + "&gameTimer=" + std::to_string(timer),
               headers)
        .first;
  }

  nlohmann::json GetServer() { return nlohmann::json::parse(Get("/api/util/get_server").second); }
  nlohmann::json ServerList() { return nlohmann::json::parse(Get("/api/util/server_list").second); }

  httplib::Client& Http() { return client_; }

 private:
  httplib::Client client_;
};

/// The reply members of one server, as get_server and server_list show it.
inline nlohmann::json Entry(const std::string& ip, int port, int players, int timer) {
  return {{"ip", ip},
          {"port", std::to_string(port)},
          {"playerCount", std::to_string(players)},
          {"gameTimer", std::to_string(timer)}};
}

class RegistryFixture : public ::testing::Test {
 protected:
  RegistryOptions Options() {
    RegistryOptions options;
    options.bind = "127.0.0.1";
    options.port = 0;
    options.clock = clock.Function();
    return options;
  }

  void StartRegistry(RegistryOptions options) {
    service = std::make_unique<RegistryService>(std::move(options));
    auto error = service->Start();
    ASSERT_FALSE(error) << *error;
    registryClient = std::make_unique<RegistryClient>(service->Port());
    client = &registryClient->Http();
  }

  void TearDown() override {
    client = nullptr;
    registryClient.reset();
    service.reset();
  }

  std::pair<int, std::string> Get(const std::string& path, const httplib::Headers& headers = {}) {
    return registryClient->Get(path, headers);
  }
  int Register(const std::string& ip, int port, int players, int timer, const httplib::Headers& headers = {}) {
    return registryClient->Register(ip, port, players, timer, headers);
  }
  nlohmann::json GetServer() { return registryClient->GetServer(); }
  nlohmann::json ServerList() { return registryClient->ServerList(); }

  ManualClock clock;
  std::unique_ptr<RegistryService> service;
  std::unique_ptr<RegistryClient> registryClient;
  httplib::Client* client = nullptr;  ///< the kept-alive connection of registryClient
};

}  // namespace skiprock::registry
