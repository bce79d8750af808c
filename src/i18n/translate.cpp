/*
 * Looks up shown texts in the current language's dictionary and fills "{name}" placeholders.
 * Russian, no dictionaries, or no usable entry return the text unchanged.
 */
#include "i18n/translate.h"

namespace shell::i18n {

std::string translate_in(const Dictionaries* dictionaries, Language language, std::string_view text) {
  if (language == Language::ru || dictionaries == nullptr) return std::string(text);
  const Dictionary& dictionary = language == Language::en ? dictionaries->en : dictionaries->uk;
  auto found = dictionary.find(std::string(text));
  // An empty translation counts as missing.
  if (found == dictionary.end() || found->second.empty()) return std::string(text);
  return found->second;
}

std::string translate(std::string_view text) {
  return translate_in(DICTIONARIES.get(), current_language(), text);
}

std::string fill_placeholders(std::string text, const TextArgs& args) {
  for (const auto& [name, value] : args) {
    const std::string placeholder = "{" + name + "}";
    std::string out;
    std::size_t from = 0;
    // The search resumes after the placeholder in the input, so a value that holds its own
    // placeholder is not replaced again. Example: "{a}{a}" with a="x" gives "xx".
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos;
         from = at + placeholder.size()) {
      out.append(text, from, at - from);
      out += value;
    }
    out.append(text, from);
    // The next pair scans this result.
    text = std::move(out);
  }
  return text;
}

std::string translate_with_args(std::string_view text, const TextArgs& args) {
  return fill_placeholders(translate(text), args);
}

}  // namespace shell::i18n
