/*
 * Tests how the memory of the models loaded in the model server is found. sum_model_sizes adds the
 * size fields of a JSON array, model_memory_from_reply reads a raw HTTP reply into units of
 * 1048576 bytes, and query_model_memory asks a port over TCP within ModelRequestLimits.
 * OneShotServer stands in for the server on loopback, with each test supplying the bytes it
 * answers with. Hung, slow, malformed and oversized answers can thus be played, and the client's
 * time measured.
 */
#include "resources/model_memory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace shell::resources {
namespace {

using namespace std::chrono_literals;

TEST(ModelSizes, AddsOnlyNonNegativeIntegerSizes) {
  // Only objects with a non-negative integer size count; negative, fractional and string sizes,
  // entries without a size, and non-objects are skipped. A top-level object instead of an array
  // gives 0. In the fourth case the sum stops at 2^64 - 1 instead of wrapping to 0 when 1 is
  // added.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {R"([])", 0},
      {R"([{"size": 1073741824}, {"size": 536870912}])", 1610612736},
      {R"([{"size": -5}, {"size": 1.5}, {"size": "7"}, {"name": "x"}, 3, null, {"size": 10}])", 10},
      {R"([{"size": 18446744073709551615}, {"size": 1}])", 18446744073709551615u},
      {R"({"size": 4})", 0},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(sum_model_sizes(nlohmann::json::parse(text)), expected) << text;
}

TEST(ModelSizes, ReplyBodyMustHoldAModelsArray) {
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
  // The body after the blank line must be one JSON object whose models is an array, and the figure
  // is bytes / 1048576, so 1610612736 bytes give 1536 and 1048576 give 1. The status code is not
  // checked, so a 500 reply still counts. A reply with no header block, JSON trailing the object,
  // or an empty reply gives none.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {head + R"({"models":[{"size":1073741824},{"size":536870912}]})", 1536},
      {head + R"({"models":[]})", 0},
      {"HTTP/1.0 500 Oops\r\n\r\n" + std::string(R"({"models":[{"size":1048576}]})"), 1},
      {head + R"({"models":{}})", std::nullopt},
      {head + R"({"error":"x"})", std::nullopt},
      {head + "not json", std::nullopt},
      {head + R"({"models":[]} {})", std::nullopt},
      {R"({"models":[]})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(model_memory_from_reply(reply), expected) << reply;
}

// A loopback listener on a free port whose one connection is handled by `serve` on a thread of its own.
class OneShotServer {
 public:
  // The zeroed address leaves the port at 0, so bind lets the kernel choose a free one, which
  // getsockname then reads back.
  explicit OneShotServer(std::function<void(int)> serve) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread reads up to 1024 bytes of the request before handing the socket to serve, so
    // serve only has to write. One accept means each server takes exactly one connection.
    thread_ = std::thread([this, serve = std::move(serve)] {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // accept fails once the destructor shuts the listener down, which lets a server that nobody
      // connected to end its thread.
      if (client < 0) return;
      char request[1024];
      (void)::recv(client, request, sizeof request, 0);
      serve(client);
      ::close(client);
    });
  }
  // Shutdown comes before join so a thread still blocked in accept returns; the listener is closed
  // only after the thread is done with it.
  ~OneShotServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Loops because send may write only part of the text; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE, and the serve functions use that false to stop.
bool send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Holds the connection open, sending nothing, until the client gives up.
void wait_for_close(int fd) {
  char byte;
  // recv gives 0 when the client closes and a negative value on error; either one ends the wait.
  while (::recv(fd, &byte, 1, 0) > 0) {
  }
}

const ModelRequestLimits LIMITS{300ms, 1s, 2s};

TEST(ModelRequest, SumsTheModelsOfTheAnswer) {
  OneShotServer server([](int fd) {
    send_text(fd, "HTTP/1.0 200 OK\r\n\r\n{\"models\":[{\"size\":1073741824},{\"size\":536870912}]}");
  });
  EXPECT_EQ(query_model_memory(server.port(), LIMITS), 1536u);
}

// Every bad answer gives none, within the request's limits.
TEST(ModelRequest, BadAnswersGiveNoneWithinTheLimits) {
  struct Case {
    std::string name;
    std::function<void(int)> serve;
  };
  // Each case defeats the client a different way: no bytes at all, one byte every 250 ms for 10 s,
  // a body that is not JSON, no header block, and about 100 MiB inside a string that only closes
  // at the very end.
  const Case cases[] = {
      {"Hangs", wait_for_close},
      {"Trickles",
       [](int fd) {
         for (int i = 0; i < 40 && send_text(fd, "x"); ++i) std::this_thread::sleep_for(250ms);
       }},
      {"NotJson", [](int fd) { send_text(fd, "HTTP/1.0 200 OK\r\n\r\n<html>hello</html>"); }},
      {"NoBlankLine", [](int fd) { send_text(fd, "{\"models\":[]}"); }},
      {"HundredMegabytes",
       [](int fd) {
         send_text(fd, "HTTP/1.0 200 OK\r\n\r\n{\"models\":[{\"size\":1},\"");
         const std::string chunk(1 << 20, 'a');
         // The loop stops as soon as send fails, which happens once the client has closed the
         // connection.
         for (int i = 0; i < 100 && send_text(fd, chunk); ++i) {
         }
         send_text(fd, "\"]}");
       }},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.serve);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(query_model_memory(server.port(), LIMITS), std::nullopt) << c.name;
    // Bounded by the limits (2.3 s at most), not by the server: the trickle alone would go on for 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 7s) << c.name;
  }
}

TEST(ModelRequest, NoListenerGivesNone) {
  std::uint16_t port = 0;
  {
    // The server is destroyed at the end of this block, closing its listener, so the port is known
    // but nothing listens on it.
    OneShotServer closed([](int) {});
    port = closed.port();
  }
  EXPECT_EQ(query_model_memory(port, LIMITS), std::nullopt);
}

}  // namespace
}  // namespace shell::resources
