/*
 * Decides at start-up whether this launch becomes the running instance or forwards itself.
 * claim_single_instance first tries a claim inherited from a restart, then opens "<socket>.lock"
 * and takes a non-blocking exclusive flock on it. The winner removes any stale socket file and
 * becomes a SingleInstanceListener, whose start runs serve_launch on each connection. A loser
 * connects with retries, sends one JSON line with args, cwd and an optional activation_token, and
 * waits for a JSON reply with ok and error. The listener gives up the socket before the claim: the
 * destructor and release_claim stop the server and unlink the socket first, and the claim goes
 * last or is handed out for an exec.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/linux/paths.h"
#include "platform/linux/restart.h"
#include "platform/linux/unix_socket.h"
#include "util/json_text.h"
#include "util/os_error.h"
#include "util/strict_json.h"
#include "util/timing.h"

namespace shell::platform::linux {
namespace {

using nlohmann::json;

// Used only for the folder under the temporary directory. mkdir with 0700 may find an entry
// already there, so lstat, which does not follow a link, must then show a directory owned by this
// user with no group or other permission bits. A mode of 0755, for example, fails the 077 mask.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(util::os_error_text(errno));
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(util::os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return std::unexpected("unsafe single-instance folder " + dir.string());
  return {};
}

// Builds one reply line, {"ok":true} or {"ok":false,"error":...}. The trailing line feed is what
// the sender's LineReader waits for.
std::string reply_line(bool ok, const std::string& error = {}) {
  json reply = {{"ok", ok}};
  if (!ok) reply["error"] = error;
  return util::dump_json(reply) + "\n";
}

// Accepts only an object with an array "args" of strings and a string "cwd"; "activation_token" is
// optional but must be a string when present. Other fields are ignored, and one wrongly typed
// element rejects the whole message rather than dropping that argument.
std::optional<SecondLaunch> parse_launch(const std::string& line) {
  const auto message = util::parse_strict(line);
  if (!message || !message->is_object()) return std::nullopt;
  const auto args = message->find("args");
  const auto cwd = message->find("cwd");
  if (args == message->end() || !args->is_array() || cwd == message->end() || !cwd->is_string())
    return std::nullopt;
  SecondLaunch launch;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  if (const auto token = message->find("activation_token"); token != message->end()) {
    if (!token->is_string()) return std::nullopt;
    launch.activation_token = token->get<std::string>();
  }
  return launch;
}

// Reads one launch from a connection and tells the sender whether it was taken. Until the whole launch has
// arrived the listener may drop the connection to make room for another, whatever the client sent.
void serve_launch(int fd, const ConnectionServer::MarkRequestRead& request_read,
                  const SingleInstanceListener::OnLaunch& on_launch) {
  // The same wait bounds each read and write on this connection, so a client that goes silent ends
  // the read with a failure instead of holding this thread.
  set_socket_timeouts(fd, util::scaled(util::SINGLE_INSTANCE_REPLY_WAIT));
  LineReader reader(fd, MAX_LAUNCH_MESSAGE);
  const auto line = reader.next_line();
  if (!line) {  // silent or slow until the time-out, dropped to make room, closed, or too long
    // Only an over-long line is answered; after a time-out or a close the connection is simply
    // dropped.
    if (reader.too_long()) write_all(fd, reply_line(false, "the launch's arguments are too large"));
    return;
  }
  // Marks the request as fully read before parsing and handing it on, so from here this connection
  // no longer counts as unfinished for the server.
  request_read();
  auto launch = parse_launch(*line);
  if (!launch) {
    write_all(fd, reply_line(false, "not a launch"));
    return;
  }
  // on_launch may run on several connection threads at once. Its false answer becomes the "ending"
  // refusal that the sender reports.
  const bool taken = on_launch(std::move(*launch));
  write_all(fd, taken ? reply_line(true) : reply_line(false, "the running instance is ending"));
}

// Connects to the socket of the instance that holds the claim. That instance may have taken the claim a
// moment ago and not be listening yet, so a missing or refusing socket is tried again until `until` (on
// `clock`).
std::expected<util::UniqueFd, std::string> connect_to_holder(const std::filesystem::path& socket,
                                                             util::Clock::time_point until,
                                                             util::Clock& clock) {
  for (;;) {
    // Each attempt gets the time left, but at least 1 ms, so a last attempt at the deadline still
    // has a nonzero time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock.now());
    auto connection = try_connect_unix(socket, std::max(left, std::chrono::milliseconds(1)));
    if (connection) return std::move(*connection);
    const int error = connection.error();
    // Only ENOENT (no socket file yet) and ECONNREFUSED (nothing listening yet) are retried; any
    // other error, or the deadline passing, ends the loop at once.
    if ((error != ENOENT && error != ECONNREFUSED) || clock.now() >= until)
      return std::unexpected("the running instance did not answer: " + util::os_error_text(error));
    clock.sleep_for(util::scaled(util::SINGLE_INSTANCE_CONNECT_STEP));
  }
}

// Checks the size before connecting, so an oversized launch fails without waiting for the holder.
// One wait bounds both the connect retries and, through the socket time-outs, each later read and
// write. The peer's uid is checked before anything is sent, and a reply counts as taken only when
// "ok" equals true.
std::expected<void, std::string> hand_over(const std::filesystem::path& socket, const SecondLaunch& launch,
                                           util::Clock& clock) {
  json fields{{"args", launch.args}, {"cwd", launch.cwd}};
  if (!launch.activation_token.empty()) fields["activation_token"] = launch.activation_token;
  const std::string message = util::dump_json(fields) + "\n";
  if (message.size() > MAX_LAUNCH_MESSAGE)
    return std::unexpected("the arguments are too large to hand over (" + std::to_string(message.size()) +
                           " bytes, at most " + std::to_string(MAX_LAUNCH_MESSAGE) + ")");
  const auto wait = util::scaled(util::SINGLE_INSTANCE_REPLY_WAIT);
  auto connection = connect_to_holder(socket, clock.now() + wait, clock);
  if (!connection) return std::unexpected(connection.error());
  set_socket_timeouts(connection->get(), wait);
  if (peer_uid(connection->get()) != ::getuid())
    return std::unexpected("the running instance belongs to another user");
  if (!write_all(connection->get(), message)) return std::unexpected("the running instance did not answer");
  LineReader reader(connection->get());
  const auto line = reader.next_line();
  // A missing line becomes an error, so the single check below covers both no reply and a
  // malformed one.
  const auto reply = line ? util::parse_strict(*line) : std::unexpected(std::string());
  if (!reply || !reply->is_object()) return std::unexpected("the running instance did not answer");
  // Looked at by hand: `value` would throw on an "ok" that is not a boolean.
  if (const auto ok = reply->find("ok"); ok != reply->end() && *ok == true) return {};
  const auto error = reply->find("error");
  return std::unexpected("the running instance refused the launch: " +
                         (error != reply->end() && error->is_string() ? error->get<std::string>()
                                                                      : std::string("no reason given")));
}

// The lock file sits beside the socket with ".lock" appended, and O_NOFOLLOW refuses a link at
// that path. Nothing here removes the file, so launches lock the same inode.
std::expected<util::UniqueFd, std::string> open_claim_file(const std::filesystem::path& socket) {
  const std::string path = socket.string() + ".lock";
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(util::os_error_text(errno));
  return fd;
}

// True when this process now holds the claim; false when another process does.
// True when `fd` is the open lock file of `socket`.
bool is_claim_file(int fd, const std::filesystem::path& socket) {
  // Compares the descriptor's device and inode with what the path names now, so an inherited
  // descriptor for a replaced file, or for another identifier's lock, is not taken as this claim.
  struct stat held {
  }, named{};
  const std::string path = socket.string() + ".lock";
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Retries on EINTR; EWOULDBLOCK means another open file description holds the lock, and any other
// error is reported as text.
std::expected<bool, std::string> try_claim(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(util::os_error_text(errno));
  }
}

std::expected<InstanceClaim, std::string> become_listener(const std::filesystem::path& socket,
                                                          util::UniqueFd claim) {
  // The claim is ours: whatever is at the socket's path is a leftover of an instance that died.
  if (::unlink(socket.c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  // The listener is returned unstarted, and the claim moves into it, so the claim stays held for
  // the listener's life.
  auto listener = listen_unix(socket);
  if (!listener) return std::unexpected(listener.error());
  return std::make_unique<SingleInstanceListener>(std::move(*listener), socket, std::move(claim));
}

}  // namespace

// claim_ is declared first, so it is constructed first and destroyed last, after the server and
// the listening socket.
SingleInstanceListener::SingleInstanceListener(util::UniqueFd listener, std::filesystem::path path,
                                               util::UniqueFd claim)
    : claim_(std::move(claim)), listener_(std::move(listener)), path_(std::move(path)) {}

// Server threads stop first, then the socket file is removed; claim_ closes afterwards through
// member destruction. An empty path_, as after release_claim, skips the unlink.
SingleInstanceListener::~SingleInstanceListener() {
  server_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
}

// Follows the destructor's order, but moves the claim out instead of closing it; the members left
// empty give the destructor nothing more to undo.
util::UniqueFd SingleInstanceListener::release_claim() {
  server_.reset();
  listener_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  return std::move(claim_);
}

// listener_ is moved into the server, which is why start works only once. on_launch is moved into
// the one callback that every connection thread shares.
std::expected<void, std::string> SingleInstanceListener::start(OnLaunch on_launch) {
  auto server = ConnectionServer::start_dropping_unfinished(
      std::move(listener_), MAX_LAUNCH_CONNECTIONS,
      [on_launch = std::move(on_launch)](int fd, const ConnectionServer::MarkRequestRead& request_read) {
        serve_launch(fd, request_read, on_launch);
      });
  if (!server) return std::unexpected(server.error());
  server_ = std::move(*server);
  return {};
}

// Prefers the runtime folder. Otherwise the system temporary folder, or /tmp when none is found,
// gets a per-user subfolder: identifier "app" and uid 1000 give "<temp>/app-1000/instance.sock".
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
                                                                const SecondLaunch& launch,
                                                                util::Clock& clock) {
  // An inherited claim is used only when it is this socket's lock file and flock on it succeeds.
  // Otherwise it is closed when the optional goes out of scope, and the ordinary path runs.
  if (auto inherited = take_inherited_claim(); inherited && is_claim_file(inherited->get(), socket)) {
    auto held = try_claim(inherited->get());
    if (held && *held) return become_listener(socket, std::move(*inherited));
  }
  auto claim = open_claim_file(socket);
  if (!claim) return std::unexpected(claim.error());
  auto mine = try_claim(claim->get());
  if (!mine) return std::unexpected(mine.error());
  if (*mine) return become_listener(socket, std::move(*claim));
  // Only a launch that lost the lock hands over. Its lock descriptor stays open meanwhile, so the
  // retry below can still take the claim.
  auto sent = hand_over(socket, launch, clock);
  if (sent) return Forwarded{};
  // The holder may have ended while the launch waited for it; then this launch is the instance.
  mine = try_claim(claim->get());
  if (mine && *mine) return become_listener(socket, std::move(*claim));
  // Both the hand-over and the retry failed; the reason reported is the hand-over's.
  return HandOverFailed{sent.error()};
}

}  // namespace shell::platform::linux
