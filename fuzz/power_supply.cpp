// The supplies under /sys/class/power_supply, laid out in a folder of this run's own: the input is cut at "|"
// into supplies (at most eight), each cut at ";" into the texts of its files type, capacity, status and
// online (a file whose text is missing is not written).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "resources/system_figures.h"

namespace fs = std::filesystem;

namespace {

// A folder of this run's own, removed when the run ends.
struct SysRoot {
  fs::path path;
  SysRoot() {
    // In memory where possible: on a disk the folder's churn makes the run some thirty times slower.
    std::error_code ec;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string base = fs::is_directory("/dev/shm", ec)       ? "/dev/shm"
                             : tmpdir != nullptr && *tmpdir != '\0' ? tmpdir
                                                                    : "/tmp";
    std::string pattern = base + "/fuzz-sys-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~SysRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& sys_root() {
  static const SysRoot root;
  return root.path;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = shell::fuzz::as_text(data, size);
  const fs::path folder = sys_root() / "class" / "power_supply";
  fs::remove_all(folder);
  fs::create_directories(folder);
  static const char* const FILES[] = {"type", "capacity", "status", "online"};
  for (int supply = 0; supply < 8 && !rest.empty(); ++supply) {
    const std::size_t cut = std::min(rest.find('|'), rest.size());
    std::string_view fields = rest.substr(0, cut);
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    const fs::path dir = folder / ("supply" + std::to_string(supply));
    fs::create_directory(dir);
    for (const char* name : FILES) {
      if (fields.empty()) break;
      const std::size_t end = std::min(fields.find(';'), fields.size());
      write_file(dir / name, fields.substr(0, end));
      fields.remove_prefix(std::min(end + 1, fields.size()));
    }
  }
  const auto figures = shell::resources::read_linux_battery(sys_root());
  shell::fuzz::expect(figures.has_value(), "a listable supply folder always reads");
  if (figures->percent) shell::fuzz::expect(*figures->percent >= 0, "a battery's charge is not negative");
  return 0;
}
