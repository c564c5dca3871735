/*
 * Turns raw bytes into a name fit to show, or into a reason for refusing them. CleanPlayerName
 * walks the bytes one decoded code point at a time, gives up at the first invalid or control
 * character, and cuts the trimmed name out of the original bytes without encoding it again.
 * PlayerLabel puts a non-empty name through the same check, so one that fails it falls back to the
 * numbered label.
 */
#include "game/rules/player_name.h"

#include <utility>

namespace skiprock::game {

namespace {

/// The code point at `text[i]` and its length in bytes; length 0 when the bytes there are not
/// valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, size_t> DecodeAt(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  // Comes before any continuation byte is read, so a sequence cut short by the end of the text is
  // refused instead of being read past its end.
  if (i + n > text.size()) return {0, 0};
  for (size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  // The minimum catches overlong forms: the bytes C0 80 decode to 0, below the 0x80 that a
  // two-byte form must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029; }
bool IsSpace(char32_t cp) { return cp == U' ' || cp == 0x3000 || cp == 0xA0; }

std::nullopt_t Fail(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CleanPlayerName(std::string_view raw, std::string* why) {
  // Decode once, remembering where the name's first and last non-space characters are.
  size_t first = std::string_view::npos;
  size_t end = 0;
  size_t chars = 0;
  size_t firstChar = 0;
  size_t lastChar = 0;
  for (size_t i = 0; i < raw.size();) {
    const auto [cp, n] = DecodeAt(raw, i);
    if (n == 0) return Fail(why, "the name is not valid text (UTF-8)");
    if (IsControl(cp)) return Fail(why, "the name may not hold control characters");
    ++chars;
    if (!IsSpace(cp)) {
      if (first == std::string_view::npos) {
        first = i;
        firstChar = chars;
      }
      end = i + n;
      lastChar = chars;
    }
    i += n;
  }
  if (first == std::string_view::npos) return Fail(why, "the name is empty");
  // Inner spaces count and outer ones do not: two spaces, "ab" and a space give firstChar 3 and
  // lastChar 4, so a length of 2.
  if (lastChar - firstChar + 1 > kMaxPlayerNameChars) return Fail(why, "the name is longer than 12 characters");
  return std::string(raw.substr(first, end - first));
}

std::string PlayerLabel(int playerIndex, std::string_view name) {
  if (!name.empty()) {
    if (std::optional<std::string> clean = CleanPlayerName(name)) return *clean;
  }
  return "玩家" + std::to_string(playerIndex + 1);
}

}  // namespace skiprock::game
