#pragma once
// PNG encoding and decoding of RGBA images (libspng). Pure; any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace shell::platform {

// The PNG bytes of an 8-bit RGBA image; fails when the pixels do not match its size.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);
// Decodes any PNG to 8-bit RGBA (at most 4096 px a side).
std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace shell::platform
