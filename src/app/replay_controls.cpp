/*
 * Lays out, draws and reads the bar of replay controls. Place computes the rectangles, and both
 * Draw and Take work from the stored ones, so Place has to run first and again when the window's
 * size changes, or presses are tested against old places. Draw shows the state it is handed, and
 * Take reports what was asked for; changing the playback is left to the caller. Between calls the
 * object remembers which pointers went down on the bar.
 */
#include "app/replay_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/render/text_cache.h"

namespace skiprock::app {

namespace {

constexpr SDL_Color kPanel{11, 16, 51, 215};
constexpr SDL_Color kButton{38, 48, 104, 255};
constexpr SDL_Color kLit{224, 112, 26, 255};
constexpr SDL_Color kText{240, 242, 250, 255};
constexpr SDL_Color kKnob{255, 215, 106, 255};
constexpr SDL_Color kTrack{52, 60, 110, 255};

void Fill(SDL_Renderer* renderer, const SDL_FRect& r, SDL_Color c) {
  SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
  SDL_RenderFillRectF(renderer, &r);
}

// The right and bottom edges are outside, so two rectangles sharing an edge never both hold a
// point, and one of zero width holds none.
bool Inside(const SDL_FRect& r, engine::Vec2 p) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

/// `text` centred in `r` (left-aligned when `left`).
void Label(SDL_Renderer* renderer, render::TextCache* text, const std::string& s, const SDL_FRect& r, int px,
           bool left = false) {
  if (text == nullptr) return;
  const render::TextTexture* t = text->Get(s, px);
  if (t == nullptr) return;
  const auto w = static_cast<float>(t->width), h = static_cast<float>(t->height);
  const SDL_FRect dst{std::round(left ? r.x : r.x + (r.w - w) / 2), std::round(r.y + (r.h - h) / 2), w, h};
  // SDL keeps colour and alpha on the texture until they are changed, so they are set before each
  // copy.
  SDL_SetTextureColorMod(t->texture, kText.r, kText.g, kText.b);
  SDL_SetTextureAlphaMod(t->texture, kText.a);
  SDL_RenderCopyF(renderer, t->texture, nullptr, &dst);
}

std::string SpeedText(float speed) {
  char s[16];
  std::snprintf(s, sizeof s, "×%g", static_cast<double>(speed));
  return s;
}

}  // namespace

// Seconds are cut, not rounded: 75.9 gives "1:15". Negative input gives "0:00", and minutes run on
// past an hour, so 3600 gives "60:00".
std::string ReplayClock(float seconds) {
  const int whole = static_cast<int>(std::max(0.0f, seconds));
  char text[16];
  std::snprintf(text, sizeof(text), "%d:%02d", whole / 60, whole % 60);
  return text;
}

void ReplayControls::Place(engine::Vec2 size) {
  // Sized by the window's shorter side, so a phone held upright gets fingers' room too.
  const float unit = std::clamp(std::min(size.x, size.y * 1.6f) / 1280.0f, 0.6f, 2.0f);
  // A window of 1280 by 800 gives a unit of 1: a bar 56 pixels high, a pad of 10 and buttons 36
  // high.
  const float h = std::round(56.0f * unit);
  const float pad = std::round(10.0f * unit);
  textPx_ = std::round(20.0f * unit);
  panel_ = {0.0f, size.y - h, size.x, h};
  const float bh = h - 2 * pad;
  float x = pad;
  // Each call hands out the next rectangle and moves `x` past it and a gap, so the order of the
  // calls is the order on the screen.
  const auto next = [&](float w) {
    const SDL_FRect r{x, panel_.y + pad, w, bh};
    x += w + pad * 0.6f;
    return r;
  };
  const float wide = std::round(78.0f * unit);
  const float narrow = std::round(44.0f * unit);
  buttons_[static_cast<size_t>(Button::Pause)] = next(wide);
  buttons_[static_cast<size_t>(Button::Back)] = next(wide);
  buttons_[static_cast<size_t>(Button::Forward)] = next(wide);
  x += pad * 0.6f;
  buttons_[static_cast<size_t>(Button::Slower)] = next(narrow);
  speed_ = next(std::round(62.0f * unit));
  buttons_[static_cast<size_t>(Button::Faster)] = next(narrow);
  x += pad * 0.6f;
  clock_ = next(std::round(150.0f * unit));
  const float followWidth = std::round(96.0f * unit);
  const float trackEnd = size.x - pad - followWidth - pad * 1.5f;
  const float trackHeight = std::max(6.0f, std::round(8.0f * unit));
  // The track gets what is left between the clock and the Follow button, 551 pixels from x = 608
  // at 1280 by 800. In a narrow window that can be less than nothing, hence the floor of 0.
  track_ = {x + pad, panel_.y + (h - trackHeight) / 2, std::max(0.0f, trackEnd - x - pad), trackHeight};
  buttons_[static_cast<size_t>(Button::Follow)] = {size.x - pad - followWidth, panel_.y + pad, followWidth, bh};
}

void ReplayControls::Draw(SDL_Renderer* renderer, render::TextCache* text, const ReplayShown& shown) const {
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  Fill(renderer, panel_, kPanel);
  const int px = static_cast<int>(textPx_);
  // In the order of the Button enum, one label for each value before Count; the loop indexes
  // labels and rectangles alike.
  const char* labels[] = {shown.paused ? "播放" : "暂停", "−10秒", "+10秒", "慢", "快", "跟随"};
  for (size_t i = 0; i < static_cast<size_t>(Button::Count); ++i) {
    const bool lit = (i == static_cast<size_t>(Button::Follow) && shown.following) ||
                     (i == static_cast<size_t>(Button::Pause) && shown.paused);
    Fill(renderer, buttons_[i], lit ? kLit : kButton);
    Label(renderer, text, labels[i], buttons_[i], px);
  }
  Label(renderer, text, SpeedText(shown.speed), speed_, px);
  Label(renderer, text, ReplayClock(shown.position) + " / " + ReplayClock(shown.duration), clock_, px, true);
  // An empty recording has duration 0 and must not be divided by; its knob stays at the start.
  const float fraction = shown.duration > 0 ? std::clamp(shown.position / shown.duration, 0.0f, 1.0f) : 0.0f;
  Fill(renderer, track_, kTrack);
  Fill(renderer, SDL_FRect{track_.x, track_.y, track_.w * fraction, track_.h}, kLit);
  const float knob = track_.h * 2.4f;
  Fill(renderer,
       SDL_FRect{std::round(track_.x + track_.w * fraction - knob / 2), std::round(track_.y + track_.h / 2 - knob / 2),
                 knob, knob},
       kKnob);
}

bool ReplayControls::OnBar(engine::Vec2 p) const { return Inside(panel_, p); }

// A drag past either end gives 0 or 1, and a track without width gives 0 instead of a division by
// zero.
float ReplayControls::FractionAt(float x) const {
  return track_.w > 0 ? std::clamp((x - track_.x) / track_.w, 0.0f, 1.0f) : 0.0f;
}

// A pointer belongs to the bar from its press to its release, wherever it moves meanwhile; one
// pressed elsewhere stays with the screens even when it slides over the bar. Call this before the
// screens read the input, since events that are not the bar's are put back for them.
ReplayAsked ReplayControls::Take(engine::InputState& input) {
  ReplayAsked asked;
  std::vector<engine::PointerEvent> events = input.TakePointerEvents();
  // A generous band around the track, for fingers.
  const SDL_FRect grab{track_.x - track_.h * 2, panel_.y, track_.w + track_.h * 4, panel_.h};
  for (const engine::PointerEvent& e : events) {
    const auto held = std::find(held_.begin(), held_.end(), e.id);
    if (e.phase == engine::PointerPhase::Down && OnBar(e.position)) {
      // push_back may invalidate `held`, so this branch ends in `continue` before the iterator
      // could be used again.
      held_.push_back(e.id);
      if (Inside(grab, e.position)) {
        // The newest press on the track takes over the drag from a pointer that already had it.
        seeking_ = e.id;
        asked.seekTo = FractionAt(e.position.x);
      }
      const auto pressed = [&](Button b) { return Inside(ButtonRect(b), e.position); };
      asked.togglePause |= pressed(Button::Pause);
      asked.back |= pressed(Button::Back);
      asked.forward |= pressed(Button::Forward);
      asked.slower |= pressed(Button::Slower);
      asked.faster |= pressed(Button::Faster);
      asked.toggleFollowing |= pressed(Button::Follow);
      continue;
    }
    if (held == held_.end()) {
      input.PushPointer(e);  // for the screens
      continue;
    }
    // Moves and the release both count, and the last one in the batch decides.
    if (e.id == seeking_) asked.seekTo = FractionAt(e.position.x);
    if (e.phase == engine::PointerPhase::Up) {
      held_.erase(held);
      if (e.id == seeking_) seeking_ = -1;
    }
  }
  // A finger held still sends no events, so this comes from the remembered pointer, not from this
  // call's events.
  asked.dragging = seeking_ >= 0;
  return asked;
}

}  // namespace skiprock::app
