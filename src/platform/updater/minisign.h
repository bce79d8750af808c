#pragma once
// Minisign public keys and signatures, checked with libsodium (Ed25519, BLAKE2b-512). Both signature forms
// are accepted: "ED" (the file's BLAKE2b-512 hash is signed, minisign's default) and "Ed" (the file itself,
// the legacy form). The trusted comment's global signature is checked too. Any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace shell::platform::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the text of a ".pub" file (a comment line, then the base64 of "Ed" + key id + key), or just its
// base64 line.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view text);

// Reads `base64_file`, the base64 of a whole ".pub" file, as the build embeds it.
std::expected<MinisignKey, std::string> parse_embedded_public_key(std::string_view base64_file);

// Checks the ".minisig" text `signature` of `data` under `key`: the key id, the signature and the trusted
// comment's global signature. Fails with the reason.
std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 std::string_view signature, const MinisignKey& key);

// `verify_minisign` of the content of `file`, read in chunks: a prehashed signature hashes the file as it
// is read; a legacy one (the file itself is signed) reads it whole, and fails for a file larger than
// `legacy_max_bytes`. Blocks on the disk.
std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                      std::string_view signature, const MinisignKey& key,
                                                      std::uint64_t legacy_max_bytes);

}  // namespace shell::platform::updater
