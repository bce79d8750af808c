#include "process/child_output.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "util/text.h"

namespace shell::process {
namespace {

// Bytes in fixed blocks: growing never copies what was read, and `take` frees each block once it is copied.
class BlockBuffer {
 public:
  // The free room at the end, in a new block when the last one is full.
  std::span<char> room() {
    if (size_ == blocks_.size() * BLOCK) blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
    const std::size_t used = size_ - (blocks_.size() - 1) * BLOCK;
    return {blocks_.back().get() + used, BLOCK - used};
  }
  void commit(std::size_t count) { size_ += count; }

  std::string take() {
    std::string text;
    // The count comes from here: libstdc++ 12 hands the operation the new capacity in place of the size.
    const std::size_t total = size_;
    text.resize_and_overwrite(total, [this, total](char* out, std::size_t) {
      for (std::size_t done = 0, i = 0; done < total; ++i) {
        const std::size_t part = std::min(BLOCK, total - done);
        std::memcpy(out + done, blocks_[i].get(), part);
        blocks_[i].reset();
        done += part;
      }
      return total;
    });
    blocks_.clear();
    size_ = 0;
    return text;
  }

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t size_ = 0;
};

// One read into the buffer, at most `limit` bytes: the count, 0 at the end, -1 on an error.
ssize_t read_some(int fd, BlockBuffer& bytes, std::size_t limit) {
  const auto room = bytes.room();
  for (;;) {
    const ssize_t n = ::read(fd, room.data(), std::min(room.size(), limit));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) bytes.commit(static_cast<std::size_t>(n));
    return n;
  }
}

// What the pipe holds now, without waiting for more: a writer that keeps writing cannot hold this up.
void read_what_is_there(int fd, BlockBuffer& bytes) {
  int pending = 0;
  if (::ioctl(fd, FIONREAD, &pending) != 0) return;
  for (auto left = static_cast<std::size_t>(std::max(pending, 0)); left > 0;) {
    const ssize_t n = read_some(fd, bytes, left);
    if (n <= 0) return;
    left -= static_cast<std::size_t>(n);
  }
}

// Waits until the pipe or `stop` is readable; whether the pipe may be read (false once `stop` fired).
bool wait_readable(int fd, int stop) {
  if (stop < 0) return true;
  pollfd fds[2] = {{stop, POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // a blocking read still works
    }
    return fds[0].revents == 0;
  }
}

}  // namespace

std::string read_child_stdout(util::UniqueFd pipe, int stop) {
  BlockBuffer bytes;
  for (;;) {
    if (!wait_readable(pipe.get(), stop)) {
      read_what_is_there(pipe.get(), bytes);
      break;
    }
    if (read_some(pipe.get(), bytes, SIZE_MAX) <= 0) break;
  }
  pipe.reset();
  std::string text = bytes.take();
  if (!util::is_valid_utf8(text)) return {};
  return text;
}

}  // namespace shell::process
