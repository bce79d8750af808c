#include "contacts/photo_names.h"

#include <openssl/sha.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "util/text.h"

namespace shell::contacts {
namespace {

// Decodes valid UTF-8 (checked before).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Appends the full lower-case mapping of the code point (U+0130 becomes U+0069 U+0307), as UTF-8. Each
// point is mapped alone, without the mappings that depend on the neighbours (a final sigma), as the core's
// mb_strtolower does: the core names the same file for the same address.
void append_lower(std::string& out, char32_t cp) {
  UChar point[U16_MAX_LENGTH];
  int32_t point_length = 0;
  U16_APPEND_UNSAFE(point, point_length, static_cast<UChar32>(cp));
  UChar lower[8];
  UErrorCode error = U_ZERO_ERROR;
  int32_t length =
      u_strToLower(lower, static_cast<int32_t>(std::size(lower)), point, point_length, "", &error);
  // A mapping is at most three code points, so the buffer takes it; were it ever refused, the point stays.
  const UChar* mapped = lower;
  if (U_FAILURE(error)) {
    mapped = point;
    length = point_length;
    error = U_ZERO_ERROR;
  }
  char utf8[4 * std::size(lower)];
  int32_t utf8_length = 0;
  u_strToUTF8(utf8, static_cast<int32_t>(std::size(utf8)), &utf8_length, mapped, length, &error);
  if (U_SUCCESS(error)) out.append(utf8, static_cast<std::size_t>(utf8_length));
}

// The tab and the space separators (general category Zs).
bool trimmed_space(char32_t cp) {
  return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<std::string> normalize_address(std::string_view address) {
  if (!util::is_valid_utf8(address)) return std::nullopt;
  const auto points = code_points(address);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && trimmed_space(points[begin])) ++begin;
  while (end > begin && trimmed_space(points[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) append_lower(out, points[i]);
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
