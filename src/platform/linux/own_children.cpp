#include "platform/linux/own_children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "util/unique_fd.h"

namespace shell::platform::linux {
namespace {

// True until the process `pidfd` holds has been reaped: looked at without reaping it, so that its own waiter
// still can. False as well for a process that is not a child of this one.
bool not_reaped(const util::UniqueFd& pidfd) {
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return false;  // ECHILD: reaped, or not a child of this process
  }
  return true;
}

// Holds each of `children` that is still a child of this process by a pidfd, which names that very process
// to its end: once one is reaped its number may name another process, and a signal by number would reach
// that one. A number that no longer names a child of this process is left out.
std::vector<util::UniqueFd> hold_children(const std::vector<pid_t>& children) {
  std::vector<util::UniqueFd> held;
  for (const pid_t child : children) {
    util::UniqueFd pidfd(::pidfd_open(child, 0));  // close-on-exec, as every pidfd
    if (pidfd && not_reaped(pidfd)) held.push_back(std::move(pidfd));
  }
  return held;
}

class OwnChildTargets final : public process::StopTargets {
 public:
  explicit OwnChildTargets(const std::vector<util::UniqueFd>& children) : children_(children) {}
  bool any_running() override { return std::ranges::any_of(children_, not_reaped); }
  void send(int signal, process::SignalTo to) override {
    for (const auto& child : children_)
      if (to == process::SignalTo::every_target || not_reaped(child))
        ::pidfd_send_signal(child.get(), signal, nullptr, 0);
  }

 private:
  const std::vector<util::UniqueFd>& children_;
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
  const auto held = hold_children(children);
  OwnChildTargets targets(held);
  if (process::run_stop_plan(plan, targets) == process::StopEnd::ended) return;
  for (const auto& child : held) {
    siginfo_t info{};
    while (not_reaped(child) && ::waitid(P_PIDFD, static_cast<id_t>(child.get()), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
  }
}

}  // namespace shell::platform::linux
