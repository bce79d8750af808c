// Message and file dialogs of the desktop backend. The file chooser is GTK's native one, which goes through
// the desktop portal where one runs. Called off the main thread, a dialog runs there and the caller waits.
// Each runs its own loop inside the main one until answered: a quit closes them as cancelled, since the main
// loop cannot end before they return.
// A dialog belongs to the shown window (transient for it), so a window manager that keeps new windows from
// taking the focus still puts it in front of the window.

#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <vector>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"

namespace shell::platform::gtk {

GtkFileChooserNative* new_file_chooser(const PickDialog& dialog, GtkWindow* parent) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.c_str(), parent,
      dialog.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (dialog.start_dir)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dialog.start_dir->c_str());
  if (!dialog.folder && !dialog.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // Without a name GTK shows "Untitled filter".
    if (!dialog.filter_name.empty()) gtk_file_filter_set_name(filter, dialog.filter_name.c_str());
    for (const auto& extension : dialog.extensions)
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
  }
  return chooser;
}

namespace {

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::info:
      return GTK_MESSAGE_INFO;
  }
  return GTK_MESSAGE_INFO;
}

// Runs a dialog's own loop until it is answered, listed in `open` meanwhile so that a quit can close it.
template <class Dialog>
int run_listed(Dialog* dialog, std::vector<Dialog*>& open, int (*run)(Dialog*)) {
  open.push_back(dialog);
  const int response = run(dialog);
  std::erase(open, dialog);
  return response;
}

std::optional<std::size_t> run_message_dialog(const MessageDialog& dialog, GtkWindow* parent,
                                              std::vector<GtkDialog*>& open) {
  GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(dialog.kind),
                                             dialog.buttons.empty() ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
                                             dialog.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), static_cast<int>(i));
  if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
  const int response = run_listed(GTK_DIALOG(widget), open, gtk_dialog_run);
  gtk_widget_destroy(widget);
  if (dialog.buttons.empty())
    return response == GTK_RESPONSE_OK ? std::optional<std::size_t>(0) : std::nullopt;
  if (response < 0 || static_cast<std::size_t>(response) >= dialog.buttons.size()) return std::nullopt;
  return static_cast<std::size_t>(response);
}

std::optional<std::filesystem::path> run_pick_dialog(const PickDialog& dialog, GtkWindow* parent,
                                                     std::vector<GtkNativeDialog*>& open) {
  GtkFileChooserNative* chooser = new_file_chooser(dialog, parent);
  std::optional<std::filesystem::path> picked;
  if (run_listed(GTK_NATIVE_DIALOG(chooser), open, gtk_native_dialog_run) == GTK_RESPONSE_ACCEPT) {
    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (file != nullptr) picked = std::filesystem::path(file);
    g_free(file);
  }
  g_object_unref(chooser);
  return picked;
}

// Runs fn on the main loop and waits for its answer; none when the loop has ended.
template <class T>
std::optional<T> on_main_and_wait(GtkApp& app, std::function<std::optional<T>()> fn) {
  if (app.on_main_thread()) return fn();
  auto answer = std::make_shared<std::promise<std::optional<T>>>();
  auto future = answer->get_future();
  if (!app.post_to_main([answer, fn = std::move(fn)] { answer->set_value(fn()); })) return std::nullopt;
  return future.get();
}

}  // namespace

GtkWindow* GtkApp::dialog_parent() const {
  GtkWindow* shown = nullptr;
  for (const auto& window : gtk_windows()) {
    // A minimised window takes its dialogs with it on many desktops.
    if (!window->is_visible() || window->is_minimized()) continue;
    if (window->is_focused()) return GTK_WINDOW(window->widget());
    if (shown == nullptr) shown = GTK_WINDOW(window->widget());
  }
  return shown;
}

std::optional<std::size_t> GtkApp::do_message_dialog(const MessageDialog& dialog) {
  return on_main_and_wait<std::size_t>(*this, [this, dialog]() -> std::optional<std::size_t> {
    if (dialogs_closed()) return std::nullopt;
    return run_message_dialog(dialog, dialog_parent(), open_dialogs_);
  });
}

std::optional<std::filesystem::path> GtkApp::do_pick_dialog(const PickDialog& dialog) {
  return on_main_and_wait<std::filesystem::path>(
      *this, [this, dialog]() -> std::optional<std::filesystem::path> {
        if (dialogs_closed()) return std::nullopt;
        return run_pick_dialog(dialog, dialog_parent(), open_choosers_);
      });
}

void GtkApp::do_close_dialogs() {
  // Each answer only ends its dialog's loop; the dialog returns once the loops inside it have returned.
  for (GtkDialog* dialog : std::vector(open_dialogs_)) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  // Hiding a chooser aborts it: its run answers GTK_RESPONSE_NONE.
  for (GtkNativeDialog* chooser : std::vector(open_choosers_)) gtk_native_dialog_hide(chooser);
}

}  // namespace shell::platform::gtk
