// The menu-bar icon: the badge drawn where it belongs, through PNG and back.

#include "status/tray_icon.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/png.h"

namespace shell::status {
namespace {

using platform::decode_png;
using platform::encode_png;

// Pixels are rows of four bytes with alpha last, so the alpha of (x, y) sits at (y * width + x) *
// 4 + 3.
std::uint8_t alpha_at(const platform::Image& image, std::uint32_t x, std::uint32_t y) {
  return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// Encodes the image, checks the first two bytes of the PNG signature, and decodes again, so every
// check runs on what a PNG reader gets back.
platform::Image through_png(const platform::Image& image) {
  auto png = encode_png(image);
  EXPECT_TRUE(png) << png.error();
  EXPECT_TRUE(png->size() > 8 && (*png)[0] == 0x89 && (*png)[1] == 'P');
  auto decoded = decode_png(*png);
  EXPECT_TRUE(decoded) << decoded.error();
  return *decoded;
}

TEST(TrayIcon, EachBadgeIsDrawnAtItsPlaceInTheWrittenPng) {
  const auto base = base_tray_icon();
  ASSERT_EQ(base.width, 36u);
  // W = 36: r = 6.12, centre (29.38, 6.62), cleared disc up to 7.38, ring 2.7 px wide.
  const double cx = 29.38, cy = 6.62;
  struct Probe {
    double dx, dy;
  };
  for (const auto badge :
       {state::TrayBadge::working, state::TrayBadge::needs_help, state::TrayBadge::paused_or_waiting}) {
    const auto icon = through_png(draw_tray_badge(base, badge));
    ASSERT_EQ(icon.width, 36u);
    int drawn = 0;
    for (std::uint32_t y = 0; y < 36; ++y)
      for (std::uint32_t x = 0; x < 36; ++x) {
        // Distances are measured from the pixel's centre. The ring is opaque between r - 2.7 and
        // r, the disc everything within r, and the pause sign two bars 0.9 r high on each side of
        // a 0.25 r gap. The rest of the cleared disc must be transparent, and pixels beyond it
        // keep the base glyph's alpha.
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
        bool expect_on = false;
        if (badge == state::TrayBadge::working) expect_on = d >= 6.12 - 2.7 && d <= 6.12;
        if (badge == state::TrayBadge::needs_help) expect_on = d <= 6.12;
        if (badge == state::TrayBadge::paused_or_waiting)
          expect_on =
              std::abs(dy) <= 0.9 * 6.12 && std::abs(dx) >= 0.25 * 6.12 && std::abs(dx) <= 0.85 * 6.12;
        const auto a = alpha_at(icon, x, y);
        if (expect_on) {
          EXPECT_EQ(a, 255) << int(badge) << " at " << x << "," << y;
          ++drawn;
        } else if (d <= 7.38) {
          EXPECT_EQ(a, 0) << int(badge) << " margin at " << x << "," << y;
        } else {
          EXPECT_EQ(a, alpha_at(base, x, y)) << "outside the badge the glyph stays, at " << x << "," << y;
        }
      }
    // Guards against a badge so small that no pixel centre meets expect_on.
    EXPECT_GT(drawn, 10);
  }
  // The centre of the disc, a ring's hole and a bar's gap.
  EXPECT_EQ(alpha_at(draw_tray_badge(base, state::TrayBadge::needs_help), 29, 6), 255);
  EXPECT_EQ(alpha_at(draw_tray_badge(base, state::TrayBadge::working), 29, 6), 0);
  EXPECT_EQ(alpha_at(draw_tray_badge(base, state::TrayBadge::paused_or_waiting), 29, 6), 0);
}

// all_done draws nothing, and a PNG round trip keeps every byte. An empty image gets no badge and
// cannot be encoded, and bytes without the PNG signature do not decode.
TEST(TrayIcon, AllDoneAndEmptyImagesStayAsTheyAre) {
  const auto base = base_tray_icon();
  EXPECT_EQ(draw_tray_badge(base, state::TrayBadge::all_done).rgba, base.rgba);
  EXPECT_EQ(through_png(base).rgba, base.rgba);
  EXPECT_TRUE(draw_tray_badge(platform::Image{}, state::TrayBadge::needs_help).rgba.empty());
  EXPECT_FALSE(encode_png(platform::Image{}));
  const std::uint8_t not_png[] = {0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(decode_png(not_png));
}

}  // namespace
}  // namespace shell::status
