/*
 * Tests the single-instance claim over a Unix socket. The first claim_single_instance returns a
 * SingleInstanceListener holding the claim; a later launch connects, hands over its arguments,
 * folder and activation token and gets Forwarded, or HandOverFailed when the holder never serves
 * it. Second launches run in forked children so each is its own process, and they report back
 * through exit status or a pipe. The SingleInstanceHandOver fixture holds the claim for each test,
 * collects received arguments under a mutex, and restores the time scale that some tests shorten.
 */
#include "platform/linux/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

#include "app_harness.h"
#include "platform/linux/unix_socket.h"
#include "util/timing.h"

namespace shell::platform::linux {
namespace {

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsFolderAndActivationTokenToTheFirstAndEnds) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  auto first = claim_single_instance(socket, {{"app"}, "/"});
  ASSERT_TRUE(first);
  // std::get throws if the first claim did not make this process the instance.
  auto& listener = std::get<std::unique_ptr<SingleInstanceListener>>(*first);
  std::promise<SecondLaunch> received;
  ASSERT_TRUE(listener->start([&](SecondLaunch launch) {
    received.set_value(std::move(launch));
    return true;
  }));

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child reports by exit status, 0 only when it was forwarded; _exit skips the destructors
    // of the state it copied from the parent.
    auto second =
        claim_single_instance(socket, {{"app", "brevanto://open/today"}, dir.string(), "launcher_TIME77"});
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
  EXPECT_EQ(got.activation_token, "launcher_TIME77");
  // Replacing the alternative destroys the listener; the check below expects the socket file gone
  // with it.
  first->emplace<Forwarded>();  // stops listening
  EXPECT_FALSE(std::filesystem::exists(socket));
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  ASSERT_TRUE(listen_unix(socket));  // closed at once: the file stays, nobody listens
  ASSERT_TRUE(std::filesystem::exists(socket));
  // A connect to a socket file with no listener is refused, and the claim is expected to take the
  // path over rather than forward or fail.
  auto claim = claim_single_instance(socket, {{"app"}, "/"});
  ASSERT_TRUE(claim);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceListener>>(*claim));
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, LaunchesAtTheSameMomentLeaveExactlyOneRunningInstance) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  constexpr int LAUNCHES = 12;
  // go starts all children at once when its write ends close, results carries one outcome byte per
  // child, and done keeps the winning child alive until the parent closes it.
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
      // This read returns only when every write end of go is closed; had the child kept its own
      // copies open, it would never see end of file.
      [[maybe_unused]] auto started = ::read(go[0], &byte, 1);  // all launches start together
      auto claim = claim_single_instance(socket, {{"app"}, "/"});
      const char outcome = !claim ? 'E' : std::holds_alternative<Forwarded>(*claim) ? 'F' : 'L';
      [[maybe_unused]] auto told = ::write(results[1], &outcome, 1);
      // The winner serves so the other launches have someone to hand over to, then blocks on done.
      if (outcome == 'L') {
        (void)std::get<std::unique_ptr<SingleInstanceListener>>(*claim)->start(
            [](SecondLaunch) { return true; });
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
  // The parent closed its write end of results, so if children die without writing, read returns 0
  // and the loop ends instead of blocking.
  std::string outcomes;
  char outcome;
  while (outcomes.size() < LAUNCHES && ::read(results[0], &outcome, 1) == 1) outcomes += outcome;
  ::close(done[1]);
  // done was just closed, so the serving child's read returns and every child can exit.
  for (const pid_t pid : pids) testing::wait_for_exit(pid);
  ::close(results[0]);
  // Exactly one instance and eleven forwards; any 'E' shows in the printed outcomes.
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'L'), 1) << outcomes;
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'F'), LAUNCHES - 1) << outcomes;
  std::filesystem::remove_all(dir);
}

// The outcome of a launch forked off with `args`: 'F' forwarded, 'H' hand-over failed, 'L' became the
// instance, 'E' an error.
char launch_in_child(const std::filesystem::path& socket, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return '?';
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto claim = claim_single_instance(socket, {args, "/"});
    const char outcome = !claim                                           ? 'E'
                         : std::holds_alternative<Forwarded>(*claim)      ? 'F'
                         : std::holds_alternative<HandOverFailed>(*claim) ? 'H'
                                                                          : 'L';
    [[maybe_unused]] auto told = ::write(pipe_fds[1], &outcome, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // If the child dies before writing, the read sees end of file, since the parent closed its copy
  // of the write end, and '?' remains.
  char outcome = '?';
  [[maybe_unused]] auto read = ::read(pipe_fds[0], &outcome, 1);
  ::close(pipe_fds[0]);
  testing::wait_for_exit(pid);
  return outcome;
}

class SingleInstanceHandOver : public ::testing::Test {
 protected:
  // The test process holds the claim before each test; a failed ASSERT here skips the test body.
  void SetUp() override {
    auto claim = claim_single_instance(socket_, {{"app"}, "/"});
    ASSERT_TRUE(claim && std::holds_alternative<std::unique_ptr<SingleInstanceListener>>(*claim));
    listener_ = std::move(std::get<std::unique_ptr<SingleInstanceListener>>(*claim));
  }
  void TearDown() override {
    // The listener ends before its folder is removed.
    listener_.reset();
    util::set_time_scale(1);
    std::filesystem::remove_all(dir_);
  }
  // Kept out of SetUp so a test can hold the claim without ever serving.
  void start_listening() {
    ASSERT_TRUE(listener_->start([this](SecondLaunch launch) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(launch.args));
      return true;
    }));
  }
  // Returns a copy taken under the lock, so callers never read while the callback appends.
  std::vector<std::vector<std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  const std::filesystem::path dir_ = testing::make_temp_dir();
  const std::filesystem::path socket_ = dir_ / "instance.sock";
  std::unique_ptr<SingleInstanceListener> listener_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> received_;  // guarded by mutex_
};

TEST_F(SingleInstanceHandOver, TakesArgumentsOfAnySizeTheSystemStartsAProgramWith) {
  start_listening();
  // 1.2 MB in arguments of 120 kB (the system takes at most 128 kB an argument).
  std::vector<std::string> args{"app"};
  // Ten arguments of 120,000 bytes each, all expected in one launch and compared whole.
  for (int i = 0; i < 10; ++i) args.push_back(std::string(120'000, static_cast<char>('a' + i)));
  args.push_back("brevanto://thread/9");
  EXPECT_EQ(launch_in_child(socket_, args), 'F');
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0], args);
}

TEST_F(SingleInstanceHandOver, IdleClientsDoNotKeepALaunchWaiting) {
  start_listening();
  // A few, and more than the listener serves at once: the oldest idle ones make room for the launch.
  const std::size_t idle_counts[] = {2, MAX_LAUNCH_CONNECTIONS * 3};
  std::size_t launches = 0;
  for (const std::size_t count : idle_counts) {
    // Each round's idle connections stay open through its launch and close when the round ends.
    std::vector<util::UniqueFd> idle;
    for (std::size_t i = 0; i < count; ++i) {
      auto connection = connect_unix(socket_);
      ASSERT_TRUE(connection) << count;
      idle.push_back(std::move(*connection));
    }
    const std::string link = "brevanto://thread/" + std::to_string(count);
    EXPECT_EQ(launch_in_child(socket_, {"app", link}), 'F') << count << " idle";
    ASSERT_EQ(received().size(), ++launches) << count << " idle";
    EXPECT_EQ(received().back(), (std::vector<std::string>{"app", link}));
  }
}

TEST_F(SingleInstanceHandOver, ClientsThatTalkButNeverHandOverDoNotKeepALaunchWaiting) {
  util::set_time_scale(0.25);
  start_listening();
  // As many clients as the listener serves at once, each sending a byte now and then, well within the
  // listener's read time-out, but never a whole launch.
  std::vector<util::UniqueFd> talkers;
  // Exactly MAX_LAUNCH_CONNECTIONS talkers, enough to take every connection the listener serves at
  // once.
  for (std::size_t i = 0; i < MAX_LAUNCH_CONNECTIONS; ++i) {
    auto connection = connect_unix(socket_);
    ASSERT_TRUE(connection);
    talkers.push_back(std::move(*connection));
  }
  // MSG_NOSIGNAL turns a send on a connection the listener dropped into an EPIPE error instead of
  // a SIGPIPE that would end the test process.
  const auto talk = [&talkers] {
    for (const auto& fd : talkers) [[maybe_unused]] auto sent = ::send(fd.get(), "{", 1, MSG_NOSIGNAL);
  };
  talk();
  std::jthread talking([&](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    for (;;) {
      // With a predicate that is never true, the wait returns only on its time-out or a stop
      // request, so it is a sleep that request_stop cuts short; each period is a quarter of the
      // scaled reply wait.
      never.wait_for(lock, stop, util::scaled(util::SINGLE_INSTANCE_REPLY_WAIT) / 4, [] { return false; });
      if (stop.stop_requested()) return;
      talk();
    }
  });
  EXPECT_EQ(launch_in_child(socket_, {"app", "brevanto://thread/8"}), 'F');
  talking.request_stop();
  talking.join();
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0], (std::vector<std::string>{"app", "brevanto://thread/8"}));
}

TEST_F(SingleInstanceHandOver, ALaunchTheHolderDoesNotTakeFailsInsteadOfBecomingASecondInstance) {
  // A small scale so the launch gives up quickly; listening is never started here.
  util::set_time_scale(0.05);
  // The holder never serves: the launch waits its time and gives up, the claim stays with the holder.
  EXPECT_EQ(launch_in_child(socket_, {"app"}), 'H');
  EXPECT_TRUE(std::filesystem::exists(socket_));
  // A holder that ends gives up the claim: the next launch is the instance.
  listener_.reset();
  EXPECT_EQ(launch_in_child(socket_, {"app"}), 'L');
}

}  // namespace
}  // namespace shell::platform::linux
