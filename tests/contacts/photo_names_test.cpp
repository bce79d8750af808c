// Address normalisation, photo file names and the status object.

#include "contacts/photo_names.h"

#include <gtest/gtest.h>

#include "contacts/avatar_export.h"
#include "contacts/vcard.h"

namespace shell::contacts {
namespace {

// Each case pairs a raw address with what normalize_address must return, or with nullopt where it
// must reject the input. Trimming removes spaces at both ends, including the non-ASCII ones, but a
// trailing line break is kept. So trimming is narrower than stripping all whitespace.
TEST(PhotoNames, AddressesAreTrimmedLowerCasedAndHashed) {
  // An empty `normalized` means the call itself must fail, not return an empty text.
  struct Case {
    std::string address;
    std::optional<std::string> normalized;
  };
  const std::vector<Case> cases = {
      {"ann@example.com", "ann@example.com"},
      {"  Ann@Example.COM\t", "ann@example.com"},
      {"\xC2\xA0\xE2\x80\x83"
       "ann@example.com\xE3\x80\x80",
       "ann@example.com"},                         // NBSP, EM SPACE, IDEOGRAPHIC
      {"ann@example.com\n", "ann@example.com\n"},  // line breaks stay
      {"ÁNNA@ПРИМЕР.РФ", "ánna@пример.рф"},
      // Unicode's full lower-case mapping of the whole text: İ becomes i and a combining dot; ß stays, ẞ
      // becomes ß; Σ becomes ς at the end of a word (a letter before it, none after it, "." and the like
      // skipped), else σ. Expected texts from Python's str.lower().
      {"İlker@example.com", "i\xCC\x87lker@example.com"},
      {"STRAẞE@Straße.de", "straße@straße.de"},
      {"ΟΔΟΣ@example.gr", "οδος@example.gr"},
      {"ΟΔΟΣ ΣΑΣ@x.gr", "οδος σας@x.gr"},
      {"ΣΑΣ.ΟΔΟΣ@x.gr", "σασ.οδος@x.gr"},
      {"Σ@x.gr", "σ@x.gr"},
      {"no-at-sign", "no-at-sign"},
      {"ann\xFF@example.com", std::nullopt},  // not UTF-8
      {"\xC0\xAF@x", std::nullopt},           // overlong
  };
  // The raw address is streamed into the failure message so that a failing row can be found inside
  // the loop.
  for (const auto& c : cases) EXPECT_EQ(normalize_address(c.address), c.normalized) << c.address;
  // SHA-1 of "ann@example.com" and of the empty text.
  EXPECT_EQ(photo_file_name("ann@example.com"), "85e20fa15f500fa17c1b6975c6647445094c26d9.img");
  // The empty text is hashed like any other, so an empty input still yields a file name rather
  // than an error.
  EXPECT_EQ(photo_file_name(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709.img");
  // The normalised form is what gets hashed, so addresses that differ only in case or outer spaces
  // share one photo file. The combining dot that İ becomes is part of the hashed bytes. The
  // optional is dereferenced directly, relying on the table above, which accepts this input.
  EXPECT_EQ(photo_file_name(*normalize_address("İlker@example.com")),
            "96310446826a602ad96875899b3dbf1dfe086b5d.img");
  // hashlib.sha1("ΟΔΟΣ@example.gr".lower().encode()).
  EXPECT_EQ(photo_file_name(*normalize_address("ΟΔΟΣ@example.gr")),
            "6cd065e12c6ba0348c6641a81696dfc61284c15b.img");
}

// A result of zero or more becomes `count`. A result of -1 sets `denied` and -2 sets `failed`, and
// both report a count of 0. The comparison is of exact text, so key order, spacing or a trailing
// newline would all fail it.
TEST(StatusFile, CompactSortedKeysWithoutNewline) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {7, R"({"at":1700000000,"count":7,"denied":false,"failed":false})"},
      {0, R"({"at":1700000000,"count":0,"denied":false,"failed":false})"},
      {-1, R"({"at":1700000000,"count":0,"denied":true,"failed":false})"},
      {-2, R"({"at":1700000000,"count":0,"denied":false,"failed":true})"},
  };
  // The second argument comes back unchanged as `at`.
  for (const auto& [result, text] : cases) EXPECT_EQ(avatar_status_json(result, 1700000000), text);
}

TEST(VCardReader, CardsEmailsAndPhotos) {
  struct Case {
    std::string name;
    std::string text;
    // Empty means parse_vcards must fail. Otherwise there is one pair per card, in file order: its
    // addresses, and its decoded photo bytes or nullopt.
    std::optional<std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>>> cards;
  };
  // The empty file parses to zero cards, not an error, while a missing END or BEGIN, a nested
  // BEGIN or a line without a colon rejects the whole text.
  const std::vector<Case> cases = {
      {"folded v3 photo, CRLF",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL;TYPE=INTERNET:a@b.c\r\nPHOTO;ENCODING=b;TYPE=JPEG:aGVs\r\n "
       "bG8=\r\n"
       "END:VCARD\r\n",
       {{{{"a@b.c"}, "hello"}}}},
      {"v4 data URI, tab fold, group, two addresses",
       "BEGIN:VCARD\nVERSION:4.0\nitem1.EMAIL:x@y.z\nEMAIL;PREF=1:w\\,v@y.z\nPHOTO:data:image/"
       "png;base64,aG\n\tVsbG8=\n"
       "END:VCARD\n",
       {{{{"x@y.z", "w,v@y.z"}, "hello"}}}},
      {"two cards in a file",
       "BEGIN:VCARD\nEMAIL:a@b\nEND:VCARD\nbegin:vcard\nemail:c@d\nend:vcard\n",
       {{{{"a@b"}, std::nullopt}, {{"c@d"}, std::nullopt}}}},
      {"photo as a link",
       "BEGIN:VCARD\nEMAIL:a@b\nPHOTO;VALUE=uri:http://example.com/a.jpg\nEND:VCARD\n",
       {{{{"a@b"}, std::nullopt}}}},
      {"photo not base64",
       "BEGIN:VCARD\nEMAIL:a@b\nPHOTO;ENCODING=b:@@@\nEND:VCARD\n",
       {{{{"a@b"}, std::nullopt}}}},
      {"data URI without base64",
       "BEGIN:VCARD\nEMAIL:a@b\nPHOTO:data:image/png,abc\nEND:VCARD\n",
       {{{{"a@b"}, std::nullopt}}}},
      {"quoted colon in a parameter",
       "BEGIN:VCARD\nEMAIL;X-A=\"p:q\":a@b\nEND:VCARD\n",
       {{{{"a@b"}, std::nullopt}}}},
      {"no END", "BEGIN:VCARD\nEMAIL:a@b\n", std::nullopt},
      {"no BEGIN", "EMAIL:a@b\nEND:VCARD\n", std::nullopt},
      {"nested BEGIN", "BEGIN:VCARD\nBEGIN:VCARD\nEND:VCARD\nEND:VCARD\n", std::nullopt},
      {"line without colon", "BEGIN:VCARD\nGARBAGE\nEND:VCARD\n", std::nullopt},
      {"empty file", "", {{}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_vcards(c.text);
    if (!c.cards) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    // This is reached only for texts that must parse. ASSERT ends the test at the first unexpected
    // failure and prints the parser's reason.
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    // The count is checked before indexing, so the loop below never reads past either list.
    ASSERT_EQ(parsed->size(), c.cards->size()) << c.name;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      // Addresses keep file order, with escapes such as `\,` undone. Group prefixes like item1.
      // and lower-case property names are accepted.
      EXPECT_EQ((*parsed)[i].emails, (*c.cards)[i].first) << c.name;
      // A photo is kept only when it is inline base64, through ENCODING=b or a data URI marked
      // base64. Folded lines (CRLF plus a space, LF plus a tab) are joined first, so the two
      // halves decode together. A link, bad base64 or an unmarked data URI gives nullopt rather
      // than failing the card.
      EXPECT_EQ((*parsed)[i].photo, (*c.cards)[i].second) << c.name;
    }
  }
}

}  // namespace
}  // namespace shell::contacts
