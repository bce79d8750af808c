/*
 * Runs the executable under test in a temporary root of its own and reads back what it leaves
 * there: log, trace, stdout and stderr, and the record files of the fake core. The Shell
 * constructor lays out the bundle and directories, start builds a filtered environment and forks
 * the process into its own process group, and the wait_* helpers re-read their files through
 * eventually until something matches or the deadline passes. wait_exit caches the reaped status in
 * status_, and start clears it. The destructor ends the process, then kills the process groups it
 * left behind, then deletes the root.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "../support/eventually.h"
#include "../support/temp_dir.h"
#include "desktop_session.h"
#include "platform/gtk/gtk_module.h"

// The test process's own environment; child_environment copies it into the child, minus the
// variables it filters out.
extern char** environ;

namespace shell::e2e {
namespace fs = std::filesystem;

namespace {

std::atomic<Backend> g_test_backend{Backend::headless};

// mkdtemp replaces the XXXXXX in place in the string's buffer, so the returned path is the
// directory it created. Each Shell gets its own, so parallel cases never share a control socket or
// data directory.
fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "bv-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The bundle a user's installation has: the executable (and the desktop backend's module, when built) with
// php and resources/app beside it.
void lay_out_bundle(const fs::path& bundle) {
  // The resources directory has to exist before the resources/app symlink can go into it.
  fs::create_directories(bundle / "resources");
  fs::copy_file(BREVANTO_EXECUTABLE, bundle / "brevanto-desktop");
  // The module is copied only when a build placed it beside the executable.
  if (const auto module = desktop_module()) fs::copy_file(*module, bundle / module->filename());
  fs::create_symlink(BREVANTO_PHP, bundle / "php");
  fs::create_directory_symlink(fs::path(BREVANTO_FIXTURES_DIR) / "core", bundle / "resources" / "app");
}

// Inherited variables starting with BREVANTO_, and the display variables, are dropped so the test
// process's own settings and desktop never reach the child. Overrides are applied after that, so
// {"DISPLAY", ":5"} puts DISPLAY back, and a value of UNSET_ENV erases the key. The std::map keeps
// one entry per key and yields them sorted.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = entry.substr(0, eq);
    if (key.starts_with("BREVANTO_") || key == "DISPLAY" || key == "WAYLAND_DISPLAY") continue;
    env[key] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : overrides) {
    if (value == UNSET_ENV)
      env.erase(key);
    else
      env[key] = value;
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

// argv and envp point into strings owned by the caller, which stay alive until execve copies them.
// In the child, setpgid(0, 0) makes it the leader of its own group, so kill(-pid) reaches the
// process and its descendants. The three files take over stdin, stdout and stderr. If execve
// fails, the child exits with 127.
pid_t spawn(const fs::path& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const fs::path& out, const fs::path& err,
            const std::vector<int>& ignored_signals = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The terminate signals as a terminal's foreground job has them, whatever this test process was given.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
    // These are set after the defaults, so a signal listed here stays ignored. Ignored
    // dispositions survive execve.
    for (const int signal : ignored_signals) ::signal(signal, SIG_IGN);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// An exit status maps to itself and a death by signal maps to minus the signal. For example,
// exit(3) gives 3 and SIGKILL gives -9.
int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

}  // namespace

std::string read_file(const fs::path& path) { return testing::read_text(path); }

void write_text(const fs::path& path, const std::string& text) { testing::write_text(path, text); }

std::vector<Json> read_json_lines(const fs::path& path) {
  std::vector<Json> values;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a malformed line parses to a discarded value instead of throwing.
    auto value = Json::parse(line, nullptr, false);
    if (!value.is_discarded()) values.push_back(std::move(value));
  }
  return values;
}

std::vector<pid_t> recorded_children(const fs::path& data_dir) {
  std::vector<pid_t> pids;
  std::istringstream in(read_file(data_dir / "children.pid"));
  // The name token is read first, then the pid, and the rest of the line (the exe) is consumed and
  // dropped.
  for (std::string name, exe; in >> name;) {
    pid_t pid = 0;
    in >> pid;
    std::getline(in, exe);
    pids.push_back(pid);
  }
  return pids;
}

std::optional<fs::path> desktop_module() {
  const auto module = fs::path(BREVANTO_EXECUTABLE).parent_path() / platform::gtk::MODULE_FILE_NAME;
  if (!fs::exists(module)) return std::nullopt;
  return module;
}

Backend test_backend() { return g_test_backend.load(); }

void set_test_backend(Backend backend) { g_test_backend.store(backend); }

ShellOptions options_for(Backend backend, ShellOptions options) {
  // For the desktop backend, the private session's variables overwrite the test's values for the
  // same keys. The headless flag is then marked UNSET_ENV, so after start merges it over its
  // default "1", child_environment erases it.
  if (backend == Backend::headless) return options;
  // ctest says how many processors it gave the running case (tests/CMakeLists.txt); a case on the desktop
  // backend registered with one would oversubscribe a parallel run. Outside ctest nothing is said.
  if (const char* given = std::getenv("BREVANTO_TEST_PROCESSORS");
      given != nullptr && std::string(given) != "2")
    ADD_FAILURE()
        << "this case starts the desktop backend, but ctest gives it " << given
        << " processor(s): the desktop cases are registered with two (in test_e2e, those named *Gtk)";
  const auto* session = DesktopSession::get();
  if (session == nullptr) return options;
  for (const auto& [key, value] : session->environment()) options.env[key] = value;
  options.env["BREVANTO_DESKTOP_HEADLESS"] = UNSET_ENV;
  return options;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  // Checks the condition every 20 ms.
  return testing::eventually(condition, deadline, 20ms);
}

Shell::Shell() : root_(make_temp_root()) {
  data_dir_ = root_ / "data";
  trace_path_ = root_ / "trace.jsonl";
  control_path_ = root_ / "control.sock";
  lay_out_bundle(bundle_dir());
  fs::create_directories(data_dir_);
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "run");
  ::chmod((root_ / "run").c_str(), 0700);
}

Shell::~Shell() {
  if (control_fd_ >= 0) ::close(control_fd_);
  // Runs only while the process has not been reaped. It first tries SIGTERM with 10 s of grace,
  // then sends SIGKILL to the group and to the process, and waits 5 s more to reap it.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGTERM);
    if (!wait_exit(10s)) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      wait_exit(5s);
    }
  }
  // Children the shell recorded and left behind (a test that killed it) go too.
  std::istringstream pids(read_file(data_dir_ / "children.pid"));
  for (std::string line; std::getline(pids, line);) {
    // strtol reads only a leading number, so a line that does not start with one yields 0.
    // Anything at 1 or below is skipped, because kill(-1) would signal every reachable process and
    // kill(0) the test's own group.
    const long pid = std::strtol(line.c_str(), nullptr, 10);
    if (pid > 1) ::kill(static_cast<pid_t>(-pid), SIGKILL);
  }
  for (const auto& run : core_records("runs")) {
    const pid_t pgid = run.value("pgid", 0);
    // The test's own group is excluded so this cleanup never kills the test process itself.
    if (pgid > 1 && pgid != ::getpgrp()) ::kill(-pgid, SIGKILL);
  }
  std::error_code ec;
  // The error_code overload keeps this destructor from throwing.
  fs::remove_all(root_, ec);
}

fs::path Shell::use_core_copy() {
  const auto copy = root_ / "core";
  fs::copy(fs::path(BREVANTO_FIXTURES_DIR) / "core", copy, fs::copy_options::recursive);
  // Removing a symlink removes the link, not the fixture directory it points to.
  fs::remove(bundle_dir() / "resources" / "app");
  fs::create_directory_symlink(copy, bundle_dir() / "resources" / "app");
  return copy;
}

void Shell::set_core_behaviour(const Json& behaviour) const {
  // Replaced in one rename: a running core never reads half a file (and with it its default behaviour).
  testing::write_text_at_once(data_dir_ / "fake-core.json", behaviour.dump());
}

void Shell::set_core_notices(const Json& batches) const {
  testing::write_text_at_once(data_dir_ / "fake-core-notices.json", batches.dump());
}

std::vector<Json> Shell::core_records(const std::string& name) const {
  return read_json_lines(data_dir_ / ("fake-core-" + name + ".jsonl"));
}

std::vector<Json> Shell::core_runs(const std::string& command) const {
  std::vector<Json> runs;
  for (auto& run : core_records("runs"))
    if (!run["args"].empty() && run["args"][0] == command) runs.push_back(run);
  return runs;
}

void Shell::start(ShellOptions options) {
  // The backend options are resolved first, so the session's variables land in options.env before
  // they are merged over the defaults.
  options = options_for(test_backend(), std::move(options));
  // A later start runs a new process on the same bundle and data directory.
  disconnect();
  status_.reset();
  std::error_code ec;
  // Without this, wait_trace could match events from the previous process.
  fs::remove(trace_path_, ec);
  // The replacement persists, so later log reads, core records and the destructor's cleanup all
  // use the new directory.
  if (options.data_dir) data_dir_ = *options.data_dir;
  std::map<std::string, std::string> env = {
      {"BREVANTO_DESKTOP_DATA_DIR", data_dir_.string()},
      {"BREVANTO_DESKTOP_HEADLESS", "1"},
      {"BREVANTO_DESKTOP_TRACE", trace_path_.string()},
      {"BREVANTO_DESKTOP_CONTROL", control_path_.string()},
      {"HOME", (root_ / "home").string()},
      {"XDG_DATA_HOME", (root_ / "home" / ".local" / "share").string()},
      {"XDG_CONFIG_HOME", (root_ / "home" / ".config").string()},
      {"XDG_RUNTIME_DIR", (root_ / "run").string()},
  };
  for (const auto& [key, value] : options.env) env[key] = value;
  pid_ = spawn(bundle_dir() / "brevanto-desktop", options.args, child_environment(env), root_ / "stdout.txt",
               root_ / "stderr.txt", options.ignored_signals);
}

// dump() without indentation emits no newlines, so the request stays one line on the socket.
Json Shell::request(const Json& request_line) { return Json::parse(request_raw(request_line.dump())); }

std::vector<Json> Shell::trace() const { return read_json_lines(trace_path_); }

std::optional<Json> Shell::wait_trace(const std::function<bool(const Json&)>& match,
                                      std::chrono::milliseconds deadline) const {
  std::optional<Json> found;
  eventually(
      [&] {
        // The whole file is re-read on each poll, and the first match in file order wins, not the
        // newest.
        for (const auto& event : trace())
          if (match(event)) {
            found = event;
            return true;
          }
        return false;
      },
      deadline);
  return found;
}

std::optional<Json> Shell::wait_trace_ev(const std::string& ev, std::chrono::milliseconds deadline) const {
  return wait_trace([&](const Json& e) { return e.value("ev", "") == ev; }, deadline);
}

std::uint16_t Shell::core_port() const {
  std::uint16_t port = 0;
  const std::regex start_line(R"(^start \S+ port=(\d+) )");
  // Keeps the last match, so after a restart the newer process's port replaces the older one.
  // Because log_lines strips the time, a line like "start X port=8123 ..." gives 8123.
  for (const auto& line : log_lines()) {
    std::smatch found;
    if (std::regex_search(line, found, start_line)) port = static_cast<std::uint16_t>(std::stoi(found[1]));
  }
  return port;
}

std::string Shell::core_origin() const {
  const auto port = core_port();
  return port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(port);
}

std::optional<std::string> Shell::wait_core_page(std::chrono::milliseconds deadline) const {
  std::string base;
  // The deadline applies to each of the two waits separately, so the total wait can reach twice
  // its value.
  if (!eventually([&] { return !(base = core_origin()).empty(); }, deadline)) return std::nullopt;
  const auto navigation = wait_trace(
      [](const Json& e) {
        return e.value("ev", "") == "window.navigate" && e.value("url", "").starts_with("http://127.0.0.1:");
      },
      deadline);
  if (!navigation) return std::nullopt;
  const std::string url = navigation->value("url", "");
  return url.starts_with(base + "/") ? url.substr(base.size()) : url;
}

std::vector<std::string> Shell::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(data_dir_ / "log" / "desktop.log"));
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    // Drops everything up to the first space (the time); a line with no space is kept as it is.
    lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return lines;
}

std::optional<std::string> Shell::wait_log(const std::string& part,
                                           std::chrono::milliseconds deadline) const {
  std::optional<std::string> found;
  eventually(
      [&] {
        for (const auto& line : log_lines())
          if (line.find(part) != std::string::npos) {
            found = line;
            return true;
          }
        return false;
      },
      deadline);
  return found;
}

bool Shell::wait_log_count(const std::string& part, std::size_t count,
                           std::chrono::milliseconds deadline) const {
  return eventually(
      [&] {
        std::size_t found = 0;
        // Counts lines that contain part, not the number of occurrences within a line.
        for (const auto& line : log_lines()) found += line.find(part) != std::string::npos;
        return found >= count;
      },
      deadline);
}

std::optional<int> Shell::wait_exit(std::chrono::milliseconds deadline) {
  // A reaped pid cannot be waited on again, so the cached status is returned.
  if (status_) return status_;
  eventually(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode_status(status);
        return status_.has_value();
      },
      deadline);
  return status_;
}

std::string Shell::stdout_text() const { return read_file(root_ / "stdout.txt"); }
std::string Shell::stderr_text() const { return read_file(root_ / "stderr.txt"); }

std::pair<int, std::string> run_to_end(const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env) {
  Shell shell;
  ShellOptions options;
  options.args = args;
  options.env = env;
  shell.start(options);
  const auto status = shell.wait_exit(60s);
  // -1000 means no exit within 60 s; it cannot clash with an exit status or minus a signal. The
  // Shell destructor then ends the process.
  return {status.value_or(-1000), shell.stdout_text()};
}

void kill_serve(Shell& shell) {
  // The behaviour is set before the kill, so serve runs started after it read the exiting
  // behaviour.
  shell.set_core_behaviour({{"serve", {{"exit", 1}}}});
  const auto serves = shell.core_runs("serve");
  ASSERT_FALSE(serves.empty());
  const pid_t serve_group = serves.back().value("pgid", 0);
  ASSERT_GT(serve_group, 1);
  // Checked before kill(-group), because that call would otherwise reach the test's own process
  // group.
  ASSERT_NE(serve_group, ::getpgrp());
  ASSERT_EQ(::kill(-serve_group, SIGKILL), 0);
}

}  // namespace shell::e2e
