#pragma once
// Plain value types shared by the framework layer's interfaces. Standard types only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell::platform {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

enum class Theme { light, dark };

// A raw 8-bit RGBA bitmap, rows top to bottom, straight alpha.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace shell::platform
