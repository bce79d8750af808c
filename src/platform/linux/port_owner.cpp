/*
 * Decides whether the sockets that would take a loopback TCP connection belong to a given user.
 * Socket lists come from NETLINK_SOCK_DIAG: tcp_sockets_on_port sends one filtered dump per
 * address family and reads each to its end, and tcp_server_end sends one exact lookup. Each
 * datagram is parsed by read_sock_diag_datagram, and when the netlink path fails, either function
 * falls back to proc_tcp_sockets_on_port. The lists are then filtered locally and judged by the
 * ownership predicates, which share takes_loopback as their test of which listeners count. Every
 * query opens and closes its own netlink socket, so nothing is kept between calls.
 */
#include "platform/linux/port_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/linux/proc_net_tcp.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::platform::linux {
namespace {

// Bit mask of the TCP_LISTEN state alone, in the 1 << state form that the `states` parameters and
// idiag_states use.
constexpr std::uint32_t LISTENING = 1U << TCP_LISTEN;
// The kernel fills each datagram of a dump up to the reader's buffer, to at most 32 KiB: none is ever cut.
constexpr std::size_t DATAGRAM_BYTES = 32 * 1024;

// The kernel's messages are read by copy: a datagram given as bytes need not be aligned.
template <typename Record>
Record read_record(std::span<const std::byte> bytes) {
  // Copies sizeof(Record) bytes from the front of the span; every caller first checks that the
  // span holds at least that many.
  Record record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

in6_addr mapped(const std::uint32_t ipv4_network_order) {
  in6_addr address{};
  address.s6_addr[10] = 0xff;
  address.s6_addr[11] = 0xff;
  std::memcpy(&address.s6_addr[12], &ipv4_network_order, 4);
  return address;
}

// inet_diag gives every address as four 32-bit words. An AF_INET socket uses only the first word,
// which is turned into its IPv4-mapped form so that both families compare alike.
TcpEndpoint endpoint_of(int family, const __be32 (&words)[4], __be16 port) {
  TcpEndpoint end;
  if (family == AF_INET6)
    std::memcpy(end.address.s6_addr, words, sizeof end.address.s6_addr);
  else
    end.address = mapped(words[0]);
  end.port = ntohs(port);
  return end;
}

// The attributes after the message; only IPV6_V6ONLY is read.
std::expected<bool, std::string> read_v6_only(std::span<const std::byte> attributes) {
  bool v6_only = false;
  // Walks rtattr records: each length covers its own header and payload, and the next record
  // starts at that length rounded up by RTA_ALIGN. Leftover bytes shorter than an attribute header
  // end the walk without an error.
  while (attributes.size() >= sizeof(rtattr)) {
    const auto attribute = read_record<rtattr>(attributes);
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > attributes.size())
      return std::unexpected(std::string("socket answer: an attribute cut short"));
    // RTA_LENGTH(0) is the aligned header size, so the payload's first byte is the flag. An
    // attribute with no payload leaves the previous value.
    if (attribute.rta_type == INET_DIAG_SKV6ONLY && attribute.rta_len > RTA_LENGTH(0))
      v6_only = attributes[RTA_LENGTH(0)] != std::byte{0};
    // The cap keeps the subspan in range when the last attribute has no padding: its aligned
    // length may exceed what is left, and the span then becomes empty.
    attributes = attributes.subspan(std::min<std::size_t>(RTA_ALIGN(attribute.rta_len), attributes.size()));
  }
  return v6_only;
}

// Fails for a body shorter than inet_diag_msg or for a family other than AF_INET and AF_INET6, so
// a socket of unknown layout is never reported.
std::expected<TcpSocket, std::string> read_socket(std::span<const std::byte> body) {
  if (body.size() < sizeof(inet_diag_msg))
    return std::unexpected(std::string("socket answer: a socket cut short"));
  const auto message = read_record<inet_diag_msg>(body);
  if (message.idiag_family != AF_INET && message.idiag_family != AF_INET6)
    return std::unexpected("socket answer: address family " + std::to_string(message.idiag_family));
  TcpSocket socket{.state = message.idiag_state,
                   .local = endpoint_of(message.idiag_family, message.id.idiag_src, message.id.idiag_sport),
                   .remote = endpoint_of(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport),
                   .uid = message.idiag_uid,
                   .inode = message.idiag_inode,
                   .ipv6 = message.idiag_family == AF_INET6};
  // The attributes start after the message, rounded up to netlink alignment. When there are none,
  // v6_only keeps its false default.
  const std::size_t attributes_at = NLMSG_ALIGN(sizeof(inet_diag_msg));
  if (body.size() > attributes_at) {
    const auto v6_only = read_v6_only(body.subspan(attributes_at));
    if (!v6_only) return std::unexpected(v6_only.error());
    socket.v6_only = *v6_only;
  }
  return socket;
}

bool same_address(const in6_addr& a, const in6_addr& b) {
  return std::memcmp(a.s6_addr, b.s6_addr, sizeof a.s6_addr) == 0;
}

bool same_endpoint(const TcpEndpoint& a, const TcpEndpoint& b) {
  return a.port == b.port && same_address(a.address, b.address);
}

in6_addr ipv4_mapped(const char* text) {
  in_addr address{};
  ::inet_pton(AF_INET, text, &address);
  return mapped(address.s_addr);
}

// A request to the kernel's TCP socket diagnostics for `family`, in the states of `states`.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// nlmsg_len covers the header and the request together. The zeroed id means no address or port
// filter until a caller sets one.
DiagRequest diag_request(std::uint16_t flags, int family, std::uint32_t states) {
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = flags;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = states;
  return message;
}

std::expected<void, std::string> send_request(int fd, const DiagRequest& message) {
  // A zeroed sockaddr_nl with only the family set addresses the kernel, port id 0.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) <
      0)
    return std::unexpected("socket query: " + util::last_os_error_text());
  return {};
}

std::expected<void, std::string> send_dump_request(int fd, int family, std::uint16_t port,
                                                   std::uint32_t states) {
  // NLM_F_DUMP asks for every matching socket, answered over possibly many datagrams that end with
  // NLMSG_DONE.
  auto message = diag_request(NLM_F_REQUEST | NLM_F_DUMP, family, states);
  // The kernel passes over every socket of another local port itself.
  message.request.id.idiag_sport = htons(port);
  return send_request(fd, message);
}

// The one socket whose ends are `server` (local) and `client` (remote), looked up in the kernel's hash tables
// instead of walked to: an IPv4 pair (IPv4-mapped) is asked of the IPv4 lookup, which also finds the
// IPv4-mapped connections of IPv6 sockets.
std::expected<void, std::string> send_exact_request(int fd, const TcpEndpoint& client,
                                                    const TcpEndpoint& server) {
  const bool ipv4 = IN6_IS_ADDR_V4MAPPED(&server.address) && IN6_IS_ADDR_V4MAPPED(&client.address);
  // Without NLM_F_DUMP the kernel answers with one message. ~0U sets every state bit, so the
  // request excludes no state; listeners are dropped afterwards by tcp_server_end.
  auto message = diag_request(NLM_F_REQUEST, ipv4 ? AF_INET : AF_INET6, ~0U);
  auto& id = message.request.id;
  id.idiag_sport = htons(server.port);
  id.idiag_dport = htons(client.port);
  if (ipv4) {
    // An IPv4 address goes in the first word of the id, taken from bytes 12-15 of the mapped form;
    // the other words stay zero.
    std::memcpy(&id.idiag_src[0], &server.address.s6_addr[12], 4);
    std::memcpy(&id.idiag_dst[0], &client.address.s6_addr[12], 4);
  } else {
    std::memcpy(id.idiag_src, server.address.s6_addr, sizeof id.idiag_src);
    std::memcpy(id.idiag_dst, client.address.s6_addr, sizeof id.idiag_dst);
  }
  // INET_DIAG_NOCOOKIE in both halves means the lookup is not tied to a particular socket cookie.
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return send_request(fd, message);
}

// Reads the kernel's answer: a dump (`dump`) ends with its NLMSG_DONE, an exact lookup's answer is one
// datagram (the socket, or an error).
std::expected<void, std::string> read_answer(int fd, std::vector<TcpSocket>& sockets, bool dump) {
  std::vector<std::byte> buffer(DATAGRAM_BYTES);
  while (true) {
    sockaddr_nl from{};
    socklen_t from_size = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when it did not fit. The
    // size check below turns that case into an error rather than parsing a cut datagram.
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
    // A signal interrupted the wait, so the same receive is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("socket query: " + util::last_os_error_text());
    if (static_cast<std::size_t>(n) > buffer.size())
      return std::unexpected(std::string("socket answer: a datagram larger than its buffer"));
    // The kernel sends from port id 0; a datagram from any other sender is dropped unread and the
    // wait goes on.
    if (from.nl_pid != 0) continue;  // not the kernel's
    const auto done = read_sock_diag_datagram(std::span(buffer).first(static_cast<std::size_t>(n)), sockets);
    if (!done) return std::unexpected(done.error());
    // A dump stops at the datagram holding NLMSG_DONE. An exact lookup stops after its first
    // kernel datagram, whatever that datagram held.
    if (*done || !dump) return {};
  }
}

std::expected<std::vector<TcpSocket>, std::string> diag_sockets_on_port(std::uint16_t port,
                                                                        std::uint32_t states) {
  // SOCK_CLOEXEC keeps the query socket out of any program this process execs, and UniqueFd closes
  // it on every return.
  util::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::unexpected("socket query: " + util::last_os_error_text());
  std::vector<TcpSocket> sockets;
  // Both dumps go over the same socket in turn. Each is read to its NLMSG_DONE before the next is
  // sent, and both append to one vector, IPv4 sockets first.
  for (const int family : {AF_INET, AF_INET6}) {
    if (auto sent = send_dump_request(fd.get(), family, port, states); !sent)
      return std::unexpected(sent.error());
    if (auto read = read_answer(fd.get(), sockets, true); !read) return std::unexpected(read.error());
  }
  return sockets;
}

std::expected<std::vector<TcpSocket>, std::string> diag_server_end(const TcpEndpoint& client,
                                                                   const TcpEndpoint& server) {
  util::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::unexpected("socket query: " + util::last_os_error_text());
  // An error answer from the kernel, whatever its cause, makes this call fail, and tcp_server_end
  // then reads the /proc tables instead.
  if (auto sent = send_exact_request(fd.get(), client, server); !sent) return std::unexpected(sent.error());
  std::vector<TcpSocket> sockets;
  if (auto read = read_answer(fd.get(), sockets, false); !read) return std::unexpected(read.error());
  return sockets;
}

// `peer` picks getpeername (the far end) over getsockname (this end). An IPv4 address is stored in
// its mapped form; any other family, or a failed call, gives none.
std::optional<TcpEndpoint> endpoint_of_socket(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, raw, &size) : ::getsockname(fd, raw, &size)) != 0) return std::nullopt;
  TcpEndpoint end;
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    end.address = mapped(v4->sin_addr.s_addr);
    end.port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    end.address = v6->sin6_addr;
    end.port = ntohs(v6->sin6_port);
  } else {
    return std::nullopt;
  }
  return end;
}

}  // namespace

std::expected<bool, std::string> read_sock_diag_datagram(std::span<const std::byte> datagram,
                                                         std::vector<TcpSocket>& sockets) {
  // Walks netlink messages packed one after another: nlmsg_len covers header and body, and the
  // next message starts at that length rounded up by NLMSG_ALIGN.
  while (datagram.size() >= sizeof(nlmsghdr)) {
    const auto header = read_record<nlmsghdr>(datagram);
    // A length below the header size or past the datagram's end would read outside the datagram,
    // so the whole datagram is refused.
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > datagram.size())
      return std::unexpected(std::string("socket answer: a message cut short"));
    const auto body = datagram.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    // NLMSG_DONE ends the answer at once; anything after it in the datagram is not read.
    if (header.nlmsg_type == NLMSG_DONE) return true;
    if (header.nlmsg_type == NLMSG_ERROR) {
      if (body.size() < sizeof(int)) return std::unexpected(std::string("socket answer: an error cut short"));
      // The NLMSG_ERROR body begins with a negated errno, so a stored -2 gives 2 for the message
      // text. Any error message fails the read, and sockets already appended stay in the vector.
      return std::unexpected("socket query: " + util::os_error_text(-read_record<int>(body)));
    }
    // Messages of any other type are skipped without effect.
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      auto socket = read_socket(body);
      if (!socket) return std::unexpected(socket.error());
      sockets.push_back(*socket);
    }
    // Capped like the attribute walk: a last message without padding empties the span instead of
    // overrunning it.
    datagram = datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
  }
  // Leftover bytes too few for a header mean the datagram was cut short.
  if (!datagram.empty()) return std::unexpected(std::string("socket answer: a message cut short"));
  return false;
}

std::expected<std::vector<TcpSocket>, std::string> tcp_sockets_on_port(std::uint16_t port,
                                                                       std::uint32_t states) {
  // Any netlink failure, from opening the socket to reading the answer, falls back to the /proc
  // tables. When those fail as well, both causes are joined, netlink's first.
  auto sockets = diag_sockets_on_port(port, states);
  if (!sockets) {
    const auto read = proc_tcp_sockets_on_port(port, states);
    if (!read) return std::unexpected(sockets.error() + "; " + read.error());
    return read;
  }
  // The kernel's answer is filtered again here, so only sockets on `port` in a state of `states`
  // are returned. With states = LISTENING, an established socket on the port has its bit clear and
  // is erased.
  std::erase_if(*sockets, [&](const TcpSocket& socket) {
    return socket.local.port != port || (states & (1U << socket.state)) == 0;
  });
  return sockets;
}

std::expected<std::vector<TcpSocket>, std::string> tcp_server_end(const TcpEndpoint& client,
                                                                  const TcpEndpoint& server) {
  auto sockets = diag_server_end(client, server);
  if (!sockets) {
    // /proc has no exact lookup, so every socket on the server's port, in any state, is read, and
    // the filter below picks out the connection.
    auto read = proc_tcp_sockets_on_port(server.port, ~0U);
    if (!read) return std::unexpected(sockets.error() + "; " + read.error());
    sockets = std::move(read);
  }
  // The lookup answers with the listener the pair would reach when the connection itself is gone.
  std::erase_if(*sockets, [&](const TcpSocket& socket) {
    // Only a non-listening socket whose local end is `server` and remote end `client` stays, so
    // the result holds the connection or is empty.
    return socket.state == TCP_LISTEN || !same_endpoint(socket.local, server) ||
           !same_endpoint(socket.remote, client);
  });
  return sockets;
}

bool takes_loopback(const TcpSocket& socket) {
  static const in6_addr loopback = ipv4_mapped("127.0.0.1"), any = ipv4_mapped("0.0.0.0");
  if (socket.state != TCP_LISTEN) return false;
  const in6_addr& bound = socket.local.address;
  if (same_address(bound, loopback) || same_address(bound, any)) return true;
  // A socket on :: takes IPv4 connections only without IPV6_V6ONLY. On the /proc path, that flag
  // comes from settle_v6_only.
  return socket.ipv6 && !socket.v6_only && same_address(bound, in6addr_any);
}

bool loopback_listeners_owned_by(const std::vector<TcpSocket>& sockets, uid_t uid) {
  return loopback_listeners_owner(sockets, uid) == ListenerOwner::this_user;
}

ListenerOwner loopback_listeners_owner(const std::vector<TcpSocket>& sockets, uid_t uid) {
  bool found = false;
  for (const auto& socket : sockets) {
    // A socket that would not take a loopback connection is ignored, whoever owns it.
    if (!takes_loopback(socket)) continue;
    // One listener of another user settles the answer at once, even after listeners of `uid` were
    // seen.
    if (socket.uid != uid) return ListenerOwner::another_user;
    found = true;
  }
  // No loopback listener at all gives nobody, which loopback_listeners_owned_by treats as not
  // owned.
  return found ? ListenerOwner::this_user : ListenerOwner::nobody;
}

bool connection_server_owned_by(const std::vector<TcpSocket>& sockets, const TcpEndpoint& client,
                                const TcpEndpoint& server, uid_t uid) {
  const auto end = std::ranges::find_if(sockets, [&](const TcpSocket& socket) {
    return socket.state != TCP_LISTEN && same_endpoint(socket.local, server) &&
           same_endpoint(socket.remote, client);
  });
  // When the connection is not among `sockets`, it is not owned.
  if (end == sockets.end()) return false;
  // Before accept() some kernels report root for the connection: its listener vouches for it.
  if (end->inode == 0) return loopback_listeners_owned_by(sockets, uid);
  // Once the connection is accepted, its own uid decides, whoever owns its listeners.
  return end->uid == uid;
}

bool loopback_listener_owned_by(std::uint16_t port, uid_t uid) {
  const auto sockets = tcp_sockets_on_port(port, LISTENING);
  // A failed query counts as not owned, so an unreadable answer never vouches for the port.
  return sockets && loopback_listeners_owned_by(*sockets, uid);
}

ListenerCheck loopback_listener_owner(std::uint16_t port) {
  const auto sockets = tcp_sockets_on_port(port, LISTENING);
  if (!sockets) return std::unexpected(sockets.error());
  // Judged against the effective uid. A failure is passed on with its text instead of being read
  // as not owned.
  return loopback_listeners_owner(*sockets, ::geteuid());
}

bool connection_server_is_own(int fd) {
  // `client` is this socket's own end (getsockname) and `server` its peer. A socket that is not
  // connected has no peer and is refused.
  const auto client = endpoint_of_socket(fd, false);
  const auto server = endpoint_of_socket(fd, true);
  if (!client || !server) return false;
  auto sockets = tcp_server_end(*client, *server);
  // A failed lookup counts as not own.
  if (!sockets) return false;
  // A connection not yet accepted has no owner of its own: the listeners that could have taken it vouch.
  if (std::ranges::any_of(*sockets, [](const TcpSocket& socket) { return socket.inode == 0; })) {
    const auto listeners = tcp_sockets_on_port(server->port, LISTENING);
    if (!listeners) return false;
    // The listeners join the same vector because connection_server_owned_by looks for both the
    // connection and its listeners there.
    sockets->insert(sockets->end(), listeners->begin(), listeners->end());
  }
  return connection_server_owned_by(*sockets, *client, *server, ::geteuid());
}

}  // namespace shell::platform::linux
