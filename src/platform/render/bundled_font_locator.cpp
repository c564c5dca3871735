// The browser's font: the subset of the CJK font that the site bundles with its pictures (the
// characters the screens write, and ASCII), at a fixed place of the page's file system. Stands in
// for font_locator.cpp, which asks fontconfig.
#include <filesystem>

#include "platform/render/font_locator.h"

namespace skiprock::render {

namespace {
constexpr const char* kBundledFont = "/assets/fonts/ui.ttf";
}

std::optional<FontFile> LocateFont(const std::string& overridePath, std::string* error) {
  const std::string path = overridePath.empty() ? kBundledFont : overridePath;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "font file " + path + " not found";
    return std::nullopt;
  }
  return FontFile{path, 0};
}

}  // namespace skiprock::render
