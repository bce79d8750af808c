#pragma once
// The crash marker: "crash.flag" holding "panic", written when the process dies of a fatal error.

#include <filesystem>

namespace shell::main {

// Installs the fatal-error hook: an uncaught exception or std::terminate, and the signals SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE and SIGILL. The hook writes the marker with async-signal-safe calls, then lets the process
// end as it would have (the previous terminate handler runs; the signal is re-raised with its default
// action). The signal handler runs on an alternate signal stack, so a stack overflow leaves the marker too;
// this gives the calling thread one (see `ensure_signal_stack`). Call once, on the main thread.
void install_panic_hook(const std::filesystem::path& crash_flag);

// Gives the calling thread an alternate signal stack unless it has one (the sanitizers give each thread
// theirs), so that the fatal-signal handler can run when this thread overflows its stack. The stack lives
// until the thread ends. Any thread; a thread that never calls it dies of an overflow without the marker.
void ensure_signal_stack();

// Writes "panic" to the marker path installed above. Async-signal-safe.
void on_panic();

}  // namespace shell::main
