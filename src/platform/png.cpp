/*
 * Encodes and decodes PNG through libspng, each call with its own context, which SpngCtx frees on
 * every return path. Encoding writes an 8-bit RGBA image into a buffer the library allocates; the
 * bytes are copied out and the buffer is freed. Decoding reads the header, sizes the pixel vector
 * from the library's RGBA8 size and decodes into it.
 */
#include "platform/png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace shell::platform {
namespace {

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngDeleter>;

std::string spng_error(int code) { return std::string("png: ") + spng_strerror(code); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  // The product is taken in size_t, so it does not wrap at 32 bits; a 2x3 image needs exactly 24
  // bytes.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return std::unexpected(std::string("png: the pixels do not match the size"));
  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::unexpected(std::string("png: no encoder"));
  // This option makes the encoder collect its output in memory, which spng_get_png_buffer then
  // hands over.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return std::unexpected(spng_error(rc));
  if (int rc = spng_encode_image(ctx.get(), image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE))
    return std::unexpected(spng_error(rc));
  std::size_t size = 0;
  int rc = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (buffer == nullptr) return std::unexpected(spng_error(rc));
  std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer),
                                static_cast<std::uint8_t*>(buffer) + size);
  // The buffer from spng_get_png_buffer belongs to the caller and is released with free once
  // copied.
  std::free(buffer);
  return png;
}

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return std::unexpected(std::string("png: no decoder"));
  // Icons are small; refuse what would take absurd memory.
  spng_set_image_limits(ctx.get(), 4096, 4096);
  // At most 4 MiB for one chunk and 16 MiB for all chunk data kept in the cache.
  spng_set_chunk_limits(ctx.get(), 4 << 20, 16 << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))
    return std::unexpected(spng_error(rc));
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return std::unexpected(spng_error(rc));
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))
    return std::unexpected(spng_error(rc));
  Image image{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha, so palette and grey images keep their
  // transparent colour.
  if (int rc = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return std::unexpected(spng_error(rc));
  return image;
}

}  // namespace shell::platform
