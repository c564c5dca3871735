#pragma once
// A recording: the messages one watching connection received from a server, each stamped with the
// server's game time, so that a client world fed them again through ReplayTransport sees what a
// watcher saw. The file (written down in docs/RECORDING.md):
//
//   header  "SKIPREC\n" · format version u32 · protocol version u32 · seed u64 · map digest u64 ·
//           date i64 (Unix seconds, UTC)                                   (40 bytes, little-endian)
//   chunks  raw size u32 · compressed size u32 · one zstd frame of that many bytes, whose content
//           is records: game time f32 · length varint · that many bytes of a message
//
// A chunk holds up to kChunkSeconds of game time. The reader is outside input: a file that is
// truncated, corrupt, of another format or protocol version, or not a recording at all, is one
// RecordingError naming the file and the byte offset.
#include <cstdint>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace skiprock::net {

inline constexpr uint32_t kRecordingFormatVersion = 1;
inline constexpr size_t kRecordingHeaderBytes = 40;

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

struct Recording {
  RecordingHeader header;
  std::vector<RecordedMessage> messages;
  /// Game time of the last message (0 without any).
  float Duration() const { return messages.empty() ? 0.0f : messages.back().time; }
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
  /// Game seconds of messages one chunk holds at most.
  static constexpr float kChunkSeconds = 10.0f;
  /// Raw bytes one chunk holds at most (a larger single message gets a chunk of its own).
  static constexpr size_t kChunkBytes = 1 << 20;

  ~RecordingWriter();
  /// Creates `path` and writes the header; false (see error()) when it cannot.
  bool Open(const std::string& path, const RecordingHeader& header);
  bool IsOpen() const { return file_.is_open(); }
  /// Adds one message received at game time `time` (times never go back; an earlier one is
  /// stamped with the last).
  void Add(float time, std::span<const uint8_t> message);
  /// Writes what is buffered and closes the file; false when a write failed.
  bool Close();
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  void FlushChunk();

  std::ofstream file_;
  std::string path_;
  std::string error_;
  std::vector<uint8_t> chunk_;
  float chunkStart_ = 0.0f;
  float lastTime_ = 0.0f;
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
