/*
 * Stores timed messages in a file, as a fixed header and then zstd-compressed chunks, and reads
 * such a file back whole. When writing, Add gathers records in memory for each segment, and chunks
 * reach the file once their segment has ended and every segment begun before it has been written
 * or dropped. When reading, ReadRecordingFile loads the bytes, ParseRecording checks the header
 * and the framing of each chunk, and ReadChunkRecords takes the messages out. Damage is thrown as
 * a RecordingError that names a byte offset.
 */
#include "platform/netcode/recording.h"

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/netcode/protocol.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

namespace {

constexpr char kMagic[8] = {'S', 'K', 'I', 'P', 'R', 'E', 'C', '\n'};
constexpr int kZstdLevel = 3;

}  // namespace

RecordingError::RecordingError(const std::string& file, uint64_t offset, const std::string& reason)
    : std::runtime_error(file + ": at byte " + std::to_string(offset) + ": " + reason), offset_(offset) {}

// ---------------------------------------------------------------- writing

RecordingWriter::~RecordingWriter() {
  // Segments still pending are written here too, but the result is lost: a caller that must know
  // whether the file is complete calls Close itself.
  if (IsOpen()) Close();
}

bool RecordingWriter::Open(const std::string& path, const RecordingHeader& header) {
  path_ = path;
  file_.open(path, std::ios::binary | std::ios::trunc);
  if (!file_) {
    error_ = "cannot create " + path;
    return false;
  }
  // The magic fills bytes 0 to 7, so the format version sits at 8 and the protocol version at 12,
  // the offsets ParseRecording gives in its errors.
  Writer w(kRecordingHeaderBytes);
  w.WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kMagic), sizeof(kMagic)));
  w.WriteU32(header.formatVersion);
  w.WriteU32(header.protocolVersion);
  w.WriteU64(header.seed);
  w.WriteU64(header.mapDigest);
  w.WriteI64(header.date);
  file_.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
  failed_ = !file_;
  pending_.clear();
  written_ = 0;
  return !failed_;
}

// The id only finds the segment while it is pending. Its number in the file is given out by
// WriteEnded, so the two can differ.
RecordingWriter::SegmentId RecordingWriter::BeginSegment() {
  pending_.push_back(Pending{nextId_, {}, {}, 0.0f, false});
  return nextId_++;
}

RecordingWriter::Pending* RecordingWriter::Find(SegmentId segment) {
  for (Pending& p : pending_) {
    if (p.id == segment) return &p;
  }
  return nullptr;
}

// A message for an ended or unknown segment, or one that comes while no file is open, is ignored
// without an error.
void RecordingWriter::Add(SegmentId segment, float time, std::span<const uint8_t> message) {
  Pending* p = IsOpen() ? Find(segment) : nullptr;
  if (p == nullptr || p->ended) return;
  // The reader refuses times that run backwards or are not finite, so such a time becomes the last
  // one stored: after 5.0, both 4.8 and NaN are written as 5.0.
  if (!std::isfinite(time) || time < p->lastTime) time = p->lastTime;
  // A message is never split over two chunks; one larger than kChunkBytes still goes whole into a
  // new chunk. firstTimes grows together with chunks, so the same index serves both in WriteEnded.
  if (p->chunks.empty() || p->chunks.back().size() + message.size() > kChunkBytes) {
    p->chunks.emplace_back();
    p->firstTimes.push_back(time);
  }
  p->lastTime = time;
  Writer w(std::move(p->chunks.back()));
  w.WriteF32(time);
  w.WriteVarU32(static_cast<uint32_t>(message.size()));
  w.WriteBytes(message);
  p->chunks.back() = w.TakeBytes();
}

void RecordingWriter::EndSegment(SegmentId segment) {
  if (Pending* p = Find(segment)) p->ended = true;
  WriteEnded();
}

// An ended segment can still be dropped while an earlier one holds it back. Removing the front
// segment may release ended ones behind it, hence the call to WriteEnded.
void RecordingWriter::DropSegment(SegmentId segment) {
  std::erase_if(pending_, [segment](const Pending& p) { return p.id == segment; });
  WriteEnded();
}

// Writes from the front and stops at the first segment still open. If A, B and C were begun in
// that order and B and C have ended, both wait for A; then they go out as 0, 1 and 2. Had A no
// messages, B would be 0: empty segments take no number, since the reader accepts no gaps.
void RecordingWriter::WriteEnded() {
  while (!pending_.empty() && pending_.front().ended) {
    const Pending& p = pending_.front();
    if (!p.chunks.empty()) {
      for (size_t i = 0; i < p.chunks.size(); ++i) WriteChunk(written_, p.firstTimes[i], p.chunks[i]);
      ++written_;
    }
    pending_.pop_front();
  }
}

void RecordingWriter::WriteChunk(uint32_t number, float firstTime, const std::vector<uint8_t>& raw) {
  // After one failure nothing more is written, so no chunk follows a partly written one.
  if (!IsOpen() || failed_) return;
  std::vector<uint8_t> packed(ZSTD_compressBound(raw.size()));
  // A checksum in every frame, so a damaged chunk is found as such rather than read as records.
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kZstdLevel);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  const size_t size = ZSTD_compress2(context.get(), packed.data(), packed.size(), raw.data(), raw.size());
  if (ZSTD_isError(size)) {
    failed_ = true;
    error_ = std::string("compression failed: ") + ZSTD_getErrorName(size);
    return;
  }
  Writer w(kRecordingChunkHeaderBytes);
  w.WriteU32(number);
  w.WriteF32(firstTime);
  w.WriteU32(static_cast<uint32_t>(raw.size()));
  w.WriteU32(static_cast<uint32_t>(size));
  file_.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
  file_.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
  if (!file_) {
    failed_ = true;
    error_ = "write failed: " + path_;
  }
}

// Segments still open are ended as they stand, so what they gathered is kept. A second call only
// repeats the outcome.
bool RecordingWriter::Close() {
  if (!IsOpen()) return !failed_;
  for (Pending& p : pending_) p.ended = true;
  WriteEnded();
  // Closing flushes what the stream still buffers, so a write error may show only here. An earlier
  // error text is kept, being nearer the cause.
  file_.close();
  if (!file_) {
    failed_ = true;
    if (error_.empty()) error_ = "write failed: " + path_;
  }
  return !failed_;
}

// ---------------------------------------------------------------- reading

namespace {

// Appends one chunk's records (time, varint length, bytes) to the segment. Time order holds across
// chunks: a continuing chunk may not begin before the segment's last message.
void ReadChunkRecords(std::span<const uint8_t> raw, const std::string& name, uint64_t chunkAt, float firstTime,
                      RecordedSegment& segment) {
  Reader r(raw);
  float lastTime = segment.messages.empty() ? firstTime : segment.end();
  bool first = true;
  while (r.remaining() > 0) {
    // Offsets inside a chunk are of its uncompressed content; the chunk's own offset is said too.
    const auto fail = [&](const std::string& why) {
      throw RecordingError(name, chunkAt,
                           why + " (at byte " + std::to_string(r.position()) + " of the chunk's content)");
    };
    float time = 0.0f;
    std::span<const uint8_t> bytes;
    if (!r.ReadF32(time)) fail("a record is cut short");
    // An exact comparison works because the writer stores the same float in both places.
    if (first && time != firstTime) fail("the chunk's first record is not at the time its header says");
    if (!std::isfinite(time) || time < 0.0f || time < lastTime) fail("a record's game time is out of order");
    if (!r.ReadBlob(bytes)) fail("a record is cut short");
    if (bytes.empty() || bytes.size() > protocol::kMaxPacketBytes) fail("a record's message has an impossible size");
    lastTime = time;
    first = false;
    segment.messages.push_back(RecordedMessage{time, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
}

}  // namespace

// Segments may overlap, so the last one to begin need not be the last to end.
float Recording::Duration() const {
  float end = 0.0f;
  for (const RecordedSegment& s : segments) end = std::max(end, s.end());
  return end;
}

// With segments starting at 0, 10 and 25, time 12 gives 1 and time 10 also gives 1. A time before
// the first start gives 0, and so does a recording without segments, so the caller must check for
// that.
size_t Recording::SegmentAt(float time) const {
  // Segments begin in order: the last one that began by `time`.
  const auto after = std::upper_bound(segments.begin(), segments.end(), time,
                                      [](float t, const RecordedSegment& s) { return t < s.start(); });
  return after == segments.begin() ? 0 : static_cast<size_t>(after - segments.begin()) - 1;
}

Recording ParseRecording(std::span<const uint8_t> bytes, const std::string& name) {
  Recording recording;
  // With the full header length checked here, the header reads below cannot run short, which is
  // why their results are not tested.
  if (bytes.size() < kRecordingHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
    throw RecordingError(name, 0, "not a recording (no recording header)");
  }
  Reader r(bytes);
  std::span<const uint8_t> magic;
  RecordingHeader& h = recording.header;
  r.ReadBytes(sizeof(kMagic), magic);
  r.ReadU32(h.formatVersion);
  if (h.formatVersion != kRecordingFormatVersion) {
    throw RecordingError(name, 8,
                         "recording format " + std::to_string(h.formatVersion) + ", this program reads " +
                             std::to_string(kRecordingFormatVersion));
  }
  r.ReadU32(h.protocolVersion);
  if (h.protocolVersion != protocol::kVersion) {
    throw RecordingError(name, 12,
                         "recorded with protocol " + std::to_string(h.protocolVersion) + ", this program speaks " +
                             std::to_string(protocol::kVersion));
  }
  r.ReadU64(h.seed);
  r.ReadU64(h.mapDigest);
  r.ReadI64(h.date);

  std::vector<uint8_t> raw;
  while (r.remaining() > 0) {
    const uint64_t at = r.position();
    uint32_t number = 0;
    float firstTime = 0.0f;
    uint32_t rawSize = 0;
    uint32_t packedSize = 0;
    std::span<const uint8_t> packed;
    if (!r.ReadU32(number) || !r.ReadF32(firstTime) || !r.ReadU32(rawSize) || !r.ReadU32(packedSize))
      throw RecordingError(name, at, "a chunk header is cut short");
    // A chunk continues its segment or starts the next one.
    const uint64_t begun = recording.segments.size();
    // After segments 0 and 1 have begun, number 2 starts a segment, 1 continues the last, and 0 or
    // 3 is refused.
    const bool starts = number == begun;
    const bool continues = begun > 0 && uint64_t{number} + 1 == begun;
    if (!starts && !continues) {
      throw RecordingError(name, at,
                           "a chunk of segment " + std::to_string(number) + " after segment " +
                               std::to_string(recording.segments.size()) + " began");
    }
    if (!std::isfinite(firstTime) || firstTime < 0.0f)
      throw RecordingError(name, at + 4, "a chunk's time is impossible");
    if (starts && begun > 0 && firstTime < recording.segments.back().start()) {
      throw RecordingError(name, at + 4, "a segment begins before the one before it");
    }
    // Checked before the buffer is resized, so a damaged header cannot ask for an enormous
    // allocation.
    if (rawSize == 0 || rawSize > kMaxRecordingChunkBytes) {
      throw RecordingError(name, at + 8, "a chunk of impossible size " + std::to_string(rawSize));
    }
    if (!r.ReadBytes(packedSize, packed)) {
      throw RecordingError(name, at, "the file ends inside a chunk (truncated)");
    }
    raw.resize(rawSize);
    const size_t got = ZSTD_decompress(raw.data(), raw.size(), packed.data(), packed.size());
    if (ZSTD_isError(got) || got != rawSize) {
      throw RecordingError(name, at + kRecordingChunkHeaderBytes, "a chunk is corrupt");
    }
    // Added only once the chunk has unpacked. As its content is not empty, ReadChunkRecords then
    // either stores a message or throws, so later calls to start() and end() find one.
    if (starts) recording.segments.emplace_back();
    ReadChunkRecords(raw, name, at, firstTime, recording.segments.back());
  }
  return recording;
}

Recording ReadRecordingFile(const std::string& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) throw RecordingError(path, 0, "cannot read: " + ec.message());
  // The size is tested before the whole file is taken into memory.
  if (size > kMaxRecordingBytes) throw RecordingError(path, kMaxRecordingBytes, "larger than a recording can be");
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    throw RecordingError(path, 0, "cannot read the file");
  }
  return ParseRecording(bytes, path);
}

}  // namespace skiprock::net
