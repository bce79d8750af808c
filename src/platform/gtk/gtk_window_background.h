#pragma once
// The background of a desktop window itself, beneath its web view: what shows wherever the view has not
// drawn yet (after the window maps, while the web process starts or is slow). It is the web view's own
// background colour, so that no other colour (GTK's theme's window background) is ever seen.

#include "platform/types.h"

typedef struct _GtkWidget GtkWidget;

namespace shell::platform::gtk {

// Main thread: gives the top-level `window` the background `colour`, both as GTK paints it (a style
// provider of the window's own, over the GTK theme's) and as the window system fills it before GTK's first
// paint and on every exposure (the native window's background, from its realisation on). Called again, it
// replaces the colour.
void set_window_background(GtkWidget* window, Rgba colour);

}  // namespace shell::platform::gtk
