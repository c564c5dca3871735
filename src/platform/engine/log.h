#pragma once
// Logging at three levels. Each world logs under its own name; tests read lines through LogCapture.
//
//   engine::Log::Info("Add Player 1 {} {} {}", clientId, name, index);   // the running world's logger
//   world.log().Warn("...");
#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace skiprock::engine {

enum class LogLevel { Info, Warning, Error };

class Logger {
 public:
  explicit Logger(std::string name);
  ~Logger();
  const std::string& name() const { return name_; }

  void Write(LogLevel level, std::string_view text);
  template <class... A>
  void Info(fmt::format_string<A...> f, A&&... a) {
    Write(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Warn(fmt::format_string<A...> f, A&&... a) {
    Write(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Error(fmt::format_string<A...> f, A&&... a) {
    Write(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
  }

 private:
  std::string name_;
  std::shared_ptr<spdlog::logger> impl_;
};

namespace Log {
/// The logger of the world that is running now, or the process logger outside any world.
Logger& Current();
Logger& Process();
template <class... A>
void Info(fmt::format_string<A...> f, A&&... a) {
  Current().Write(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Warn(fmt::format_string<A...> f, A&&... a) {
  Current().Write(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void Error(fmt::format_string<A...> f, A&&... a) {
  Current().Write(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
}
/// Console output: everything at or above `level`; `enabled` false silences the console.
void SetConsole(bool enabled, LogLevel level = LogLevel::Info);

enum class Format { Text, Json };
/// How the console writes a line: "12:00:01.250 I [server] text", or one JSON object a line
/// (see log_json.h) naming `role`, the program's role.
void SetConsoleFormat(Format format, std::string_view role = {});
/// Every later line, in every sink, shows `secret` as "(secret)": a token or password that some
/// text might quote is never written. Secrets shorter than 4 characters are not kept.
void AddSecret(std::string_view secret);
}  // namespace Log

/// One captured log line.
struct LogLine {
  std::string logger;
  LogLevel level;
  std::string text;
};

/// Records every line written while it lives (from every thread). Meant for tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  /// Lines containing `fragment` (from `logger` only, when given).
  size_t Count(std::string_view fragment, std::string_view logger = {}) const;
  size_t Count(LogLevel level, std::string_view fragment, std::string_view logger = {}) const;
  bool Contains(std::string_view fragment, std::string_view logger = {}) const { return Count(fragment, logger) > 0; }
  void Clear();

  struct Sink;  // spdlog sink that feeds the capture

 private:
  std::shared_ptr<Sink> sink_;
};

/// Keeps the last lines of one logger (a world's) while it lives, for an on-screen console.
class LogTail {
 public:
  LogTail(std::string logger, size_t capacity);
  ~LogTail();
  LogTail(const LogTail&) = delete;
  LogTail& operator=(const LogTail&) = delete;

  /// Oldest first; at most `capacity` lines.
  std::vector<LogLine> Lines() const;
  /// Grows by one for every line kept, so a reader can tell whether anything is new.
  uint64_t Version() const;
  size_t capacity() const;

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace skiprock::engine
