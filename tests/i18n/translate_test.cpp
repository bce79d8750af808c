/*
 * Checks the translation layer. parse_dictionary turns JSON text into a Dictionary, or nullopt
 * when the text is not an object whose values are all strings. translate_in looks a Russian source
 * text up in the chosen language's dictionary and falls back to the source text. fill_placeholders
 * substitutes {key} markers one pair at a time. The last test covers the process-wide state:
 * set_language picks a language, load_dictionaries reads resources/i18n/<language>.json under an
 * application folder, and translate and translate_with_args read what was loaded.
 */
#include "i18n/translate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../support/temp_dir.h"

namespace shell::i18n {
namespace {

using shell::testing::write_text;

// A repeated key keeps its last value when every value is a string, so "a": "1" then "a": "2"
// gives {"a": "2"}. If any value is not a string, the whole text is rejected, even when a later
// string value for the same key follows it. Whitespace around the object is accepted; a non-object
// root, trailing text, bytes before the brace, a byte that is not valid UTF-8 and empty input are
// all rejected.
TEST(Dictionaries, ReadOnlyObjectsOfStrings) {
  struct Case {
    std::string text;
    std::optional<Dictionary> expected;
  };
  const Case cases[] = {
      {R"({"Открыть": "Open", "Выход": ""})", Dictionary{{"Открыть", "Open"}, {"Выход", ""}}},
      {" \n{}\r\n", Dictionary{}},
      {R"({"a": "1", "a": "2"})", Dictionary{{"a", "2"}}},
      {R"({"a": 1, "a": "2"})", std::nullopt},
      {R"({"a": {"b": 1}, "a": "2"})", std::nullopt},
      {R"({"a": "1", "b": {"c": "d"}, "b": "2"})", std::nullopt},
      {R"({"a": "1", "b": 2})", std::nullopt},
      {R"({"a": "1", "b": null})", std::nullopt},
      {R"({"a": ["1"]})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"({"a": "1"} x)", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{\"a\": \"\xFF\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dictionary(c.text), c.expected) << c.text;
}

// The fixed seed 5 makes every run draw the same inputs. Even rounds pick from a small alphabet of
// JSON punctuation, escape characters and multibyte bytes, and odd rounds use fully random bytes.
// The only requirement is that no exception escapes parse_dictionary.
TEST(Dictionaries, ArbitraryBytesNeverThrow) {
  std::mt19937 random(5);
  const std::string alphabet = "{}\":, \\u0a\xD0\x9E\xFF";
  for (int round = 0; round < 20000; ++round) {
    // Each input is 0 to 29 characters long.
    std::string text(random() % 30, ' ');
    for (char& c : text) c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    EXPECT_NO_THROW((void)parse_dictionary(text));
  }
}

// An empty translation counts as missing, so Пусто stays Пусто. Lookup is case-sensitive, so
// открыть is not found. Russian returns the source even though en has an entry, and a null
// dictionaries pointer returns the source.
TEST(Translate, FallsBackToTheRussianText) {
  Dictionaries dictionaries;
  dictionaries.en = {{"Открыть", "Open"}, {"Пусто", ""}};
  dictionaries.uk = {{"Открыть", "Відкрити"}};
  struct Case {
    const Dictionaries* dictionaries;
    Language language;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {&dictionaries, Language::en, "Открыть", "Open"},
      {&dictionaries, Language::uk, "Открыть", "Відкрити"},
      {&dictionaries, Language::ru, "Открыть", "Открыть"},
      {&dictionaries, Language::en, "Пусто", "Пусто"},
      {&dictionaries, Language::uk, "Пусто", "Пусто"},
      {&dictionaries, Language::en, "открыть", "открыть"},
      {nullptr, Language::en, "Открыть", "Открыть"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(translate_in(c.dictionaries, c.language, c.text), c.expected) << c.text;
}

// Each pair replaces every occurrence of its key before the next pair runs. A value that
// introduces a later key is filled ({a} → {b} → 2), while one that introduces an earlier key stays
// ({b}{a} gives 1{b}). A value holding its own key is not expanded again. Only the whole {key}
// matches: {nn} is untouched by n, {{n}} keeps its outer braces, and markers with no pair stay as
// written.
TEST(Translate, FillsPlaceholdersPairByPairInOrder) {
  struct Case {
    std::string text;
    TextArgs args;
    std::string expected;
  };
  const Case cases[] = {
      {"Модель: {gb} ГБ · процессор {cpu}%",
       {{"gb", "1,5"}, {"cpu", "12"}},
       "Модель: 1,5 ГБ · процессор 12%"},
      {"Model: {gb} GB · CPU {cpu}%", {{"gb", "1,5"}, {"cpu", "12"}}, "Model: 1,5 GB · CPU 12%"},
      {"{n} из {n}", {{"n", "3"}}, "3 из 3"},
      {"{n} и {m}", {{"n", "3"}}, "3 и {m}"},
      {"{a}", {{"a", "{b}"}, {"b", "2"}}, "2"},
      {"{b}{a}", {{"b", "1"}, {"a", "{b}"}}, "1{b}"},
      {"{a}", {{"a", "{a}{a}"}}, "{a}{a}"},
      {"{{n}}", {{"n", "x"}}, "{x}"},
      {"{nn}", {{"n", "x"}}, "{nn}"},
      {"", {{"n", "x"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.args), c.expected) << c.text;
}

// The process-wide dictionaries can be filled only once, so this one test walks through their whole life.
TEST(Translate, UsesTheCoresDictionariesLoadedOnceAtSetup) {
  // Before any load, even English returns the source text.
  set_language("en");
  EXPECT_EQ(translate("Открыть"), "Открыть") << "nothing loaded yet";

  const shell::testing::TempDir dir;
  const auto app = dir / "app";
  std::filesystem::create_directories(app / "resources/i18n");
  // The English file has a plain entry, an empty value and a template with placeholders.
  write_text(
      app / "resources/i18n/en.json",
      R"({"Открыть": "Open", "Выход": "", "Модель: {gb} ГБ · процессор {cpu}%": "Model: {gb} GB, CPU {cpu}%"})");
  // The number value makes the whole Ukrainian file be ignored, not only its Выход entry.
  write_text(app / "resources/i18n/uk.json", R"({"Открыть": "Відкрити", "Выход": 1})");
  load_dictionaries(app);
  // The second load must not replace the first one's dictionaries. Removing the folder afterwards
  // shows the later lookups are answered from memory.
  write_text(app / "resources/i18n/en.json", R"({"Открыть": "Changed"})");
  load_dictionaries(app);  // a second load changes nothing
  std::filesystem::remove_all(app);

  EXPECT_EQ(translate("Открыть"), "Open");
  EXPECT_EQ(translate("Выход"), "Выход");
  // The template is translated first, then the English template's placeholders are filled.
  EXPECT_EQ(translate_with_args("Модель: {gb} ГБ · процессор {cpu}%", {{"gb", "1,5"}, {"cpu", "12"}}),
            "Model: 1,5 GB, CPU 12%");
  set_language("uk");
  EXPECT_EQ(translate("Открыть"), "Открыть") << "a file with a non-string value is ignored whole";
  // Russian skips the dictionaries and fills the source template itself.
  set_language("ru");
  EXPECT_EQ(translate("Открыть"), "Открыть");
  EXPECT_EQ(translate_with_args("Модель: {gb} ГБ · процессор {cpu}%", {{"gb", "1,5"}, {"cpu", "12"}}),
            "Модель: 1,5 ГБ · процессор 12%");
}

}  // namespace
}  // namespace shell::i18n
