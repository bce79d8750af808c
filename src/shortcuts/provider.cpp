/*
 * Holds the shortcut phrase templates and expands them into a phrase table shared by the whole
 * process. expand_phrases fills in the application name and gives one phrase per screen for a
 * template with a screen placeholder. refresh_phrases swaps in the whole table under a mutex, and
 * find_phrase scans that table for an exact match.
 */
#include "shortcuts/provider.h"

#include <mutex>

namespace shell::shortcuts {
namespace {

std::string replace_all(std::string text, std::string_view token, std::string_view value) {
  // The search resumes after the inserted value, so a value that itself contains the token is not
  // expanded again.
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

struct PhraseTable {
  std::mutex mutex;
  std::vector<ExpandedPhrase> phrases;  // guarded by mutex
};

PhraseTable& table() {
  // The table is a function-local static, empty until refresh_phrases first fills it.
  static PhraseTable instance;
  return instance;
}

}  // namespace

const std::array<AppShortcut, 4> APP_SHORTCUTS = {{
    {"ImportantIntent",
     {"What's important in ${applicationName}", "What's new in ${applicationName}"},
     "What's important",
     "envelope.badge"},
    {"WaitingIntent",
     {"Who is waiting for my reply in ${applicationName}", "Who is waiting in ${applicationName}"},
     "Waiting for me",
     "arrowshape.turn.up.left"},
    {"OpenScreenIntent",
     {"Open ${screen} in ${applicationName}", "Show ${screen} in ${applicationName}"},
     "Open screen",
     "rectangle.stack"},
    {"SearchMailIntent",
     {"Search mail in ${applicationName}", "Find in ${applicationName}"},
     "Search mail",
     "magnifyingglass"},
}};

std::vector<ExpandedPhrase> expand_phrases(std::string_view app_name) {
  std::vector<ExpandedPhrase> out;
  for (const auto& shortcut : APP_SHORTCUTS) {
    for (const auto phrase : shortcut.phrases) {
      const std::string named = replace_all(std::string(phrase), APP_NAME_TOKEN, app_name);
      // The name is filled in first, so each screen copy only needs its screen token replaced.
      if (named.find(SCREEN_TOKEN) == std::string::npos) {
        out.push_back({named, shortcut.intent_type, std::nullopt});
        continue;
      }
      // Example: "Open ${screen} in ${applicationName}" with "Brevanto" gives "Open Today in
      // Brevanto", "Open Waiting for me in Brevanto" and "Open Deadlines in Brevanto"; the four
      // shortcuts give twelve phrases in all.
      for (const auto screen : ALL_SCREENS)
        out.push_back({replace_all(named, SCREEN_TOKEN, display_text(screen)), shortcut.intent_type, screen});
    }
  }
  return out;
}

void refresh_phrases(std::string_view app_name) {
  // Expansion happens before the lock is taken, so find_phrase only waits for the move.
  auto phrases = expand_phrases(app_name);
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.phrases = std::move(phrases);
}

std::optional<ExpandedPhrase> find_phrase(std::string_view spoken) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& phrase : t.phrases)
    if (phrase.text == spoken) return phrase;
  return std::nullopt;
}

}  // namespace shell::shortcuts
