#pragma once
// Runs the program's roles as child processes, with a deadline on everything.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/child_process.h"
#include "app/demo_status.h"

namespace skiprock::e2e {

using Clock = std::chrono::steady_clock;

/// A fresh directory for one test's logs and files.
inline std::filesystem::path TestDirectory(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("skiprock-e2e-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The last `lines` lines of a log, for a failure message.
inline std::string Tail(const std::filesystem::path& path, size_t lines = 40) {
  const std::string text = ReadFile(path);
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at > 0;) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
    ++n;
  }
  return "--- " + path.filename().string() + " (tail)\n" + text.substr(at + 1);
}

/// Reads every child's lines until `done` holds or the deadline passes; false on the deadline.
inline bool PumpUntil(const std::vector<app::ChildProcess*>& children,
                      const std::function<void(size_t child, const std::string& line)>& onLine,
                      const std::function<bool()>& done, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    app::WaitForOutput(children, 100);
    for (size_t i = 0; i < children.size(); ++i) {
      for (const std::string& line : children[i]->ReadLines()) onLine(i, line);
    }
    if (done()) return true;
  }
  return false;
}

/// Reads `child`'s lines until its "READY <role> port=N" (a server or registry started with
/// --port 0); N, or 0 when it ended or the deadline passed first.
inline int WaitForReadyPort(app::ChildProcess& child, const std::string& role, Clock::time_point deadline) {
  int port = 0;
  PumpUntil(
      {&child},
      [&](size_t, const std::string& line) {
        if (auto ready = app::ParseReadyPort(line, role)) port = *ready;
      },
      [&] { return port != 0 || !child.Running(); }, deadline);
  return port;
}

}  // namespace skiprock::e2e
