#pragma once
// The byte codec of the networking layer: little-endian, bounds-checked.
//
// Writer appends values to a growing buffer. Reader walks a span of untrusted bytes; every Read
// returns false (and the reader stays failed) when the bytes run out or a value is out of range,
// so a decoder can read a whole message and test ok() once at the end.
//
// Strings travel as UTF-16: a presence byte (1 present, 0 absent), the number of UTF-16 code units
// (u32), then each unit as 2 bytes. Arrays of u64: a presence byte, the element count (i32), then
// each element as 8 bytes. In memory strings are UTF-8.
//
// Serializer<T> maps a value type onto the codec; replicated variables, list elements and remote
// call arguments all go through it. Other modules specialise it for their own value types:
//
//   template <> struct net::Serializer<MapItem> {
//     static void Write(net::Writer& w, const MapItem& v) { w.WriteI16(v.Index); w.WriteU8(v.Type); }
//     static bool Read(net::Reader& r, MapItem& v) { return r.ReadI16(v.Index) && r.ReadU8(v.Type); }
//   };
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/math.h"

namespace skiprock::net {

/// Longest string a Reader accepts, in UTF-16 code units.
constexpr uint32_t kMaxWireStringUnits = 16 * 1024;
/// Largest u64 array a Reader accepts.
constexpr int32_t kMaxWireArrayCount = 64 * 1024;

class Writer {
 public:
  Writer() = default;
  explicit Writer(size_t reserve) { buffer_.resize(reserve); }
  /// Writes at the end of `bytes` (its memory is reused; TakeBytes gives it back).
  explicit Writer(std::vector<uint8_t>&& bytes) : buffer_(std::move(bytes)), size_(buffer_.size()) {}

  void WriteU8(uint8_t v) { *Extend(1) = v; }
  void WriteBool(bool v) { *Extend(1) = v ? 1 : 0; }
  void WriteI16(int16_t v) { WriteLittle(static_cast<uint16_t>(v)); }
  void WriteU16(uint16_t v) { WriteLittle(v); }
  void WriteI32(int32_t v) { WriteLittle(static_cast<uint32_t>(v)); }
  void WriteU32(uint32_t v) { WriteLittle(v); }
  void WriteI64(int64_t v) { WriteLittle(static_cast<uint64_t>(v)); }
  void WriteU64(uint64_t v) { WriteLittle(v); }
  void WriteF32(float v) { WriteLittle(std::bit_cast<uint32_t>(v)); }
  void WriteVec2(engine::Vec2 v) {
    WriteF32(v.x);
    WriteF32(v.y);
  }
  void WriteVec3(engine::Vec3 v) {
    WriteF32(v.x);
    WriteF32(v.y);
    WriteF32(v.z);
  }
  /// Presence byte, UTF-16 unit count (u32), units. Invalid UTF-8 turns into U+FFFD.
  void WriteString(const std::optional<std::string>& utf8);
  /// Presence byte, count (i32), elements.
  void WriteU64Array(const std::optional<std::vector<uint64_t>>& values);

  /// Unsigned LEB128: 7 bits a byte, low bits first (the layer's own framing uses it).
  void WriteVarU32(uint32_t v) { WriteVarU64(v); }
  void WriteVarU64(uint64_t v) {
    const size_t n = PutVarU64(Extend(kMaxVarU64Bytes), v);
    size_ -= kMaxVarU64Bytes - n;
  }
  static constexpr size_t kMaxVarU64Bytes = 10;
  /// Encodes `v` as WriteVarU64 does into `p` (room for kMaxVarU64Bytes); returns the bytes used.
  static size_t PutVarU64(uint8_t* p, uint64_t v) {
    size_t n = 0;
    while (v >= 0x80) {
      p[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    p[n++] = static_cast<uint8_t>(v);
    return n;
  }
  void WriteBytes(std::span<const uint8_t> bytes) { Copy(Extend(bytes.size()), bytes); }
  /// The length (a varint) and the bytes.
  [[gnu::always_inline]] void WriteBlob(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 0x80) [[unlikely]]
      return WriteLongBlob(bytes);
    uint8_t* p = Extend(1 + bytes.size());  // the usual one-byte length, in one piece
    p[0] = static_cast<uint8_t>(bytes.size());
    Copy(p + 1, bytes);
  }

  /// Most copies here are an argument list or an item of a few dozen bytes: those are done inline
  /// (two overlapping copies of a fixed size) rather than by a call.
  static void Copy(uint8_t* to, std::span<const uint8_t> from) {
    const size_t n = from.size();
    const uint8_t* p = from.data();
    if (n >= 16 && n <= 32) {
      std::memcpy(to, p, 16);
      std::memcpy(to + n - 16, p + n - 16, 16);
    } else if (n >= 8 && n < 16) {
      std::memcpy(to, p, 8);
      std::memcpy(to + n - 8, p + n - 8, 8);
    } else if (n != 0) {
      std::memcpy(to, p, n);
    }
  }
  /// Room for `count` more bytes at the end, for the caller to fill in (valid until the next write).
  uint8_t* AppendRoom(size_t count) { return Extend(count); }

  /// What was written so far (valid until the next write).
  std::span<const uint8_t> bytes() const { return {buffer_.data(), size_}; }
  std::vector<uint8_t> TakeBytes() {
    buffer_.resize(size_);
    size_ = 0;
    return std::move(buffer_);
  }
  /// For patching bytes written earlier (a length known only later).
  std::span<uint8_t> MutableBytes() { return {buffer_.data(), size_}; }
  size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  /// Forgets the bytes from `size` on.
  void Truncate(size_t size) { size_ = std::min(size, size_); }

 private:
  // The buffer is kept at its full length and only `size_` of it is written: every value of
  // every message goes through here, and growing a vector element by element costs far more
  // than a bounds check and a copy.
  uint8_t* Extend(size_t count) {
    if (buffer_.size() - size_ < count) [[unlikely]]
      Grow(count);
    uint8_t* p = buffer_.data() + size_;
    size_ += count;
    return p;
  }
  /// Out of line, so that Extend stays small enough to inline everywhere.
  void Grow(size_t count);
  void WriteLongBlob(std::span<const uint8_t> bytes);
  template <class U>
  void WriteLittle(U v) {
    uint8_t* p = Extend(sizeof(U));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, sizeof(U));
    } else {
      for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  std::vector<uint8_t> buffer_;
  size_t size_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ReadU8(uint8_t& v) {
    if (!ok_ || pos_ >= bytes_.size()) return Fail();
    v = bytes_[pos_++];
    return true;
  }
  /// Only 0 and 1 are booleans; any other byte fails.
  bool ReadBool(bool& v);
  bool ReadI16(int16_t& v) { return ReadSigned<uint16_t>(v); }
  bool ReadU16(uint16_t& v) { return ReadLittle(v); }
  bool ReadI32(int32_t& v) { return ReadSigned<uint32_t>(v); }
  bool ReadU32(uint32_t& v) { return ReadLittle(v); }
  bool ReadI64(int64_t& v) { return ReadSigned<uint64_t>(v); }
  bool ReadU64(uint64_t& v) { return ReadLittle(v); }
  /// Fails on NaN and infinities.
  bool ReadF32(float& v) {
    uint32_t u = 0;
    if (!ReadLittle(u)) return false;
    const float f = std::bit_cast<float>(u);
    if ((u & 0x7F800000u) == 0x7F800000u) return Fail();  // exponent all ones: NaN or infinity
    v = f;
    return true;
  }
  bool ReadVec2(engine::Vec2& v) {
    engine::Vec2 t;
    if (!ReadF32(t.x) || !ReadF32(t.y)) return false;
    v = t;
    return true;
  }
  bool ReadVec3(engine::Vec3& v) {
    engine::Vec3 t;
    if (!ReadF32(t.x) || !ReadF32(t.y) || !ReadF32(t.z)) return false;
    v = t;
    return true;
  }
  /// Fails on a presence byte other than 0/1, a length above kMaxWireStringUnits or beyond the
  /// remaining bytes, and on unpaired surrogates.
  bool ReadString(std::optional<std::string>& utf8);
  /// Fails on a negative count, one above kMaxWireArrayCount or beyond the remaining bytes.
  bool ReadU64Array(std::optional<std::vector<uint64_t>>& values);

  /// Fails on more than 5 (u32) / 10 (u64) bytes or a value that does not fit.
  bool ReadVarU32(uint32_t& v) {
    if (ok_ && pos_ < bytes_.size() && bytes_[pos_] < 0x80) {  // the common one-byte case
      v = bytes_[pos_++];
      return true;
    }
    return ReadLongVarU32(v);
  }
  bool ReadVarU64(uint64_t& v) {
    if (ok_ && pos_ < bytes_.size() && bytes_[pos_] < 0x80) {
      v = bytes_[pos_++];
      return true;
    }
    return ReadLongVarU64(v);
  }
  /// A length (a varint) and a view of that many bytes, as WriteBlob writes them.
  bool ReadBlob(std::span<const uint8_t>& out) {
    uint32_t length = 0;
    return ReadVarU32(length) && ReadBytes(length, out);
  }
  /// A view of the next `count` bytes (valid while the underlying buffer lives).
  bool ReadBytes(size_t count, std::span<const uint8_t>& out) {
    const uint8_t* p = nullptr;
    if (!Take(count, p)) return false;
    out = std::span<const uint8_t>(p, count);
    return true;
  }

  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
  size_t position() const { return pos_; }
  /// Marks the reader failed (a decoder found a value out of range).
  bool Fail() {
    ok_ = false;
    return false;
  }

 private:
  bool Take(size_t count, const uint8_t*& out) {
    if (!ok_ || count > bytes_.size() - pos_) return Fail();
    out = bytes_.data() + pos_;
    pos_ += count;
    return true;
  }
  template <class U>
  bool ReadLittle(U& v) {
    const uint8_t* p = nullptr;
    if (!Take(sizeof(U), p)) return false;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p, sizeof(U));
    } else {
      U acc = 0;
      for (size_t i = 0; i < sizeof(U); ++i) acc |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
      v = acc;
    }
    return true;
  }
  template <class U, class S>
  bool ReadSigned(S& v) {
    U u = 0;
    if (!ReadLittle(u)) return false;
    v = static_cast<S>(u);
    return true;
  }
  bool ReadLongVarU32(uint32_t& v);
  bool ReadLongVarU64(uint64_t& v);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

/// The types whose encoding always has the same size, with that encoding written and read on raw
/// bytes (the same bytes as Writer and Reader): a message of such values is checked for its size
/// once instead of value by value. Reading a float fails on NaN and infinities, as ReadF32 does.
template <class T>
struct FixedWire;

template <class U>
struct FixedWireLittle {
  static constexpr size_t kSize = sizeof(U);
  static void PutBits(uint8_t* p, U v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, sizeof(U));
    } else {
      for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  static U GetBits(const uint8_t* p) {
    U v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p, sizeof(U));
    } else {
      for (size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v | (static_cast<U>(p[i]) << (8 * i)));
    }
    return v;
  }
};

template <class T, class U>
struct FixedWireInteger : FixedWireLittle<U> {
  static void Put(uint8_t* p, T v) { FixedWireLittle<U>::PutBits(p, static_cast<U>(v)); }
  static bool Get(const uint8_t* p, T& v) {
    v = static_cast<T>(FixedWireLittle<U>::GetBits(p));
    return true;
  }
};

template <>
struct FixedWire<uint8_t> : FixedWireInteger<uint8_t, uint8_t> {};
template <>
struct FixedWire<int16_t> : FixedWireInteger<int16_t, uint16_t> {};
template <>
struct FixedWire<uint16_t> : FixedWireInteger<uint16_t, uint16_t> {};
template <>
struct FixedWire<int32_t> : FixedWireInteger<int32_t, uint32_t> {};
template <>
struct FixedWire<uint32_t> : FixedWireInteger<uint32_t, uint32_t> {};
template <>
struct FixedWire<int64_t> : FixedWireInteger<int64_t, uint64_t> {};
template <>
struct FixedWire<uint64_t> : FixedWireInteger<uint64_t, uint64_t> {};

template <>
struct FixedWire<float> : FixedWireLittle<uint32_t> {
  static void Put(uint8_t* p, float v) { PutBits(p, std::bit_cast<uint32_t>(v)); }
  static bool Get(const uint8_t* p, float& v) {
    const uint32_t u = GetBits(p);
    if ((u & 0x7F800000u) == 0x7F800000u) return false;  // NaN or infinity
    v = std::bit_cast<float>(u);
    return true;
  }
};

template <>
struct FixedWire<engine::Vec2> {
  static constexpr size_t kSize = 8;
  static void Put(uint8_t* p, engine::Vec2 v) {
    FixedWire<float>::Put(p, v.x);
    FixedWire<float>::Put(p + 4, v.y);
  }
  static bool Get(const uint8_t* p, engine::Vec2& v) {
    return FixedWire<float>::Get(p, v.x) && FixedWire<float>::Get(p + 4, v.y);
  }
};

template <>
struct FixedWire<engine::Vec3> {
  static constexpr size_t kSize = 12;
  static void Put(uint8_t* p, engine::Vec3 v) {
    FixedWire<float>::Put(p, v.x);
    FixedWire<float>::Put(p + 4, v.y);
    FixedWire<float>::Put(p + 8, v.z);
  }
  static bool Get(const uint8_t* p, engine::Vec3& v) {
    return FixedWire<float>::Get(p, v.x) && FixedWire<float>::Get(p + 4, v.y) && FixedWire<float>::Get(p + 8, v.z);
  }
};

template <class T>
concept FixedWireType = requires {
  FixedWire<T>::kSize;
};

/// Maps a value type onto the codec. Specialised below for the layer's own types.
template <class T>
struct Serializer;

#define SKIPROCK_NET_SERIALIZER(Type, WriteFn, ReadFn)            \
  template <>                                                     \
  struct Serializer<Type> {                                       \
    static void Write(Writer& w, const Type& v) { w.WriteFn(v); } \
    static bool Read(Reader& r, Type& v) { return r.ReadFn(v); }  \
  };

SKIPROCK_NET_SERIALIZER(uint8_t, WriteU8, ReadU8)
SKIPROCK_NET_SERIALIZER(bool, WriteBool, ReadBool)
SKIPROCK_NET_SERIALIZER(int16_t, WriteI16, ReadI16)
SKIPROCK_NET_SERIALIZER(uint16_t, WriteU16, ReadU16)
SKIPROCK_NET_SERIALIZER(int32_t, WriteI32, ReadI32)
SKIPROCK_NET_SERIALIZER(uint32_t, WriteU32, ReadU32)
SKIPROCK_NET_SERIALIZER(int64_t, WriteI64, ReadI64)
SKIPROCK_NET_SERIALIZER(uint64_t, WriteU64, ReadU64)
SKIPROCK_NET_SERIALIZER(float, WriteF32, ReadF32)
SKIPROCK_NET_SERIALIZER(engine::Vec2, WriteVec2, ReadVec2)
SKIPROCK_NET_SERIALIZER(engine::Vec3, WriteVec3, ReadVec3)
SKIPROCK_NET_SERIALIZER(std::optional<std::string>, WriteString, ReadString)
SKIPROCK_NET_SERIALIZER(std::optional<std::vector<uint64_t>>, WriteU64Array, ReadU64Array)

#undef SKIPROCK_NET_SERIALIZER

/// A plain string is always present on the wire; an absent string reads as "".
template <>
struct Serializer<std::string> {
  static void Write(Writer& w, const std::string& v) { w.WriteString(v); }
  static bool Read(Reader& r, std::string& v) {
    std::optional<std::string> s;
    if (!r.ReadString(s)) return false;
    v = s.value_or(std::string());
    return true;
  }
};

/// A plain vector is always present on the wire; an absent array reads as empty.
template <>
struct Serializer<std::vector<uint64_t>> {
  static void Write(Writer& w, const std::vector<uint64_t>& v) { w.WriteU64Array(v); }
  static bool Read(Reader& r, std::vector<uint64_t>& v) {
    std::optional<std::vector<uint64_t>> a;
    if (!r.ReadU64Array(a)) return false;
    v = a.value_or(std::vector<uint64_t>());
    return true;
  }
};

/// UTF-8 <-> UTF-16 helpers used by the string encoding (exposed for tests).
std::u16string Utf8ToUtf16(std::string_view utf8);
/// Returns false on an unpaired surrogate.
bool Utf16ToUtf8(std::u16string_view utf16, std::string& out);

}  // namespace skiprock::net
