#include "platform/engine/bounded_file.h"

#include <algorithm>
#include <fstream>

#include "fmt/format.h"

namespace skiprock::engine {

std::string DescribeBytes(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

std::optional<std::string> ReadBoundedFile(const std::filesystem::path& path, FileBound bound, std::string* why) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    *why = "is a directory";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot be read";
    return std::nullopt;
  }
  // Read in pieces up to one byte past the bound: the size a file claims (none for a device or a
  // pipe) is not trusted.
  std::string text;
  char piece[64 * 1024];
  while (in) {
    const size_t room = bound.maxBytes + 1 - text.size();
    in.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, room)));
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (text.size() > bound.maxBytes) {
      *why = fmt::format("is larger than {}, the most {} may be", DescribeBytes(bound.maxBytes), bound.kind);
      return std::nullopt;
    }
  }
  if (in.bad()) {
    *why = "cannot be read";
    return std::nullopt;
  }
  return text;
}

}  // namespace skiprock::engine
