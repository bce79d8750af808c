#include "i18n/dictionaries.h"

#include <memory>

#include "util/file_io.h"
#include "util/strict_json.h"

namespace shell::i18n {

bool DictionarySlot::set(Dictionaries dictionaries) {
  auto fresh = std::make_unique<const Dictionaries>(std::move(dictionaries));
  const Dictionaries* expected = nullptr;
  if (!stored_.compare_exchange_strong(expected, fresh.get())) return false;
  fresh.release();
  return true;
}

std::optional<Dictionary> parse_dictionary(std::string_view text) {
  util::StrictJsonOptions options;
  options.duplicate_allowed = [](std::size_t, const std::string&) { return true; };
  auto value = util::parse_strict(text, options);
  if (!value || !value->is_object()) return std::nullopt;
  Dictionary dictionary;
  for (auto& [source, translation] : value->items()) {
    if (!translation.is_string()) return std::nullopt;
    dictionary.emplace(source, translation.get<std::string>());
  }
  return dictionary;
}

Dictionary read_dictionary(const std::filesystem::path& path) {
  auto text = util::read_whole_file(path);
  if (!text) return {};
  auto dictionary = parse_dictionary(*text);
  return dictionary ? std::move(*dictionary) : Dictionary{};
}

void load_dictionaries(const std::filesystem::path& app_dir) {
  const std::filesystem::path folder = app_dir / "resources" / "i18n";
  Dictionaries dictionaries;
  dictionaries.en = read_dictionary(folder / "en.json");
  dictionaries.uk = read_dictionary(folder / "uk.json");
  DICTIONARIES.set(std::move(dictionaries));
}

}  // namespace shell::i18n
