#pragma once
// The X server going away under the running application. Xlib calls its connection-error handler when the
// connection to the display breaks and ends the process once the handler returns; GDK's own handler ends it
// at once with status 1, leaving the application's children running. The handler set here never returns:
// it hands the loss to the application, which names it in its log and stops its children as at a quit, and
// the process then ends with status 1.

namespace shell::platform::gtk {

class GtkApp;

// Main thread, once GDK has opened the display (it sets its own handler then): from now on a broken
// connection to the X display ends `app` through `AppBase::end_without_display`. Nothing on a display of
// another kind.
void watch_display(GtkApp& app);

}  // namespace shell::platform::gtk
