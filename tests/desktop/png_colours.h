#pragma once
// Reads back what a screenshot of the private X server shows.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace shell::desktop_test {

// Decodes a PNG file; how many distinct colours its pixels have (capped at `cap`), or none when it does not
// decode.
std::optional<std::size_t> png_colour_count(const std::filesystem::path& file, std::size_t cap = 16);

}  // namespace shell::desktop_test
