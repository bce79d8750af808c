#pragma once
// The desktop's colour-scheme preference, for windows that follow the system's appearance. It comes from the
// settings portal (org.freedesktop.appearance color-scheme: 1 prefers dark, 2 light, 0 no preference) once a
// portal answers; until then, or without one, from GSettings' org.gnome.desktop.interface color-scheme
// where that schema is installed ("prefer-dark", "prefer-light", "default"); and when the source says
// nothing either way, from the GTK theme, dark when its name ends in "-dark". It follows the changes of
// each (the portal's SettingChanged, GSettings' changed signal, the GTK theme's name) while it lives.
//
// Threads: made and destroyed on the main thread, whose loop receives its answers and signals; `theme` may
// be read on any thread. Never fails: a source that is missing or answers with an error counts as no
// preference.

#include <atomic>
#include <functional>
#include <optional>

#include "platform/types.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GSettings GSettings;
typedef struct _GVariant GVariant;

namespace shell::platform::gtk {

class ColourScheme {
 public:
  enum class Preference { none, dark, light };

  // Reads the sources (the portal's answer arrives later on the main loop); `changed` runs on the main loop
  // whenever `theme` changes after that.
  explicit ColourScheme(std::function<void()> changed);
  ~ColourScheme();
  ColourScheme(const ColourScheme&) = delete;
  ColourScheme& operator=(const ColourScheme&) = delete;

  // The appearance a window that follows the system takes now. Any thread.
  Theme theme() const { return dark_.load() ? Theme::dark : Theme::light; }

  // Main thread, for the signal handlers: the portal answered or announced `value` (its color-scheme,
  // possibly wrapped in variants; a value that is not a 32-bit unsigned number is ignored); a source changed.
  void portal_said(GVariant* value);
  void update();
  // Main thread: asks the portal for the setting with `method` ("ReadOne", or "Read" of the older portals).
  void read_portal(const char* method);

 private:
  bool now_dark() const;

  std::function<void()> changed_;
  // Main thread only:
  GDBusConnection* bus_ = nullptr;
  unsigned portal_subscription_ = 0;
  GCancellable* cancellable_ = nullptr;
  GSettings* gsettings_ = nullptr;
  unsigned long theme_name_handler_ = 0;
  std::optional<Preference> portal_;  // none until a portal answered

  std::atomic<bool> dark_{false};
};

}  // namespace shell::platform::gtk
