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

namespace {

// Whether every member value of the outer object is a string, the earlier values of a repeated member
// included: the strict reader keeps only the last of them, which could hide an earlier value of another type.
// Called only on a text that `parse_strict` has accepted.
bool every_member_is_string(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  bool strings = true;
  const nlohmann::json::parser_callback_t check = [&strings](int depth, Event event, nlohmann::json& parsed) {
    const bool container = event == Event::object_start || event == Event::array_start;
    if (depth == 1 && (container || (event == Event::value && !parsed.is_string()))) strings = false;
    return true;
  };
  [[maybe_unused]] const auto parsed = nlohmann::json::parse(text.begin(), text.end(), check, false);
  return strings;
}

}  // namespace

std::optional<Dictionary> parse_dictionary(std::string_view text) {
  util::StrictJsonOptions options;
  options.duplicate_allowed = [](std::size_t, const std::string&) { return true; };
  auto value = util::parse_strict(text, options);
  if (!value || !value->is_object() || !every_member_is_string(text)) return std::nullopt;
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
