// Widgets of the desktop backend built in the test process: the menu bar's accelerators as GTK reads them,
// the file chooser's filter, and a window's own background.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "gtk_in_process.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_window_background.h"
#include "ui/app_menu.h"
#include "x_windows.h"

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

// A window given a background shows that colour where nothing of its own draws (an empty box stands for a
// web view that has not drawn yet): the X server fills it so from the moment it maps, before GTK has painted
// anything, and GTK paints it so, over its theme's window colour; a new colour replaces it at once.
TEST(GtkWidgets, AWindowShowsItsBackgroundBeforeAndAfterGtkPaints) {
  SKIP_WITHOUT_DESKTOP(Backend::gtk);
  ASSERT_TRUE(gtk_in_process()) << "GTK did not open the private display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  gtk_container_add(GTK_CONTAINER(window), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  platform::gtk::set_window_background(window, {13, 14, 17, 255});
  gtk_widget_show_all(window);
  gdk_display_sync(gdk_display_get_default());

  // GTK's main loop has not run: nothing is painted yet.
  std::optional<XWindowHints> shown;
  ASSERT_TRUE(e2e::eventually([&] {
    for (auto& found : shown_windows_of(::getpid()))
      if (found.type == "_NET_WM_WINDOW_TYPE_NORMAL") return shown = found, true;
    return false;
  })) << "the window was not mapped";
  EXPECT_EQ(window_background_at(shown->id, 150, 100), (Rgb{13, 14, 17})) << "before GTK's first paint";
  platform::gtk::set_window_background(window, {245, 246, 248, 255});
  gdk_display_sync(gdk_display_get_default());
  EXPECT_EQ(window_background_at(shown->id, 150, 100), (Rgb{245, 246, 248})) << "a new colour, at once";

  // GTK's own paint, once the window has its size.
  e2e::eventually([&] {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return gtk_widget_get_allocated_width(window) == 300;
  });
  const int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
  ASSERT_GT(width, 150);
  ASSERT_GT(height, 100);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* pixel = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             100 * cairo_image_surface_get_stride(surface)) +
                      150;
  EXPECT_EQ((Rgb{int((*pixel >> 16) & 0xff), int((*pixel >> 8) & 0xff), int(*pixel & 0xff)}),
            (Rgb{245, 246, 248}))
      << "as GTK paints it";
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace shell::desktop_test
