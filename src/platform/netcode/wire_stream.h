#pragma once
// One serialize function per message, for both directions: a message's Serialize(stream) names its
// fields once, and the stream either writes them (WriteStream) or reads and checks them
// (ReadStream). A ReadStream fails on the first value that is short or out of range and stays
// failed, so Serialize can chain its steps with &&.
//
//   template <class S> bool Serialize(S& s) { return s.VarU32(object) && s.Expect(object != 0) && s.AtEnd(); }
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/engine/math.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

class WriteStream {
 public:
  static constexpr bool kReading = false;
  explicit WriteStream(Writer& w) : w_(w) {}

  bool U8(uint8_t& v) { return w_.WriteU8(v), true; }
  bool U32(uint32_t& v) { return w_.WriteU32(v), true; }
  bool F32(float& v) { return w_.WriteF32(v), true; }
  bool Vec3(engine::Vec3& v) { return w_.WriteVec3(v), true; }
  bool VarU32(uint32_t& v) { return w_.WriteVarU32(v), true; }
  bool VarU64(uint64_t& v) { return w_.WriteVarU64(v), true; }
  bool String(std::optional<std::string>& v) { return w_.WriteString(v), true; }
  /// A length (varint) and that many bytes.
  bool Blob(std::span<const uint8_t>& v) { return w_.WriteBlob(v), true; }
  /// Everything up to the end of the enclosing body.
  bool Rest(std::span<const uint8_t>& v) { return w_.WriteBytes(v), true; }
  /// A condition the message must meet; a sender that breaks it writes a message no peer accepts.
  bool Expect(bool condition) { return condition; }
  bool AtEnd() { return true; }
  Writer& writer() { return w_; }

 private:
  Writer& w_;
};

class ReadStream {
 public:
  static constexpr bool kReading = true;
  explicit ReadStream(Reader& r) : r_(r) {}

  bool U8(uint8_t& v) { return r_.ReadU8(v); }
  bool U32(uint32_t& v) { return r_.ReadU32(v); }
  bool F32(float& v) { return r_.ReadF32(v); }
  bool Vec3(engine::Vec3& v) { return r_.ReadVec3(v); }
  bool VarU32(uint32_t& v) { return r_.ReadVarU32(v); }
  bool VarU64(uint64_t& v) { return r_.ReadVarU64(v); }
  bool String(std::optional<std::string>& v) { return r_.ReadString(v); }
  bool Blob(std::span<const uint8_t>& v) { return r_.ReadBlob(v); }
  bool Rest(std::span<const uint8_t>& v) { return r_.ReadBytes(r_.remaining(), v); }
  bool Expect(bool condition) { return condition || r_.Fail(); }
  bool AtEnd() { return r_.ok() && (r_.remaining() == 0 || r_.Fail()); }
  Reader& reader() { return r_; }

 private:
  Reader& r_;
};

}  // namespace skiprock::net
