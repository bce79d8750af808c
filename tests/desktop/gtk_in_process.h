#pragma once
// GTK in the test process itself, on the private X server, for tests that build the backend's widgets
// without running the shell.

#include <gtk/gtk.h>

#include <string>

#include "backends.h"

namespace shell::desktop_test {

// True once GTK is initialised on the private display (once per process); false when it cannot be.
inline bool gtk_in_process() {
  static const bool ready = [] {
    const auto* session = DesktopSession::get();
    if (session == nullptr) return false;
    // The display goes to GTK as its option: the test process's own environment stays as it is for the
    // shells it starts.
    std::string program = "test_desktop", option = "--display",
                display = session->environment().at("DISPLAY");
    char* args[] = {program.data(), option.data(), display.data(), nullptr};
    int count = 3;
    char** argv = args;
    return gtk_init_check(&count, &argv) != FALSE;
  }();
  return ready;
}

}  // namespace shell::desktop_test
