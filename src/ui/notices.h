#pragma once
// Showing the core's notices as system notifications: the kinds asked for, the reading of the core's reply,
// the summary of a crowd, the one-time permission, the click that opens the notice's page, and the clean-up
// of an earlier run's notifications.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "prefs/settings.h"
#include "state/app_state.h"
#include "state/notice.h"

namespace shell::ui {

inline constexpr std::size_t NOTICE_SUMMARY_THRESHOLD = 3;
inline constexpr std::string_view NOTICE_KINDS[] = {"deadline",      "newItem",   "analysisDone",
                                                    "briefingReady", "weekly",    "cleanup",
                                                    "followUp",      "remindDue", "vip"};

// "notify", "--json", "--kinds=<kinds on, in the fixed order>", "--follow-up-days=<n>".
std::vector<std::string> notify_command_args(const prefs::Settings& settings);

// The last line of the output (from the end) that reads completely as a JSON array of notices; none
// otherwise.
std::optional<std::vector<state::Notice>> parse_notices_reply(std::string_view text);

// What is shown for `due` notices: themselves, or one summary when there are more than the threshold.
std::vector<state::Notice> notices_to_show(std::vector<state::Notice> due);

// Shows one notice: the permission (asked once per run), then delivery; the notice's route is kept for the
// window's focus unless the window is in front. The permission's refusal text otherwise. Any thread.
std::expected<void, std::string> show_notice(state::AppState& state, const state::Notice& notice);

// The page's test notification: shows it and drops the result. Thread body.
void show_test_notice(std::shared_ptr<state::AppState> state, state::Notice notice);

// The click on a shown notification: opens its route when it was shown less than the response wait ago.
// Main thread.
void on_notification_click(platform::App& app, const std::string& notification_id);

// Removes an earlier run's notifications when the user has agreed to notifications. Setup.
void start_notification_cleanup(state::AppState& state);

}  // namespace shell::ui
