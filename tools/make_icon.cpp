// Draws the window icon's artwork (an envelope on a rounded blue square, drawn on a 32 x 32 grid) and writes
// it as a PNG of the given side (default 32). Run by hand for the committed window icon; the installation
// runs it for the larger theme icons.
//
// Usage: make_icon <icon.png> [side]

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int GRID = 32;    // the artwork's coordinates
constexpr int SAMPLES = 4;  // per axis: 16 samples a pixel smooth the edges

struct Point {
  double x, y;
};

// Projects p onto line ab and clamps t to 0..1, so a point past an end is measured to that end; p
// (0, 5) against the segment (2, 0)-(2, 10) gives 2.
double segment_distance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Clamps p into the inner square 8..24 and compares its distance to that point with the radius,
// which rounds only the corners; (2, 2) is 8.49 from (8, 8) and falls outside.
bool in_rounded_square(Point p) {
  constexpr double lo = 1.0, hi = 31.0, radius = 7.0;
  double cx = std::clamp(p.x, lo + radius, hi - radius), cy = std::clamp(p.y, lo + radius, hi - radius);
  return p.x >= lo && p.x <= hi && p.y >= lo && p.y <= hi && std::hypot(p.x - cx, p.y - cy) <= radius;
}

// Tests the four sides, then the two flap strokes that meet at (16, 17); a point within one unit
// of any of them is on the stroke.
bool on_envelope(Point p) {
  constexpr double half = 1.0;  // stroke width 2
  const Point corners[] = {{8, 10}, {24, 10}, {24, 22}, {8, 22}};
  for (int i = 0; i < 4; ++i) {
    if (segment_distance(p, corners[i], corners[(i + 1) % 4]) <= half) return true;
  }
  return segment_distance(p, {8, 10}, {16, 17}) <= half || segment_distance(p, {16, 17}, {24, 10}) <= half;
}

std::vector<unsigned char> draw(int side) {
  // Grid units per pixel: 0.5 for a side of 64, and 2 for a side of 16.
  const double unit = double(GRID) / side;
  std::vector<unsigned char> rgba(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int square = 0, mark = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          Point p{(x + (sx + 0.5) / SAMPLES) * unit, (y + (sy + 0.5) / SAMPLES) * unit};
          // Only samples inside the square count towards the envelope, so m below is a share of
          // the covered part.
          if (in_rounded_square(p)) ++square, mark += on_envelope(p);
        }
      }
      double t = y / double(side - 1), m = square ? double(mark) / square : 0.0;
      unsigned char* px = &rgba[(std::size_t(y) * side + x) * 4];
      // Each channel moves from its top-row value to its bottom-row value as t grows, and m blends
      // it towards white.
      px[0] = static_cast<unsigned char>(std::lround((0x3b + t * (0x2a - 0x3b)) * (1 - m) + 255 * m));
      px[1] = static_cast<unsigned char>(std::lround((0x6f + t * (0x4f - 0x6f)) * (1 - m) + 255 * m));
      px[2] = static_cast<unsigned char>(std::lround((0xe0 + t * (0xb8 - 0xe0)) * (1 - m) + 255 * m));
      // Alpha is the share of all 16 samples that lie inside the square, which softens the rounded
      // edge.
      px[3] = static_cast<unsigned char>(std::lround(255.0 * square / (SAMPLES * SAMPLES)));
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-number, which fails the range check and prints the usage.
  const int side = argc == 3 ? std::atoi(argv[2]) : GRID;
  if (argc < 2 || argc > 3 || side < 16 || side > 1024)
    return std::fprintf(stderr, "usage: make_icon <icon.png> [side 16..1024]\n"), 1;
  std::vector<unsigned char> rgba = draw(side);
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr ihdr{std::uint32_t(side), std::uint32_t(side), 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  // Each step runs only if every earlier one returned 0, and a context that could not be made is
  // reported as SPNG_EMEM.
  int error = ctx ? spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) : SPNG_EMEM;
  if (!error) error = spng_set_ihdr(ctx.get(), &ihdr);
  if (!error)
    error = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  std::unique_ptr<void, decltype(&std::free)> png(
      error ? nullptr : spng_get_png_buffer(ctx.get(), &size, &error), std::free);
  if (error || !png) return std::fprintf(stderr, "make_icon: %s\n", spng_strerror(error)), 1;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(png.get()), static_cast<std::streamsize>(size));
  return out.flush() ? 0 : 1;
}
