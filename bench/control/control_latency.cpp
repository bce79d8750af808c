// Control-socket round trip: the `state` request to the running shell against a bare echo server that
// answers each request line with a reply of the same bytes as the shell's state reply, over the same kind of
// connection (a Unix stream socket at a path, one client). Only the bytes' round trip is timed (write the
// request line, read up to the reply's line end); nothing is parsed in the timed part. The two alternate
// request by request (which goes first alternates too) after untimed warm-up pairs. Prints the medians, the
// median of the per-pair ratios, and the server side's CPU time per request: every thread of the shell
// (from /proc/<pid>/task/*/schedstat) against the echo server's thread. Asserts nothing.
//
// Usage: bench_control [requests = 500]

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "harness.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using bench::median;

int connect_unix(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

bool write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one line into `into` (cleared first), in chunks; false at the end of the stream.
bool read_line(int fd, std::string& into) {
  into.clear();
  char chunk[16384];
  while (into.empty() || into.back() != '\n') {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// One request line out, one reply line back: its time in microseconds, negative on failure.
double round_trip_us(int fd, const std::string& request, std::string& reply) {
  const auto start = Clock::now();
  if (!write_all(fd, request) || !read_line(fd, reply)) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// On-CPU time of every thread of a process, in microseconds (the first field of each thread's schedstat).
double process_cpu_us(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    unsigned long long ns = 0;
    std::ifstream(task.path() / "schedstat") >> ns;
    total += static_cast<double>(ns) / 1000.0;
  }
  return total;
}

double thread_cpu_us(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1000.0;
}

// Answers every request line of its one client with `reply`, until the client leaves.
class EchoServer {
 public:
  EchoServer(const fs::path& path, std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0)
      return;
    thread_ = std::thread([this] {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      for (std::string request; client >= 0 && read_line(client, request);)
        if (!write_all(client, reply_)) break;
      if (client >= 0) ::close(client);
    });
    pthread_getcpuclockid(thread_.native_handle(), &cpu_clock_);
  }
  ~EchoServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  clockid_t cpu_clock() const { return cpu_clock_; }

 private:
  std::string reply_;
  int listener_ = -1;
  std::thread thread_;
  clockid_t cpu_clock_{};
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int warm_up = std::min(runs, 50);
  shell::e2e::Shell shell;
  shell.start();
  if (!shell.wait_core_page()) return std::fprintf(stderr, "the shell never reached the core\n"), 1;
  const int state_fd = connect_unix(shell.control_path());
  const std::string request = "{\"op\":\"state\"}\n";
  std::string reply;
  if (state_fd < 0 || round_trip_us(state_fd, request, reply) < 0)
    return std::fprintf(stderr, "no state reply\n"), 1;

  const std::size_t reply_size = reply.size();
  const fs::path echo_path = shell.root() / "echo.sock";
  int echo_fd = -1;
  std::vector<double> state_us, echo_us, ratios;
  double state_cpu = 0, echo_cpu = 0;
  {
    EchoServer echo(echo_path, reply);
    echo_fd = connect_unix(echo_path);
    if (echo_fd < 0) return std::fprintf(stderr, "the echo server never came up\n"), 1;
    for (int i = 0; i < warm_up + runs; ++i) {
      const bool timed = i >= warm_up;
      const double shell_before = process_cpu_us(shell.pid()), echo_before = thread_cpu_us(echo.cpu_clock());
      double state = 0, bare = 0;
      if (i % 2 == 0) {
        state = round_trip_us(state_fd, request, reply);
        bare = round_trip_us(echo_fd, request, reply);
      } else {
        bare = round_trip_us(echo_fd, request, reply);
        state = round_trip_us(state_fd, request, reply);
      }
      if (state < 0 || bare < 0) return std::fprintf(stderr, "a round trip failed\n"), 1;
      if (!timed) continue;
      state_cpu += process_cpu_us(shell.pid()) - shell_before;
      echo_cpu += thread_cpu_us(echo.cpu_clock()) - echo_before;
      state_us.push_back(state);
      echo_us.push_back(bare);
      ratios.push_back(state / bare);
    }
    ::close(echo_fd);
  }
  ::close(state_fd);
  shell.request({{"op", "exit_requested"}});
  shell.wait_exit();

  std::printf("requests %d (alternating with the echo, after %d untimed pairs; medians)\n", runs, warm_up);
  std::printf("state reply size              %8zu bytes\n", reply_size);
  std::printf("same-size echo round trip     %8.1f us\n", median(echo_us));
  std::printf("state round trip              %8.1f us  ratio to echo %.2f (median of per-pair ratios)\n",
              median(state_us), median(ratios));
  std::printf("echo server cpu per request   %8.1f us\n", echo_cpu / runs);
  std::printf("shell cpu per state request   %8.1f us  ratio to echo %.2f\n", state_cpu / runs,
              echo_cpu > 0 ? state_cpu / echo_cpu : 0.0);
  return 0;
}
