/*
 * Exercises the port-owner rules on hand-built socket lists, and the reading of sock_diag netlink
 * answers assembled byte by byte. listener and connection make TcpSocket records in the reader's
 * address form, and the two table tests feed them to loopback_listeners_owned_by and
 * connection_server_owned_by for the uid OWN. message and socket_message build inet_diag datagrams
 * that read_sock_diag_datagram turns into sockets, and operator+ joins several messages into one
 * datagram.
 */
#include "platform/linux/port_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/proc_net_tcp.h"
#include "tcp_address.h"

namespace shell::platform::linux {
namespace {

constexpr uid_t OWN = 1000, OTHER = 1001, NOBODY = 65534;
constexpr std::uint16_t PORT = 8080;

using testing::address;

// A socket as the reader hands it on: `bound` in the reader's form (IPv4 as ::ffff:a.b.c.d).
TcpSocket listener(const char* bound, uid_t uid, bool ipv6 = false, bool v6_only = false) {
  // Every listener gets inode 7 and an empty remote end; only the address, the uid and the two
  // IPv6 flags vary between cases.
  return {.state = TCP_LISTEN,
          .local = {address(bound), PORT},
          .remote = {},
          .uid = uid,
          .inode = 7,
          .ipv6 = ipv6,
          .v6_only = v6_only};
}

// A connection's inode defaults to 9. The cases pass 0 for a server end that no process has
// accepted yet, matching what the kernel test sees before accept().
TcpSocket connection(const char* local, std::uint16_t local_port, const char* remote,
                     std::uint16_t remote_port, uid_t uid, std::uint32_t inode = 9) {
  return {.state = TCP_ESTABLISHED,
          .local = {address(local), local_port},
          .remote = {address(remote), remote_port},
          .uid = uid,
          .inode = inode};
}

TEST(PortOwner, TrustsAPortOnlyWhenEveryListenerForLoopbackIsTheUsers) {
  const struct {
    std::string what;
    std::vector<TcpSocket> sockets;
    bool owned;
  } cases[] = {
      {"own listener", {listener("127.0.0.1", OWN)}, true},
      {"another user's listener", {listener("127.0.0.1", OTHER)}, false},
      {"no listener", {}, false},
      {"only a connection on the port", {connection("127.0.0.1", PORT, "127.0.0.1", 50000, OWN)}, false},
      {"another user's connection beside the own listener",
       {listener("127.0.0.1", OWN), connection("127.0.0.1", PORT, "127.0.0.1", 50000, OTHER)},
       true},
      {"another user's listener on 127.0.0.2",
       {listener("127.0.0.1", OWN), listener("127.0.0.2", OTHER)},
       true},
      {"own wildcard listener", {listener("0.0.0.0", OWN)}, true},
      {"another user's wildcard listener", {listener("127.0.0.1", OWN), listener("0.0.0.0", OTHER)}, false},
      {"another user's IPv6 wildcard listener",
       {listener("127.0.0.1", OWN), listener("::", OTHER, true)},
       false},
      {"another user's IPv6-only wildcard listener",
       {listener("127.0.0.1", OWN), listener("::", OTHER, true, true)},
       true},
      {"only another user's IPv6-only wildcard listener", {listener("::", OTHER, true, true)}, false},
      {"another user's listener on ::1", {listener("127.0.0.1", OWN), listener("::1", OTHER, true)}, true},
      {"own IPv4-mapped listener", {listener("127.0.0.1", OWN, true)}, true},
      {"another user's IPv4-mapped wildcard listener",
       {listener("127.0.0.1", OWN), listener("0.0.0.0", OTHER, true)},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_listeners_owned_by(c.sockets, OWN), c.owned) << c.what;
}

// The server end of the connection from 127.0.0.1:50000 to 127.0.0.1:8080.
TEST(PortOwner, TrustsAConnectionByTheOwnerOfItsServerEnd) {
  const TcpEndpoint client{address("127.0.0.1"), 50000}, server{address("127.0.0.1"), PORT};
  // The server end has the server as its local end and the client as its remote end, the mirror of
  // the two endpoints passed to the check.
  const auto server_end = [](uid_t uid, std::uint32_t inode = 9) {
    return connection("127.0.0.1", PORT, "127.0.0.1", 50000, uid, inode);
  };
  const struct {
    std::string what;
    std::vector<TcpSocket> sockets;
    bool owned;
  } cases[] = {
      {"accepted by the user", {listener("127.0.0.1", OTHER), server_end(OWN)}, true},
      {"accepted by another user", {listener("127.0.0.1", OWN), server_end(OTHER)}, false},
      {"not yet accepted, the user's listener", {listener("127.0.0.1", OWN), server_end(0, 0)}, true},
      {"not yet accepted, another user's listener too",
       {listener("127.0.0.1", OWN), listener("::", OTHER, true), server_end(OWN, 0)},
       false},
      {"accepted by a dual-stack socket of the user",
       {{.state = TCP_ESTABLISHED,
         .local = {address("::ffff:127.0.0.1"), PORT},
         .remote = {address("::ffff:127.0.0.1"), 50000},
         .uid = OWN,
         .inode = 9,
         .ipv6 = true}},
       true},
      {"another connection's server end", {connection("127.0.0.1", PORT, "127.0.0.1", 50001, OWN)}, false},
      {"only the listener", {listener("127.0.0.1", OWN)}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(connection_server_owned_by(c.sockets, client, server, OWN), c.owned) << c.what;
}

// One message of the kernel's answer, as it sends it.
std::vector<std::byte> message(std::uint16_t type, const void* body, std::size_t size) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(size));
  header.nlmsg_type = type;
  std::vector<std::byte> bytes(NLMSG_SPACE(size));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, body, size);
  return bytes;
}

std::vector<std::byte> socket_message(int family, std::optional<bool> v6_only, uid_t uid = OWN) {
  inet_diag_msg diag{};
  diag.idiag_family = static_cast<std::uint8_t>(family);
  diag.idiag_state = TCP_LISTEN;
  diag.id.idiag_sport = htons(PORT);
  diag.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  diag.idiag_uid = uid;
  diag.idiag_inode = 77;
  std::vector<std::byte> body(NLMSG_ALIGN(sizeof diag));
  std::memcpy(body.data(), &diag, sizeof diag);
  if (v6_only) {
    rtattr attribute{};
    attribute.rta_len = RTA_LENGTH(1);
    attribute.rta_type = INET_DIAG_SKV6ONLY;
    std::vector<std::byte> bytes(RTA_SPACE(1));
    std::memcpy(bytes.data(), &attribute, sizeof attribute);
    bytes[RTA_LENGTH(0)] = static_cast<std::byte>(*v6_only ? 1 : 0);
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  return message(SOCK_DIAG_BY_FAMILY, body.data(), body.size());
}

// Joins messages so that several arrive in one datagram.
std::vector<std::byte> operator+(std::vector<std::byte> a, const std::vector<std::byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PortOwner, ReadsTheKernelsAnswer) {
  const int done_body = 0;
  const nlmsgerr error{.error = -EACCES, .msg = {}};
  const auto done = message(NLMSG_DONE, &done_body, sizeof done_body);
  auto cut = socket_message(AF_INET, std::nullopt);
  // Only the header and 8 bytes of the inet_diag_msg remain, while nlmsg_len still claims the
  // whole message.
  cut.resize(NLMSG_HDRLEN + 8);
  auto header_longer_than_datagram = socket_message(AF_INET, std::nullopt);
  // Dropping the last 8 bytes leaves a header whose length runs past the datagram's end.
  header_longer_than_datagram.resize(header_longer_than_datagram.size() - 8);
  auto attribute_cut = socket_message(AF_INET6, true);
  attribute_cut[NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(inet_diag_msg))] = std::byte{64};  // rta_len past the end
  // A datagram containing NLMSG_DONE reads as ended, and one without it still reads but returns
  // false. An NLMSG_ERROR or any truncation fails. A socket with no SKV6ONLY attribute is read as
  // not v6-only.
  const struct {
    std::string what;
    std::vector<std::byte> datagram;
    std::optional<bool> ends;   // none: fails
    std::vector<bool> v6_only;  // of each socket read
  } cases[] = {
      {"an IPv4 listener, then the end", socket_message(AF_INET, std::nullopt) + done, true, {false}},
      {"IPv6 listeners with and without IPV6_V6ONLY",
       socket_message(AF_INET6, true) + socket_message(AF_INET6, false),
       false,
       {true, false}},
      {"only the end", done, true, {}},
      {"an error", message(NLMSG_ERROR, &error, sizeof error), std::nullopt, {}},
      {"a socket cut short", cut, std::nullopt, {}},
      {"a message longer than the datagram", header_longer_than_datagram, std::nullopt, {}},
      {"an attribute cut short", attribute_cut, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::vector<TcpSocket> sockets;
    const auto read = read_sock_diag_datagram(c.datagram, sockets);
    ASSERT_EQ(read.has_value(), c.ends.has_value()) << c.what << ": " << (read ? "read" : read.error());
    if (!read) continue;
    EXPECT_EQ(*read, *c.ends) << c.what;
    ASSERT_EQ(sockets.size(), c.v6_only.size()) << c.what;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      EXPECT_EQ(sockets[i].v6_only, c.v6_only[i]) << c.what;
      EXPECT_EQ(sockets[i].local.port, PORT) << c.what;
      EXPECT_EQ(sockets[i].uid, OWN) << c.what;
      EXPECT_EQ(sockets[i].inode, 77u) << c.what;
    }
  }
  std::vector<TcpSocket> sockets;
  // A single message with no NLMSG_DONE still reads, so its address can be checked.
  ASSERT_TRUE(read_sock_diag_datagram(socket_message(AF_INET, std::nullopt), sockets));
  ASSERT_EQ(sockets.size(), 1u);
  const in6_addr loopback = address("127.0.0.1");
  EXPECT_EQ(std::memcmp(&sockets[0].local.address, &loopback, sizeof loopback), 0)
      << "an IPv4 address is read as its IPv4-mapped form";
}

}  // namespace
}  // namespace shell::platform::linux
