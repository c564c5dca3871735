#pragma once
// What the operations tests share: a scrape of /metrics, promtool's verdict on it, and a reading
// of one sample.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <optional>
#include <string>

#include "process_fixture.h"

namespace skiprock::e2e {

/// GET http://127.0.0.1:port/metrics; none when it failed or was not 200.
inline std::optional<std::string> Scrape(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(3, 0);
  auto result = client.Get("/metrics");
  if (!result || result->status != 200) return std::nullopt;
  return result->body;
}

/// The value of the sample `series` (name with its labels, as written), or none.
inline std::optional<double> Sample(const std::string& text, const std::string& series) {
  const std::string key = "\n" + series + " ";
  const size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(text.substr(at + key.size() - 1));
}

/// A command's exit code and its output (stdout and stderr).
struct Ran {
  int code = -1;
  std::string output;
};

inline Ran Run(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) ran.output.append(buffer, n);
  const int status = ::pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

/// A tool the test needs: it fails, naming the package, when the tool is not installed.
inline void RequireTool(const std::string& tool, const std::string& package) {
  ASSERT_EQ(Run("command -v " + tool).code, 0)
      << tool << " is not installed: it comes with Debian's " << package << " package (scripts/install-deps.sh)";
}

/// promtool's check of an exposition; empty when it passes.
inline std::string PromtoolProblems(const std::filesystem::path& dir, const std::string& text) {
  const std::filesystem::path file = dir / "scrape.txt";
  std::ofstream(file) << text;
  const Ran ran = Run("promtool check metrics < " + file.string());
  return ran.code == 0 ? std::string() : "promtool check metrics failed:\n" + ran.output;
}

}  // namespace skiprock::e2e
