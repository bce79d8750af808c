#pragma once
// Starting a child that waits for a go-ahead before it executes its program, so that a supervisor can record
// the child's pid first: a child whose parent dies before the go-ahead exits without running anything, and no
// process can outlive a start that was never recorded.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "process/child_process.h"

namespace shell::process {

// The exit code of a child that never got the go-ahead.
inline constexpr int SPAWN_GATE_CLOSED_EXIT = 125;

// A forked child waiting at its gate. It already has its standard streams, its process group and default
// signal handling, and holds no other descriptor of this process; SIGTERM and SIGKILL end it as they would
// end the program. Move-only; not thread-safe (one owner).
class GatedChild {
 public:
  GatedChild(pid_t pid, util::UniqueFd gate, util::UniqueFd exec_errors, std::filesystem::path working_dir)
      : pid_(pid),
        gate_(std::move(gate)),
        exec_errors_(std::move(exec_errors)),
        working_dir_(std::move(working_dir)) {}
  GatedChild(GatedChild&& other) noexcept;
  GatedChild& operator=(GatedChild&&) = delete;
  GatedChild(const GatedChild&) = delete;
  GatedChild& operator=(const GatedChild&) = delete;
  // Unreleased: closes the gate (the child exits with SPAWN_GATE_CLOSED_EXIT) and reaps the child.
  ~GatedChild();

  pid_t pid() const { return pid_; }
  // Gives the go-ahead and waits until the child has executed its program. The pid, or the error when the
  // working directory (`working_dir_error_text`) or the program (the system's error text) failed; the child
  // is then reaped. Once only.
  std::expected<pid_t, std::string> release();

 private:
  pid_t pid_ = -1;
  bool released_ = false;
  util::UniqueFd gate_;
  util::UniqueFd exec_errors_;
  std::filesystem::path working_dir_;  // named when the child cannot enter it
};

// Forks a child for `command` (the same description as `spawn_child`) that waits at its gate. Fails with the
// system's error text when the descriptors or the fork cannot be had. Any thread.
std::expected<GatedChild, std::string> spawn_gated_child(const ChildCommand& command);

}  // namespace shell::process
