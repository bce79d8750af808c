/*
 * Checks minisign signatures with libsodium. A public key's text becomes a MinisignKey (key id
 * plus Ed25519 key). A signature's four lines become a ParsedSignature, which check_signature
 * verifies twice: once over the message and once over the trusted comment. Both verify_minisign
 * (bytes in memory) and verify_minisign_file (a file on disk) parse the signature and match its
 * key id before touching the data. A prehashed "ED" signature covers the data's BLAKE2b-512 hash,
 * so a file can be hashed in chunks. A legacy "Ed" signature covers the raw bytes, so the file is
 * read whole.
 */
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace shell::platform::updater {
namespace {

constexpr std::size_t SIG_BYTES = crypto_sign_BYTES;  // 64

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // libsodium's decoder must never see the null buffer of an empty vector.
  if (text.empty()) return std::vector<std::uint8_t>{};
  // Base64 decodes to fewer bytes than its text, so a buffer as long as the input is always
  // enough. The real count arrives in length.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a small text file, without their line ends ("\r\n" too); a missing last newline is fine.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The loop stops once the text is used up, so a trailing newline adds no empty line:
    // "a\r\nb\n" gives "a" and "b". Empty text gives no lines.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ensure_sodium() {
  // A function-local static is initialised once, even across threads. sodium_init returns 0 or 1
  // on success and -1 on failure, so >= 0 accepts both success values.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.empty()) return std::unexpected(std::string("empty public key"));
  // The comment line is optional: the key is on the second line only when the first is an
  // untrusted comment and a second line exists. Otherwise the first line must be the key.
  std::string_view line =
      lines.size() >= 2 && lines[0].starts_with("untrusted comment:") ? lines[1] : lines[0];
  auto bytes = from_base64(line);
  // 42 bytes: the algorithm tag "Ed", the 8-byte key id, then the 32-byte Ed25519 key.
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("not an Ed25519 minisign public key"));
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, 8, key.id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignKey, std::string> parse_embedded_public_key(std::string_view base64_file) {
  auto file = from_base64(base64_file);
  if (!file) return std::unexpected(std::string("the update key is not base64"));
  // The decoded bytes are the text of a .pub file, so the same parser as for a plain key applies.
  return parse_public_key(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

namespace {

struct ParsedSignature {
  bool prehashed = false;
  std::vector<std::uint8_t> sig;     // "Ed"/"ED", key id, signature
  std::vector<std::uint8_t> global;  // the trusted comment's signature
  std::string comment;
};

std::expected<ParsedSignature, std::string> parse_signature(std::string_view signature,
                                                            const MinisignKey& key) {
  if (!ensure_sodium()) return std::unexpected(std::string("libsodium failed to start"));
  auto lines = lines_of(signature);
  constexpr std::string_view TRUSTED = "trusted comment: ";
  // The expected layout is: untrusted comment, base64 signature, trusted comment, base64 global
  // signature. Any lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(TRUSTED))
    return std::unexpected(std::string("malformed signature"));
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // The signature line must decode to 74 bytes (tag, key id, 64-byte signature). The global line
  // must decode to exactly one 64-byte signature.
  if (!sig || sig->size() != 2 + 8 + SIG_BYTES || !global || global->size() != SIG_BYTES)
    return std::unexpected(std::string("malformed signature"));
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("unsupported signature algorithm"));
  // Bytes 2 to 9 of the signature are its key id. A mismatch fails here, before any cryptographic
  // check.
  if (!std::equal(key.id.begin(), key.id.end(), sig->begin() + 2))
    return std::unexpected(std::string("the signature was made with another key"));
  return ParsedSignature{.prehashed = prehashed,
                         .sig = std::move(*sig),
                         .global = std::move(*global),
                         .comment = std::string(lines[2].substr(TRUSTED.size()))};
}

// `message` is the file's BLAKE2b-512 hash for a prehashed signature, the file itself for a legacy one.
std::expected<void, std::string> check_signature(const ParsedSignature& parsed,
                                                 std::span<const std::uint8_t> message,
                                                 const MinisignKey& key) {
  // Offset 10 skips the two-byte tag and the eight-byte key id.
  const std::uint8_t* sig_bytes = parsed.sig.data() + 10;
  if (crypto_sign_verify_detached(sig_bytes, message.data(), message.size(), key.key.data()) != 0)
    return std::unexpected(std::string("signature verification failed"));
  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> bound(sig_bytes, sig_bytes + SIG_BYTES);
  // The signed text is the 64 signature bytes followed directly by the comment, with no separator.
  // The comment excludes the "trusted comment: " prefix.
  bound.insert(bound.end(), parsed.comment.begin(), parsed.comment.end());
  if (crypto_sign_verify_detached(parsed.global.data(), bound.data(), bound.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the trusted comment's signature does not verify"));
  return {};
}

}  // namespace

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 std::string_view signature, const MinisignKey& key) {
  auto parsed = parse_signature(signature, key);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->prehashed) return check_signature(*parsed, data, key);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  // An unkeyed hash of crypto_generichash_BYTES_MAX (64) bytes, which is BLAKE2b-512, the value a
  // prehashed signature covers.
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  return check_signature(*parsed, hash, key);
}

std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                      std::string_view signature, const MinisignKey& key,
                                                      std::uint64_t legacy_max_bytes) {
  auto parsed = parse_signature(signature, key);
  if (!parsed) return std::unexpected(parsed.error());
  // The file is opened only after the signature has parsed, so a malformed or wrong-key signature
  // fails without any disk access.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read the package " + file.string());
  if (!parsed->prehashed) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A size that cannot be read also fails. The cap bounds the memory the whole-file read takes.
    if (error || size > legacy_max_bytes)
      return std::unexpected(std::string("the package is too large for a legacy signature"));
    std::vector<std::uint8_t> data(size);
    // An empty file skips the read and is checked as an empty message.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
      return std::unexpected("cannot read the package " + file.string());
    return check_signature(*parsed, data, key);
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(1 << 16);
  // The last read is short and sets failbit, but gcount still reports the bytes it got, so they
  // are hashed before the loop ends.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = in.gcount();
    if (got > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                static_cast<unsigned long long>(got));
  }
  // Only a loop that stopped at end of file counts as success; any other stop is a read error.
  if (!in.eof()) return std::unexpected("cannot read the package " + file.string());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_signature(*parsed, hash, key);
}

}  // namespace shell::platform::updater
