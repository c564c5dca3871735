#pragma once
// Writes metrics in the Prometheus text exposition format (version 0.0.4):
//
//   MetricsText out;
//   out.Counter("skiprock_matches_started_total", "Matches started since the process began", 3);
//   out.Gauge("skiprock_connections", "Open connections", 5, {{"transport", "enet"}});
//   out.Histogram("skiprock_frame_duration_seconds", "Wall time of one frame", frameHistogram);
//   std::string body = out.Take();
//
// Each family's HELP and TYPE lines are written once, before its first sample; samples of one
// family must be written one after the other. Label values are escaped, so any text may go in.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/metrics/histogram.h"

namespace skiprock::metrics {

using Label = std::pair<std::string_view, std::string_view>;

/// The content type of the format.
inline constexpr const char* kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

class MetricsText {
 public:
  void Counter(std::string_view name, std::string_view help, double value, std::initializer_list<Label> labels = {});
  void Gauge(std::string_view name, std::string_view help, double value, std::initializer_list<Label> labels = {});
  void Histogram(std::string_view name, std::string_view help, const metrics::Histogram& histogram,
                 std::initializer_list<Label> labels = {});

  const std::string& text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, std::initializer_list<Label> labels, double value, const Label* extra = nullptr);

  std::string text_;
  std::string family_;  ///< the family whose samples are being written
};

}  // namespace skiprock::metrics
