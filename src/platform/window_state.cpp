/*
 * Keeps per-label window geometry in one JSON object file and builds the JSON description of a
 * window being created. read_file turns a missing, unreadable, malformed or non-object file into
 * an empty object, so loading then finds no entry and saving starts from nothing. Loading accepts
 * an entry only when all seven fields are present with the right types and the size is positive.
 * Saving merges the given labels over the entries read back, writes a ".tmp" sibling and renames
 * it over the file.
 */
#include "platform/window_state.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/menu_json.h"
#include "util/file_io.h"
#include "util/json_text.h"
#include "util/strict_json.h"

namespace shell::platform {
namespace {

nlohmann::json read_file(const std::filesystem::path& file) {
  const auto text = util::read_whole_file(file);
  if (!text) return nlohmann::json::object();
  // Duplicate keys are accepted at every depth, so a file with a repeated label still loads
  // instead of being replaced by an empty object.
  const util::StrictJsonOptions options{
      .duplicate_allowed = [](std::size_t, const std::string&) { return true; }};
  auto value = util::parse_strict(*text, options);
  // A top-level array or scalar also becomes an empty object, so find and operator[] below always
  // work on an object.
  return value && value->is_object() ? std::move(*value) : nlohmann::json::object();
}

}  // namespace

std::optional<WindowGeometry> load_window_geometry(const std::filesystem::path& file,
                                                   const std::string& label) {
  const auto all = read_file(file);
  const auto entry = all.find(label);
  if (entry == all.end() || !entry->is_object()) return std::nullopt;
  const auto& e = *entry;
  // A single missing or mistyped field discards the whole entry rather than mixing stored and
  // default values.
  for (const char* key : {"width", "height", "x", "y"})
    if (!e.contains(key) || !e[key].is_number()) return std::nullopt;
  for (const char* key : {"maximized", "fullscreen", "decorated"})
    if (!e.contains(key) || !e[key].is_boolean()) return std::nullopt;
  WindowGeometry geometry{e["width"].get<double>(),  e["height"].get<double>(),  e["x"].get<double>(),
                          e["y"].get<double>(),      e["maximized"].get<bool>(), e["fullscreen"].get<bool>(),
                          e["decorated"].get<bool>()};
  // Only the size is checked, e.g. width 0 with height 600 is refused; x and y may be any number,
  // negative included.
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

void save_window_geometries(const std::filesystem::path& file,
                            const std::map<std::string, WindowGeometry>& windows) {
  // Reading first keeps the entries of labels absent from `windows`; a label that is present has
  // its entry replaced whole.
  auto all = read_file(file);
  for (const auto& [label, g] : windows)
    all[label] = {{"width", g.width},
                  {"height", g.height},
                  {"x", g.x},
                  {"y", g.y},
                  {"maximized", g.maximized},
                  {"fullscreen", g.fullscreen},
                  {"decorated", g.decorated}};
  std::error_code error;
  // A directory error is ignored here; the write below then fails and the function returns without
  // saving.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  const std::filesystem::path temporary = file.string() + ".tmp";
  if (!util::write_whole_file(temporary, util::dump_json(all))) return;
  std::filesystem::rename(temporary, file, error);
  // A failed rename removes the temporary file and leaves the old file untouched.
  if (error) std::filesystem::remove(temporary, error);
}

WindowGeometry initial_geometry(const std::filesystem::path& file, const WindowAttributes& attributes) {
  if (!file.empty())
    if (auto stored = load_window_geometry(file, attributes.label)) return *stored;
  // Only the size comes from the attributes; the rest takes WindowGeometry's defaults: position
  // 0,0, not maximized, not full-screen, decorated.
  return {.width = attributes.width, .height = attributes.height};
}

// Position and the window flags of `geometry` are not part of this object, and page_scripts is
// reported as a count only.
nlohmann::json window_create_json(const WindowAttributes& attributes, const std::string& url,
                                  const WindowGeometry& geometry) {
  return {{"label", attributes.label},
          {"url", url},
          {"title", attributes.title},
          {"width", geometry.width},
          {"height", geometry.height},
          {"visible", attributes.visible},
          {"theme", theme_json(attributes.theme)},
          {"background", rgba_json(attributes.background)},
          {"transparent", attributes.transparent},
          {"page_scripts", attributes.page_scripts.size()}};
}

}  // namespace shell::platform
