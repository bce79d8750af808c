#include "platform/linux/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "app_harness.h"
#include "platform/linux/unix_socket.h"

namespace shell::platform::linux {
namespace {

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheFirstAndEnds) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  auto first = claim_single_instance(socket, {{"app"}, "/"});
  ASSERT_TRUE(first);
  auto& listener = std::get<std::unique_ptr<SingleInstanceListener>>(*first);
  std::promise<SecondLaunch> received;
  listener->start([&](SecondLaunch launch) { received.set_value(std::move(launch)); });

  const pid_t pid = ::fork();
  if (pid == 0) {
    auto second = claim_single_instance(socket, {{"app", "brevanto://open/today"}, dir.string()});
    ::_exit(second && std::holds_alternative<Forwarded>(*second) ? 0 : 2);
  }
  const int status = testing::wait_for_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto launch = received.get_future();
  ASSERT_EQ(launch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto got = launch.get();
  EXPECT_EQ(got.args, (std::vector<std::string>{"app", "brevanto://open/today"}));
  EXPECT_EQ(got.cwd, dir.string());
  first->emplace<Forwarded>();  // stops listening
  EXPECT_FALSE(std::filesystem::exists(socket));
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  ASSERT_TRUE(listen_unix(socket));  // closed at once: the file stays, nobody listens
  ASSERT_TRUE(std::filesystem::exists(socket));
  auto claim = claim_single_instance(socket, {{"app"}, "/"});
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceListener>>(*claim));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::platform::linux
