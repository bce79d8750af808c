#include "i18n/language.h"

#include <cstdlib>

#include "util/text.h"

namespace shell::i18n {
namespace detail {

// A locale value in the form of a language tag: the first entry of a list, without codeset and modifier,
// with "-" between its parts.
std::string locale_to_tag(std::string_view value) {
  while (value.starts_with(':')) value.remove_prefix(1);
  value = value.substr(0, value.find(':'));
  value = value.substr(0, value.find('.'));
  value = value.substr(0, value.find('@'));
  std::string tag(value);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

// The lower-case form of the first characters of `tag`, at least two bytes of it when the tag has them.
// Outside ASCII only two characters lower-case into ASCII (KELVIN SIGN to "k", CAPITAL I WITH DOT ABOVE to
// "i" and a combining dot); every other character stays outside ASCII, which is all the prefix test needs to
// know, so this small mapping is written here instead of a full case table.
std::string lower_prefix(std::string_view tag) {
  std::string out;
  std::size_t i = 0;
  while (out.size() < 2 && i < tag.size()) {
    const auto b = static_cast<unsigned char>(tag[i]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
    } else if (tag.substr(i).starts_with("\xE2\x84\xAA")) {
      out += 'k';
      i += 3;
    } else if (tag.substr(i).starts_with("\xC4\xB0")) {
      out += "i\xCC\x87";
      i += 2;
    } else {
      out += static_cast<char>(b);  // the lead byte of a character that stays non-ASCII
      out += '\x80';
      break;
    }
  }
  return out;
}

bool ascii_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace detail

Language current_language() {
  const auto value = CURRENT_LANGUAGE.load();
  return value <= static_cast<std::uint8_t>(Language::uk) ? static_cast<Language>(value) : Language::ru;
}

std::string system_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string tag = detail::locale_to_tag(value);
    if (tag.empty() || !util::is_valid_utf8(tag)) return "ru";
    return tag;
  }
  return "ru";
}

std::string normalize_language(std::string_view tag) {
  const std::string prefix = detail::lower_prefix(tag);
  if (prefix.size() < 2) return "ru";
  const std::string_view two = std::string_view(prefix).substr(0, 2);
  if (two == "uk") return "uk";
  if (two == "ru" || two == "be" || two == "kk") return "ru";
  if (detail::ascii_letter(two[0]) && detail::ascii_letter(two[1])) return "en";
  return "ru";
}

bool set_language(std::string_view code) {
  const Language language = code == "en" ? Language::en : code == "uk" ? Language::uk : Language::ru;
  const auto previous = CURRENT_LANGUAGE.exchange(static_cast<std::uint8_t>(language));
  return previous != static_cast<std::uint8_t>(language);
}

}  // namespace shell::i18n
