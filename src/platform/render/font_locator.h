#pragma once
// Finds the font file the game writes with: an explicit path (the `client.font` setting) when
// given, else the CJK font that fontconfig knows as "WenQuanYi Micro Hei" (Debian's
// fonts-wqy-microhei).
#include <optional>
#include <string>

namespace skiprock::render {

struct FontFile {
  std::string path;
  int faceIndex = 0;  ///< the face within a collection (.ttc)
};

inline constexpr const char* kDefaultFontFamily = "WenQuanYi Micro Hei";

/// The font to use; nothing (and `error` filled) when neither the override nor fontconfig finds one.
std::optional<FontFile> LocateFont(const std::string& overridePath, std::string* error);

}  // namespace skiprock::render
