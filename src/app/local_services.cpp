/*
 * Starts the registry or the match server as a child process and reads its output until it reports
 * that it serves. Both starters poll in 100 ms waits until success, the deadline, the stop flag or
 * the child's exit. On success the process handle moves into the returned struct, so the caller
 * owns the child. On failure the error text ends with the tail of the child's log.
 */
#include "app/local_services.h"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace skiprock::app {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(30);

std::vector<std::string> Joined(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

// Reads the whole file and keeps its end. A file that cannot be opened gives an empty string.
std::string TailOf(const std::string& path, size_t lines) {
  std::ifstream in(path);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  std::string tail;
  // The comparison keeps the unsigned subtraction from wrapping on short logs. With 20 lines and a
  // limit of 8, it starts at index 12.
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) tail += "    " + all[i] + "\n";
  return tail;
}

std::optional<LocalRegistry> StartLocalRegistry(const std::string& exe, const std::vector<std::string>& configArgs,
                                                const std::string& logPath, const std::atomic<bool>& stop,
                                                std::string* error) {
  std::string why;
  // Port 0 lets the system pick a free port, which the child then reports in its READY line.
  auto child =
      ChildProcess::Start({exe, Joined({"registry", "--bind", "127.0.0.1", "--port", "0"}, configArgs), logPath}, &why);
  if (!child) {
    *error = "cannot start the registry: " + why;
    return std::nullopt;
  }
  // "READY registry port=N scheme=http" once it accepts requests.
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline && !stop.load() && child->Running()) {
    WaitForOutput({&*child}, 100);
    for (const std::string& line : child->ReadLines()) {
      int port = 0;
      char scheme[8] = {};
      // Both fields must match. The %7s limit leaves room in scheme[8] for the terminating zero.
      if (std::sscanf(line.c_str(), "READY registry port=%d scheme=%7s", &port, scheme) == 2 && port > 0) {
        return LocalRegistry{std::move(*child), std::string(scheme) + "://127.0.0.1:" + std::to_string(port)};
      }
    }
  }
  *error = "the registry did not start; its log ends:\n" + TailOf(logPath, 8);
  return std::nullopt;
}

std::optional<LocalServer> StartLocalServer(const std::string& exe, const std::vector<std::string>& serverArgs,
                                            const std::vector<std::string>& configArgs, const std::string& logPath,
                                            const std::atomic<bool>& stop, std::string* error) {
  // The server binds a port of the kernel's choosing and prints it, so no other program can take
  // it between a look and the bind.
  std::string why;
  std::vector<std::string> args{"server", "--bind", "127.0.0.1", "--port", "0"};
  auto child = ChildProcess::Start({exe, Joined(Joined(args, serverArgs), configArgs), logPath}, &why);
  if (!child) {
    *error = "cannot start the server: " + why;
    return std::nullopt;
  }
  // "READY server port=N", then the first status line: it listens and its loop runs.
  int port = 0;
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline && !stop.load()) {
    WaitForOutput({&*child}, 100);
    for (const std::string& line : child->ReadLines()) {
      if (auto ready = ParseReadyPort(line, "server")) port = *ready;
      // Success needs both lines, which may arrive in the same batch or in separate ones.
      if (auto status = ParseStatusLine(line); status && port != 0)
        return LocalServer{std::move(*child), port, *status};
    }
    // Checked after the lines are read, so output the child left before exiting is still
    // considered in this round.
    if (!child->Running()) break;
  }
  // Stopped before the stop flag is examined, so the child is ended on an interruption too. The
  // exit code goes into the message below.
  const int code = child->Stop();
  if (stop.load()) {
    *error = "interrupted";
    return std::nullopt;
  }
  *error = "the server did not start (exit " + std::to_string(code) + "); its log ends:\n" + TailOf(logPath, 8);
  return std::nullopt;
}

}  // namespace skiprock::app
