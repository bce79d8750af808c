#include "contacts/photo_names.h"

#include <locale.h>
#include <openssl/sha.h>
#include <wctype.h>

#include <cstdint>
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

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The tab and the space separators (general category Zs).
bool trimmed_space(char32_t cp) {
  return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The C.UTF-8 locale's case tables, independent of the process's locale; made once.
locale_t utf8_ctype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::optional<std::string> normalize_address(std::string_view address) {
  if (!util::is_valid_utf8(address)) return std::nullopt;
  const auto points = code_points(address);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && trimmed_space(points[begin])) ++begin;
  while (end > begin && trimmed_space(points[end - 1])) --end;
  const locale_t locale = utf8_ctype();
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    const auto lower = locale ? towlower_l(static_cast<wint_t>(points[i]), locale)
                              : static_cast<wint_t>(points[i] < 0x80 ? std::tolower(points[i]) : points[i]);
    append_utf8(out, static_cast<char32_t>(lower));
  }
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
