/*
 * Keeps the process-wide time-scale factor in an atomic so any thread can read it, and shrinks
 * durations by it. A test run sets the factor from the environment or through set_time_scale; a
 * factor of 1 leaves every duration unchanged.
 */
#include "util/timing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

namespace shell::util {
namespace {
std::atomic<double> g_scale{1.0};
}

double time_scale() { return g_scale.load(); }

void set_time_scale(double factor) {
  if (!std::isfinite(factor)) return;
  g_scale.store(std::clamp(factor, 0.0001, 1.0));
}

void init_time_scale_from_env() {
  const char* data_dir = std::getenv("BREVANTO_DESKTOP_DATA_DIR");
  const char* scale = std::getenv("BREVANTO_DESKTOP_TIME_SCALE");
  if (data_dir == nullptr || *data_dir == '\0' || scale == nullptr) return;
  char* end = nullptr;
  const double value = std::strtod(scale, &end);
  if (end != scale && *end == '\0') set_time_scale(value);
}

milliseconds scaled(milliseconds duration) {
  const double factor = g_scale.load();
  if (factor >= 1.0) return duration;
  return milliseconds(static_cast<long long>(std::llround(static_cast<double>(duration.count()) * factor)));
}

milliseconds scaled_timeout(milliseconds duration) {
  // E.g. at 0.01, 15 s gives max(150 ms, 5 s) = 5 s, and 2 s gives max(20 ms, 2 s) = 2 s,
  // unchanged.
  return std::max(scaled(duration), std::min(duration, SCALED_TIMEOUT_FLOOR));
}

}  // namespace shell::util
