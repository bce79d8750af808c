#pragma once
// The crash marker: "crash.flag" holding "panic", written when the process dies of a fatal error.

#include <filesystem>

namespace shell::main {

// Installs the fatal-error hook: an uncaught exception or std::terminate, and the signals SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE and SIGILL. The hook writes the marker with async-signal-safe calls, then lets the process
// end as it would have (the previous terminate handler runs; the signal is re-raised with its default
// action). Call once, on the main thread.
void install_panic_hook(const std::filesystem::path& crash_flag);

// Writes "panic" to the marker path installed above. Async-signal-safe.
void on_panic();

}  // namespace shell::main
