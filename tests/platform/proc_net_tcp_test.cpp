#include "platform/linux/proc_net_tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tcp_address.h"

namespace shell::platform::linux {
namespace {

constexpr uid_t OWN = 1000, OTHER = 1001;

// The header line is required: text holding only the header yields no sockets, while empty text
// fails.
const std::string TCP_HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const std::string TCP6_HEADER =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n";

using testing::address;

// An address as the kernel prints it: each 32-bit word as it lies in memory, read in this machine's order.
std::string printed(const char* text, bool ipv6) {
  const in6_addr bytes = address(text);
  std::string out;
  for (int word = ipv6 ? 0 : 3; word < 4; ++word) {
    std::uint32_t value;
    std::memcpy(&value, &bytes.s6_addr[word * 4], 4);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", value);
    out += hex;
  }
  return out;
}

// Builds one table row. Ports are four hex digits (8080 is :1F90) and the state is two (TCP_LISTEN
// is 0A). Then come zeroed queues and timers, the uid right-aligned in five columns, the inode,
// and the trailing fields.
std::string line(const char* local, int local_port, const char* remote, int remote_port, int state, uid_t uid,
                 unsigned inode, bool ipv6 = false) {
  char ports[2][8];
  std::snprintf(ports[0], sizeof ports[0], ":%04X", local_port);
  std::snprintf(ports[1], sizeof ports[1], ":%04X", remote_port);
  char tail[128];
  std::snprintf(tail, sizeof tail,
                " %02X 00000000:00000000 00:00000000 00000000 %5u        0 %u 1 0000 100 0 0 10 0\n", state,
                uid, inode);
  return "   0: " + printed(local, ipv6) + ports[0] + " " + printed(remote, ipv6) + ports[1] + tail;
}

bool same(const in6_addr& a, const in6_addr& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The failure cases cover a row that ends after the state, an 8-digit IPv4 address in the tcp6
// table where 32 digits are expected, a G in an address, and a uid that is not a number. A
// trailing empty line is skipped.
TEST(ProcNetTcp, ReadsTheKernelsTables) {
  const struct {
    std::string what;
    std::string text;
    bool ipv6;
    std::optional<std::size_t> sockets;  // none: fails
  } cases[] = {
      {"only the header", TCP_HEADER, false, 0},
      {"a listener and a connection",
       TCP_HEADER + line("127.0.0.1", 8080, "0.0.0.0", 0, TCP_LISTEN, OWN, 4242) +
           line("127.0.0.1", 8080, "127.0.0.1", 50000, TCP_ESTABLISHED, OTHER, 0),
       false, 2},
      {"an IPv6 table", TCP6_HEADER + line("::", 8080, "::", 0, TCP_LISTEN, OWN, 4242, true), true, 1},
      {"an IPv4-mapped socket",
       TCP6_HEADER + line("::ffff:127.0.0.1", 8080, "::", 0, TCP_LISTEN, OWN, 1, true), true, 1},
      {"an empty last line", TCP_HEADER + line("0.0.0.0", 1, "0.0.0.0", 0, TCP_LISTEN, OWN, 1) + "\n", false,
       1},
      {"nothing at all", "", false, std::nullopt},
      {"a line cut short", TCP_HEADER + "   0: 0100007F:1F90 00000000:0000 0A\n", false, std::nullopt},
      {"an IPv4 address in the IPv6 table", TCP6_HEADER + line("127.0.0.1", 8080, "0.0.0.0", 0, 10, OWN, 1),
       true, std::nullopt},
      {"not hexadecimal", TCP_HEADER + "   0: 0100007G:1F90 00000000:0000 0A 0:0 0:0 0 0 0 1 1\n", false,
       std::nullopt},
      {"a uid that is not a number", TCP_HEADER + "   0: 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 x 0 1 1\n",
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = parse_proc_net_tcp(c.text, c.ipv6);
    ASSERT_EQ(read.has_value(), c.sockets.has_value()) << c.what << ": " << (read ? "read" : read.error());
    if (read) EXPECT_EQ(read->size(), *c.sockets) << c.what;
  }

  // Reads one row field by field: the IPv4 address comes back in its mapped form and ipv6 stays
  // false.
  const auto read = parse_proc_net_tcp(
      TCP_HEADER + line("127.0.0.1", 8080, "127.0.0.1", 50000, TCP_ESTABLISHED, OTHER, 4242), false);
  ASSERT_TRUE(read && read->size() == 1);
  const TcpSocket& socket = read->front();
  EXPECT_EQ(socket.state, TCP_ESTABLISHED);
  EXPECT_TRUE(same(socket.local.address, address("127.0.0.1"))) << "read as its IPv4-mapped form";
  EXPECT_EQ(socket.local.port, 8080);
  EXPECT_TRUE(same(socket.remote.address, address("127.0.0.1")));
  EXPECT_EQ(socket.remote.port, 50000);
  EXPECT_EQ(socket.uid, OTHER);
  EXPECT_EQ(socket.inode, 4242u);
  EXPECT_FALSE(socket.ipv6);
  const auto v6 = parse_proc_net_tcp(TCP6_HEADER + line("::1", 443, "::", 0, TCP_LISTEN, OWN, 7, true), true);
  ASSERT_TRUE(v6 && v6->size() == 1);
  EXPECT_TRUE(same(v6->front().local.address, address("::1")));
  EXPECT_TRUE(v6->front().ipv6);
}

// The IPv6 flag follows from a colon in the address, and v6_only is left at its default for
// settle_v6_only to decide.
TcpSocket listener(const char* bound, uid_t uid, std::uint16_t port = 8080) {
  const bool ipv6 = std::strchr(bound, ':') != nullptr;
  return {.state = TCP_LISTEN, .local = {address(bound), port}, .uid = uid, .inode = 7, .ipv6 = ipv6};
}

// The tables tell no IPV6_V6ONLY: a [::] listener counts as taking 127.0.0.1 unless a listener bound to an
// IPv4 address that takes it shares its port, which the kernel allows a dual-stack socket never.
TEST(ProcNetTcp, CountsAnIpv6WildcardListenerAsDualStackUnlessAnIpv4ListenerSharesItsPort) {
  const struct {
    std::string what;
    std::vector<TcpSocket> sockets;
    bool owned;
  } cases[] = {
      {"the user's listener beside another user's on [::]",
       {listener("127.0.0.1", OWN), listener("::", OTHER)},
       true},
      {"the user's wildcard listener beside another user's on [::]",
       {listener("::", OTHER), listener("0.0.0.0", OWN)},
       true},
      {"only another user's listener on [::]", {listener("::", OTHER)}, false},
      {"only the user's listener on [::]", {listener("::", OWN)}, true},
      {"the user's listener on [::] beside another user's on 127.0.0.1",
       {listener("::", OWN), listener("127.0.0.1", OTHER)},
       false},
      {"another user's listener on [::] beside the user's on 127.0.0.2",
       {listener("127.0.0.2", OWN), listener("::", OTHER)},
       false},
      {"another user's listener on [::] beside the user's on another port",
       {listener("127.0.0.1", OWN, 8081), listener("::", OTHER)},
       false},
  };
  // Each case is copied, so settle_v6_only may change its list.
  for (auto c : cases) {
    settle_v6_only(c.sockets);
    EXPECT_EQ(loopback_listeners_owned_by(c.sockets, OWN), c.owned) << c.what;
  }
}

}  // namespace
}  // namespace shell::platform::linux
