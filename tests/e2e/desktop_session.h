#pragma once
// A private desktop for black-box tests on the desktop backend: an X server (Xvfb, on a display number it
// picks itself) and a session bus of its own, started once per test process and stopped at its end.

#include <sys/types.h>

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shell::e2e {

class DesktopSession {
 public:
  // The session of this test process, started on first use; none when Xvfb or dbus-daemon did not start
  // (the reason is in `failure()`). Waits for each server as long as it lives, however slowly it starts.
  static DesktopSession* get();
  static std::string failure();
  ~DesktopSession();

  // What a shell started on this desktop needs in its environment (the display, the bus, the web view's
  // software drawing), to add to the harness's options.
  std::map<std::string, std::string> environment() const;

 private:
  DesktopSession() = default;
  std::string display_;
  std::string bus_address_;
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
};

// A server of the private desktop: its program (a name looked up on PATH, or a path) and arguments. It writes
// one line on descriptor 3 once it serves: its display number, or its bus's address.
struct DesktopServer {
  std::string program;
  std::vector<std::string> args;
};
DesktopServer x_server_command();     // Xvfb on a display number it picks itself
DesktopServer session_bus_command();  // dbus-daemon with a session bus of its own

// What this machine lacks to run those servers at all ("no Xvfb installed", ...); none when both are there.
std::optional<std::string> missing_desktop_programs();

// A server that has printed its line (without the newline).
struct StartedServer {
  pid_t pid = -1;
  std::string line;
};
// Starts `server` and waits for its line for as long as the server lives: it prints it or goes away. Fails
// with how it went (its exit status or signal, or a descriptor closed without a line: then it is stopped).
std::expected<StartedServer, std::string> start_server(const DesktopServer& server);

// An X server (Xvfb) of its own, on a display number it picks itself, or why it did not start. For a test
// that ends the X server under a running shell, which the shared one must outlive.
struct XServer {
  pid_t pid = -1;
  std::string display;  // ":<number>"
};
std::expected<XServer, std::string> start_x_server();
// Ends a process this test process started and reaps it: SIGTERM, then SIGKILL after 5 s.
void stop_process(pid_t pid);

// Pids of the living processes below `root` (children, grandchildren, …), read from /proc.
std::vector<pid_t> descendants(pid_t root);
// The processes whose parent is this test process.
std::set<pid_t> children_of_this_process();
// True while `pid` exists and has not ended (a zombie counts as ended).
bool alive(pid_t pid);
// The short command name of `pid` (/proc/<pid>/comm, without the newline).
std::string command_name(pid_t pid);

}  // namespace shell::e2e
