#pragma once
// Serving the embedded page files: each is stored as one brotli stream and decompressed on every request.
// Pure functions; any thread.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_config.h"

namespace shell::config {

// The bytes of one brotli stream. Fails when the stream is corrupt, truncated or followed by other bytes.
std::expected<std::vector<unsigned char>, std::string> decompress_asset(
    std::span<const unsigned char> brotli);

// The decompressed file at `path` ("/index.html"). Fails when the table has no such file or it is corrupt.
std::expected<std::vector<unsigned char>, std::string> read_asset(const platform::AssetTable& assets,
                                                                  std::string_view path);

// The content security policy to serve `path` under: for an HTML page, the table's script hashes and the
// page's inline-script hashes appended to script-src (a script-src directive is added when `csp` has none);
// any other file gets `csp` unchanged.
std::string page_content_security_policy(std::string_view csp, const platform::AssetTable& assets,
                                         std::string_view path);

// The media type to serve a file with, from its extension ("text/html; charset=utf-8", ...).
std::string asset_media_type(std::string_view path);

}  // namespace shell::config
