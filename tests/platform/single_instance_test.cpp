#include "platform/linux/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST(SingleInstance, LaunchesAtTheSameMomentLeaveExactlyOneRunningInstance) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  constexpr int LAUNCHES = 12;
  int go[2], results[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(results), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < LAUNCHES; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(done[1]);
      char byte;
      [[maybe_unused]] auto started = ::read(go[0], &byte, 1);  // all launches start together
      auto claim = claim_single_instance(socket, {{"app"}, "/"});
      const char outcome = !claim ? 'E' : std::holds_alternative<Forwarded>(*claim) ? 'F' : 'L';
      [[maybe_unused]] auto told = ::write(results[1], &outcome, 1);
      if (outcome == 'L') {
        std::get<std::unique_ptr<SingleInstanceListener>>(*claim)->start([](SecondLaunch) {});
        [[maybe_unused]] auto ended = ::read(done[0], &byte, 1);  // keeps running until the test ends
      }
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  ::close(results[1]);
  ::close(done[0]);
  std::string outcomes;
  char outcome;
  while (outcomes.size() < LAUNCHES && ::read(results[0], &outcome, 1) == 1) outcomes += outcome;
  ::close(done[1]);
  for (const pid_t pid : pids) testing::wait_for_exit(pid);
  ::close(results[0]);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'L'), 1) << outcomes;
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'F'), LAUNCHES - 1) << outcomes;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell::platform::linux
