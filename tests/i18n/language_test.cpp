/*
 * Tests for the language helpers: tag normalization, switching the current language, and reading
 * the system language from the locale variables. Each test drives the functions directly with
 * tables of inputs and expected results, plus one randomized run. The tests share process state
 * (the current language and the environment), so each sets that state itself before checking.
 */
#include "i18n/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace shell::i18n {
namespace {

TEST(Language, NormalizesSystemTags) {
  struct Case {
    std::string tag;
    const char* code;
  };
  // Uk tags give "uk"; be, kk and ru give "ru"; any other well-formed tag gives "en". Case is
  // ignored, and "-" and "_" are both accepted. Malformed or non-ASCII tags, and the empty tag,
  // fall back to "ru".
  const Case cases[] = {
      {"uk-UA", "uk"},
      {"UK_ua", "uk"},
      {"uk", "uk"},
      {"be-BY", "ru"},
      {"kk-KZ", "ru"},
      {"ru", "ru"},
      {"RU_ru", "ru"},
      {"en-US", "en"},
      {"de", "en"},
      {"zh-Hans-CN", "en"},
      {"es-419", "en"},
      {"EN", "en"},
      {"x", "ru"},
      {"", "ru"},
      {"1a", "ru"},
      {"a1", "ru"},
      {"-en", "ru"},
      {"_u", "ru"},
      {"ук", "ru"},
      {"é", "ru"},
      {"eé", "ru"},
      {"\xFF\xFF", "ru"},
      {"\xE2\x84\xAA\xE2\x84\xAA", "ru"},  // KELVIN SIGNs: "kk"
      {"\xE2\x84\xAA"
       "a",
       "en"},
      {"\xC4\xB0"
       "t",
       "ru"},  // capital I with dot: "i" + a mark
      {"\xE2\x84\xAA", "ru"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_language(c.tag), c.code) << c.tag;
}

TEST(Language, SetLanguageReportsOnlyAChange) {
  // Starts from a known language, so the first step's "no change" holds whatever earlier tests
  // left behind.
  set_language("ru");
  struct Step {
    const char* code;
    Language language;
    bool changed;
  };
  // Unlike normalize_language, "EN" here yields ru, reported as a change from en. An empty code
  // leaves ru in place without a change.
  const Step steps[] = {{"ru", Language::ru, false}, {"en", Language::en, true}, {"en", Language::en, false},
                        {"EN", Language::ru, true},  {"uk", Language::uk, true}, {"de", Language::ru, true},
                        {"", Language::ru, false},   {"uk", Language::uk, true}, {"ru", Language::ru, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(set_language(s.code), s.changed) << s.code;
    EXPECT_EQ(current_language(), s.language) << s.code;
  }
}

// Sets the locale variables for one case and restores nothing: each case sets all four.
void set_locale(const char* language, const char* all, const char* messages, const char* lang) {
  const std::pair<const char*, const char*> variables[] = {
      {"LANGUAGE", language}, {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
  for (const auto& [name, value] : variables) {
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }
}

TEST(Language, SystemLanguageIsTheFirstSetLocaleVariableAsATag) {
  struct Case {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  };
  // The first non-empty variable wins, checked in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
  // From a LANGUAGE list only the first entry is taken. The encoding and @modifier are dropped and
  // "_" becomes "-", so "pt_BR.ISO-8859-1@euro" gives "pt-BR". Nothing usable gives "ru".
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "en_US.UTF-8", "en-US"},
      {"uk:en", "de_DE.UTF-8", nullptr, "en_US.UTF-8", "uk"},
      {"", "", "pt_BR.ISO-8859-1@euro", "en_US.UTF-8", "pt-BR"},
      {nullptr, "sr_RS@latin", nullptr, nullptr, "sr-RS"},
      {nullptr, nullptr, nullptr, nullptr, "ru"},
      {"", "", "", "", "ru"},
      {nullptr, nullptr, nullptr, "\xFF\xFE", "ru"},
      {nullptr, nullptr, nullptr, ".UTF-8", "ru"},
  };
  // Saves the real environment so it can be restored at the end, since set_locale restores
  // nothing.
  std::optional<std::string> saved[4];
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 4; ++i)
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  for (const Case& c : cases) {
    set_locale(c.language, c.all, c.messages, c.lang);
    EXPECT_EQ(system_language(), c.expected) << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 4; ++i)
    saved[i] ? (void)::setenv(names[i], saved[i]->c_str(), 1) : (void)::unsetenv(names[i]);
}

TEST(Language, ArbitraryTagsNeverThrow) {
  // The fixed seed makes any failing tag repeat on the next run. Each tag is 0 to 5 bytes of any
  // value.
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string tag(random() % 6, ' ');
    for (char& c : tag) c = static_cast<char>(random());
    std::string code;
    ASSERT_NO_THROW(code = normalize_language(tag));
    EXPECT_TRUE(code == "ru" || code == "en" || code == "uk") << tag;
  }
}

}  // namespace
}  // namespace shell::i18n
