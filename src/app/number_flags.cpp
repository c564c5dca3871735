/*
 * Builds CLI11 validators for numeric flags: each parses the whole text with from_chars and
 * returns an empty string to accept it or a message to refuse it.
 */
#include "app/number_flags.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "fmt/format.h"

namespace skiprock::app {

namespace {

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "5x" leaves ptr short of end. It
  // does read "inf" and "nan", which isfinite refuses.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> ParseWholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // "5.0" stops at the point and is refused. A number too big for long long sets ec, so it is
  // reported as not a whole number rather than out of range.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

CLI::Validator NumberFrom(double lowest, double highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) -> std::string {
        const std::optional<double> value = ParseNumber(text);
        if (!value) return fmt::format("'{}' is not a number", text);
        if (*value < lowest || *value > highest)
          return fmt::format("must be from {} to {} (is {})", lowest, highest, text);
        return {};
      },
      "");
}

CLI::Validator WholeNumberFrom(long long lowest, long long highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) -> std::string {
        const std::optional<long long> value = ParseWholeNumber(text);
        if (!value) return fmt::format("'{}' is not a whole number", text);
        if (*value < lowest || *value > highest)
          return fmt::format("must be from {} to {} (is {})", lowest, highest, text);
        return {};
      },
      "");
}

CLI::Validator AnyWholeNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Parsed unsigned, so "-1" is refused while values above the long long range pass, up to
        // 18446744073709551615.
        uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (ec != std::errc() || ptr != end) return fmt::format("'{}' is not a whole number", text);
        return {};
      },
      "");
}

}  // namespace skiprock::app
