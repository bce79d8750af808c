// The windows' icons (the application's own by default, the Dock icon while one is set) and the drawing of
// the whole window into a PNG.

#include <gtk/gtk.h>

#include <algorithm>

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

// The sides a desktop asks a window's icon for (task bars, switchers, docks), which pick the nearest one.
constexpr int ICON_SIDES[] = {16, 24, 32, 48, 64, 128, 256};

// `icon` at each of ICON_SIDES (its longer side; at its own size its pixels unchanged), as a new list of
// new pixbufs for g_list_free_full(list, g_object_unref); none when it holds no whole bitmap.
GList* new_icon_list(const Image* icon) {
  GdkPixbuf* source = new_icon_pixbuf(icon);
  if (source == nullptr) return nullptr;
  const int width = gdk_pixbuf_get_width(source);
  const int height = gdk_pixbuf_get_height(source);
  const int longer = std::max(width, height);
  GList* list = nullptr;
  for (const int side : ICON_SIDES) {
    const int scaled_width = std::max(1, width * side / longer);
    const int scaled_height = std::max(1, height * side / longer);
    GdkPixbuf* image =
        scaled_width == width && scaled_height == height
            ? GDK_PIXBUF(g_object_ref(source))
            : gdk_pixbuf_scale_simple(source, scaled_width, scaled_height, GDK_INTERP_BILINEAR);
    if (image != nullptr) list = g_list_append(list, image);
  }
  g_object_unref(source);
  return list;
}

}  // namespace

void set_default_window_icon(const Image& icon) {
  GList* list = new_icon_list(&icon);
  if (list == nullptr) return;
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

void GtkWebWindow::set_icon(const Image* icon) {
  // Without an icon of its own (an empty list) the window shows the default one again.
  GList* list = new_icon_list(icon);
  gtk_window_set_icon_list(GTK_WINDOW(window_), list);
  g_list_free_full(list, g_object_unref);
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
