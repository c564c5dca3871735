// The connect request's optional members: tag · length · value, each tag at most once, after the
// connection data. Unknown tags are skipped so that a later layout can add members.
#include <bitset>

#include "platform/netcode/messages.h"

namespace skiprock::net::msg {

using protocol::RequestMember;

namespace {

// The blob carries its own length, which lets a reader step over a tag it does not know.
void WriteMember(Writer& w, RequestMember tag, std::span<const uint8_t> value) {
  w.WriteU8(static_cast<uint8_t>(tag));
  w.WriteBlob(value);
}

std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

/// Length of the UTF-8 sequence starting at `text[i]` and its code point, or 0 when it is not a
/// valid, shortest-form sequence of a scalar value.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  // The lead byte's high bits give the length and its low bits start the code point. For C3 A9 the
  // lead leaves 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, so this longer spelling of NUL is refused; surrogates and values past 0x10FFFF are
  // too.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

// The size limit counts bytes, not characters. An empty name is refused; a request without a name
// leaves the member out instead.
bool IsDisplayName(std::string_view name) {
  if (name.empty() || name.size() > protocol::kMaxDisplayNameBytes) return false;
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(name, i, cp);
    // Refuses the control characters: below 0x20, and 0x7F to 0x9F. Testing length first also
    // keeps i moving forward, since a zero length would loop forever.
    if (length == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
    i += length;
  }
  return true;
}

// Reads only the leading number, so the version can be learned even when the rest of the body has
// a layout this code cannot decode.
bool ConnectRequest::ReadVersion(std::span<const uint8_t> body, uint32_t& version) {
  Reader r(body);
  return r.ReadU32(version);
}

// Absence carries meaning: a false spectator or an empty join token is simply not written.
void ConnectRequest::WriteMembers(Writer& w) const {
  if (resumeToken) WriteMember(w, RequestMember::ResumeToken, *resumeToken);
  if (!joinToken.empty()) WriteMember(w, RequestMember::JoinToken, joinToken);
  if (displayName) WriteMember(w, RequestMember::DisplayName, BytesOf(*displayName));
  if (spectator) {
    const uint8_t one = 1;
    WriteMember(w, RequestMember::Spectator, std::span<const uint8_t>(&one, 1));
  }
}

// Reads until the body is used up. On false, members read before the bad one stay set, so the
// request is not to be used.
bool ConnectRequest::ReadMembers(Reader& r) {
  std::bitset<256> seen;
  size_t members = 0;
  while (r.remaining() > 0) {
    uint8_t tag = 0;
    std::span<const uint8_t> value;
    if (!r.ReadU8(tag) || !r.ReadBlob(value)) return false;
    // Unknown tags count here too, so skipping them does not get round the limit or the ban on
    // repeats. The set has 256 bits, one for every value a tag byte can take.
    if (seen[tag] || ++members > protocol::kMaxRequestMembers) return r.Fail();
    seen[tag] = true;
    switch (static_cast<RequestMember>(tag)) {
      case RequestMember::ResumeToken:
        // The length must match exactly before the copy below, which writes as many bytes as the
        // value holds.
        if (value.size() != protocol::kResumeTokenBytes) return r.Fail();
        resumeToken.emplace();
        std::copy(value.begin(), value.end(), resumeToken->begin());
        break;
      case RequestMember::JoinToken:
        if (value.empty() || value.size() > protocol::kMaxJoinTokenBytes) return r.Fail();
        joinToken = value;
        break;
      case RequestMember::DisplayName: {
        const std::string_view name(reinterpret_cast<const char*>(value.data()), value.size());
        if (!IsDisplayName(name)) return r.Fail();
        displayName.emplace(name);
        break;
      }
      case RequestMember::Spectator:
        // An explicit 0 is accepted and means the same as leaving the member out.
        if (value.size() != 1 || value[0] > 1) return r.Fail();
        spectator = value[0] == 1;
        break;
      default: break;  // a member of a later layout
    }
  }
  return r.ok();
}

}  // namespace skiprock::net::msg
