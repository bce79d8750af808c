#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/linux/paths.h"
#include "platform/linux/unix_socket.h"
#include "util/json_text.h"
#include "util/os_error.h"
#include "util/timing.h"

namespace shell::platform::linux {
namespace {

void set_receive_timeout(int fd) {
  const auto wait = util::scaled(util::SINGLE_INSTANCE_REPLY_WAIT);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(util::os_error_text(errno));
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(util::os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return std::unexpected("unsafe single-instance folder " + dir.string());
  return {};
}

std::expected<void, std::string> forward(int fd, const SecondLaunch& launch) {
  if (peer_uid(fd) != ::getuid()) return std::unexpected("the running instance belongs to another user");
  const nlohmann::json message = {{"args", launch.args}, {"cwd", launch.cwd}};
  if (!write_all(fd, util::dump_json(message) + "\n")) return std::unexpected(util::os_error_text(errno));
  set_receive_timeout(fd);
  if (!LineReader(fd).next_line()) return std::unexpected("the running instance did not answer");
  return {};
}

std::optional<SecondLaunch> parse_launch(const std::string& line) {
  const auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
      !message.contains("cwd") || !message["cwd"].is_string())
    return std::nullopt;
  SecondLaunch launch;
  for (const auto& arg : message["args"]) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = message["cwd"].get<std::string>();
  return launch;
}

// Holds the claim's lock file beside the socket until the returned descriptor is closed.
std::expected<UniqueFd, std::string> lock_claim(const std::filesystem::path& socket) {
  const std::string path = socket.string() + ".lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(util::os_error_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return std::unexpected(util::os_error_text(errno));
  return fd;
}

}  // namespace

SingleInstanceListener::SingleInstanceListener(UniqueFd listener, std::filesystem::path path)
    : listener_(std::move(listener)), path_(std::move(path)) {}

SingleInstanceListener::~SingleInstanceListener() {
  // shutdown wakes a thread blocked in accept.
  ::shutdown(listener_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::unlink(path_.c_str());
}

void SingleInstanceListener::start(std::function<void(SecondLaunch)> on_launch) {
  thread_ = std::thread([this, on_launch = std::move(on_launch)] { serve(on_launch); });
}

void SingleInstanceListener::serve(const std::function<void(SecondLaunch)>& on_launch) {
  for (;;) {
    auto connection = accept_unix(listener_.get());
    if (!connection) return;
    if (peer_uid(connection->get()) != ::getuid()) continue;
    set_receive_timeout(connection->get());
    LineReader reader(connection->get());
    const auto line = reader.next_line();
    if (!line) continue;
    auto launch = parse_launch(*line);
    write_all(connection->get(), launch ? "{\"ok\":true}\n" : "{\"ok\":false}\n");
    if (launch) on_launch(std::move(*launch));
  }
}

std::expected<std::filesystem::path, std::string> single_instance_socket(const std::string& identifier) {
  if (!is_plain_file_name(identifier)) return std::unexpected("invalid identifier: " + identifier);
  if (auto runtime = xdg_runtime_dir(); !runtime.empty()) return runtime / (identifier + ".sock");
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  const auto dir = temp / (identifier + "-" + std::to_string(::getuid()));
  if (auto made = ensure_private_dir(dir); !made) return std::unexpected(made.error());
  return dir / "instance.sock";
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& socket,
                                                                const SecondLaunch& launch) {
  // Launches at the same moment take turns here: without it, each one that finds nobody listening removes
  // the socket another has just made, and several instances run side by side.
  auto lock = lock_claim(socket);
  if (!lock) return std::unexpected(lock.error());
  if (auto connection = connect_unix(socket)) {
    lock->reset();
    if (auto sent = forward(connection->get(), launch); !sent) return std::unexpected(sent.error());
    return Forwarded{};
  }
  // Nobody listens: whatever is there is a leftover of an instance that died.
  if (::unlink(socket.c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  auto listener = listen_unix(socket);
  if (!listener) return std::unexpected(listener.error());
  return std::make_unique<SingleInstanceListener>(std::move(*listener), socket);
}

}  // namespace shell::platform::linux
