#include "contacts/photo_names.h"

#include <openssl/sha.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "util/text.h"

namespace shell::contacts {
namespace {

// The tab and the space separators (general category Zs).
bool trimmed_space(UChar32 cp) {
  return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The text without the trimmed spaces at both ends; valid UTF-8 (checked before).
std::string_view trim_spaces(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto begin = std::int32_t{0};
  auto end = static_cast<std::int32_t>(text.size());
  while (begin < end) {
    std::int32_t next = begin;
    UChar32 cp = 0;
    U8_NEXT_UNSAFE(bytes, next, cp);
    if (!trimmed_space(cp)) break;
    begin = next;
  }
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 cp = 0;
    U8_PREV_UNSAFE(bytes, previous, cp);
    if (!trimmed_space(cp)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::optional<std::string> normalize_address(std::string_view address) {
  if (!util::is_valid_utf8(address)) return std::nullopt;
  const std::string_view trimmed = trim_spaces(address);
  // The whole text in one mapping: a letter's lower case may depend on its neighbours (a final sigma).
  // The root locale keeps the mapping free of a language's own rules.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())));
  std::string out;
  text.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string photo_file_name(std::string_view normalized_address) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(normalized_address.data()), normalized_address.size(), digest);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string name;
  for (const unsigned char byte : digest) {
    name += HEX[byte >> 4];
    name += HEX[byte & 0x0F];
  }
  return name + ".img";
}

}  // namespace shell::contacts
