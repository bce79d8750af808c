#pragma once
// Every text the shell shows is written in Russian and passed through `translate` when it is shown. Log lines
// and the validation messages of preference changes are never translated. Any thread; no lock is taken.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/dictionaries.h"
#include "i18n/language.h"

namespace shell::i18n {

using TextArgs = std::vector<std::pair<std::string, std::string>>;

// The text in the current language: the entry of the current dictionary when present and not empty, else the
// Russian text itself (also before the dictionaries are loaded).
std::string translate(std::string_view text);

// `translate`, then each "{name}" replaced by its value, pair by pair in the given order. Placeholders
// without a pair stay; one brought in by an earlier value is replaced when a later pair names it.
std::string translate_with_args(std::string_view text, const TextArgs& args);

// The lookup behind `translate`, for given dictionaries (null: none loaded) and language.
std::string translate_in(const Dictionaries* dictionaries, Language language, std::string_view text);

// The replacement behind `translate_with_args`: every non-overlapping "{name}", left to right, for each pair.
std::string fill_placeholders(std::string text, const TextArgs& args);

}  // namespace shell::i18n
