/*
 * The constructor registers the handlers, binds to a free loopback port and serves on a thread of
 * its own, returning only once the server is listening, so a client can connect straight away.
 * Handlers append to a call list under a mutex, and both readers work on copies taken under that
 * mutex, so a test may look while requests still arrive. The destructor stops the server before it
 * joins the thread.
 */
#pragma once
// A stand-in for the Agones SDK server's HTTP interface, on 127.0.0.1: it answers every call the
// way the sidecar does, records each one with its arrival time, and serves a GameServer whose
// status carries a public address.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skiprock::e2e {

class FakeAgonesSdk {
 public:
  using Clock = std::chrono::steady_clock;
  struct Call {
    std::string method;
    std::string path;
    std::string body;
    Clock::time_point at;
  };

  FakeAgonesSdk(std::string address, int port) {
    const std::string gameServer = R"({"object_meta":{"name":"skiprock-fleet-x7k2p"},"status":{"state":"Scheduled",)"
                                   R"("address":")" +
                                   address + R"(","ports":[{"name":"default","port":)" + std::to_string(port) + "}]}}";
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        calls_.push_back({req.method, req.path, req.body, Clock::now()});
      }
      res.set_content("{}", "application/json");
    };
    for (const char* path : {"/ready", "/health", "/shutdown", "/allocate"}) server_.Post(path, record);
    for (const char* path : {"/metadata/label", "/metadata/annotation"}) server_.Put(path, record);
    // The JSON is captured by value: it is a local of the constructor, and the handler runs long
    // after that has returned.
    server_.Get("/gameserver", [this, gameServer](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        calls_.push_back({req.method, req.path, "", Clock::now()});
      }
      res.set_content(gameServer, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeAgonesSdk() {
    // Stopping makes the listening call return; without it the join would wait forever.
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::vector<Call> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Filters the copy made by the other overload and takes no lock here, since locking the same
  // std::mutex twice on one thread is undefined.
  std::vector<Call> Calls(const std::string& path) const {
    std::vector<Call> found;
    for (const Call& call : Calls()) {
      if (call.path == path) found.push_back(call);
    }
    return found;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace skiprock::e2e
