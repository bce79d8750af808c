#include "platform/linux/own_children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace shell::platform::linux {
namespace {

// True until `pid` has been reaped: looked at without reaping it, so that its own waiter still can.
bool not_reaped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return false;  // ECHILD: reaped
  }
  return true;
}

class OwnChildTargets final : public process::StopTargets {
 public:
  explicit OwnChildTargets(const std::vector<pid_t>& children) : children_(children) {}
  bool any_running() override { return std::ranges::any_of(children_, not_reaped); }
  void send(int signal, process::SignalTo to) override {
    for (const pid_t child : children_)
      if (to == process::SignalTo::every_target || not_reaped(child)) ::kill(child, signal);
  }

 private:
  const std::vector<pid_t>& children_;
};

}  // namespace

std::vector<OwnChild> own_children() {
  std::vector<OwnChild> children;
  std::error_code error;
  for (auto task = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
    std::ifstream list(task->path() / "children");
    for (pid_t pid = 0; list >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string command;
      std::getline(comm, command);
      children.push_back({pid, command});
    }
  }
  return children;
}

void stop_own_children(const std::vector<pid_t>& children, const process::StopPlan& plan) {
  OwnChildTargets targets(children);
  if (process::run_stop_plan(plan, targets) == process::StopEnd::ended) return;
  for (const pid_t child : children) {
    while (not_reaped(child) && ::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace shell::platform::linux
