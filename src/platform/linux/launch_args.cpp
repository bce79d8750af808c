#include "platform/linux/launch_args.h"

#include <mutex>

#include "platform/app.h"

namespace shell::platform {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_args;  // guarded by g_mutex

}  // namespace

void set_launch_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  std::lock_guard lock(g_mutex);
  g_args = std::move(args);
}

std::vector<std::string> linux::stored_launch_args() {
  std::lock_guard lock(g_mutex);
  return g_args;
}

}  // namespace shell::platform
