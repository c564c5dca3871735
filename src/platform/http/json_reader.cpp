/*
 * Parses JSON text, turning the library's exceptions into an error string.
 */
#include "platform/http/json_reader.h"

namespace skiprock::http {

JsonReadResult ReadJson(std::string_view text) {
  JsonReadResult result;
  try {
    result.value = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // The assignment never happened, so value stays absent.
    result.error = e.what();
  }
  return result;
}

}  // namespace skiprock::http
