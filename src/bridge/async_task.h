#pragma once
// The asynchronous runtime of page commands: a task runs on a thread of its own, so a dialog or a network
// wait blocks neither the event loop nor another command.

#include <functional>
#include <thread>

namespace shell::bridge {

// Starts `task` and returns at once; the task owns whatever it captured until it ends.
inline void run_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace shell::bridge
