/*
 * Fans each log line out to sinks shared by the whole process. A logger replaces registered
 * secrets in its text and hands the result to one distributing sink, which passes it to the
 * console and to the captures and tails attached at that moment. Captures and tails join when
 * constructed, leave when destroyed, and keep lines in sinks of their own under a lock shared with
 * their readers. Console level and format are set on the console sink alone, so the others are
 * unaffected.
 */
#include "platform/engine/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

#include "platform/engine/log_json.h"
#include "platform/engine/world.h"

namespace skiprock::engine {

namespace {

struct Sinks {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console =
      std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  Sinks() {
    console->set_pattern("%H:%M:%S.%e %^%L%$ [%n] %v");
    dist->add_sink(console);
  }
};

// Built on first use, so a logger made during static initialisation still finds its sinks. Loggers
// hold their own reference to the distributing sink.
Sinks& GlobalSinks() {
  static Sinks sinks;
  return sinks;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

LogLevel FromSpd(spdlog::level::level_enum level) {
  if (level >= spdlog::level::err) return LogLevel::Error;
  if (level == spdlog::level::warn) return LogLevel::Warning;
  return LogLevel::Info;
}

const char* LevelName(spdlog::level::level_enum level) {
  switch (FromSpd(level)) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

class JsonFormatter final : public spdlog::formatter {
 public:
  explicit JsonFormatter(std::string role) : role_(std::move(role)) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string line = JsonLogLine(msg.time, LevelName(msg.level), role_,
                                         std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                         std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(line.data(), line.data() + line.size());
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<JsonFormatter>(role_); }

 private:
  std::string role_;
};

/// The secrets that no line may show; read on every line once any is set.
struct Secrets {
  std::mutex mutex;
  std::vector<std::string> values;
  std::atomic<bool> any{false};

  std::string Redact(std::string_view text) {
    std::string out(text);
    std::lock_guard lock(mutex);
    for (const std::string& secret : values) {
      // The search resumes 8 characters on, the length of "(secret)", so a marker is not searched
      // again for the same secret. With "secret" registered, a match at 2 puts the marker at 2 to
      // 9 and the search goes on from 10; resuming at 2 would find the word inside the marker and
      // loop forever.
      for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 8)) {
        out.replace(at, secret.size(), "(secret)");
      }
    }
    return out;
  }
};

Secrets& GlobalSecrets() {
  static Secrets secrets;
  return secrets;
}

}  // namespace

// The spdlog logger is built directly and not entered in spdlog's registry, so two loggers may
// carry the same name.
Logger::Logger(std::string name)
    : name_(std::move(name)), impl_(std::make_shared<spdlog::logger>(name_, GlobalSinks().dist)) {
  impl_->set_level(spdlog::level::info);
}

Logger::~Logger() = default;

void Logger::Write(LogLevel level, std::string_view text) {
  Secrets& secrets = GlobalSecrets();
  // Until a secret is registered, this flag spares each write the lock and the copy. Redaction
  // comes before the fan-out, so one pass covers every sink.
  if (secrets.any.load(std::memory_order_acquire)) {
    impl_->log(ToSpd(level), "{}", secrets.Redact(text));
    return;
  }
  // The text goes in as an argument, not as the format, so braces in it are printed and not
  // parsed.
  impl_->log(ToSpd(level), "{}", text);
}

namespace Log {
Logger& Process() {
  static Logger logger("skiprock");
  return logger;
}
Logger& Current() {
  World* w = World::Current();
  return w ? w->log() : Process();
}
void SetConsole(bool enabled, LogLevel level) {
  auto& console = GlobalSinks().console;
  console->set_level(enabled ? ToSpd(level) : spdlog::level::off);
}
void SetConsoleFormat(Format format, std::string_view role) {
  auto& console = GlobalSinks().console;
  if (format == Format::Json) {
    console->set_formatter(std::make_unique<JsonFormatter>(std::string(role)));
  } else {
    // Has to match the pattern in the Sinks constructor, or switching to Json and back would
    // change the text layout.
    console->set_pattern("%H:%M:%S.%e %^%L%$ [%n] %v");
  }
}
void AddSecret(std::string_view secret) {
  if (secret.size() < 4) return;
  Secrets& secrets = GlobalSecrets();
  std::lock_guard lock(secrets.mutex);
  if (std::find(secrets.values.begin(), secrets.values.end(), secret) == secrets.values.end()) {
    secrets.values.emplace_back(secret);
  }
  secrets.any.store(true, std::memory_order_release);
}
}  // namespace Log

// The mutex of base_sink admits one writer at a time but is out of LogCapture's reach, so
// readMutex guards lines between writer and readers. Writers take it second and readers take it
// alone, so the two cannot deadlock.
struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogLine> lines;
  std::mutex readMutex;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(readMutex);
    lines.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), FromSpd(msg.level),
                     std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { GlobalSinks().dist->add_sink(sink_); }

LogCapture::~LogCapture() { GlobalSinks().dist->remove_sink(sink_); }

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(sink_->readMutex);
  return sink_->lines;
}

size_t LogCapture::Count(std::string_view fragment, std::string_view logger) const {
  std::lock_guard lock(sink_->readMutex);
  return static_cast<size_t>(std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const LogLine& l) {
    return (logger.empty() || l.logger == logger) && l.text.find(fragment) != std::string::npos;
  }));
}

// Matches the level exactly: asking for Warning does not count errors.
size_t LogCapture::Count(LogLevel level, std::string_view fragment, std::string_view logger) const {
  std::lock_guard lock(sink_->readMutex);
  return static_cast<size_t>(std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const LogLine& l) {
    return l.level == level && (logger.empty() || l.logger == logger) && l.text.find(fragment) != std::string::npos;
  }));
}

void LogCapture::Clear() {
  std::lock_guard lock(sink_->readMutex);
  sink_->lines.clear();
}

struct LogTail::Sink : spdlog::sinks::base_sink<std::mutex> {
  Sink(std::string name, size_t limit) : logger(std::move(name)), capacity(std::max<size_t>(1, limit)) {}
  const std::string logger;
  const size_t capacity;
  std::deque<LogLine> lines;
  uint64_t version = 0;
  mutable std::mutex readMutex;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.logger_name.data(), msg.logger_name.size()) != logger) return;
    std::lock_guard lock(readMutex);
    lines.push_back({logger, FromSpd(msg.level), std::string(msg.payload.data(), msg.payload.size())});
    while (lines.size() > capacity) lines.pop_front();
    // Counts lines kept so far, not lines held: with capacity 3, the fourth line leaves the size
    // at 3 but moves version from 3 to 4.
    ++version;
  }
  void flush_() override {}
};

LogTail::LogTail(std::string logger, size_t capacity) : sink_(std::make_shared<Sink>(std::move(logger), capacity)) {
  GlobalSinks().dist->add_sink(sink_);
}

LogTail::~LogTail() { GlobalSinks().dist->remove_sink(sink_); }

std::vector<LogLine> LogTail::Lines() const {
  std::lock_guard lock(sink_->readMutex);
  return {sink_->lines.begin(), sink_->lines.end()};
}

// Lines and Version lock separately, so a line may arrive between the two calls. Read Version
// first: a late line then costs one needless refresh, while the other order could miss it until
// the next line.
uint64_t LogTail::Version() const {
  std::lock_guard lock(sink_->readMutex);
  return sink_->version;
}

size_t LogTail::capacity() const { return sink_->capacity; }

}  // namespace skiprock::engine
