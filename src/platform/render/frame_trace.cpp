/*
 * Writes a text line per drawn frame, stamped with the seconds since the trace was created on a
 * clock that never goes back. Open is the only way to get a trace and hands over a file that did
 * open, so Record and the destructor use file_ without checking it.
 */
#include "platform/render/frame_trace.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"

namespace skiprock::render {

std::unique_ptr<FrameTrace> FrameTrace::Open(const std::filesystem::path& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *error = fmt::format("cannot write the frame trace {}: {}", path.string(), std::strerror(errno));
    return nullptr;
  }
  std::fputs("# one line per drawn frame: wall seconds, then picture@object x y (pixels) of each moving picture\n",
             file);
  return std::unique_ptr<FrameTrace>(new FrameTrace(file));
}

FrameTrace::~FrameTrace() { std::fclose(file_); }

void FrameTrace::Record(const std::vector<WorldRenderer::Quad>& quads) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  line_ = fmt::format("{:.6f}", seconds);
  for (const WorldRenderer::Quad& q : quads) {
    // Quads that carry no sprite have no object to name, so they leave no entry.
    if (q.sprite == nullptr) continue;
    // The mean of the corners is the centre however the quad is turned.
    const engine::Vec2 centre = (q.corners[0] + q.corners[1] + q.corners[2] + q.corners[3]) * 0.25f;
    const engine::ObjectId id = q.sprite->gameObject().id();
    fmt::format_to(std::back_inserter(line_), " {}@{}.{} {:.3f} {:.3f}", q.sprite->sprite, id.index, id.generation,
                   centre.x, centre.y);
  }
  line_ += '\n';
  std::fwrite(line_.data(), 1, line_.size(), file_);
  ++frames_;
}

}  // namespace skiprock::render
