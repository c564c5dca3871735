/*
 * Sends the lines of all loggers through one shared distributing sink. The console sink is
 * attached to it from the start; a LogCapture or LogTail attaches its own sink when constructed
 * and detaches it when destroyed. Logger::Write hands a line to spdlog, which passes it to the
 * sinks attached at that moment, and the capture and tail sinks store copies that readers fetch
 * under a lock.
 */
#include "platform/engine/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "platform/engine/world.h"

namespace skiprock::engine {

namespace {

struct Sinks {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  Sinks() {
    console->set_pattern("%H:%M:%S.%e %^%L%$ [%n] %v");
    dist->add_sink(console);
  }
};

Sinks& GlobalSinks() {
  // Built on first use, so a logger constructed during static initialization still finds its sinks
  // ready.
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

// Levels without a counterpart fold into the nearest: critical becomes Error, trace and debug
// become Info.
LogLevel FromSpd(spdlog::level::level_enum level) {
  if (level >= spdlog::level::err) return LogLevel::Error;
  if (level == spdlog::level::warn) return LogLevel::Warning;
  return LogLevel::Info;
}

}  // namespace

Logger::Logger(std::string name)
    : name_(std::move(name)), impl_(std::make_shared<spdlog::logger>(name_, GlobalSinks().dist)) {
  impl_->set_level(spdlog::level::info);
}

Logger::~Logger() = default;

// The text is passed as an argument, not as the format, so braces inside it are printed as they
// stand.
void Logger::Write(LogLevel level, std::string_view text) { impl_->log(ToSpd(level), "{}", text); }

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
  // The level is set on the console sink alone; captures and tails still receive lines while the
  // console is off.
  console->set_level(enabled ? ToSpd(level) : spdlog::level::off);
}
}  // namespace Log

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogLine> lines;
  // The base class serializes writers with its own mutex; this one keeps readers from seeing the
  // list while it changes.
  std::mutex readMutex;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(readMutex);
    // Name and payload are views that last only for this call, so both are copied.
    lines.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), FromSpd(msg.level),
                     std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { GlobalSinks().dist->add_sink(sink_); }

// The distributing sink shares ownership, so without this the sink would go on collecting lines
// after the capture is gone.
LogCapture::~LogCapture() { GlobalSinks().dist->remove_sink(sink_); }

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(sink_->readMutex);
  return sink_->lines;
}

size_t LogCapture::Count(std::string_view fragment, std::string_view logger) const {
  std::lock_guard lock(sink_->readMutex);
  return static_cast<size_t>(std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const LogLine& l) {
    // An empty fragment is found in every text, so it counts all lines of the chosen logger.
    return (logger.empty() || l.logger == logger) && l.text.find(fragment) != std::string::npos;
  }));
}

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
  // A limit of 0 becomes 1, so the newest line is always kept.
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
    // Counts lines accepted, not lines held: after five lines with capacity 3, three remain and
    // the version is 5.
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

// Lines and Version lock separately, so a line may arrive between the calls. Reading Version first
// costs at worst one needless refresh; the other order can miss a line.
uint64_t LogTail::Version() const {
  std::lock_guard lock(sink_->readMutex);
  return sink_->version;
}

size_t LogTail::capacity() const { return sink_->capacity; }

}  // namespace skiprock::engine
