// Saves preferences through the store in a loop until killed: each save adds one to updateFailures, so every
// version written is the record of the defaults with one count. Usage: bench_prefs_writer <app-prefs.json>

#include <cstdio>

#include "prefs/prefs_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: bench_prefs_writer <app-prefs.json>\n"), 2;
  shell::prefs::PrefsStore store(argv[1], shell::prefs::load_prefs(argv[1]));
  for (;;) {
    auto saved =
        shell::prefs::update_prefs(store, [](shell::prefs::PrefsFile& file) { ++file.update_failures; });
    if (!saved) return std::fprintf(stderr, "save failed: %s\n", saved.error().c_str()), 1;
  }
}
