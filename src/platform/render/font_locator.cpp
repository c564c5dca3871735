#include "platform/render/font_locator.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>

namespace skiprock::render {

namespace {

std::optional<FontFile> AskFontconfig(const char* family) {
  if (FcInit() == FcFalse) return std::nullopt;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern == nullptr) {
    FcFini();
    return std::nullopt;
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) {
    FcFini();
    return std::nullopt;
  }
  std::optional<FontFile> found;
  FcChar8* file = nullptr;
  FcChar8* matchedFamily = nullptr;
  int index = 0;
  // fontconfig always answers with something; only the family asked for will do, as a Latin
  // fallback would draw every Chinese text as boxes.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      std::string(reinterpret_cast<const char*>(matchedFamily)) == family) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    found = FontFile{reinterpret_cast<const char*>(file), index};
  }
  FcPatternDestroy(match);
  // The answer is a path; fontconfig's caches are not needed after it (SDL_ttf opens the file).
  FcFini();
  return found;
}

}  // namespace

std::optional<FontFile> LocateFont(const std::string& overridePath, std::string* error) {
  if (!overridePath.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(overridePath, ec)) {
      if (error) *error = "font file " + overridePath + " not found";
      return std::nullopt;
    }
    return FontFile{overridePath, 0};
  }
  if (auto found = AskFontconfig(kDefaultFontFamily)) return found;
  if (error) {
    *error = std::string("fontconfig knows no \"") + kDefaultFontFamily +
             "\" (install fonts-wqy-microhei, or set client.font in skiprock.toml)";
  }
  return std::nullopt;
}

}  // namespace skiprock::render
