// The floor of the start-up figures: what any launcher must spend to have the stand-in core answer. Starts
// `php <bundle>/resources/app/bin/brevanto serve` the way the shell's core command line does (working
// directory, environment, output on a log file), polls the port until it accepts, prints the milliseconds
// from launch to the first accepted connection, and stops the core. Nothing else: no shell, no window.
//
// Usage: bench_floor <bundle directory> <data directory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loopback.h"

extern char** environ;

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

using bench_floor::free_port;
using bench_floor::port_open;

// The environment the shell gives the core: its own without BREVANTO_*, the core's variables on top.
std::vector<std::string> core_environment(const std::string& data_dir, int port) {
  std::vector<std::string> env;
  const char* path = getenv("PATH");
  for (char** e = environ; *e != nullptr; ++e)
    if (strncmp(*e, "BREVANTO_", 9) != 0 && strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  env.push_back(std::string("PATH=/opt/homebrew/bin:/usr/local/bin:") +
                (path != nullptr ? path : "/usr/bin:/bin:/usr/sbin:/sbin"));
  env.push_back("BREVANTO_SYSTEM_LANG=ru");
  env.push_back("BREVANTO_DATA_DIR=" + data_dir);
  env.push_back("BREVANTO_LOCAL=1");
  env.push_back("BREVANTO_BIND=127.0.0.1");
  env.push_back("BREVANTO_PORT=" + std::to_string(port));
  env.push_back("BREVANTO_SHELL_TOKEN=" + std::string(48, '0'));
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <bundle directory> <data directory>\n", argv[0]);
    return 2;
  }
  const std::string bundle = argv[1], data_dir = argv[2];
  const std::string php = bundle + "/php", app_dir = bundle + "/resources/app";
  const std::string script = app_dir + "/bin/brevanto", log_dir = data_dir + "/log";
  mkdir(log_dir.c_str(), 0700);
  const int port = free_port();
  if (port < 0) return 1;
  const auto env_text = core_environment(data_dir, port);
  std::vector<char*> envp;
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* args[] = {const_cast<char*>(php.c_str()), const_cast<char*>(script.c_str()),
                  const_cast<char*>("serve"), nullptr};

  const double started = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int log = open((log_dir + "/serve.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    if (chdir(app_dir.c_str()) != 0) _exit(127);
    execve(php.c_str(), args, envp.data());
    _exit(127);
  }
  if (pid < 0) return 1;
  bool answered = false;
  while (now_ms() - started < 30000) {
    if ((answered = port_open(port))) break;
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    usleep(1000);
  }
  const double elapsed = now_ms() - started;
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (!answered) return 1;
  printf("%.3f\n", elapsed);
  return 0;
}
