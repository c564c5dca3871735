/*
 * Builds the Prometheus text by appending to one string. Each public call first has Family write
 * the HELP and TYPE lines if the family changed, then has Sample write a line with name, labels
 * and value. A histogram becomes several such samples under one family.
 */
#include "platform/metrics/metrics_text.h"

#include <fmt/format.h>

#include <cmath>

namespace skiprock::metrics {
namespace {

// Label values escape backslash, double quote and line feed; HELP texts backslash and line feed.
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  // With quotes set, a"b becomes a\"b; without it, as for HELP texts, the quote stays as it is.
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// The format spells these values NaN, +Inf and -Inf, while fmt would write them in lower case.
void AppendValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    fmt::format_to(std::back_inserter(out), "{}", value);
  }
}

}  // namespace

void MetricsText::Family(std::string_view name, std::string_view type, std::string_view help) {
  // Only the latest family is remembered. Writing a, b and then a again would repeat a's header,
  // which is why samples of a family must be consecutive.
  if (family_ == name) return;
  family_ = name;
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  AppendEscaped(text_, help, false);
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void MetricsText::Sample(std::string_view name, std::initializer_list<Label> labels, double value, const Label* extra) {
  text_ += name;
  // Braces appear only when there is a label; extra goes last, as in x_bucket{a="b",le="0.5"} 2.
  if (labels.size() > 0 || extra != nullptr) {
    text_ += '{';
    bool first = true;
    auto append = [&](const Label& label) {
      if (!first) text_ += ',';
      first = false;
      text_ += label.first;
      text_ += "=\"";
      AppendEscaped(text_, label.second, true);
      text_ += '"';
    };
    for (const Label& label : labels) append(label);
    if (extra != nullptr) append(*extra);
    text_ += '}';
  }
  text_ += ' ';
  AppendValue(text_, value);
  text_ += '\n';
}

void MetricsText::Counter(std::string_view name, std::string_view help, double value,
                          std::initializer_list<Label> labels) {
  Family(name, "counter", help);
  Sample(name, labels, value);
}

void MetricsText::Gauge(std::string_view name, std::string_view help, double value,
                        std::initializer_list<Label> labels) {
  Family(name, "gauge", help);
  Sample(name, labels, value);
}

void MetricsText::Histogram(std::string_view name, std::string_view help, const metrics::Histogram& histogram,
                            std::initializer_list<Label> labels) {
  Family(name, "histogram", help);
  const std::string bucket = fmt::format("{}_bucket", name);
  // Runs one past the last bound to add the +Inf bucket. With bounds 0.1 and 0.5, observations of
  // 0.05, 0.3 and 2 give 1, 2 and 3.
  for (size_t i = 0; i <= histogram.BoundCount(); ++i) {
    const std::string le = i < histogram.BoundCount() ? fmt::format("{}", histogram.Bound(i)) : "+Inf";
    // Label holds views, so the string le must live until Sample returns.
    const Label extra{"le", le};
    Sample(bucket, labels, static_cast<double>(histogram.Cumulative(i)), &extra);
  }
  Sample(fmt::format("{}_sum", name), labels, histogram.Sum());
  Sample(fmt::format("{}_count", name), labels, static_cast<double>(histogram.Count()));
}

}  // namespace skiprock::metrics
