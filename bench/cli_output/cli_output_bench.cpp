// Peak memory of a one-shot core command with a long output: each run happens in a fresh process, which reads
// its own peak resident size (VmHWM) before and after run_core_cli. Prints the growth against the output's
// size, with and without a transcript; asserts nothing.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/core_cli.h"

namespace {
namespace fs = std::filesystem;

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The growth of the peak in KiB for one run, measured in a child process; -1 when the run failed.
long measure(const shell::state::CoreContext& core, bool transcript) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const long before = peak_kib();
    const auto out = shell::core::run_core_cli(core, {"print"}, "bench", std::nullopt, transcript);
    long growth = out && !out->stdout.empty() ? peak_kib() - before : -1;
    [[maybe_unused]] const auto written = ::write(report[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(report[1]);
  long growth = -1;
  if (::read(report[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(report[0]);
  ::waitpid(pid, nullptr, 0);
  return growth;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const fs::path root = fs::temp_directory_path() / ("bv-cli-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "app" / "bin");
  fs::create_directories(root / "data" / "log");
  std::ofstream(root / "app" / "bin" / "brevanto")
      << "head -c " << megabytes * 1024 * 1024 << " /dev/zero | tr '\\0' x\n";
  shell::state::CoreContext core;
  core.php = "/bin/sh";
  core.app_dir = root / "app";
  core.data_dir = root / "data";
  std::printf("output %ld MiB\n", megabytes);
  for (const bool transcript : {false, true}) {
    const long growth = measure(core, transcript);
    std::printf("%-17s peak +%8ld KiB  (%.2fx the output)\n",
                transcript ? "with transcript" : "without transcript", growth,
                static_cast<double>(growth) / static_cast<double>(megabytes * 1024));
  }
  fs::remove_all(root);
  return 0;
}
