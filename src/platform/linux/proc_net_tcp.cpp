/*
 * Parses the kernel's text TCP tables into TcpSocket records. For proc_tcp_sockets_on_port it
 * reads /proc/net/tcp6 and then /proc/net/tcp, keeps the sockets on one port in the wanted states,
 * and settles which [::] listeners are IPv6-only. Each line is split into space-separated columns
 * and each endpoint is decoded from hexadecimal. Any line that cannot be read fails the whole
 * table.
 */
#include "platform/linux/proc_net_tcp.h"

#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "util/file_io.h"

namespace shell::platform::linux {
namespace {

// The columns of a table line: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode".
constexpr std::size_t LOCAL_COLUMN = 1, REMOTE_COLUMN = 2, STATE_COLUMN = 3, UID_COLUMN = 7, INODE_COLUMN = 9;

// Splits on runs of spaces, so leading, repeated and trailing spaces yield no empty columns, and a
// line of only spaces gives none.
std::vector<std::string_view> columns_of(std::string_view line) {
  std::vector<std::string_view> columns;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string_view::npos) {
    const std::size_t end = line.find(' ', at);
    columns.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(' ', end);
  }
  return columns;
}

template <typename Number>
std::optional<Number> number_of(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Refuses an empty text, a value out of the type's range and any trailing character, so "1F90x"
  // or a state over 255 fails instead of being cut.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address as it lies in memory, read as a number
// of this machine's byte order; the port as a number.
std::optional<TcpEndpoint> proc_endpoint(std::string_view text, bool ipv6) {
  const std::size_t words = ipv6 ? 4 : 1;
  if (text.size() != words * 8 + 5 || text[words * 8] != ':') return std::nullopt;
  TcpEndpoint end;
  std::uint32_t word_values[4]{};
  for (std::size_t i = 0; i < words; ++i) {
    const auto word = number_of<std::uint32_t>(text.substr(i * 8, 8), 16);
    if (!word) return std::nullopt;
    word_values[i] = *word;
  }
  if (ipv6) {
    // Each word was printed from memory in native order, so copying the parsed numbers back into
    // memory restores the address bytes.
    std::memcpy(end.address.s6_addr, word_values, sizeof end.address.s6_addr);
  } else {
    end.address.s6_addr[10] = end.address.s6_addr[11] = 0xff;
    std::memcpy(&end.address.s6_addr[12], &word_values[0], 4);
  }
  const auto port = number_of<std::uint16_t>(text.substr(words * 8 + 1), 16);
  if (!port) return std::nullopt;
  end.port = *port;
  return end;
}

std::optional<TcpSocket> proc_socket(std::string_view line, bool ipv6) {
  const auto columns = columns_of(line);
  // A line needs the inode column and every column before it; any columns after it are ignored.
  if (columns.size() <= INODE_COLUMN) return std::nullopt;
  const auto local = proc_endpoint(columns[LOCAL_COLUMN], ipv6);
  const auto remote = proc_endpoint(columns[REMOTE_COLUMN], ipv6);
  // The state column is hexadecimal; uid and inode are decimal.
  const auto state = number_of<std::uint8_t>(columns[STATE_COLUMN], 16);
  const auto uid = number_of<uid_t>(columns[UID_COLUMN], 10);
  const auto inode = number_of<std::uint64_t>(columns[INODE_COLUMN], 10);
  if (!local || !remote || !state || !uid || !inode) return std::nullopt;
  return TcpSocket{.state = *state,
                   .local = *local,
                   .remote = *remote,
                   .uid = *uid,
                   .inode = static_cast<std::uint32_t>(*inode),
                   .ipv6 = ipv6};
}

bool listens_on_ipv6_any(const TcpSocket& socket) {
  return socket.state == TCP_LISTEN && socket.ipv6 &&
         std::memcmp(&socket.local.address, &in6addr_any, sizeof in6addr_any) == 0;
}

std::expected<std::vector<TcpSocket>, std::string> read_table(const char* path, bool ipv6) {
  const auto text = util::read_whole_file(path);
  if (!text) return std::unexpected(std::string(path) + ": " + text.error());
  auto sockets = parse_proc_net_tcp(*text, ipv6);
  if (!sockets) return std::unexpected(std::string(path) + ": " + sockets.error());
  return sockets;
}

}  // namespace

std::expected<std::vector<TcpSocket>, std::string> parse_proc_net_tcp(std::string_view text, bool ipv6) {
  std::vector<TcpSocket> sockets;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The header and blank lines are skipped but still counted, so an error names the line's
    // position in the file.
    if (++number == 1 || line.find_first_not_of(' ') == std::string_view::npos) continue;
    const auto socket = proc_socket(line, ipv6);
    if (!socket) return std::unexpected("line " + std::to_string(number) + " unreadable");
    sockets.push_back(*socket);
  }
  // Empty text has not even a header and fails; a header alone gives an empty list.
  if (number == 0) return std::unexpected(std::string("no header"));
  return sockets;
}

void settle_v6_only(std::vector<TcpSocket>& sockets) {
  for (auto& socket : sockets) {
    // Only [::] listeners are settled; every other socket keeps v6_only false. The neighbours
    // tested are never [::] listeners, whose v6_only takes_loopback would read, so the loop's
    // order does not change the result.
    if (!listens_on_ipv6_any(socket)) continue;
    socket.v6_only = std::ranges::any_of(sockets, [&](const TcpSocket& other) {
      return !listens_on_ipv6_any(other) && other.local.port == socket.local.port && takes_loopback(other);
    });
  }
}

std::expected<std::vector<TcpSocket>, std::string> proc_tcp_sockets_on_port(std::uint16_t port,
                                                                            std::uint32_t states) {
  // tcp6 first: a [::] listener is marked IPv6-only only beside an IPv4 listener read later, which could
  // not have been listening while a dual-stack one still did.
  auto sockets = read_table("/proc/net/tcp6", true);
  // Only a tcp6 table that does not exist (ENOENT) stands for a kernel without IPv6 and becomes an
  // empty list. Any other failure to read it fails the call.
  if (!sockets && ::access("/proc/net/tcp6", F_OK) != 0 && errno == ENOENT) sockets.emplace();
  if (!sockets) return sockets;
  const auto ipv4 = read_table("/proc/net/tcp", false);
  if (!ipv4) return std::unexpected(ipv4.error());
  sockets->insert(sockets->end(), ipv4->begin(), ipv4->end());
  // Filtering comes before settle_v6_only, so a [::] listener is judged only beside the remaining
  // sockets on the same port in the wanted states.
  std::erase_if(*sockets, [&](const TcpSocket& socket) {
    return socket.local.port != port || (states & (1U << socket.state)) == 0;
  });
  settle_v6_only(*sockets);
  return sockets;
}

}  // namespace shell::platform::linux
