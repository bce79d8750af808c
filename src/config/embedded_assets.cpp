/*
 * Serves the embedded page files. read_asset looks a path up in the asset table and inflates its
 * brotli stream through decompress_asset. asset_media_type picks the content type from the
 * extension. page_content_security_policy widens script-src with hashes for HTML pages: it splits
 * the policy into trimmed directives, appends the hashes and rejoins the directives with "; ", so
 * spacing in the input is normalised.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace shell::config {
namespace {

// "default-src 'none'; script-src 'self'" → {"default-src 'none'", "script-src 'self'"}.
std::vector<std::string> directives(std::string_view csp) {
  std::vector<std::string> out;
  // Empty or blank pieces between or after semicolons are dropped, so "a;;b; " gives {"a", "b"}.
  while (!csp.empty()) {
    std::size_t semicolon = csp.find(';');
    std::string_view directive = csp.substr(0, semicolon);
    csp = semicolon == std::string_view::npos ? std::string_view() : csp.substr(semicolon + 1);
    std::size_t first = directive.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    // Trims spaces and tabs at both ends; a non-blank character exists at this point, so
    // find_last_not_of finds one.
    directive = directive.substr(first, directive.find_last_not_of(" \t") - first + 1);
    out.emplace_back(directive);
  }
  return out;
}

bool is_directive(const std::string& directive, std::string_view name) {
  // The name must be followed by a space or the end, so "script-src-elem ..." is not taken for
  // "script-src".
  return directive.starts_with(name) && (directive.size() == name.size() || directive[name.size()] == ' ');
}

}  // namespace

std::expected<std::vector<unsigned char>, std::string> decompress_asset(
    std::span<const unsigned char> brotli) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::unexpected("out of memory");
  std::vector<unsigned char> out;
  // Output is produced in 16 KiB pieces, and each round appends only what the decoder wrote, up to
  // next_out.
  std::array<unsigned char, 16384> chunk;
  const std::uint8_t* next_in = brotli.data();
  std::size_t available_in = brotli.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
    // A full chunk means the decoder has more to write, so the loop goes round with an empty
    // chunk.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
    // Success with input left over means other bytes follow the stream's end.
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return std::unexpected("brotli stream followed by other bytes");
    // All the input is handed over at once, so asking for more means the stream ends early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
      return std::unexpected("brotli stream is truncated");
    return std::unexpected(std::string("brotli stream is corrupt: ") +
                           BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

std::expected<std::vector<unsigned char>, std::string> read_asset(const platform::AssetTable& assets,
                                                                  std::string_view path) {
  auto file = assets.files.find(std::string(path));
  if (file == assets.files.end()) return std::unexpected("no embedded file " + std::string(path));
  auto bytes = decompress_asset(file->second);
  if (!bytes) return std::unexpected(std::string(path) + ": " + bytes.error());
  return bytes;
}

std::string page_content_security_policy(std::string_view csp, const platform::AssetTable& assets,
                                         std::string_view path) {
  // Only paths ending ".html" get hashes; "/app.js" is served under the policy as given.
  if (!path.ends_with(".html")) return std::string(csp);
  std::vector<std::string> hashes = assets.script_hashes;
  if (auto inline_hashes = assets.inline_hashes.find(std::string(path));
      inline_hashes != assets.inline_hashes.end()) {
    hashes.insert(hashes.end(), inline_hashes->second.begin(), inline_hashes->second.end());
  }
  // With no hashes, the policy is returned unsplit, spacing and all.
  if (hashes.empty()) return std::string(csp);
  std::vector<std::string> parts = directives(csp);
  auto script_src = std::find_if(parts.begin(), parts.end(),
                                 [](const std::string& d) { return is_directive(d, "script-src"); });
  // With no script-src, the new directive goes last: "default-src 'none'" plus hash h becomes
  // "default-src 'none'; script-src h".
  if (script_src == parts.end()) script_src = parts.insert(parts.end(), "script-src");
  // The table-wide hashes come first, then the page's inline hashes, each appended after a space.
  for (const auto& hash : hashes) *script_src += " " + hash;
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

std::string asset_media_type(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  };
  // The first matching suffix wins; unlisted or extensionless paths fall through to
  // application/octet-stream.
  for (const auto& [extension, type] : types) {
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace shell::config
