#pragma once
// A secret given in the settings either as itself or as "@FILE" (the first line of that file, so
// that the secret stays out of the settings file and the process list).
#include <optional>
#include <string>

namespace skiprock::tokens {

struct SecretValue {
  std::string value;
  /// Why the secret could not be read (the file, never the secret); empty when it was.
  std::string problem;
};

/// "" stays "" (no secret); "@path" reads the first line of path, without its line end.
SecretValue ResolveSecret(const std::string& setting);

}  // namespace skiprock::tokens
