#pragma once
// A redis-server of the test's own: on a free loopback port, in a fresh temporary directory, with
// no persistence, stopped (and its directory removed) by the destructor. It dies with the test
// process. Never a Redis service of the machine.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace skiprock::registry::testing {

class RedisTestServer {
 public:
  RedisTestServer();
  ~RedisTestServer();
  RedisTestServer(const RedisTestServer&) = delete;
  RedisTestServer& operator=(const RedisTestServer&) = delete;

  /// Clients must authenticate with `password` (call before Start).
  void RequirePassword(std::string password) { password_ = std::move(password); }
  /// Starts it (again, on the same port when it ran before); false when it did not answer within 10 s.
  bool Start();
  /// SIGTERM, then SIGKILL after 5 s; waits for it to end.
  void Stop();
  /// SIGSTOP / SIGCONT: a Redis that holds its connections and answers nothing.
  void Pause();
  void Resume();

  int Port() const { return port_; }
  /// redis://127.0.0.1:PORT
  std::string Url() const;
  /// Runs one command on a connection of its own; the reply as text, or "failed: REASON".
  std::string Command(const std::vector<std::string>& args) const;
  /// Why Start failed, with the end of the server's log.
  const std::string& Error() const { return error_; }

 private:
  bool Answers() const;

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string password_;
  std::string error_;
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();

}  // namespace skiprock::registry::testing
