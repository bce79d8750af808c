// Widgets of the desktop backend built in the test process: the menu bar's accelerators as GTK reads them,
// and the file chooser's filter.

#include <gtest/gtest.h>

#include <functional>

#include "gtk_in_process.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_menu.h"
#include "ui/app_menu.h"

// GTK initialised in this process keeps fontconfig's font caches and GLib's type data until the process ends,
// and nothing tears it down: the leak check of a sanitizer build ignores allocations made inside those two
// libraries (the shell's own code is still checked).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}

namespace shell::desktop_test {
namespace {

using platform::MenuItem;

void for_each_item(const std::vector<MenuItem>& items, const std::function<void(const MenuItem&)>& fn) {
  for (const auto& item : items) {
    fn(item);
    for_each_item(item.children, fn);
  }
}

TEST(GtkWidgets, EveryAcceleratorOfTheApplicationMenuNamesAKeyGtkReads) {
  SKIP_WITHOUT_DESKTOP(Backend::gtk);
  ASSERT_TRUE(gtk_in_process()) << "GTK did not open the private display";
  const auto menu = ui::app_menu_items();
  ASSERT_TRUE(menu) << menu.error();
  std::size_t seen = 0;
  for_each_item(*menu, [&](const MenuItem& item) {
    if (item.accelerator.empty()) return;
    ++seen;
    const std::string accel = platform::gtk::gtk_accelerator(item.accelerator);
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    EXPECT_NE(key, 0u) << item.id << ": " << item.accelerator << " is \"" << accel << "\" to GTK";
    EXPECT_NE(mods & GDK_CONTROL_MASK, 0) << item.id << ": " << item.accelerator;
  });
  EXPECT_GT(seen, 0u) << "the menu has no accelerators to look at";
}

TEST(GtkWidgets, FileChooserShowsTheFilterUnderItsName) {
  SKIP_WITHOUT_DESKTOP(Backend::gtk);
  ASSERT_TRUE(gtk_in_process()) << "GTK did not open the private display";
  const platform::PickDialog dialogs[] = {
      {.extensions = {"mbox", "mbx", "eml"}, .filter_name = "mbox, eml"},
      {.extensions = {"bvbackup"}, .filter_name = "Brevanto"},
  };
  for (const auto& dialog : dialogs) {
    GtkFileChooserNative* chooser = platform::gtk::new_file_chooser(dialog);
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    ASSERT_EQ(g_slist_length(filters), 1u) << dialog.filter_name;
    const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data));
    EXPECT_EQ(std::string(name != nullptr ? name : "(none: \"Untitled filter\")"), dialog.filter_name);
    g_slist_free(filters);
    g_object_unref(chooser);
  }
}

}  // namespace
}  // namespace shell::desktop_test
