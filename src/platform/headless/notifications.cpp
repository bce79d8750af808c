// Notifications of the headless backend: each gets a new identifier, unless the run denies them.

#include <cstdio>
#include <mutex>
#include <random>

#include "platform/headless/headless_app.h"

namespace shell::platform::headless {
namespace {

// A random version-4 UUID in its text form.
std::string new_uuid() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t high, low;
  {
    std::lock_guard lock(mutex);
    high = generator();
    low = generator();
  }
  high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace

std::expected<std::string, std::string> HeadlessApp::do_notify(const Notification&) {
  if (environment().notifications_denied) return std::unexpected("notifications are not allowed");
  return new_uuid();
}

}  // namespace shell::platform::headless
