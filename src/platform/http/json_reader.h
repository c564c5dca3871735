#pragma once
// Reads outside JSON text without exceptions: a reply that is not JSON is a value with a reason, never
// a throw across the frame loop.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace skiprock::http {

struct JsonReadResult {
  std::optional<nlohmann::json> value;  ///< absent when the text is not one JSON value
  std::string error;                    ///< why, when absent
};

JsonReadResult ReadJson(std::string_view text);

}  // namespace skiprock::http
