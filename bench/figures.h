#pragma once
// What the harness benches compute their figures with: a median and the milliseconds since a moment.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// The middle value, or the mean of the two middle values of an even count; 0 for none.
inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  if (values.empty()) return 0;
  const auto middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
