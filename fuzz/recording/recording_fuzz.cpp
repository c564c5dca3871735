// Random bytes as a recording file: the reader must never crash, hang or overflow; it either
// gives segments that each begin no earlier than the one before, with messages in game-time order,
// or one error that names the file and a byte offset in it; a seek finds a segment for any time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/netcode/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const skiprock::net::Recording recording =
        skiprock::net::ParseRecording(std::span<const uint8_t>(data, size), "fuzz.skrec");
    float start = 0.0f;
    for (const auto& segment : recording.segments) {
      if (segment.messages.empty() || segment.start() < start) std::abort();
      start = segment.start();
      float last = start;
      for (const auto& m : segment.messages) {
        if (m.time < last || m.bytes.empty()) std::abort();
        last = m.time;
      }
    }
    const float end = recording.Duration();
    for (const float t : {0.0f, end * 0.5f, end}) {
      const size_t at = recording.SegmentAt(t);
      if (!recording.segments.empty() &&
          (at >= recording.segments.size() || (at > 0 && recording.segments[at].start() > t)))
        std::abort();
    }
  } catch (const skiprock::net::RecordingError& e) {
    const std::string_view what = e.what();
    if (!what.starts_with("fuzz.skrec: at byte ") || e.offset() > size) std::abort();
  }
  return 0;
}
