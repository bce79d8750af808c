// The check of descriptors that survive an exec: it finds the open files a process still holds, tells a file
// opened again from the same one, and fails with the reason where the kernel cannot answer, instead of
// passing a descriptor it could not compare.

#include "open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "util/unique_fd.h"

namespace shell::e2e {
namespace {

using Listing = std::expected<std::vector<std::string>, std::string>;

// A child of this test process that holds what it inherited (this process's descriptors) until it is ended.
class Holder {
 public:
  Holder() : pid_(::fork()) {
    if (pid_ == 0)
      for (;;) ::pause();
  }
  ~Holder() { end(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  pid_t pid() const { return pid_; }
  // Ends and reaps the child: its pid then names no process (until the kernel hands it out again).
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

std::string fd_text(int fd) {
  return std::to_string(fd) + " -> " +
         std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

bool lists(const Listing& listing, const std::string& entry) {
  return listing && std::ranges::find(*listing, entry) != listing->end();
}

TEST(OpenFiles, FindsTheSameOpenFilesAndNotAFileOpenedAgain) {
  const testing::TempDir dir;
  testing::write_text(dir / "file", "x");
  const util::UniqueFd first(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const util::UniqueFd read_end(ends[0]), write_end(ends[1]);
  Holder before;
  const auto files = OpenFiles::of(before.pid());
  ASSERT_TRUE(files) << files.error();

  // The later process holds the same file and pipe, and the file once more as an open file of its own.
  const util::UniqueFd again(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
  Holder after;
  const auto listing = files->still_open_in(after.pid());
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_TRUE(lists(listing, fd_text(first.get()))) << ::testing::PrintToString(*listing);
  EXPECT_TRUE(lists(listing, fd_text(read_end.get()))) << ::testing::PrintToString(*listing);
  EXPECT_FALSE(lists(listing, fd_text(again.get()))) << ::testing::PrintToString(*listing);
}

// What still_open_in answers, run in a child of this process after `confine` (a filter that may not be
// lifted in this process): "ok" or the failure's text.
std::string check_in_child(const OpenFiles& files, pid_t target, const std::function<void()>& confine) {
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  const pid_t checker = ::fork();
  if (checker == 0) {
    ::close(ends[0]);
    confine();
    const auto listing = files.still_open_in(target);
    const std::string answer = listing ? "ok" : listing.error();
    (void)!::write(ends[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(ends[0]);
  ::waitpid(checker, nullptr, 0);
  return answer;
}

// A seccomp filter that answers kcmp with `error`, as a confined runner's does.
void refuse_kcmp(int error) {
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr || ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), SCMP_SYS(kcmp), 0) != 0 ||
      ::seccomp_load(filter) != 0)
    ::_exit(1);
  ::seccomp_release(filter);
}

struct Unanswered {
  std::string name;
  std::function<std::string(const OpenFiles& files, Holder& target)> check;
  std::vector<std::string> says;  // parts of the failure's text
};

void PrintTo(const Unanswered& c, std::ostream* out) { *out << c.name; }

class OpenFilesUnanswered : public ::testing::TestWithParam<Unanswered> {};

TEST_P(OpenFilesUnanswered, FailsWithTheReasonInsteadOfFindingNothing) {
  const testing::TempDir dir;
  testing::write_text(dir / "file", "x");
  const util::UniqueFd file(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
  Holder target;
  const auto files = OpenFiles::of(target.pid());
  ASSERT_TRUE(files) << files.error();
  const std::string answer = GetParam().check(*files, target);
  EXPECT_NE(answer, "ok");
  for (const auto& part : GetParam().says) EXPECT_NE(answer.find(part), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFilesUnanswered,
                         ::testing::Values(Unanswered{"KcmpFiltered",
                                                      [](const OpenFiles& files, Holder& target) {
                                                        return check_in_child(files, target.pid(),
                                                                              [] { refuse_kcmp(EPERM); });
                                                      },
                                                      {"kcmp", "Operation not permitted"}},
                                           Unanswered{"ProcessGone",
                                                      [](const OpenFiles& files, Holder& target) {
                                                        const pid_t pid = target.pid();
                                                        target.end();
                                                        const auto listing = files.still_open_in(pid);
                                                        return listing ? std::string("ok") : listing.error();
                                                      },
                                                      {"/fd", "No such file or directory"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace shell::e2e
