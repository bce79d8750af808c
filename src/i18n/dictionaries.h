#pragma once
// The English and Ukrainian dictionaries: the core's files resources/i18n/en.json and uk.json, each one JSON
// object mapping a Russian text of the shell to its translation.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace shell::i18n {

using Dictionary = std::unordered_map<std::string, std::string>;

struct Dictionaries {
  Dictionary en;
  Dictionary uk;
};

// A slot filled at most once; readers that see it filled see the complete maps, which never change after.
class DictionarySlot {
 public:
  // Stores `dictionaries` unless the slot is already filled (then they are dropped). True when stored.
  bool set(Dictionaries dictionaries);
  // The stored dictionaries, or null before `set`. The pointer stays valid for the life of the process.
  const Dictionaries* get() const { return stored_.load(); }

 private:
  std::atomic<const Dictionaries*> stored_{nullptr};  // never freed: readers on any thread may hold it
};

inline DictionarySlot DICTIONARIES;

// One dictionary text: a JSON object whose members all have string values (a repeated member keeps its last
// value), white space around it allowed. None for anything else.
std::optional<Dictionary> parse_dictionary(std::string_view text);

// The dictionary file `path`, or an empty dictionary when it is missing, unreadable or not a dictionary.
Dictionary read_dictionary(const std::filesystem::path& path);

// Reads en.json and uk.json from `app_dir`/resources/i18n and stores them in DICTIONARIES (once per process;
// later calls change nothing). Never fails and logs nothing. Called by setup.
void load_dictionaries(const std::filesystem::path& app_dir);

}  // namespace shell::i18n
