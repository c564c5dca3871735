#pragma once
// Reads a whole file that a person names (a map, the settings, the UI package, a picture) with a
// bound on its size, so a path such as /dev/zero or a runaway file is an error instead of memory
// growing until the process dies.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace skiprock::engine {

struct FileBound {
  size_t maxBytes = 0;
  /// What the file is, for the message: "a map file".
  const char* kind = "a file";
};

/// The whole file, or nothing with `why` telling the reason ("cannot be read", "is a directory",
/// "is larger than 1 MiB, the most a map file may be").
std::optional<std::string> ReadBoundedFile(const std::filesystem::path& path, FileBound bound, std::string* why);

/// "64 KiB", "16 MiB" or "100 bytes".
std::string DescribeBytes(size_t bytes);

}  // namespace skiprock::engine
