#pragma once
// A small reader of vCard 3.0 and 4.0 text: only what the contact-photo export needs, each card's e-mail
// addresses and its inline photo.
//
// Written by hand on purpose: no Debian library reads vCards without a whole address-book service behind it
// (Evolution Data Server, Akonadi), and the export needs three properties of a plain file.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::contacts {

struct VCard {
  std::vector<std::string> emails;   // the EMAIL values in card order, unescaped, as bytes
  std::optional<std::string> photo;  // the first inline PHOTO decoded; none without one (or a linked one)
};

// Every card of a .vcf text (several may follow each other). Folded lines (a line break followed by a blank
// or a tab) are joined first; CRLF and LF both end a line. A card without "BEGIN:VCARD" before its
// properties, or without its "END:VCARD", fails the whole text. A PHOTO given inline with ENCODING=b (or
// BASE64) or as a "data:" URI with ";base64" is decoded; one that does not decode as base64 counts as
// missing, as does a PHOTO that links elsewhere (never fetched).
std::expected<std::vector<VCard>, std::string> parse_vcards(std::string_view text);

// Strict base64 (standard alphabet, padding), blanks and line breaks ignored; none when it does not decode.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace shell::contacts
