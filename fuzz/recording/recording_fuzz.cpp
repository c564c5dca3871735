// Random bytes as a recording file: the reader must never crash, hang or overflow; it either
// gives messages in game-time order or one error that names the file and a byte offset in it.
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
    float last = 0.0f;
    for (const auto& m : recording.messages) {
      if (m.time < last || m.bytes.empty()) std::abort();
      last = m.time;
    }
  } catch (const skiprock::net::RecordingError& e) {
    const std::string_view what = e.what();
    if (!what.starts_with("fuzz.skrec: at byte ") || e.offset() > size) std::abort();
  }
  return 0;
}
