/*
 * Answers requests for the embedded pages from the asset table. The request path loses its query
 * and fragment, and the file is looked up and its Brotli-compressed bytes unpacked. Its media type
 * is chosen from the extension. For HTML pages only, the given content security policy is
 * rewritten so its script-src directive also lists the table's global script hashes and that
 * page's inline ones.
 */
#include "platform/linux/asset_protocol.h"

#include <brotli/decode.h>

#include <memory>
#include <optional>

namespace shell::platform::linux {
namespace {

// Decompresses in 16 KiB chunks, looping while the decoder still needs output space.
std::optional<std::string> unpack(const std::vector<unsigned char>& packed) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = packed.size();
  const std::uint8_t* next_in = packed.data();
  for (;;) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    // Success with input left over means bytes trail the stream. Needing more input means the
    // stream is cut short, since all input was given at once. Both count as failure.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
      return std::nullopt;
  }
}

// Only the text after the last dot counts, and it is compared case-sensitively, so "a.HTML" is
// served as application/octet-stream.
std::string mime_of(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string policy_with_script_hashes(const std::string& policy, const std::vector<std::string>& hashes) {
  if (hashes.empty()) return policy;
  std::string joined;
  for (const auto& hash : hashes) joined += " " + hash;
  std::vector<std::string> directives;
  bool found = false;
  std::size_t start = 0;
  // The `<=` reads the text after the last semicolon too. For "default-src 'self'; script-src
  // 'self'" with hashes {h}, the result is "default-src 'self'; script-src 'self' h". Empty pieces
  // from ";;" or a trailing ";" are dropped.
  while (start <= policy.size()) {
    const auto end = std::min(policy.find(';', start), policy.size());
    std::string directive = trim(policy.substr(start, end - start));
    // The trailing space in the prefix keeps directives such as "script-src-elem" from being
    // extended.
    if (directive == "script-src" || directive.rfind("script-src ", 0) == 0) {
      directive += joined;
      found = true;
    }
    if (!directive.empty()) directives.push_back(directive);
    start = end + 1;
  }
  if (!found) directives.push_back("script-src" + joined);
  std::string out;
  for (const auto& directive : directives) out += (out.empty() ? "" : "; ") + directive;
  return out;
}

AssetResponse serve_asset(const AssetTable& assets, const std::string& policy, const std::string& path) {
  // "/splash.js?x" is looked up as "/splash.js", and "" or "/" as "/index.html".
  std::string file = path.substr(0, path.find_first_of("?#"));
  if (file.empty() || file == "/") file = "/index.html";
  const auto entry = assets.files.find(file);
  if (entry == assets.files.end()) return {};
  auto body = unpack(entry->second);
  if (!body) return {.status = 500};
  AssetResponse response{.status = 200, .mime = mime_of(file), .body = std::move(*body)};
  if (response.mime == "text/html") {
    auto hashes = assets.script_hashes;
    if (const auto inline_hashes = assets.inline_hashes.find(file);
        inline_hashes != assets.inline_hashes.end())
      hashes.insert(hashes.end(), inline_hashes->second.begin(), inline_hashes->second.end());
    response.content_security_policy = policy_with_script_hashes(policy, hashes);
  }
  return response;
}

}  // namespace shell::platform::linux
