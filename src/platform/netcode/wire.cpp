/*
 * Converts strings between the UTF-8 kept in memory and the UTF-16 sent on the wire, and holds the
 * parts of Writer and Reader that are too large or too rare to inline. Conversion is lenient on
 * the way out, where malformed UTF-8 is replaced, and strict on the way in, where an unpaired
 * surrogate fails the reader. The composite reads check a count against the remaining bytes before
 * allocating, and set the caller's value only on success.
 */
#include "platform/netcode/wire.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace skiprock::net {

// ---------------------------------------------------------------- UTF-8 / UTF-16

namespace {
// Decodes one code point at `i`; returns its length, or 0 for an invalid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t extra = 0;
  // Smallest code point that needs this many bytes: C0 80 decodes to 0, below 0x80, and is
  // rejected as overlong.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Callers keep i < s.size(), so the subtraction cannot wrap. E2 82 at the end of the text has
  // extra = 2 and 2 bytes left, so it is cut short.
  if (extra >= s.size() - i) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return extra + 1;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence never yields more units than it has bytes.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    size_t length = DecodeUtf8(utf8, i, cp);
    if (length == 0) {
      // Replaces whatever partial value the decoder left in cp. Skipping a single byte
      // resynchronises at the next one, so ED A0 80 (an encoded surrogate) becomes three U+FFFD.
      cp = 0xFFFD;
      length = 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 gives v = 0xF600, hence the pair D83D DE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

bool Utf16ToUtf8(std::u16string_view utf16, std::string& out) {
  out.clear();
  // Upper bound: a lone unit takes at most 3 bytes, a pair 4 for its two units.
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= utf16.size()) return false;
      const char32_t low = utf16[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

// ---------------------------------------------------------------- Writer

void Writer::WriteString(const std::optional<std::string>& utf8) {
  if (!utf8) {
    WriteU8(0);
    return;
  }
  // Converted first because the count on the wire is in UTF-16 units, not UTF-8 bytes.
  const std::u16string units = Utf8ToUtf16(*utf8);
  WriteU8(1);
  WriteU32(static_cast<uint32_t>(units.size()));
  for (char16_t u : units) WriteU16(static_cast<uint16_t>(u));
}

void Writer::WriteU64Array(const std::optional<std::vector<uint64_t>>& values) {
  if (!values) {
    WriteU8(0);
    return;
  }
  WriteU8(1);
  WriteI32(static_cast<int32_t>(values->size()));
  for (uint64_t v : *values) WriteU64(v);
}

// Doubling keeps repeated small appends cheap, while the last term covers one large append: 60
// bytes used of 64 plus 100 more gives 160. Resizing may move the memory, so pointers from earlier
// Extend calls go stale.
void Writer::Grow(size_t count) { buffer_.resize(std::max<size_t>({64, buffer_.size() * 2, size_ + count})); }

void Writer::WriteLongBlob(std::span<const uint8_t> bytes) {
  // A length of 0x80 or more needs several varint bytes: 200 is written as C8 01.
  WriteVarU32(static_cast<uint32_t>(bytes.size()));
  WriteBytes(bytes);
}

// ---------------------------------------------------------------- Reader

bool Reader::ReadBool(bool& v) {
  uint8_t b = 0;
  if (!ReadU8(b)) return false;
  if (b > 1) return Fail();
  v = b == 1;
  return true;
}

bool Reader::ReadString(std::optional<std::string>& utf8) {
  bool present = false;
  if (!ReadBool(present)) return false;
  if (!present) {
    utf8.reset();
    return true;
  }
  uint32_t units = 0;
  if (!ReadU32(units)) return false;
  // Must precede the allocation, so a short message cannot demand a large one. It also guarantees
  // that the unit reads below succeed, which is why their results are ignored.
  if (units > kMaxWireStringUnits || static_cast<size_t>(units) * 2 > remaining()) return Fail();
  std::u16string text(units, u'\0');
  for (uint32_t i = 0; i < units; ++i) {
    uint16_t u = 0;
    ReadU16(u);
    text[i] = static_cast<char16_t>(u);
  }
  std::string decoded;
  if (!Utf16ToUtf8(text, decoded)) return Fail();
  utf8 = std::move(decoded);
  return true;
}

bool Reader::ReadU64Array(std::optional<std::vector<uint64_t>>& values) {
  bool present = false;
  if (!ReadBool(present)) return false;
  if (!present) {
    values.reset();
    return true;
  }
  int32_t count = 0;
  if (!ReadI32(count)) return false;
  // The sign is tested before the cast, which would turn -1 into a huge size.
  if (count < 0 || count > kMaxWireArrayCount || static_cast<size_t>(count) * 8 > remaining()) return Fail();
  std::vector<uint64_t> out(static_cast<size_t>(count));
  for (auto& v : out) ReadU64(v);
  values = std::move(out);
  return true;
}

bool Reader::ReadLongVarU64(uint64_t& v) {
  uint64_t acc = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    uint8_t b = 0;
    if (!ReadU8(b)) return false;
    // Nine bytes supply 63 bits, leaving one for the tenth.
    if (shift == 63 && b > 1) return Fail();  // the tenth byte holds only the top bit
    acc |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      v = acc;
      return true;
    }
  }
  return Fail();
}

bool Reader::ReadLongVarU32(uint32_t& v) {
  uint64_t wide = 0;
  const size_t start = pos_;
  if (!ReadLongVarU64(wide)) return false;
  // Five bytes carry 35 bits, so the value needs its own check. The byte count rejects padded
  // forms such as 80 80 80 80 80 00, a zero in six bytes.
  if (wide > 0xFFFFFFFFull || pos_ - start > 5) return Fail();
  v = static_cast<uint32_t>(wide);
  return true;
}

}  // namespace skiprock::net
