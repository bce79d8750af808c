// The single-instance claim across a restart: held the whole time, taken up again by the new image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "app_harness.h"
#include "platform/linux/restart.h"
#include "platform/linux/single_instance.h"

namespace shell::platform::linux {
namespace {

// Whether a launch that opens the lock file now could take the claim.
bool claim_is_free(const std::filesystem::path& socket) {
  // The lock file sits beside the socket as "<socket>.lock"; without O_CREAT a missing file means
  // nothing holds a claim, so that counts as free.
  const int fd = ::open((socket.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  // flock locks belong to open file descriptions, so this fresh open conflicts even with a lock
  // this same process holds; the probe's own lock, if taken, ends with the close.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Gives the listener only when this call made the process the instance; an error or any other
// outcome gives nullptr.
std::unique_ptr<SingleInstanceListener> claim(const std::filesystem::path& socket) {
  auto claimed = claim_single_instance(socket, {{"app"}, "/"});
  if (!claimed || !std::holds_alternative<std::unique_ptr<SingleInstanceListener>>(*claimed)) return nullptr;
  return std::move(std::get<std::unique_ptr<SingleInstanceListener>>(*claimed));
}

TEST(RestartClaim, StaysHeldFromTheOldImageToTheNew) {
  const auto dir = testing::make_temp_dir();
  const auto socket = dir / "instance.sock";
  auto first = claim(socket);
  ASSERT_TRUE(first);
  // The released claim is expected to keep the lock held after the listener is destroyed, while
  // the socket file goes.
  auto held = first->release_claim();
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the old image no longer listens";
  EXPECT_FALSE(claim_is_free(socket)) << "no launch can take the claim meanwhile";

  // What exec_restart leaves for the new image.
  ::setenv(INHERITED_CLAIM_ENV, std::to_string(held.release()).c_str(), 1);
  // With the descriptor number in the environment, the claim is expected to take up that lock and
  // to remove the variable.
  auto again = claim(socket);
  ASSERT_TRUE(again) << "the new image is the instance";
  EXPECT_EQ(::getenv(INHERITED_CLAIM_ENV), nullptr);
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_FALSE(claim_is_free(socket));
  again.reset();
  EXPECT_TRUE(claim_is_free(socket));
}

TEST(RestartClaim, AnInheritedDescriptorOfAnotherFileIsIgnored) {
  const auto dir = testing::make_temp_dir();
  const int other = ::open((dir / "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  for (const std::string& value : std::vector<std::string>{std::to_string(other), "999999", "x", "-1"}) {
    ::setenv(INHERITED_CLAIM_ENV, value.c_str(), 1);
    // Each round's listener ends with the loop body, so the next round can claim again.
    auto first = claim(dir / "instance.sock");
    EXPECT_TRUE(first) << value << ": the claim is taken the usual way";
    EXPECT_EQ(::getenv(INHERITED_CLAIM_ENV), nullptr);
  }
}

}  // namespace
}  // namespace shell::platform::linux
