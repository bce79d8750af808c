// Dialogs, notifications, the login item and the opener of the headless backend. Dialogs answer from the
// answers preset through the control socket, in order; with none left a dialog is dismissed.

#include <algorithm>
#include <random>

#include "platform/headless/headless_app.h"
#include "platform/linux/login_item.h"

namespace shell::platform::headless {
namespace {

// Maps the dialog kind to its trace name; a value outside the three named kinds also reads as
// info.
const char* kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::info:
      return "info";
    case DialogKind::warning:
      return "warning";
    case DialogKind::error:
      return "error";
  }
  return "info";
}

// A random version-4 UUID in its text form.
std::string new_uuid() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t high, low;
  {
    std::lock_guard lock(mutex);
    high = generator();
    low = generator();
  }
  // Sets the version nibble (the first digit of the third group) to 4, and in low the top two bits
  // to the variant bits 10, so the fourth group starts with 8, 9, a or b.
  high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  // Thirty-six characters (32 hex digits and four dashes) plus the terminating zero.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace

// Takes the oldest preset answer, if any, under the lock. An index past the buttons turns into a
// dismissal: with three buttons 0 to 2 survive and 3 becomes none; with no buttons only 0 does.
std::optional<std::size_t> HeadlessApp::message_dialog(const MessageDialog& dialog) {
  std::optional<std::size_t> answer;
  {
    std::lock_guard lock(model_mutex_);
    if (!message_answers_.empty()) {
      answer = message_answers_.front();
      message_answers_.pop_front();
    }
  }
  // No custom labels: the dialog's own OK button is its one button.
  if (answer && *answer >= std::max<std::size_t>(dialog.buttons.size(), 1)) answer.reset();
  trace_.record("dialog.message", {{"title", dialog.title},
                                   {"text", dialog.text},
                                   {"kind", kind_name(dialog.kind)},
                                   {"buttons", dialog.buttons},
                                   {"answer", answer ? nlohmann::json(*answer) : nlohmann::json(nullptr)}});
  return answer;
}

// Picks follow the same queue rule as message dialogs; a preset null also means dismissed, and an
// answer string becomes the returned path unchanged.
std::optional<std::filesystem::path> HeadlessApp::pick_dialog(const PickDialog& dialog) {
  std::optional<std::string> answer;
  {
    std::lock_guard lock(model_mutex_);
    if (!pick_answers_.empty()) {
      answer = pick_answers_.front();
      pick_answers_.pop_front();
    }
  }
  trace_.record("dialog.pick", {{"title", dialog.title},
                                {"folder", dialog.folder},
                                {"extensions", dialog.extensions},
                                {"filter", dialog.filter_name},
                                {"start_dir", dialog.start_dir ? nlohmann::json(dialog.start_dir->string())
                                                               : nlohmann::json(nullptr)},
                                {"answer", answer ? nlohmann::json(*answer) : nlohmann::json(nullptr)}});
  if (!answer) return std::nullopt;
  return std::filesystem::path(*answer);
}

std::expected<std::string, std::string> HeadlessApp::notify(const Notification& notification) {
  // A denied environment fails before an id is made, so the last notification stays as it was.
  if (environment_.notifications_denied) return std::unexpected("notifications are not allowed");
  const std::string id = new_uuid();
  {
    std::lock_guard lock(model_mutex_);
    // Kept so that a notification click request without an id targets this notification.
    last_notification_ = id;
  }
  trace_.record("notify.deliver", {{"id", id}, {"title", notification.title}, {"body", notification.body}});
  return id;
}

void HeadlessApp::clear_delivered_notifications() { trace_.record("notify.clear", nlohmann::json::object()); }

// The trace records only a change the autostart call reports as done; its error text is returned
// as is.
std::expected<void, std::string> HeadlessApp::set_login_item(bool enabled) {
  const linux::LoginItem item{config().identifier, config().product_name, environment_.executable,
                              services_.login_item_args};
  auto result = linux::set_autostart(item, enabled);
  if (result) trace_.record("login_item", {{"enabled", enabled}});
  return result;
}

std::expected<bool, std::string> HeadlessApp::login_item_enabled() const {
  return linux::autostart_enabled(config().identifier);
}

std::expected<void, std::string> HeadlessApp::open(const std::string& target) {
  // Recorded only: a headless run (and every test) must never start a browser or a file manager.
  if (target.empty() || target.front() == '-') return std::unexpected("refusing to open \"" + target + "\"");
  trace_.record("open", {{"target", target}});
  return {};
}

}  // namespace shell::platform::headless
