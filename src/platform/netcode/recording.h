#pragma once
// A recording: the messages watching connections received from a server, each stamped with the
// server's game time, so that a client world fed them again through ReplayTransport sees what a
// watcher saw. The file (written down in docs/RECORDING.md):
//
//   header   "SKIPREC\n" · format version u32 · protocol version u32 · seed u64 · map digest u64 ·
//            date i64 (Unix seconds, UTC)                                   (40 bytes, little-endian)
//   chunks   segment number u32 · first game time f32 · raw size u32 · compressed size u32 · one
//            zstd frame of that many bytes, whose content is records: game time f32 · length
//            varint · that many bytes of a message
//
// A segment is what one watching connection received, from its connect: its first message is
// the server's approval with the whole state, so it can be played from its start without the
// ones before. The server opens a new one every kSegmentSeconds, and the one before goes once the
// new one has its state, so consecutive segments overlap by a moment. A seek starts at the last
// segment that began before it. The reader is outside input: a file that is truncated, corrupt,
// of another format or protocol version, or not a recording at all, is one RecordingError naming
// the file and the byte offset.
#include <cstdint>
#include <deque>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace skiprock::net {

inline constexpr uint32_t kRecordingFormatVersion = 2;
inline constexpr size_t kRecordingHeaderBytes = 40;
inline constexpr size_t kRecordingChunkHeaderBytes = 16;

struct RecordingHeader {
  uint32_t formatVersion = kRecordingFormatVersion;
  uint32_t protocolVersion = 0;
  uint64_t seed = 0;
  uint64_t mapDigest = 0;
  int64_t date = 0;
};

struct RecordedMessage {
  float time = 0.0f;
  std::vector<uint8_t> bytes;
};

/// The messages of one watching connection, in the order they came.
struct RecordedSegment {
  std::vector<RecordedMessage> messages;
  float start() const { return messages.empty() ? 0.0f : messages.front().time; }
  float end() const { return messages.empty() ? 0.0f : messages.back().time; }
};

struct Recording {
  RecordingHeader header;
  std::vector<RecordedSegment> segments;
  /// Game time of the last message (0 without any).
  float Duration() const;
  /// The segment to play `time` from: the last one that began at or before it (0 before all).
  size_t SegmentAt(float time) const;
};

class RecordingError : public std::runtime_error {
 public:
  RecordingError(const std::string& file, uint64_t offset, const std::string& reason);
  uint64_t offset() const { return offset_; }

 private:
  uint64_t offset_;
};

class RecordingWriter {
 public:
  /// Game seconds between the starts of two segments (the recorder opens them).
  static constexpr float kSegmentSeconds = 10.0f;
  /// Raw bytes one chunk holds at most (a larger single message gets a chunk of its own).
  static constexpr size_t kChunkBytes = 1 << 20;
  using SegmentId = uint64_t;

  ~RecordingWriter();
  /// Creates `path` and writes the header; false (see error()) when it cannot.
  bool Open(const std::string& path, const RecordingHeader& header);
  bool IsOpen() const { return file_.is_open(); }
  /// A new segment, whose messages come through Add.
  SegmentId BeginSegment();
  /// Adds one message `segment` received at game time `time` (times never go back within a
  /// segment; an earlier one is stamped with the last).
  void Add(SegmentId segment, float time, std::span<const uint8_t> message);
  /// The segment is whole; it is written once every segment begun before it is.
  void EndSegment(SegmentId segment);
  /// Forgets a segment that never took over (its connection was refused or went at once).
  void DropSegment(SegmentId segment);
  /// Ends every segment, writes them and closes the file; false when a write failed.
  bool Close();
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  struct Pending {
    SegmentId id = 0;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<float> firstTimes;
    float lastTime = 0.0f;
    bool ended = false;
  };
  Pending* Find(SegmentId segment);
  /// Writes the segments at the front that are whole.
  void WriteEnded();
  void WriteChunk(uint32_t number, float firstTime, const std::vector<uint8_t>& raw);

  std::ofstream file_;
  std::string path_;
  std::string error_;
  std::deque<Pending> pending_;
  SegmentId nextId_ = 0;
  uint32_t written_ = 0;
  bool failed_ = false;
};

/// Reads a whole recording; throws RecordingError. `name` is the file named in errors.
Recording ParseRecording(std::span<const uint8_t> bytes, const std::string& name);
/// Reads the file at `path` (at most kMaxRecordingBytes); throws RecordingError.
Recording ReadRecordingFile(const std::string& path);

/// Largest recording file read (a ten-minute match takes a few megabytes).
inline constexpr uint64_t kMaxRecordingBytes = 512ull << 20;
/// Largest raw chunk accepted.
inline constexpr uint32_t kMaxRecordingChunkBytes = 64u << 20;

}  // namespace skiprock::net
