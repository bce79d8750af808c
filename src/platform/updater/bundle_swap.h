#pragma once
// Installing a package: a gzip-compressed tar whose top level is the bundle's content. It is unpacked into a
// fresh staging folder beside the bundle (same file system), checked to hold the executable, and swapped in
// with one rename exchange; the old bundle, now under the staging name, is then removed. Blocks; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace shell::platform::updater {

// Unpacks `package` into `dir` (which must exist and be empty). Every entry gets a checked path under `dir`:
// absolute paths, ".." components, and links whose target is absolute or climbs out are refused, and
// libarchive's secure-extraction flags refuse writing through links. Fails with the first fault.
std::expected<void, std::string> unpack_package(std::span<const std::uint8_t> package,
                                                const std::filesystem::path& dir);

// Replaces `bundle` by the content of `package`. On any failure before the exchange `bundle` is untouched
// and the staging folder is removed.
std::expected<void, std::string> swap_in_package(std::span<const std::uint8_t> package,
                                                 const std::filesystem::path& bundle,
                                                 const std::string& executable_name);

}  // namespace shell::platform::updater
