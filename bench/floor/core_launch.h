#pragma once
// How the floor programs start the stand-in core: `php <app>/bin/brevanto <args…>` in the core's folder, with
// the environment the shell gives the core (its own without BREVANTO_*, the core's variables on top), the
// standard input on /dev/null and the output on <data>/log/<log name>.log, in a process group of its own.
// Called on the program's one thread; a failed start returns -1.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace bench_floor {

struct CoreLaunch {
  std::string php;      // <bundle>/php
  std::string app_dir;  // <bundle>/resources/app
  std::string data_dir;
  int port = 0;

  std::vector<std::string> environment() const {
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

  // Starts the core with `args`; its standard output goes to `stdout_fd` when that is 0 or more (the
  // descriptor is the caller's to close), else to the log file like its standard error.
  pid_t start(const std::vector<std::string>& args, const std::string& log_name, int stdout_fd = -1) const {
    const std::string script = app_dir + "/bin/brevanto";
    const std::string log_path = data_dir + "/log/" + log_name + ".log";
    std::vector<std::string> argv_text{php, script};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = environment();
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const int in = open("/dev/null", O_RDONLY);
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
      if (in < 0 || log < 0) _exit(127);
      dup2(in, 0);
      dup2(stdout_fd >= 0 ? stdout_fd : log, 1);
      dup2(log, 2);
      if (chdir(app_dir.c_str()) != 0) _exit(127);
      execve(php.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
};

}  // namespace bench_floor
