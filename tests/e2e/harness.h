#pragma once
// Runs the real executable in a temporary bundle (executable copied, php and the stand-in core beside it)
// with a trace file and a control socket, and reads what it leaves behind. It runs on the running test's
// backend (backends.h): headless unless the test runs on the desktop one.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace shell::e2e {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// BREVANTO_DESKTOP_TIME_SCALE shrinks every duration, the shell's time-outs with its pauses. A test that
// looks at the normal path keeps each time-out it passes through above what a loaded machine needs (the
// core's port wait, whose error stage shows the window, above all): it runs unscaled or at a mild scale.
// Waits for an event default to 60 s; only a check that something does not happen uses a short one.

// An environment value that removes the variable instead of setting it.
inline constexpr const char* UNSET_ENV = "<unset>";

struct ShellOptions {
  std::vector<std::string> args;                  // after the program's path
  std::map<std::string, std::string> env;         // added to (or replacing) the defaults
  std::optional<std::filesystem::path> data_dir;  // default: <root>/data
  bool start = true;
  std::vector<int> ignored_signals;  // ignored when the executable starts, as `nohup` leaves SIGHUP
};

// The headless backend, or the desktop one on this test process's private desktop (desktop_session.h).
enum class Backend { headless, gtk };

// The backend Shell::start starts on: the running test's (set by its fixture, backends.h), headless
// otherwise. Atomic: read by whichever thread starts a shell.
Backend test_backend();
void set_test_backend(Backend backend);

// Options that start the shell on `backend`: the private desktop's display and bus added to `options`'
// environment (unchanged when no private desktop runs here).
ShellOptions options_for(Backend backend, ShellOptions options = {});

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path bundle_dir() const { return root_ / "bundle"; }
  const std::filesystem::path& control_path() const { return control_path_; }

  // Replaces the bundle's core by a copy of the stand-in core that a test may change; returns the copy's
  // path.
  std::filesystem::path use_core_copy();
  // Sets the stand-in core's behaviour (<data>/fake-core.json, replaced at once, so a running core reads
  // either the old or the new file); with it, the core records its runs and events.
  void set_core_behaviour(const Json& behaviour) const;
  // Sets the batches of notices that the stand-in core's successive `notify` runs print, one batch each
  // (<data>/fake-core-notices.json: an array of batches, each an array of notices or a raw reply line),
  // replaced at once.
  void set_core_notices(const Json& batches) const;
  // What the stand-in core recorded: one object per line of fake-core-<name>.jsonl ("runs", "events").
  std::vector<Json> core_records(const std::string& name) const;
  // The runs of one core command ("serve", "migrate", ...).
  std::vector<Json> core_runs(const std::string& command) const;

  // Starts the executable; the data directory exists beforehand unless a test removed it. After the previous
  // process has ended, starts it again on the same data directory (with a new trace).
  void start(ShellOptions options = {});
  // One request, one reply over the control socket (connects, retrying until the socket is up).
  Json request(const Json& request_line);
  // Sends raw text as one line and returns the raw reply line.
  std::string request_raw(const std::string& line);
  // Drops the control connection: the next request connects anew (to the socket of a restarted image).
  void disconnect();

  std::vector<Json> trace() const;
  // Waits until an event satisfies `match`; returns it, or none at the deadline.
  std::optional<Json> wait_trace(const std::function<bool(const Json&)>& match,
                                 std::chrono::milliseconds deadline = 60s) const;
  std::optional<Json> wait_trace_ev(const std::string& ev, std::chrono::milliseconds deadline = 60s) const;

  // The core's port, from the latest start line in the log; 0 before the first start line.
  std::uint16_t core_port() const;
  // The origin of the core's pages, "http://127.0.0.1:<core_port()>"; empty before the first start line.
  std::string core_origin() const;
  // The route of the first page loaded from the core: "/app/settings" for a navigation to
  // http://127.0.0.1:<port>/app/settings with the start line's port; the whole address for a navigation to
  // another port; none at the deadline.
  std::optional<std::string> wait_core_page(std::chrono::milliseconds deadline = 60s) const;

  std::vector<std::string> log_lines() const;  // log/desktop.log, without the time
  std::optional<std::string> wait_log(const std::string& part,
                                      std::chrono::milliseconds deadline = 60s) const;
  // Waits until `count` lines hold `part` (the log grows across starts on one data directory).
  bool wait_log_count(const std::string& part, std::size_t count,
                      std::chrono::milliseconds deadline = 60s) const;

  // Waits for the process to end; its exit status, or -signal, or none at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = 60s);
  std::string stdout_text() const;
  std::string stderr_text() const;
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::filesystem::path trace_path_;
  std::filesystem::path control_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  int control_fd_ = -1;
  std::string control_read_;  // read from the control socket past the last reply
};

// Runs the executable to its end with the given arguments and environment; (status, stdout).
std::pair<int, std::string> run_to_end(const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env = {});

// Reads a whole file; empty when missing.
std::string read_file(const std::filesystem::path& path);
// Writes a whole file in one go, replacing what was there.
void write_text(const std::filesystem::path& path, const std::string& text);

// The JSON values of a file of one value a line; a line still being written (not yet JSON) is left out.
std::vector<Json> read_json_lines(const std::filesystem::path& path);

// The desktop backend's module beside the executable under test; none in a build without the desktop backend.
std::optional<std::filesystem::path> desktop_module();

// The pids of a data directory's children.pid ("<name> <pid> <exe>" lines).
std::vector<pid_t> recorded_children(const std::filesystem::path& data_dir);

// Polls `condition` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 60s);

// Kills the process group of the latest run of serve; the runs after it exit at once without listening, until
// the test sets the core's behaviour again. Fails the test when there is no such group.
void kill_serve(Shell& shell);

}  // namespace shell::e2e
