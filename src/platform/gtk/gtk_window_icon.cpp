// The windows' icons (the application's own by default, the Dock icon while one is set) and the drawing of
// the whole window into a PNG.

#include <gtk/gtk.h>

#include "platform/gtk/gtk_window.h"

namespace shell::platform::gtk {
namespace {

// A new pixbuf of `icon`; none when it holds no whole bitmap.
GdkPixbuf* new_icon_pixbuf(const Image* icon) {
  if (icon == nullptr || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

void set_default_window_icon(const Image& icon) {
  GdkPixbuf* pixbuf = new_icon_pixbuf(&icon);
  if (pixbuf == nullptr) return;
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

void GtkWebWindow::set_icon(const Image* icon) {
  // Without an icon of its own the window shows the default one again.
  GdkPixbuf* pixbuf = new_icon_pixbuf(icon);
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  if (pixbuf != nullptr) g_object_unref(pixbuf);
}

std::expected<void, std::string> GtkWebWindow::snapshot_window(const std::string& path) {
  if (!gtk_widget_get_realized(window_)) return std::unexpected("the window is not shown");
  const int width = gtk_widget_get_allocated_width(window_);
  const int height = gtk_widget_get_allocated_height(window_);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window_, cr);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(cairo_status_to_string(status));
  return {};
}

}  // namespace shell::platform::gtk
