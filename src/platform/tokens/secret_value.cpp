/*
 * Turns a settings string into either a secret or a problem text, never both.
 */
#include "platform/tokens/secret_value.h"

#include <fstream>

namespace skiprock::tokens {

SecretValue ResolveSecret(const std::string& setting) {
  if (setting.empty() || setting.front() != '@') return {setting, ""};
  const std::string path = setting.substr(1);
  std::ifstream file(path);
  if (!file) return {"", "cannot read " + path};
  std::string line;
  std::getline(file, line);
  // getline strips only the '\n'; the '\r' of a CRLF file would otherwise become part of the
  // secret.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return {"", path + " holds no secret on its first line"};
  return {line, ""};
}

}  // namespace skiprock::tokens
