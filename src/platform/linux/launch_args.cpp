/*
 * Keeps main's arguments in a mutex-guarded global and picks out links among them by scheme.
 * set_launch_args replaces the whole vector under the lock and stored_launch_args returns a copy
 * under it, so a reader on any thread sees either the old or the new arguments, never a mix.
 */
#include "platform/linux/launch_args.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/app.h"

namespace shell::platform {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_args;  // guarded by g_mutex

// Letters are compared through unsigned char so negative chars stay defined; texts of different
// lengths never match.
bool same_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool is_link_of(const std::string& arg, const std::vector<std::string>& schemes) {
  // The scheme is everything before the first colon, so "Brevanto:x" matches the scheme
  // "brevanto"; an argument with no colon is never a link.
  const auto colon = arg.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view scheme(arg.data(), colon);
  return std::ranges::any_of(schemes, [&](const std::string& s) { return same_letters(scheme, s); });
}

}  // namespace

void set_launch_args(int argc, char** argv) {
  std::vector<std::string> args;
  // Stops at argc or at the first null entry, whichever comes first.
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  std::lock_guard lock(g_mutex);
  g_args = std::move(args);
}

std::vector<std::string> linux::stored_launch_args() {
  std::lock_guard lock(g_mutex);
  return g_args;
}

std::vector<std::string> linux::launch_urls(const std::vector<std::string>& args,
                                            const std::vector<std::string>& schemes) {
  std::vector<std::string> urls;
  // Starts at 1, so the program's path never counts as a link even when it contains a colon.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (is_link_of(args[i], schemes)) urls.push_back(args[i]);
  return urls;
}

std::vector<std::string> linux::without_launch_urls(const std::vector<std::string>& args,
                                                    const std::vector<std::string>& schemes) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (i == 0 || !is_link_of(args[i], schemes)) kept.push_back(args[i]);
  return kept;
}

}  // namespace shell::platform
