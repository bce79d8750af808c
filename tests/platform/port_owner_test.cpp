#include "platform/linux/port_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "../support/temp_dir.h"

namespace shell::platform::linux {
namespace {

// Rows as the kernel prints them on this (little-endian) machine; port 8080 is 1F90.
const std::string TCP_HEAD =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const std::string TCP6_HEAD =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n";

std::string row(const std::string& local, const std::string& state, int uid, int inode = 4242) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
         std::to_string(uid) + "        0 " + std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

constexpr uid_t OWN = 1000, OTHER = 1001;
const std::string LOOPBACK = "0100007F:1F90", ANY = "00000000:1F90";
const std::string V6_ANY = "00000000000000000000000000000000:1F90";
const std::string V6_MAPPED_LOOPBACK = "0000000000000000FFFF00000100007F:1F90";

TEST(PortOwner, TrustsAPortOnlyWhenEveryListenerForLoopbackIsTheUsers) {
  const struct {
    std::string what;
    std::optional<std::string> tcp, tcp6;  // none: the file is missing
    bool owned;
  } cases[] = {
      {"own listener", TCP_HEAD + row(LOOPBACK, "0A", OWN), TCP6_HEAD, true},
      {"another user's listener", TCP_HEAD + row(LOOPBACK, "0A", OTHER), TCP6_HEAD, false},
      {"no listener", TCP_HEAD, TCP6_HEAD, false},
      {"only a connection on the port",
       TCP_HEAD + row(LOOPBACK, "01", OWN) + row("0100007F:C350", "01", OTHER), TCP6_HEAD, false},
      {"another user's connection beside the own listener",
       TCP_HEAD + row(LOOPBACK, "0A", OWN) + row(LOOPBACK, "01", OTHER), TCP6_HEAD, true},
      {"the port read as hex, not decimal", TCP_HEAD + row("0100007F:8080", "0A", OWN), TCP6_HEAD, false},
      {"another user's listener on another port",
       TCP_HEAD + row(LOOPBACK, "0A", OWN) + row("0100007F:1F91", "0A", OTHER), TCP6_HEAD, true},
      {"another user's listener on 127.0.0.2",
       TCP_HEAD + row(LOOPBACK, "0A", OWN) + row("0200007F:1F90", "0A", OTHER), TCP6_HEAD, true},
      {"own wildcard listener", TCP_HEAD + row(ANY, "0A", OWN), TCP6_HEAD, true},
      {"another user's wildcard listener", TCP_HEAD + row(ANY, "0A", OTHER), TCP6_HEAD, false},
      {"another user's IPv6 wildcard listener", TCP_HEAD + row(LOOPBACK, "0A", OWN),
       TCP6_HEAD + row(V6_ANY, "0A", OTHER), false},
      {"own IPv4-mapped listener", TCP_HEAD, TCP6_HEAD + row(V6_MAPPED_LOOPBACK, "0A", OWN), true},
      {"no IPv6 table", TCP_HEAD + row(LOOPBACK, "0A", OWN), std::nullopt, true},
      {"no IPv4 table", std::nullopt, TCP6_HEAD + row(V6_MAPPED_LOOPBACK, "0A", OWN), false},
      {"no header", row(LOOPBACK, "0A", OWN), TCP6_HEAD, false},
      {"a row cut short", TCP_HEAD + row(LOOPBACK, "0A", OWN) + "   1: 0100007F:1F90 00000000:0000 0A\n",
       TCP6_HEAD, false},
      {"a uid that is no number",
       TCP_HEAD + row(LOOPBACK, "0A", OWN) +
           "   1: 0100007F:1F91 00000000:0000 0A "
           "00000000:00000000 00:00000000 00000000  x1001 0 77\n",
       TCP6_HEAD, false},
      {"an address that is no hex", TCP_HEAD + row("0100007G:1F90", "0A", OWN), TCP6_HEAD, false},
      {"an unreadable IPv6 table", TCP_HEAD + row(LOOPBACK, "0A", OWN), "garbage\n", false},
  };
  for (const auto& c : cases) {
    shell::testing::TempDir proc;
    std::filesystem::create_directories(proc / "net");
    if (c.tcp) std::ofstream(proc / "net" / "tcp") << *c.tcp;
    if (c.tcp6) std::ofstream(proc / "net" / "tcp6") << *c.tcp6;
    EXPECT_EQ(loopback_listener_owned_by(8080, OWN, proc), c.owned) << c.what;
  }
}

TEST(PortOwner, ReadsTheUidAndInodeOfEachListener) {
  const auto listeners =
      parse_loopback_listeners(TCP_HEAD + row(LOOPBACK, "0A", OTHER, 77) + row(ANY, "0A", OWN, 78), 8080);
  ASSERT_TRUE(listeners) << listeners.error();
  ASSERT_EQ(listeners->size(), 2u);
  EXPECT_EQ((*listeners)[0].uid, OTHER);
  EXPECT_EQ((*listeners)[0].inode, 77u);
  EXPECT_EQ((*listeners)[1].uid, OWN);
  EXPECT_EQ((*listeners)[1].inode, 78u);
}

// The kernel's own table: a socket this process listens on is its user's until it is closed.
TEST(PortOwner, FindsThisProcessesListenerInTheKernelsTable) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto port = ntohs(address.sin_port);
  EXPECT_TRUE(loopback_listener_is_own(port));
  EXPECT_FALSE(loopback_listener_owned_by(port, ::geteuid() + 1));
  ::close(fd);
  EXPECT_FALSE(loopback_listener_is_own(port));
}

}  // namespace
}  // namespace shell::platform::linux
