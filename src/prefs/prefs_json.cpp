/*
 * Parses app-prefs.json text into a PrefsFile and writes the record in its file and page forms.
 * Parsing runs the strict parser with its own duplicate and number rules, then walks
 * SETTINGS_KEYS, sending each entry's member pointer through std::visit to SettingReader, which
 * keeps the default when a key is absent; read_bookkeeping then reads the five shell keys. Writing
 * builds an ordered_json from the same table, so key order follows it, and adds the bookkeeping
 * keys only in the file form.
 */
#include "prefs/prefs_json.h"

#include <array>
#include <limits>
#include <variant>

#include "util/json_text.h"
#include "util/strict_json.h"
#include "util/text.h"

namespace shell::prefs {
namespace detail {

using nlohmann::json;
using nlohmann::ordered_json;

// Given to uint_reader as its bound, which is what lets the later casts to uint32 keep the value
// read.
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
// Together with the SETTINGS_KEYS names, these are the top-level keys that must not repeat.
constexpr std::array<std::string_view, 5> BOOKKEEPING_KEYS = {
    "lastSeenVersion", "skippedVersion", "updateNotified", "notifyConsent", "updateFailures"};

// Exact match: "theme" is a file key, "Theme" is not, so a differently cased key counts as
// unknown.
bool is_file_key(std::string_view key) {
  for (std::string_view k : BOOKKEEPING_KEYS)
    if (k == key) return true;
  return find_setting(key) != nullptr;
}

// Reads one setting of the object into its field, keeping the default when the key is absent.
struct SettingReader {
  const json& object;
  std::string_view key;
  Settings& settings;

  std::expected<void, std::string> operator()(bool Settings::*member) const {
    return assign(member, util::field(object, key, util::json_bool, settings.*member));
  }
  // A uint32 field is read through a uint64 reader with the current value as default, so the
  // generic assign does not fit; e.g. notify.followUpDays 7 gives 7, a value above U32_MAX is an
  // error.
  std::expected<void, std::string> operator()(std::uint32_t Settings::*member) const {
    auto value = util::field(object, key, util::uint_reader(U32_MAX), std::uint64_t{settings.*member});
    if (!value) return std::unexpected(value.error());
    settings.*member = static_cast<std::uint32_t>(*value);
    return {};
  }
  std::expected<void, std::string> operator()(std::string Settings::*member) const {
    return assign(member, util::field(object, key, util::json_string, settings.*member));
  }
  // The field is written only on success, so a failed read leaves it unchanged and passes its
  // error up.
  template <class T>
  std::expected<void, std::string> assign(T Settings::*member, std::expected<T, std::string> value) const {
    if (!value) return std::unexpected(value.error());
    settings.*member = std::move(*value);
    return {};
  }
};

// The three version texts may be absent or null, both giving no value; consent defaults to false
// and failures to 0.
std::expected<void, std::string> read_bookkeeping(const json& object, PrefsFile& file) {
  for (auto [key, slot] : {std::pair{"lastSeenVersion", &file.last_seen_version},
                           std::pair{"skippedVersion", &file.skipped_version},
                           std::pair{"updateNotified", &file.update_notified}}) {
    auto text = util::nullable_field(object, key, util::json_string);
    if (!text) return std::unexpected(text.error());
    *slot = std::move(*text);
  }
  auto consent = util::field(object, "notifyConsent", util::json_bool, false);
  if (!consent) return std::unexpected(consent.error());
  auto failures = util::field(object, "updateFailures", util::uint_reader(U32_MAX), std::uint64_t{0});
  if (!failures) return std::unexpected(failures.error());
  file.notify_consent = *consent;
  file.update_failures = static_cast<std::uint32_t>(*failures);
  return {};
}

// ordered_json keeps insertion order, so keys come out in table order rather than sorted.
ordered_json settings_object(const Settings& settings) {
  ordered_json object = ordered_json::object();
  for (const SettingKey& entry : SETTINGS_KEYS)
    std::visit([&](auto member) { object[std::string(entry.key)] = settings.*member; }, entry.field);
  return object;
}

// Strings of the record come from the file (valid UTF-8) or from the shell's callers; a caller's invalid byte
// is written as U+FFFD instead of failing the save.
std::string dump(const ordered_json& object, int indent) { return util::dump_json(object, indent); }

}  // namespace detail

std::expected<PrefsFile, std::string> parse_prefs_file(std::string_view text) {
  util::StrictJsonOptions options;
  // Only the record's own keys must be unique; repeated unknown keys are dropped like any unknown key.
  options.duplicate_allowed = [](std::size_t depth, const std::string& key) {
    return depth > 1 || !detail::is_file_key(key);
  };
  // An unknown value need only be valid JSON, however large its numbers; a known key never takes a
  // non-integer number, so an infinity there is refused like any other wrong type.
  options.huge_numbers_as_infinity = true;
  auto value = util::parse_strict(text, options);
  if (!value) return std::unexpected(value.error());
  // A top-level array or scalar is refused instead of being read as all defaults.
  if (!value->is_object()) return std::unexpected(std::string("not a JSON object"));
  PrefsFile file;
  // Reading stops at the first faulty setting, and the partly filled record is discarded.
  for (const SettingKey& entry : SETTINGS_KEYS)
    if (auto read = std::visit(detail::SettingReader{*value, entry.key, file.settings}, entry.field); !read)
      return std::unexpected(read.error());
  if (auto read = detail::read_bookkeeping(*value, file); !read) return std::unexpected(read.error());
  return file;
}

std::string prefs_file_to_pretty_json(const PrefsFile& file) {
  nlohmann::ordered_json object = detail::settings_object(file.settings);
  // A version text is written only when it holds a value, so a null read from the file comes back
  // absent.
  if (file.last_seen_version) object["lastSeenVersion"] = *file.last_seen_version;
  if (file.skipped_version) object["skippedVersion"] = *file.skipped_version;
  if (file.update_notified) object["updateNotified"] = *file.update_notified;
  object["notifyConsent"] = file.notify_consent;
  object["updateFailures"] = file.update_failures;
  return detail::dump(object, 2);
}

std::string settings_to_json(const Settings& settings) {
  return detail::dump(detail::settings_object(settings), -1);
}

std::optional<std::uint64_t> pref_as_uint(const nlohmann::json& value) {
  // Floating-point values, e.g. 3.0, pass neither integer test and are then refused by the string
  // test.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // E.g. " 42 " gives 42, "-1" gives none because of its sign.
  return util::parse_decimal(util::trim_unicode_whitespace(text), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace shell::prefs
