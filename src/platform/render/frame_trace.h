#pragma once
// A record of what each drawn frame showed of the moving pictures, for measuring motion: one line
// per frame, the wall time of the frame, then every moving picture drawn with the object it
// belongs to and the centre of its quad on the target, in pixels:
//
//   <seconds> <picture>@<object index>.<generation> <x> <y> ...
//
// scripts/motion_stats.py reads it (how many distinct places a second, the longest a place stays).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/world_renderer.h"

namespace skiprock::render {

class FrameTrace {
 public:
  /// Creates (or empties) the file; nothing (and `error` filled) when it cannot be written.
  static std::unique_ptr<FrameTrace> Open(const std::filesystem::path& path, std::string* error);
  ~FrameTrace();
  FrameTrace(const FrameTrace&) = delete;
  FrameTrace& operator=(const FrameTrace&) = delete;

  /// Writes one frame: the quads the main view just drew.
  void Record(const std::vector<WorldRenderer::Quad>& quads);
  long frames() const { return frames_; }

 private:
  explicit FrameTrace(std::FILE* file) : file_(file) {}

  std::FILE* file_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string line_;
  long frames_ = 0;
};

}  // namespace skiprock::render
