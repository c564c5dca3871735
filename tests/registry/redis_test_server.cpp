/*
 * Runs a redis-server as a child process for tests. The constructor makes a private directory,
 * Start forks the server and sends PING until it answers, and Stop ends and reaps it. A positive
 * pid_ means there is a child to signal, so the methods that send signals check it first. port_
 * outlives Stop, so a later Start comes back where clients already look, and Command opens a fresh
 * connection with the current port and password each time.
 */
#include "redis_test_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "registry/redis_connection.h"

namespace skiprock::registry::testing {

namespace {

using Clock = std::chrono::steady_clock;

// mkdtemp replaces the X's in place, so pattern then holds the real path; an empty path marks
// failure, which Start reports.
std::filesystem::path FreshDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skiprock-redis-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

std::string Tail(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

// Binding to port 0 makes the kernel pick a port, and getsockname reads it back. The socket is
// closed again, so nothing reserves the port; 0 means failure.
int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

RedisTestServer::RedisTestServer() : dir_(FreshDirectory()) {}

RedisTestServer::~RedisTestServer() {
  Stop();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string RedisTestServer::Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

bool RedisTestServer::Start() {
  if (pid_ > 0) return true;
  if (dir_.empty()) {
    error_ = "cannot make a temporary directory";
    return false;
  }
  // Another process may take a free port between the check and redis-server's bind: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const bool restart = port_ != 0;
    if (!restart) port_ = FreeTcpPort();
    const std::string port = std::to_string(port_);
    const std::string logFile = (dir_ / "redis.log").string();
    // With --daemonize no the server stays in the forked process, so pid_ is the one to signal and
    // wait for.
    std::vector<std::string> args = {"redis-server", "--port",    port,           "--bind",      "127.0.0.1",
                                     "--save",       "",          "--appendonly", "no",          "--dir",
                                     dir_.string(),  "--logfile", logFile,        "--daemonize", "no"};
    if (!password_.empty()) {
      args.push_back("--requirepass");
      args.push_back(password_);
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The death signal is not sent for a parent that died before prctl ran; a changed parent pid
      // reveals that case.
      if (::getppid() != parent) ::_exit(127);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execvp("redis-server", argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) {
      error_ = "fork failed";
      return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      int status = 0;
      // An early exit, such as on a taken port, is noticed here without waiting out the ten
      // seconds. waitpid has reaped the child, so pid_ is cleared and Stop below does nothing.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      if (Answers()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    error_ = "redis-server did not answer on port " + port + "; its log ends:\n" + Tail(dir_ / "redis.log");
    // A restart must keep its port, so no other is tried; a first start forgets the port and picks
    // another.
    if (restart) return false;
    port_ = 0;
  }
  return false;
}

void RedisTestServer::Stop() {
  // SIGCONT goes out before SIGTERM because a paused process would not handle SIGTERM until
  // resumed.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void RedisTestServer::Pause() {
  // Without the check, a pid_ of -1 would make kill signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void RedisTestServer::Resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool RedisTestServer::Answers() const { return Command({"PING"}) == "PONG"; }

std::string RedisTestServer::Command(const std::vector<std::string>& args) const {
  try {
    RedisConnection connection(RedisEndpoint{"127.0.0.1", port_, 0, "", password_}, std::chrono::seconds(2));
    return connection.Command(args).Text();
  } catch (const RedisFailure& failure) {
    return std::string("failed: ") + failure.what();
  }
}

}  // namespace skiprock::registry::testing
