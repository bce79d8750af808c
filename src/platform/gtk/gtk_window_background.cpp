#include "platform/gtk/gtk_window_background.h"

#include <gtk/gtk.h>

#include <string>

namespace shell::platform::gtk {
namespace {

// The window's own style provider and its colour, kept on the window (they live as long as it does).
constexpr const char* PROVIDER_KEY = "brevanto-background-provider";
constexpr const char* COLOUR_KEY = "brevanto-background-colour";

// Above the user's own style sheet too: the window's background is the page's, whatever a theme says.
constexpr guint BACKGROUND_PRIORITY = GTK_STYLE_PROVIDER_PRIORITY_USER + 1;

// The native window fills itself with the colour from its realisation on. GTK sets it from the style only
// at its first paint, and until then the window system has nothing (or the theme's colour) to fill a newly
// mapped window with.
void set_native_background(GtkWidget* window) {
  const auto* colour = static_cast<const GdkRGBA*>(g_object_get_data(G_OBJECT(window), COLOUR_KEY));
  GdkWindow* native = gtk_widget_get_window(window);
  if (colour == nullptr || native == nullptr) return;
  // Deprecated for drawing, which GTK does itself; here it only sets what the window system fills with.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(native, colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void on_realize(GtkWidget* window, gpointer) { set_native_background(window); }

}  // namespace

void set_window_background(GtkWidget* window, Rgba colour) {
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), PROVIDER_KEY));
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   BACKGROUND_PRIORITY);
    g_object_set_data_full(G_OBJECT(window), PROVIDER_KEY, provider, g_object_unref);
    g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
  }
  auto* rgba = g_new(GdkRGBA, 1);
  *rgba = {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
  // "rgb(r,g,b)" or "rgba(r,g,b,a)", written whatever the locale's decimal mark.
  gchar* text = gdk_rgba_to_string(rgba);
  const std::string css = std::string("window { background-color: ") + text + "; background-image: none; }";
  g_free(text);
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  g_object_set_data_full(G_OBJECT(window), COLOUR_KEY, rgba, g_free);
  set_native_background(window);
}

}  // namespace shell::platform::gtk
