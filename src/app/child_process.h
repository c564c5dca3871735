#pragma once
// Child processes of the program itself (the demo starts a server and bots; the end-to-end test
// does the same): started with a captured stdout, read line by line without blocking, and always
// stopped and reaped, also when the parent dies (they get SIGTERM then).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace skiprock::app {

struct ChildSpec {
  /// Program path; `args` follow it (the program name itself is added).
  std::string program;
  std::vector<std::string> args;
  /// File that takes the child's stderr (created or truncated); empty discards it.
  std::string stderrPath;
};

class ChildProcess {
 public:
  /// Starts the child; nothing (and `error` filled) when it cannot be started.
  static std::optional<ChildProcess> Start(const ChildSpec& launch, std::string* error);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  /// Stops a child that still runs (see Stop) and reaps it.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  /// The read end of the child's stdout, for poll(); -1 once it closed.
  int stdoutFd() const { return fd_; }

  /// Complete lines that arrived since the last call (without their newline); never blocks.
  std::vector<std::string> ReadLines();
  /// The exit code once the child has ended (128 + signal when a signal ended it); never blocks.
  std::optional<int> TryWait();
  bool Running() { return !TryWait().has_value(); }
  /// SIGTERM, then SIGKILL when it has not ended within `graceSeconds`; returns its exit code.
  int Stop(double graceSeconds = 3.0);

 private:
  ChildProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  void CloseOutput();

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string partial_;
  std::optional<int> exitCode_;
};

/// Waits until one of the children has output (or closed it), at most `timeoutMs`.
void WaitForOutput(const std::vector<ChildProcess*>& children, int timeoutMs);

/// The path of the running program.
std::string SelfExecutable();

}  // namespace skiprock::app
