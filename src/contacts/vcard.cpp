/*
 * Reads vCard text in three stages. unfolded_lines joins folded lines, and split_property cuts
 * each logical line into an upper-cased name, its parameters and the raw value. parse_vcards then
 * tracks one open card, collecting EMAIL values and the first PHOTO that decodes. Base64 decoding
 * goes through libsodium and rejects input with anything left over.
 */
#include "contacts/vcard.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace shell::contacts {
namespace {

// The text's logical lines: line breaks followed by a blank or tab removed together with that character.
std::vector<std::string> unfolded_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool have = false;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    // A last line without a line break is still taken; a text ending in "\n" adds no empty line,
    // since the loop stops once `at` reaches the size.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (have && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      current.append(line.substr(1));
      continue;
    }
    if (have) lines.push_back(std::move(current));
    current.assign(line);
    have = true;
  }
  if (have) lines.push_back(std::move(current));
  return lines;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

struct Property {
  std::string name;                 // upper case, group removed
  std::vector<std::string> params;  // upper case, as written ("ENCODING=B", "TYPE=JPEG", "BASE64")
  std::string value;
};

// "[group.]NAME[;param…]:value"; the colon inside a quoted parameter value does not end the name part.
std::optional<Property> split_property(std::string_view line) {
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Each double quote toggles the quoted state, so in `EMAIL;X="a:b":x@y` the colon after the
    // closing quote ends the name part and the value is "x@y".
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  Property p;
  p.value = std::string(line.substr(colon + 1));
  std::string_view head = line.substr(0, colon);
  std::size_t semi = head.find(';');
  std::string_view name = head.substr(0, semi);
  // The group before the last dot is dropped: "item1.EMAIL" becomes "EMAIL".
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  p.name = upper(name);
  while (semi != std::string_view::npos) {
    const auto next = head.find(';', semi + 1);
    // Parameters are split at every semicolon, quoted or not; the last one runs to the end, as
    // substr clamps npos.
    p.params.push_back(upper(head.substr(semi + 1, next == std::string_view::npos ? next : next - semi - 1)));
    semi = next;
  }
  return p;
}

// Backslash escapes of a text value: "\n" or "\N" a line break, "\x" the character x.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += (next == 'n' || next == 'N') ? '\n' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

bool inline_base64(const Property& p) {
  return std::any_of(p.params.begin(), p.params.end(), [](const std::string& param) {
    return param == "ENCODING=B" || param == "ENCODING=BASE64" || param == "BASE64";
  });
}

// The photo a PHOTO property carries inline; none for a link or data that does not decode.
std::optional<std::string> photo_of(const Property& p) {
  if (inline_base64(p)) return decode_base64(p.value);
  if (upper(p.value.substr(0, 5)) != "DATA:") return std::nullopt;
  const auto comma = p.value.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::string meta = upper(std::string_view(p.value).substr(5, comma - 5));
  // For "data:image/jpeg;base64,…" the part between "data:" and the comma is "IMAGE/JPEG;BASE64",
  // which ends in ";BASE64".
  if (meta.size() < 7 || meta.substr(meta.size() - 7) != ";BASE64") return std::nullopt;
  return decode_base64(std::string_view(p.value).substr(comma + 1));
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Blanks and line breaks are skipped while decoding. `end` must reach the text's end, so any
  // trailing character that is not base64 fails the whole value.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::expected<std::vector<VCard>, std::string> parse_vcards(std::string_view text) {
  std::vector<VCard> cards;
  std::optional<VCard> open;
  for (const auto& line : unfolded_lines(text)) {
    // Blank lines are skipped; an empty text gives no cards and no error.
    if (line.empty()) continue;
    auto p = split_property(line);
    if (!p) return std::unexpected("a line without a colon");
    // Name and value are both compared upper-cased, so "begin:vcard" opens a card too.
    if (p->name == "BEGIN" && upper(p->value) == "VCARD") {
      if (open) return std::unexpected("BEGIN:VCARD inside a card");
      open.emplace();
      continue;
    }
    if (p->name == "END" && upper(p->value) == "VCARD") {
      if (!open) return std::unexpected("END:VCARD without a card");
      cards.push_back(std::move(*open));
      open.reset();
      continue;
    }
    if (!open) return std::unexpected("a property outside a card");
    if (p->name == "EMAIL") open->emails.push_back(unescape(p->value));
    // A PHOTO that does not decode leaves `photo` empty, so a later PHOTO of the same card is
    // still tried.
    if (p->name == "PHOTO" && !open->photo) open->photo = photo_of(*p);
  }
  if (open) return std::unexpected("a card without END:VCARD");
  return cards;
}

}  // namespace shell::contacts
