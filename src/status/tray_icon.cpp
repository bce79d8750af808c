/*
 * Draws the tray glyph and its status badge as raw RGBA pixels, and hashes byte spans.
 * base_tray_icon starts from a zeroed, fully transparent square and sets opaque black pixels for
 * an envelope. draw_tray_badge copies an image, clears a disc in its top right corner and paints a
 * ring, a disc or two bars there, depending on the badge. Both write through set_pixel, which
 * assumes the coordinates lie inside the buffer.
 */
#include "status/tray_icon.h"

#include <cmath>
#include <memory>

namespace shell::status {
namespace {

// Each pixel is four bytes at index (y * width + x) * 4, so (4, 9) in a 36-wide image starts at
// byte 1312. There is no bounds check: callers must keep x < width and y < height.
void set_pixel(platform::Image& image, std::uint32_t x, std::uint32_t y, std::uint8_t alpha) {
  auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  p[0] = p[1] = p[2] = 0;
  p[3] = alpha;
}

}  // namespace

platform::Image base_tray_icon() {
  constexpr std::uint32_t W = TRAY_ICON_SIZE;
  platform::Image image{W, W, std::vector<std::uint8_t>(static_cast<std::size_t>(W) * W * 4, 0)};
  // An envelope: a 2 px frame from (4, 9) to (31, 28) with the flap's two diagonals meeting at its middle.
  constexpr int left = 4, right = 31, top = 9, bottom = 28;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const bool frame = x <= left + 1 || x >= right - 1 || y <= top + 1 || y >= bottom - 1;
      // The flap: |x - centre| = (y - top) * slope, drawn 2 px thick.
      const double centre = (left + right) / 2.0;
      const double slope = (centre - left) / 10.0;
      // With centre 17.5 and slope 1.35, a pixel is on when |x - 17.5| is within 1.2 of (y - 9) *
      // 1.35, for rows 9 to 20 only. The V starts at the middle of the top edge and reaches the
      // sides near row 19.
      const bool flap = y <= top + 11 && std::abs(std::abs(x + 0.5 - centre - 0.5) - (y - top) * slope) < 1.2;
      if (frame || flap) set_pixel(image, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 255);
    }
  return image;
}

platform::Image draw_tray_badge(const platform::Image& base, state::TrayBadge badge) {
  platform::Image image = base;
  // The size check keeps every later index inside rgba; a malformed buffer is returned unchanged.
  if (badge == state::TrayBadge::all_done || image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return image;
  const double w = image.width;
  // Everything scales with the width only. At 36, r = 6.12 and the centre is (29.38, 6.62), so the
  // cleared disc reaches 7.38 and the ring is 2.7 px thick.
  const double r = 0.17 * w;
  const double cx = w - r - 0.5;
  const double cy = r + 0.5;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d <= r + 0.035 * w) image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3] = 0;
      bool on = false;
      switch (badge) {
        case state::TrayBadge::working:
          on = r - 0.075 * w <= d && d <= r;
          break;
        case state::TrayBadge::needs_help:
          on = d <= r;
          break;
        case state::TrayBadge::paused_or_waiting:
          on = std::abs(dy) <= 0.9 * r && 0.25 * r <= std::abs(dx) && std::abs(dx) <= 0.85 * r;
          break;
        case state::TrayBadge::all_done:
          break;
      }
      if (on) set_pixel(image, x, y, 255);
    }
  return image;
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Each byte is XORed in before the multiply, and the multiply wraps modulo 2^64. An empty span
  // returns the starting value.
  for (auto b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace shell::status
