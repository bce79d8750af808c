// Control-socket round trip: requests to the running shell against the floor of a bare echo over a Unix
// socket pair (one line out, one line back). Usage: bench_control [requests = 500]

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

template <typename F>
double median_us(int runs, F&& round_trip) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    round_trip();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return median(times);
}

// A thread echoing lines over a socket pair, each side reading in chunks as the harness reads its replies.
double echo_floor(int runs) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  std::thread echo([fd = fds[1]] {
    char chunk[16384];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      if (::write(fd, chunk, static_cast<std::size_t>(n)) < 0) break;
  });
  const std::string request = "{\"op\":\"state\"}\n";
  const double floor = median_us(runs, [&] {
    if (::write(fds[0], request.data(), request.size()) < 0) return;
    char chunk[16384];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
      if (chunk[n - 1] == '\n') break;
  });
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return floor;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  shell::e2e::Shell shell;
  shell.start();
  if (!shell.wait_core_page()) return std::fprintf(stderr, "the shell never reached the core\n"), 1;
  const double state = median_us(runs, [&] { shell.request({{"op", "state"}}); });
  const double floor = echo_floor(runs);
  shell.request({{"op", "exit_requested"}});
  shell.wait_exit();
  std::printf("requests %d (median)\n", runs);
  std::printf("bare echo over a socket pair  %8.1f us\n", floor);
  std::printf("state request                 %8.1f us  %6.2fx floor\n", state, state / floor);
  return 0;
}
