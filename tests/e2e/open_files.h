#pragma once
// The open files behind a process's descriptors, recognised again in a later image of the same process (after
// an exec): a descriptor that survives the exec still names the same open file. A socket or a pipe is known
// by its inode, which lives as long as the object; any other file by a duplicate of the descriptor held in
// this process (pidfd_getfd), compared with the later one by the kernel (kcmp).
//
// A comparison the kernel refuses (a seccomp filter, a missing capability) fails with its reason: it never
// counts as "a different file", which would let a leaked descriptor pass unseen.

#include <sys/types.h>

#include <expected>
#include <set>
#include <string>
#include <vector>

#include "util/unique_fd.h"

namespace shell::e2e {

class OpenFiles {
 public:
  // The open files of `pid`'s descriptors above the standard streams, as they are now (a descriptor closed
  // while they are read is left out); fails when they cannot be listed or the kernel lends no duplicates.
  static std::expected<OpenFiles, std::string> of(pid_t pid);
  // `pid`'s descriptors that name one of these open files, as "<fd> -> <target>"; fails, naming the call and
  // its error, when the descriptors cannot be listed or the kernel cannot compare one of them.
  std::expected<std::vector<std::string>, std::string> still_open_in(pid_t pid) const;

 private:
  // Whether `fd` of `pid`, which names `target`, is one of these open files.
  std::expected<bool, std::string> names_one(pid_t pid, int fd, const std::string& target) const;

  std::set<std::string> named_;       // "socket:[<inode>]", "pipe:[<inode>]"
  std::vector<util::UniqueFd> held_;  // duplicates of the other descriptors
};

}  // namespace shell::e2e
