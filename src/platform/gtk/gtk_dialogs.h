#pragma once
// The file chooser of the desktop backend, built apart from running it so that its set-up can be looked at.
// Main thread.

#include "platform/app.h"

typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GtkWindow GtkWindow;

namespace shell::platform::gtk {

// A new (not yet shown) chooser for `dialog`: a folder or one file, starting in `start_dir`, and for files
// with extensions one filter of them shown under `filter_name`; transient for `parent` when given. The
// caller unrefs it.
GtkFileChooserNative* new_file_chooser(const PickDialog& dialog, GtkWindow* parent = nullptr);

}  // namespace shell::platform::gtk
