/*
 * Decodes a PNG to RGBA8 pixels with spng and counts distinct colours, stopping once `cap` are
 * seen. The file is read whole into memory, the decoded size is asked for, a buffer of that size
 * is decoded into, and each pixel's four bytes become one 32-bit key in a set. A failing spng step
 * gives no count.
 */
#include "png_colours.h"

#include <spng.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace shell::desktop_test {

std::optional<std::size_t> png_colour_count(const std::filesystem::path& file, std::size_t cap) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The deleter frees the context on every return.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  std::vector<unsigned char> pixels(size);
  if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
  std::set<std::uint32_t> colours;
  // Alpha is part of the key, so one RGB at two alphas counts twice; with cap 16 the loop ends at
  // the 16th colour.
  for (std::size_t i = 0; i + 3 < pixels.size() && colours.size() < cap; i += 4)
    colours.insert(pixels[i] << 24 | pixels[i + 1] << 16 | pixels[i + 2] << 8 | pixels[i + 3]);
  return colours.size();
}

}  // namespace shell::desktop_test
