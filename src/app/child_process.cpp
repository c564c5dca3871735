/*
 * Starts a program with its stdout on a non-blocking pipe and collects its lines and exit status
 * without stalling the caller. A ChildProcess owns the pid and the pipe's read end; a move hands
 * both over and leaves -1 in the source. A child can be reaped just once, so TryWait and Stop keep
 * the status in exitCode_ and answer later calls from there. ReadLines closes the pipe at end of
 * file, after which WaitForOutput no longer waits on that child.
 */
#include "app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace skiprock::app {

namespace {

// Folds both endings into one number as shells do: exit(3) gives 3, death by SIGTERM (15) gives
// 143.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const ChildSpec& launch, std::string* error) {
  int pipeFds[2];
  // Close-on-exec keeps these ends out of other children. A write end inherited by a sibling would
  // hold the pipe open and delay end of file. The copies made by dup2 below do not carry the flag,
  // so they survive execv.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  const int errFd = launch.stderrPath.empty()
                        ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                        : open(launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errFd < 0) {
    if (error)
      *error = "cannot open " + (launch.stderrPath.empty() ? std::string("/dev/null") : launch.stderrPath) + ": " +
               std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return std::nullopt;
  }
  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  std::vector<std::string> storage;
  storage.push_back(launch.program);
  storage.insert(storage.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  // The pointers lead into `storage`, which must be complete by now: a later push_back could move
  // the strings.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = std::string("fork: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(errFd);
    return std::nullopt;
  }
  if (pid == 0) {
    // A child must not outlive the process that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Covers a parent that died between fork and prctl, when the death signal would never come:
    // the child then has a new parent and quits.
    if (getppid() != parent) _exit(127);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    // Returns only on failure. Start has succeeded by then, so the caller learns of a bad program
    // path as exit code 127.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent has to drop its write end, or reading would never reach end of file after the child
  // ends.
  close(pipeFds[1]);
  close(errFd);
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  return ChildProcess(pid, pipeFds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), fd_(other.fd_), partial_(std::move(other.partial_)), exitCode_(other.exitCode_) {
  other.pid_ = -1;
  other.fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended and reaped first; overwriting its pid would leave nobody to
    // do it.
    if (pid_ > 0 && !exitCode_) Stop();
    CloseOutput();
    pid_ = other.pid_;
    fd_ = other.fd_;
    partial_ = std::move(other.partial_);
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
    other.fd_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !TryWait()) Stop();
  CloseOutput();
}

void ChildProcess::CloseOutput() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::vector<std::string> ChildProcess::ReadLines() {
  std::vector<std::string> lines;
  if (fd_ < 0) return lines;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      partial_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      CloseOutput();  // the child closed its stdout (it ended)
    } else if (errno == EINTR) {
      continue;
    }
    // Reached at end of file, or when the pipe is empty for now and read fails with EAGAIN.
    break;
  }
  size_t start = 0;
  // Splits off whole lines and keeps the rest for the next call: "a\nb\nc" yields "a" and "b", and
  // "c" stays in partial_.
  for (size_t nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n', start)) {
    lines.push_back(partial_.substr(start, nl - start));
    start = nl + 1;
  }
  partial_.erase(0, start);
  // After end of file no newline can follow, so an unfinished last line is handed out as it is.
  if (fd_ < 0 && !partial_.empty()) {
    lines.push_back(partial_);
    partial_.clear();
  }
  return lines;
}

std::optional<int> ChildProcess::TryWait() {
  if (exitCode_ || pid_ <= 0) return exitCode_;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) exitCode_ = DecodeStatus(status);
  return exitCode_;
}

int ChildProcess::Stop(double graceSeconds) {
  if (pid_ <= 0) return -1;
  if (TryWait()) return *exitCode_;
  // Asks politely first and polls every 10 ms, so a child that ends early costs little of the
  // grace time.
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (TryWait()) return *exitCode_;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL cannot be caught or ignored, so the wait below may block.
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  exitCode_ = DecodeStatus(status);
  return *exitCode_;
}

void WaitForOutput(const std::vector<ChildProcess*>& children, int timeoutMs) {
  std::vector<pollfd> fds;
  for (ChildProcess* child : children) {
    if (child != nullptr && child->stdoutFd() >= 0) fds.push_back({child->stdoutFd(), POLLIN, 0});
  }
  // With nothing to poll it still sleeps for the full timeout, so a caller's loop does not spin.
  if (fds.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return;
  }
  poll(fds.data(), fds.size(), timeoutMs);
}

std::string SelfExecutable() {
  std::error_code error;
  // The error_code form does not throw; a failure comes back as an empty path.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

}  // namespace skiprock::app
